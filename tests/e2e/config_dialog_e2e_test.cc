// The configuration dialog on a real terminal: a colour and an on/off
// option changed and confirmed with Enter reach the INI file at their
// offsets at once, and the windows show the new colour.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

constexpr size_t RECORD_SIZE = 4702;
constexpr size_t SOUND_OFFSET = 0x001;
constexpr size_t TEXT_ATTRIBUTE_OFFSET = 0x00E;

TEST(ConfigDialogOnATerminal, EnterWritesTheIniFileAndRecoloursTheWindows) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << "alpha\nbeta\n";
    const std::string ini = tmux.temp_dir() + "/ini/Quorvane.ini";
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x0c"));  // the about box goes
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[0] == "alpha"; }))
        << tmux.screen_text();
    // The window text starts on blue (PC colour 1, ANSI 44).
    ASSERT_NE(tmux.capture(true)[0].find("44m"), std::string::npos);

    ASSERT_TRUE(tmux.send_bytes("\x1b" "c"));  // Alt-C
    ASSERT_TRUE(tmux.wait_for("Configuration")) << tmux.screen_text();
    // The text background: blue (1) to green (2).
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[4].find("Text background Color..........  1") != std::string::npos &&
               r[4].find("\u25ba") != std::string::npos;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Right"));
    ASSERT_TRUE(tmux.wait_for("Text background Color..........  2")) << tmux.screen_text();
    // Down to Sound, below the three other colour pairs and Auto-Indent.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.wait_for("On = System beeps on user error")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Right"));
    ASSERT_TRUE(tmux.wait_for("Sound...............................Off")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Enter"));

    // The windows come back on green (ANSI 42) at once.
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return r[0] == "alpha" && tmux.capture(true)[0].find("42m") != std::string::npos;
    })) << tmux.screen_text();
    // The INI file was written on Enter, before any exit.
    std::string bytes = TmuxHarness::read_file(ini);
    ASSERT_EQ(bytes.size(), RECORD_SIZE);
    EXPECT_EQ(static_cast<uint8_t>(bytes[TEXT_ATTRIBUTE_OFFSET]), 0x27);
    EXPECT_EQ(static_cast<uint8_t>(bytes[SOUND_OFFSET]), 0x00);
    // Its neighbours keep their defaults: auto-indent, backups; blocking.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x000]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x002]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x00F]), 0x47);

    ASSERT_TRUE(tmux.send_bytes("\x1bxz"));  // Alt-X, Z: leave (nothing to save)
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    bytes = TmuxHarness::read_file(ini);
    ASSERT_EQ(bytes.size(), RECORD_SIZE);
    EXPECT_EQ(static_cast<uint8_t>(bytes[TEXT_ATTRIBUTE_OFFSET]), 0x27);
    EXPECT_EQ(static_cast<uint8_t>(bytes[SOUND_OFFSET]), 0x00);
}

}  // namespace
