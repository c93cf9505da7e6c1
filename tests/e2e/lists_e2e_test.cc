// The lists on a real terminal: the file selection dialog at start-up
// without a file name and behind a wild card at the "File:" prompt, the
// history picker reopening a file at the line it was left at, and a key
// bound with DefineKey and used at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

// Drives the editor's selection lists through tmux, with each step waiting for the expected screen
// before the next key depends on it. A test prepares its files, starts the editor with options_in,
// picks an entry and ends with leave. The INI directory is passed apart from the work directory
// because it carries state between runs: the history test starts two sessions on the same one.
class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests need no check of their
        // own.
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }
    static TmuxHarness::Options options_in(const std::string& directory, const std::string& ini) {
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", ini}};
        options.directory = directory;
        return options;
    }
    // Each line ends in a newline, so the editor has one more, empty line at the end: a count of
    // 30 gives an end of file at row 31.
    static void lines_file(const std::string& path, int count) {
        std::ofstream out(path, std::ios::binary);
        for (int i = 1; i <= count; ++i) out << "line " << i << "\n";
    }
    // Leaves without saving and checks for a normal exit. A failed ASSERT in here returns from
    // this helper only, not from the test that called it.
    static void leave(TmuxHarness& tmux) {
        ASSERT_TRUE(tmux.send_bytes("\x1bxn"));  // Alt-X N
        ASSERT_TRUE(tmux.wait_program_end()) << tmux.screen_text();
        EXPECT_EQ(tmux.program_status(), 0);
    }
};

}  // namespace

TEST_F(Lists, NoFileNamedOpensTheDialogOfTheDirectory) {
    TmuxHarness tmux;
    std::filesystem::create_directory(tmux.temp_dir() + "/sub");
    std::ofstream(tmux.temp_dir() + "/a.txt") << "aye\n";
    std::ofstream(tmux.temp_dir() + "/sub/b.txt") << "bee\n";
    // The INI directory is new and holds no history, so starting without a name leads to the
    // directory dialog and not to the history picker.
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY}, options_in(tmux.temp_dir(), tmux.temp_dir() + "/ini")));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        // The parent entry and the subdirectory are listed ahead of the file.
        return cell_text(r, 1, 32, "File Selection") && cell_text(r, 3, 5, "/..") && cell_text(r, 4, 5, "/sub") &&
               cell_text(r, 5, 5, "a.txt");
    })) << tmux.screen_text();
    // Type-ahead to the subdirectory, into it, and the file there.
    ASSERT_TRUE(tmux.send_text("/s"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return cell_text(r, 3, 5, "/..") && cell_text(r, 4, 5, "b.txt");
    })) << tmux.screen_text();
    // The highlight starts on "/..", so one step down reaches b.txt.
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        // The path in the status line tells that the file was opened from the subdirectory; the
        // blank behind the name makes sure that the name ends there.
        return cell_text(r, 0, 0, "bee") && cells(r[24]).find("/sub/b.txt ") != std::string::npos;
    })) << tmux.screen_text();
    leave(tmux);
}

TEST_F(Lists, AFilePickedFromTheBrowserOfTheFilePrompt) {
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/a.txt") << "aye\n";
    std::ofstream(tmux.temp_dir() + "/b.txt") << "bee\n";
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "a.txt"}, options_in(tmux.temp_dir(), tmux.temp_dir() + "/ini")));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    // The literal is split because f is a hexadecimal digit: written in one piece, the escape
    // would take it in as \x1bf. The other sequences go on with x or g and need no split.
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fn"));  // Alt-F N
    ASSERT_TRUE(tmux.wait_for("File:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("*.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return cell_text(r, 4, 5, "a.txt") && cell_text(r, 5, 5, "b.txt");
    })) << tmux.screen_text();
    // The capital B finds b.txt, so type-ahead ignores case.
    ASSERT_TRUE(tmux.send_text("B"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[0] == "bee" && cells(r[24]).find("/b.txt ") != std::string::npos;
    })) << tmux.screen_text();
    leave(tmux);
}

