// The program on a real terminal: the long options, raw mode while it runs,
// and the terminal given back intact after every kind of end.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/tmux_harness.hh"

namespace {

// The about box's first line: the editor is up and waiting for keys.
constexpr const char* holding_text = "Quorvane  Version 2.8";
// Alt-X N: leave without saving.
constexpr const char* leave_keys = "\x1bxn";

class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the program in the wrapper on a file of its own (the INI file
    // in the harness's directory too) and waits for its screen.
    void start_editor(TmuxHarness& tmux) {
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir()}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
        ASSERT_TRUE(tmux.wait_for(holding_text)) << tmux.screen_text();
    }

    // After the end: the modes of a normal terminal, and the main screen
    // as it was before the program, without the program's own screen.
    void expect_terminal_given_back(TmuxHarness& tmux) {
        std::string modes = tmux.terminal_modes_after();
        ASSERT_FALSE(modes.empty());
        for (const char* mode : {"echo", "icanon", "isig", "icrnl", "ixon", "opost"})
            EXPECT_TRUE(TmuxHarness::mode_on(modes, mode)) << mode << " is off:\n" << modes;
        std::string screen = tmux.screen_text(true);
        EXPECT_NE(screen.find(TmuxHarness::main_screen_marker()), std::string::npos) << screen;
        EXPECT_EQ(screen.find(holding_text), std::string::npos) << screen;
    }
};

TEST_F(Platform, VersionAndHelpPrintAndExitZero) {
    struct Case {
        const char* option;
        std::vector<std::string> lines;
    } cases[] = {
        {"--version", {"Quorvane 2.8"}},
        {"--help", {"Usage: quorvane", "-P  ", "-H  ", "-B  ", "-R  ", "--help", "--version",
                    "*.*", "\"--\" ends the options", "quorvane -- -name", "quorvane ./-name"}},
    };
    for (const auto& c : cases) {
        TmuxHarness tmux;
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, c.option}, {}));
        ASSERT_TRUE(tmux.wait_program_end()) << c.option;
        EXPECT_EQ(tmux.program_status(), 0) << c.option;
        std::string screen = tmux.screen_text(true);
        for (const auto& line : c.lines)
            EXPECT_NE(screen.find(line), std::string::npos) << c.option << ": " << line << "\n"
                                                            << screen;
    }
}

TEST_F(Platform, RunsInRawModeOnTheAlternateScreen) {
    TmuxHarness tmux;
    start_editor(tmux);
    std::string modes = tmux.terminal_modes_now();
    ASSERT_FALSE(modes.empty());
    for (const char* mode : {"echo", "icanon", "isig", "iexten", "ixon", "ixoff", "icrnl", "inlcr",
                             "opost"})
        EXPECT_FALSE(TmuxHarness::mode_on(modes, mode)) << mode << " is on:\n" << modes;
    EXPECT_EQ(tmux.screen_text().find(TmuxHarness::main_screen_marker()), std::string::npos);
    // Keys that a cooked terminal would take for itself reach the program:
    // Ctl-C, Ctl-Z, Ctl-S (a prefix, whose choices show), Ctl-Q, Ctl-\.
    ASSERT_TRUE(tmux.send_bytes("\x03\x1a\x13"));
    EXPECT_TRUE(tmux.wait_for("Ctl-S: F=SearchFwd")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x11\x1c"));
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}

TEST_F(Platform, NormalEndGivesTheTerminalBack) {
    for (const char* keys : {"\x1bxn", "\x1bxz", "\x1bz"}) {
        TmuxHarness tmux;
        start_editor(tmux);
        ASSERT_TRUE(tmux.send_bytes(keys));
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
        expect_terminal_given_back(tmux);
    }
}

TEST_F(Platform, HangUpSignalsEndByTheSignalsNumberAndTheTerminalBack) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        TmuxHarness tmux;
        start_editor(tmux);
        ASSERT_TRUE(tmux.kill_program(signal_number));
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 128 + signal_number);
        expect_terminal_given_back(tmux);
    }
}

TEST_F(Platform, FatalSignalsRestoreTheTerminalAndEndByTheSignal) {
    for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(signal_number);
        TmuxHarness tmux;
        start_editor(tmux);
        ASSERT_TRUE(tmux.kill_program(signal_number));
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 128 + signal_number);
        expect_terminal_given_back(tmux);
    }
}

TEST_F(Platform, StopAndContinueTakeTheTerminalAgain) {
    TmuxHarness tmux;
    start_editor(tmux);
    ASSERT_TRUE(tmux.kill_program(SIGSTOP));
    // What a shell does to a stopped job's terminal.
    ASSERT_TRUE(tmux.set_terminal_modes({"sane"}));
    ASSERT_TRUE(tmux.send_key("C-l"));  // arrives after the continue
    ASSERT_TRUE(TmuxHarness::mode_on(tmux.terminal_modes_now(), "echo"));
    ASSERT_TRUE(tmux.kill_program(SIGCONT));
    ASSERT_TRUE(tmux.wait_until([&](const std::vector<std::string>&) {
        return !TmuxHarness::mode_on(tmux.terminal_modes_now(), "echo");
    }));
    std::string modes = tmux.terminal_modes_now();
    for (const char* mode : {"echo", "icanon", "isig", "opost"})
        EXPECT_FALSE(TmuxHarness::mode_on(modes, mode)) << mode;
    EXPECT_TRUE(tmux.wait_for("notes.txt")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    expect_terminal_given_back(tmux);
}

TEST_F(Platform, ResizeIsSeen) {
    TmuxHarness tmux;
    start_editor(tmux);
    // The status line follows the last row and the right edge.
    ASSERT_TRUE(tmux.resize(100, 30));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        return rows.size() == 30 && rows[29].size() > 93 && text_at(rows[29], 68, "Text");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave_keys));
    ASSERT_TRUE(tmux.wait_program_end());
}

}  // namespace
