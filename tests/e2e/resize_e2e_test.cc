// The program on a real terminal that changes size, also while the program
// is stopped (SIGTSTP from outside) and then continued: split windows keep
// their tiling and the status row's owner comes back on the new last row;
// a prompt keeps its text through a terminal too small for its field.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "e2e/tmux_harness.hh"

namespace {

constexpr const char* holding_text = "Quorvane  Version 2.8";
constexpr const char* leave_keys = "\x1bxn";

class Resize : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    void start_editor(TmuxHarness& tmux) {
        for (const char* name : {"a", "b", "c"}) {
            std::ofstream out(tmux.temp_dir() + "/" + name + ".txt");
            for (int i = 1; i <= 40; ++i) out << name << " line " << i << "\n";
        }
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir()}, {"HOME", tmux.temp_dir()}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "a.txt"}, options));
        ASSERT_TRUE(tmux.wait_for(holding_text)) << tmux.screen_text();
    }

    // Stops the program, resizes the terminal, continues the program.
    void resize_while_stopped(TmuxHarness& tmux, int columns, int rows) {
        ASSERT_TRUE(tmux.kill_program(SIGTSTP));
        ASSERT_TRUE(tmux.resize(columns, rows));
        ASSERT_TRUE(tmux.kill_program(SIGCONT));
    }

    static bool row_is(const std::vector<std::string>& rows, size_t r, const std::string& text) {
        return rows.size() > r && rows[r] == text;
    }

    static std::string repeat(const std::string& cell, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += cell;
        return s;
    }
};

TEST_F(Resize, SplitWindowsKeepTheirTilingThroughAStopAndResizes) {
    TmuxHarness tmux;
    start_editor(tmux);
    // a over b | c.
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fhb.txt\r"));
    ASSERT_TRUE(tmux.wait_for("b line 1")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fvc.txt\r"));
    ASSERT_TRUE(tmux.wait_for("c line 1")) << tmux.screen_text();
    const std::string h = "\u2550", v = "\u2551", junction = "\u25A0";

    // Smaller than the right window's left edge: it keeps one column.
    resize_while_stopped(tmux, 30, 10);
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return row_is(rows, 7, repeat(h, 28) + junction + h) &&
               row_is(rows, 8, "b line 1                    " + v + "c");
    })) << tmux.screen_text();

    // Back to the size of the split: the tiling as it was made.
    ASSERT_TRUE(tmux.resize(80, 25));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return row_is(rows, 12, repeat(h, 40) + junction + repeat(h, 39)) &&
               rows.size() > 13 && rows[13].find(v + "c line 1") == 40 && rows[0] == "a line 1";
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

TEST_F(Resize, PrefixChoicesComeBackOnTheNewLastRowAfterAStop) {
    TmuxHarness tmux;
    start_editor(tmux);
    ASSERT_TRUE(tmux.send_bytes("\x1b"));  // clears the about box
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() > 1 && rows[1] == "a line 2";
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x0b"));  // Ctl-K
    ASSERT_TRUE(tmux.wait_for("Ctl-K: B=KeyBinding")) << tmux.screen_text();
    resize_while_stopped(tmux, 60, 15);
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() == 15 && rows[14].rfind("Ctl-K: B=KeyBinding", 0) == 0 &&
               rows[13] == "a line 14";
    })) << tmux.screen_text();
    // The sequence goes on: Ctl-K B asks for a key.
    ASSERT_TRUE(tmux.send_bytes("b"));
    EXPECT_TRUE(tmux.wait_for("Bound key:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1b"));
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

}  // namespace

namespace {

TEST_F(Resize, APromptKeepsItsTextThroughATinyTerminal) {
    TmuxHarness tmux;
    start_editor(tmux);
    ASSERT_TRUE(tmux.send_bytes("\x1b"));  // clears the about box
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) { return row_is(rows, 1, "a line 2"); }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x13" "f"));  // Ctl-S F
    ASSERT_TRUE(tmux.wait_for("Search :")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("foo"));
    const std::string field = "\u2193 Search :foo";
    ASSERT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) { return row_is(rows, 24, field); }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.resize(10, 3));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return row_is(rows, 2, "\u2193 Search :");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.resize(80, 25));
    // The text is back with the cursor after it.
    auto cursor = [&] {
        std::string out;
        (void)tmux.tmux({"display-message", "-p", "-t", "main", "#{cursor_x},#{cursor_y}"}, &out);
        return out.substr(0, out.find('\n'));
    };
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) {
        return row_is(rows, 24, field) && cursor() == "13,24";
    })) << tmux.screen_text() << "\ncursor " << cursor();
    // Typing goes on after it.
    ASSERT_TRUE(tmux.send_text("d"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) { return row_is(rows, 24, field + "d"); }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Escape"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() == 25 && rows[24].find("Search :") == std::string::npos;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

}  // namespace