TEST_F(Lists, AHistoryPickReopensTheFileAtItsLine) {
    // This harness stays in scope to the end of the test, and the second session works in its
    // directory with its INI files.
    TmuxHarness first;
    const std::string dir = first.temp_dir();
    lines_file(dir + "/long.txt", 60);
    ASSERT_TRUE(first.start_program({QUORVANE_BINARY, "long.txt"}, options_in(dir, dir + "/ini")));
    ASSERT_TRUE(first.wait_for("Quorvane  Version 2.8")) << first.screen_text();
    ASSERT_TRUE(first.send_bytes("\x1bg"));  // Alt-G
    ASSERT_TRUE(first.wait_for("Line #")) << first.screen_text();
    ASSERT_TRUE(first.send_text("45"));
    ASSERT_TRUE(first.send_key("Enter"));
    ASSERT_TRUE(first.wait_until([](const std::vector<std::string>& r) { return cell_text(r, 24, 73, "R#45"); }))
        << first.screen_text();
    leave(first);

    // No name: the history (the default setting), Enter on its one entry.
    TmuxHarness second;
    // The same start without a name as in the directory test, but now the INI directory holds the
    // history that the first session left.
    ASSERT_TRUE(second.start_program({QUORVANE_BINARY}, options_in(dir, dir + "/ini")));
    ASSERT_TRUE(second.wait_until([&](const std::vector<std::string>& r) {
        return cells(r[1]).find("Previously Edited Files") != std::string::npos &&
               cell_text(r, 3, 5, dir + "/long.txt") && r[24] == "ENTER on file to load";
    })) << second.screen_text();
    ASSERT_TRUE(second.send_key("Enter"));
    // The row comes from the history alone, as no GotoLine is sent in this session.
    ASSERT_TRUE(second.wait_until([](const std::vector<std::string>& r) { return cell_text(r, 24, 73, "R#45"); }))
        << second.screen_text();
    // Up and down again: the about box goes, the line is there.
    ASSERT_TRUE(second.send_key("Up"));
    ASSERT_TRUE(second.send_key("Down"));
    EXPECT_TRUE(second.wait_until([](const std::vector<std::string>& r) {
        bool shown = false;
        for (size_t i = 0; i + 1 < r.size(); ++i) shown = shown || r[i].rfind("line 45", 0) == 0;
        return shown && cell_text(r, 24, 73, "R#45");
    })) << second.screen_text();
    leave(second);
}

TEST_F(Lists, AKeyBoundWithDefineKeyWorksAtOnce) {
    TmuxHarness tmux;
    lines_file(tmux.temp_dir() + "/long.txt", 30);
    ASSERT_TRUE(
        tmux.start_program({QUORVANE_BINARY, "long.txt"}, options_in(tmux.temp_dir(), tmux.temp_dir() + "/ini")));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-k"));
    ASSERT_TRUE(tmux.send_key("d"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[24] == "Bind key(s):"; }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-e"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[24] == "Bind key(s):  Ctl-E"; }))
        << tmux.screen_text();
    // Enter ends the key sequence, which may have more than one key.
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        // The list opens with Abort on top; type-ahead then brings the matching command to this
        // same row.
        return cell_text(r, 1, 35, "Bind Key") && cell_text(r, 3, 27, "Abort");
    })) << tmux.screen_text();
    // The f is needed: "endof" alone also fits EndOfLine and EndOfWindow.
    ASSERT_TRUE(tmux.send_text("endoff"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return cell_text(r, 3, 27, "EndOfFile"); }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return cells(r[24]).size() == 76 && cell_text(r, 24, 73, "R#1"); }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-e"));
    // EndOfFile goes to the empty line behind the 30 lines.
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return cell_text(r, 24, 73, "R#31"); }))
        << tmux.screen_text();
    leave(tmux);
}
