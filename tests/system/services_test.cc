/*
 * Checks small system services through what they leave behind: counted bells, kept memory
 * contents, fixed answers and a captured message. The memory and error hook cases set their
 * globals back at the end, so later cases do not inherit them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "system/services.hh"
#include "system/test_terminal.hh"

namespace {

TEST(Services, ErrorBeepFollowsTheSoundSetting) {
    TestTerminal* t = test_terminal_open(80, 25, true);
    sound_on = false;
    error_beep();
    EXPECT_EQ(test_terminal_bells(t), 0);
    sound_on = true;
    error_beep();
    tone(100, 100);
    // The beep with sound off adds nothing; error_beep() and tone() then add one each.
    EXPECT_EQ(test_terminal_bells(t), 2);
    test_terminal_close(t);
}

TEST(Services, ResizeKeepsTheContentsAndAFailedResizeKeepsTheBlock) {
    auto* block = static_cast<char*>(system_alloc(16));
    ASSERT_NE(block, nullptr);
    memcpy(block, "0123456789abcdef", 16);
    auto* grown = static_cast<char*>(system_resize(block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(memcmp(grown, "0123456789abcdef", 16), 0);
    // Makes the next allocation fail. The old block still belongs to the caller, who has to free
    // it.
    memory_faults.alloc_countdown = 0;
    EXPECT_EQ(system_resize(grown, 1 << 21), nullptr);
    EXPECT_EQ(memcmp(grown, "0123456789abcdef", 16), 0);  // untouched
    system_free(grown);
    memory_faults = MemoryFaults{};
}

TEST(Services, ThePlatformHasNoDrivesAndNoLockKeys) {
    EXPECT_EQ(existing_drives(), 0u);
    EXPECT_EQ(current_drive(), 0);
    EXPECT_EQ(shift_state(), 0);
    detect_display();
    EXPECT_FALSE(mono_screen);
}

TEST(Services, HeapErrorCallbackShowsItsMessage) {
    // Static, so that the lambda can reach it without a capture.
    static std::string shown;
    error_hooks.show_error = [](const char* text) { shown = text; };
    vm_error_callback(0x10002, 3);
    EXPECT_EQ(shown, "Virtual Memory Error, exit and restart application");
    error_hooks = ErrorHooks{};
}

}  // namespace
