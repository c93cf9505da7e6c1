// Editing on a real terminal: a typing session saved with QuickSave, with
// the exact bytes of a file with LF and one with CR LF line ends (each
// written back in its own convention) and the backup after the second
// save; a split read; the word moves with Ctl-Left and Ctl-Right as the
// terminal sends them.  (The hang-up's emergency copy is tried in the
// spine's tests.)
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

class Editing : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Writes `content` as notes.txt in the harness's directory and starts
    // the editor on it; waits for the about box.
    static void start(TmuxHarness& tmux, const std::string& content) {
        std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << content;
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    }

    static bool row_is(TmuxHarness& tmux, size_t row, const std::string& text) {
        return tmux.wait_until([&](const std::vector<std::string>& r) { return r[row] == text; });
    }

    static std::string file(TmuxHarness& tmux, const std::string& name) {
        return TmuxHarness::read_file(tmux.temp_dir() + "/" + name);
    }
};

TEST_F(Editing, TypedAndDeletedTextIsSavedInTheFilesOwnLineEnds) {
    struct Case {
        const char* eol;
    } cases[] = {{"\n"}, {"\r\n"}};
    for (const Case& c : cases) {
        const std::string eol = c.eol;
        SCOPED_TRACE(eol.size() == 1 ? "LF" : "CR LF");
        const std::string original = "    int a;" + eol + "    return a;" + eol + "}" + eol;
        TmuxHarness tmux;
        start(tmux, original);

        // End of line 1, Enter (indented like the line above), a statement;
        // Del at the end of "return a;" joins the "}" line there, and
        // Backspace takes the ";" before it off for more text.  (Text with
        // a ";" goes as bytes: tmux reads a trailing ";" as its own.)
        ASSERT_TRUE(tmux.send_key("End"));
        ASSERT_TRUE(tmux.send_key("Enter"));
        ASSERT_TRUE(tmux.send_bytes("a += 1;"));
        ASSERT_TRUE(row_is(tmux, 1, "    a += 1;")) << tmux.screen_text();
        ASSERT_TRUE(tmux.send_key("Down"));
        ASSERT_TRUE(tmux.send_key("End"));
        ASSERT_TRUE(tmux.send_key("DC"));  // Del
        ASSERT_TRUE(row_is(tmux, 2, "    return a;}")) << tmux.screen_text();
        ASSERT_TRUE(tmux.send_key("BSpace"));
        ASSERT_TRUE(tmux.send_bytes("+1;"));
        ASSERT_TRUE(row_is(tmux, 2, "    return a+1;}")) << tmux.screen_text();
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Ch"); }));

        ASSERT_TRUE(tmux.send_key("C-F2"));  // QuickSave
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }))
            << tmux.screen_text();
        const std::string first = "    int a;" + eol + "    a += 1;" + eol + "    return a+1;}" + eol;
        EXPECT_EQ(file(tmux, "notes.txt"), first);
        EXPECT_EQ(file(tmux, "notes.bak"), original);

        // Ctl-Y takes the first line out; the second save replaces the
        // backup by the first saved text.
        ASSERT_TRUE(tmux.send_key("C-Home"));
        ASSERT_TRUE(tmux.send_bytes("\x19"));  // Ctl-Y
        ASSERT_TRUE(row_is(tmux, 0, "    a += 1;")) << tmux.screen_text();
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Ch"); }));
        ASSERT_TRUE(tmux.send_key("C-F2"));
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }))
            << tmux.screen_text();
        EXPECT_EQ(file(tmux, "notes.txt"), "    a += 1;" + eol + "    return a+1;}" + eol);
        EXPECT_EQ(file(tmux, "notes.bak"), first);
        // A third QuickSave without a change writes nothing.
        ASSERT_TRUE(tmux.send_key("C-F2"));
        EXPECT_TRUE(tmux.wait_for("No Changes")) << tmux.screen_text();
        EXPECT_EQ(file(tmux, "notes.bak"), first);

        ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
    }
}

TEST_F(Editing, ASplitReadShowsBothFilesAndTypingGoesToTheNewWindow) {
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/other.txt", std::ios::binary) << "other one\nother two\n";
    start(tmux, "top file\n");
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fh"));  // Alt-F H
    ASSERT_TRUE(tmux.wait_for("File:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("other.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_for("other two")) << tmux.screen_text();
    // The window keeps the top half; a border row; the new window below
    // it, current (the status line names its file).
    std::vector<std::string> rows = tmux.capture();
    EXPECT_EQ(rows[0], "top file") << tmux.screen_text();
    std::string border;
    for (int i = 0; i < 80; ++i) border += "\u2550";
    EXPECT_EQ(rows[12], border) << tmux.screen_text();
    EXPECT_EQ(rows[13], "other one") << tmux.screen_text();
    EXPECT_EQ(rows[14], "other two") << tmux.screen_text();
    EXPECT_NE(rows[24].find("other.txt"), std::string::npos) << rows[24];
    ASSERT_TRUE(tmux.send_text("new "));
    ASSERT_TRUE(row_is(tmux, 13, "new other one")) << tmux.screen_text();
    EXPECT_EQ(tmux.capture()[0], "top file");
    ASSERT_TRUE(tmux.send_key("C-F2"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>&) {
        return file(tmux, "other.txt") == "new other one\nother two\n";
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(file(tmux, "notes.txt"), "top file\n");
}

TEST_F(Editing, CtlLeftAndCtlRightMoveByWords) {
    TmuxHarness tmux;
    start(tmux, "foo_bar  baz\n\n  qux\n");
    // Two words on (the underscore parts them), then a mark typed there.
    ASSERT_TRUE(tmux.send_key("C-Right"));
    ASSERT_TRUE(tmux.send_key("C-Right"));
    ASSERT_TRUE(tmux.send_text("|"));
    ASSERT_TRUE(row_is(tmux, 0, "foo_bar  |baz")) << tmux.screen_text();
    // Over the empty line to the indented word, and back two words (the
    // second ends on the part after the underscore).
    ASSERT_TRUE(tmux.send_key("C-Right"));
    ASSERT_TRUE(tmux.send_text("<"));
    ASSERT_TRUE(row_is(tmux, 2, "  <qux")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-Left"));
    ASSERT_TRUE(tmux.send_key("C-Left"));
    ASSERT_TRUE(tmux.send_text(">"));
    ASSERT_TRUE(row_is(tmux, 0, "foo_>bar  |baz")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(file(tmux, "notes.txt"), "foo_bar  baz\n\n  qux\n");
}

}  // namespace
