// The window commands on a real terminal: splits drawn with their borders
// and junction squares and closed again, and the console screen (the
// terminal's main screen) running commands in the terminal's normal mode.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/tmux_harness.hh"

namespace {

constexpr const char* holding_text = "Quorvane  Version 2.8";
constexpr const char* leave_keys = "\x1bxn";
const std::string h = "\u2550", v = "\u2551", junction = "\u25A0";

std::string repeat(const std::string& cell, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += cell;
    return s;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    void start_editor(TmuxHarness& tmux, bool job_control = false) {
        std::ofstream out(tmux.temp_dir() + "/a.txt");
        for (int i = 1; i <= 40; ++i) out << "a line " << i << "\n";
        out.close();
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir()}, {"HOME", tmux.temp_dir()},
                               {"COMSPEC", "/bin/sh"}};
        options.directory = tmux.temp_dir();
        options.job_control = job_control;
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "a.txt"}, options));
        ASSERT_TRUE(tmux.wait_for(holding_text)) << tmux.screen_text();
        // The first key clears the about box.
        ASSERT_TRUE(tmux.send_key("Right"));
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
            return rows.size() > 10 && rows[10] == "a line 11";
        })) << tmux.screen_text();
    }
};

TEST_F(Windows, SplitsAreDrawnWithJunctionsAndClosingGivesTheAreaBack) {
    TmuxHarness tmux;
    start_editor(tmux);
    // Alt-S V, then Alt-S H in the right window: a | (a over a).
    ASSERT_TRUE(tmux.send_bytes("\x1bsv"));
    ASSERT_TRUE(tmux.send_bytes("\x1bsh"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return rows.size() > 23 && rows[12] == "a line 13" + repeat(" ", 31) + junction + repeat(h, 39) &&
               rows[0] == "a line 1" + repeat(" ", 32) + v + "a line 1" &&
               rows[13] == "a line 14" + repeat(" ", 31) + v + "a line 1" &&
               rows[23] == "a line 24" + repeat(" ", 31) + v + "a line 11";
    })) << tmux.screen_text();

    // Ctl-D W closes the lower right window: the upper one grows down over
    // it and the border row, no junction is left.
    ASSERT_TRUE(tmux.send_bytes("\x04w"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return rows.size() > 23 && rows[12] == "a line 13" + repeat(" ", 31) + v + "a line 13" &&
               rows[23] == "a line 24" + repeat(" ", 31) + v + "a line 24";
    })) << tmux.screen_text();

    // The left one (now current) closes: the right one takes the screen.
    ASSERT_TRUE(tmux.send_bytes("\x04w"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return rows.size() > 23 && rows[0] == "a line 1" && rows[12] == "a line 13" && rows[23] == "a line 24";
    })) << tmux.screen_text();

    // The last window stays.
    ASSERT_TRUE(tmux.send_bytes("\x04w"));
    EXPECT_TRUE(tmux.wait_for("Cannot delete last window")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

TEST_F(Windows, ConsoleCommandsRunCookedAndTheirOutputStaysOnTheMainScreen) {
    TmuxHarness tmux;
    // Started as a shell starts a command, in a job of its own: Ctl-C goes
    // to the editor's group, where the editor ignores it while a command
    // runs.
    start_editor(tmux, true);
    // Alt-T: the main screen, with what the shell showed before the editor.
    ASSERT_TRUE(tmux.send_bytes("\x1bt"));
    ASSERT_TRUE(tmux.wait_for(TmuxHarness::main_screen_marker())) << tmux.screen_text();
    ASSERT_TRUE(tmux.wait_for("(Quorvane 2.6) ")) << tmux.screen_text();

    // A command in the terminal's normal mode: canonical input and echo on.
    ASSERT_TRUE(tmux.send_text("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' +; echo COOKED"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_for("icanon+echo+COOKED")) << tmux.screen_text();
    // The field scrolled sideways while the line was typed; the transcript
    // shows the whole command.
    EXPECT_NE(tmux.screen_text().find("> stty -a | tr"), std::string::npos) << tmux.screen_text();

    // Ctl-C stops a running command, not the editor; so does a kill.
    ASSERT_TRUE(tmux.send_text("sleep 30; echo NOT-$((1+1))-INTERRUPTED"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("-INTERRUPTED")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-c"));
    ASSERT_TRUE(tmux.send_text("echo after-$((6*7))"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_for("after-42")) << tmux.screen_text();
    EXPECT_EQ(tmux.screen_text().find("NOT-2-"), std::string::npos);

    // Up recalls the last command.
    ASSERT_TRUE(tmux.send_key("Up"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        int seen = 0;
        for (const std::string& r : rows) seen += r == "after-42";
        return seen == 2;
    })) << tmux.screen_text();

    // Esc: the editor comes back whole, the text and the status row.
    ASSERT_TRUE(tmux.send_key("Escape"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() > 24 && rows[0] == "a line 1" && rows[23] == "a line 24" &&
               rows[24].find("a.txt") != std::string::npos;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end()) << tmux.screen_text();
    EXPECT_EQ(tmux.program_status(), 0);
}

}  // namespace
