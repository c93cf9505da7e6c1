// Editing on a real terminal: a typing session saved with its exact bytes
// for a file with LF and one with CR LF line ends (each written back in
// its own convention), the backup after the second save, and the word
// moves with Ctl-Left and Ctl-Right as the terminal sends them.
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

    // Writes `content` as notes.txt in the harness's directory (unless it
    // is null: the file of an earlier session stays) and starts the editor
    // on it; waits for the about box.
    static void start(TmuxHarness& tmux, const char* content) {
        if (content) std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << content;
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
        start(tmux, original.c_str());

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
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[24].find("Ch") == 62; }));

        ASSERT_TRUE(tmux.send_bytes("\x1bxz"));  // Alt-X Z: save all and leave
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
        const std::string first = "    int a;" + eol + "    a += 1;" + eol + "    return a+1;}" + eol;
        EXPECT_EQ(file(tmux, "notes.txt"), first);
        EXPECT_EQ(file(tmux, "notes.bak"), original);

        // A second session on the saved file and its backup: Ctl-Y takes
        // the first line out; the save replaces the old backup by the
        // first saved text.
        TmuxHarness again;
        std::ofstream(again.temp_dir() + "/notes.txt", std::ios::binary) << first;
        std::ofstream(again.temp_dir() + "/notes.bak", std::ios::binary) << original;
        start(again, nullptr);
        ASSERT_TRUE(again.send_bytes("\x19"));  // Ctl-Y
        ASSERT_TRUE(row_is(again, 0, "    a += 1;")) << again.screen_text();
        ASSERT_TRUE(again.send_bytes("\x1bxz"));
        ASSERT_TRUE(again.wait_program_end());
        EXPECT_EQ(again.program_status(), 0);
        EXPECT_EQ(file(again, "notes.txt"), "    a += 1;" + eol + "    return a+1;}" + eol);
        EXPECT_EQ(file(again, "notes.bak"), first);
    }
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
