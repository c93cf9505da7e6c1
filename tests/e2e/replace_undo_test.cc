// Undo of a replace-all on a real terminal: three typed edits, a
// replace-all, then UNDO gives back the text before the replace-all in one
// press and, two presses later (onto the change, then the change), the
// text before the third edit; checked on the screen and in the saved file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

bool shows(TmuxHarness& tmux, const std::vector<std::string>& rows) {
    return tmux.wait_until([&](const std::vector<std::string>& r) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (r[i] != rows[i]) return false;
        return true;
    });
}

TEST(ReplaceUndoOnATerminal, AReplaceAllIsUndoneThenTheEditsBeforeIt) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << "alpha beta\ngamma beta\n";
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x0c"));  // Ctl-L: the box goes
    ASSERT_TRUE(tmux.wait_until(
        [](const std::vector<std::string>& r) { return r[3].find("Built") == std::string::npos; }))
        << tmux.screen_text();

    // Three edits: 1 on line 1, then 2 and 3 on line 2.
    ASSERT_TRUE(tmux.send_text("1"));
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.send_key("Home"));
    ASSERT_TRUE(tmux.send_text("23"));
    ASSERT_TRUE(shows(tmux, {"1alpha beta", "23gamma beta"})) << tmux.screen_text();

    // From the start of the file, Ctl-R F: every beta becomes B.
    ASSERT_TRUE(tmux.send_key("Up"));
    ASSERT_TRUE(tmux.send_key("Home"));
    ASSERT_TRUE(tmux.send_bytes("\x12" "f"));
    ASSERT_TRUE(tmux.wait_for("Replace:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("beta"));
    ASSERT_TRUE(tmux.send_bytes("\r"));
    ASSERT_TRUE(tmux.wait_for("With   :")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("B"));
    ASSERT_TRUE(tmux.send_bytes("\r"));
    ASSERT_TRUE(tmux.wait_for("(A)ll")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("a"));
    ASSERT_TRUE(tmux.wait_until(
        [](const std::vector<std::string>& r) { return text_at(r[24], 0, "Total replacements: 2."); }))
        << tmux.screen_text();
    ASSERT_TRUE(shows(tmux, {"1alpha B", "23gamma B"})) << tmux.screen_text();

    // Ctl-U once: the text before the replace-all.
    ASSERT_TRUE(tmux.send_bytes("\x15"));
    EXPECT_TRUE(shows(tmux, {"1alpha beta", "23gamma beta"})) << tmux.screen_text();
    // Twice more: onto the 3, then it goes.
    ASSERT_TRUE(tmux.send_bytes("\x15\x15"));
    EXPECT_TRUE(shows(tmux, {"1alpha beta", "2gamma beta"})) << tmux.screen_text();

    // Alt-X Z saves and leaves.
    ASSERT_TRUE(tmux.send_bytes("\x1bxz"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), "1alpha beta\n2gamma beta\n");
}

}  // namespace
