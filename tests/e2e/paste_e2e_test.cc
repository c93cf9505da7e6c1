// Pasting on a real terminal: tmux pastes a buffer with bracketed-paste
// marks (paste-buffer -p) only when the program has turned the mode on, so
// these also show that the editor does.  Each paste is checked in the
// saved file's bytes: a stray escape followed by x n, the keys of a block
// write over another file, and a 200 KB text.  After the editor ends, the
// mode is off again: a paste into the shell comes without marks.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

class Paste : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    static void write(TmuxHarness& tmux, const std::string& name, const std::string& content) {
        std::ofstream(tmux.temp_dir() + "/" + name, std::ios::binary) << content;
    }

    static std::string file(TmuxHarness& tmux, const std::string& name) {
        return TmuxHarness::read_file(tmux.temp_dir() + "/" + name);
    }

    static TmuxHarness::Options options(TmuxHarness& tmux) {
        TmuxHarness::Options o;
        o.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        o.directory = tmux.temp_dir();
        return o;
    }

    // Starts the editor on notes.txt holding `content`; waits for the about
    // box and takes it away with a key that does nothing to the text.
    static void start(TmuxHarness& tmux, const std::string& content) {
        write(tmux, "notes.txt", content);
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options(tmux)));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
        ASSERT_TRUE(tmux.send_key("Home"));
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }))
            << tmux.screen_text();
    }

    // Pastes `text` as a terminal does, with the marks when the program
    // asked for them; LF stays LF.
    static void paste(TmuxHarness& tmux, const std::string& text) {
        write(tmux, "paste.buffer", text);
        ASSERT_EQ(tmux.tmux({"load-buffer", "-b", "p", tmux.temp_dir() + "/paste.buffer"}), 0);
        ASSERT_EQ(tmux.tmux({"paste-buffer", "-p", "-r", "-d", "-b", "p", "-t", "main"}), 0);
    }

    // QuickSave, then waits until the status line says saved.
    static void save(TmuxHarness& tmux) {
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Ch"); }))
            << tmux.screen_text();
        ASSERT_TRUE(tmux.send_key("C-F2"));
        ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }))
            << tmux.screen_text();
    }

    static void leave(TmuxHarness& tmux) {
        ASSERT_TRUE(tmux.send_bytes("\x1bxn"));  // Alt-X N
        ASSERT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
    }
};

TEST_F(Paste, AStrayEscapeInPastedTextIsTextAndTheEditorStays) {
    TmuxHarness tmux;
    start(tmux, "abc\n");
    paste(tmux, "see http://x/\x1bxn");
    // Alt-X N would have left without saving: the editor is still there,
    // and a typed key comes after the pasted text.
    ASSERT_TRUE(tmux.send_text("!"));
    // (The ESC shows as a glyph whose bytes depend on the locale.)
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        const std::string& row = r[0];
        return text_at(row, 0, "see http://x/") && row.size() >= 19 && text_at(row, row.size() - 6, "xn!abc");
    })) << tmux.screen_text();
    save(tmux);
    EXPECT_EQ(file(tmux, "notes.txt"), "see http://x/\x1bxn!abc\n");
    leave(tmux);
}

TEST_F(Paste, TheKeysOfABlockWriteInPastedTextWriteNothing) {
    TmuxHarness tmux;
    start(tmux, "secret\n");
    write(tmux, "victim.txt", "precious\n");
    // Alt-L marks the line, c copies it, Ctl-W writes the block to the name
    // typed, Enter takes it, Y answers an overwrite question.
    const std::string crafted = "\x1bl\x1b[Bc\x17victim.txt\ry\r";
    paste(tmux, crafted);
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[2] == "secret"; }))
        << tmux.screen_text();
    save(tmux);
    EXPECT_EQ(file(tmux, "victim.txt"), "precious\n");
    EXPECT_EQ(file(tmux, "notes.txt"), "\x1bl\x1b[Bc\x17victim.txt\ny\nsecret\n");
    leave(tmux);
}

TEST_F(Paste, A200KilobyteTextComesInWhole) {
    TmuxHarness tmux;
    start(tmux, "end\n");
    std::string text;
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += "line " + std::to_string(i) + "\twith a TAB, {braces}; and \x1b[A escapes\n";
    paste(tmux, text);
    save(tmux);
    EXPECT_EQ(file(tmux, "notes.txt"), text + "end\n");
    leave(tmux);
}

TEST_F(Paste, TheModeIsOffAfterTheEditorEnds) {
    TmuxHarness tmux;
    write(tmux, "notes.txt", "abc\n");
    // After the editor, the shell takes four bytes of what comes next.
    const std::string command = TmuxHarness::shell_quote(QUORVANE_BINARY) +
                                " notes.txt; echo EDITOR-ENDED; head -c 4 > after.txt; echo SHELL-READ";
    ASSERT_TRUE(tmux.start(command, options(tmux)));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_for("EDITOR-ENDED")) << tmux.screen_text();
    paste(tmux, "xyz\n");
    ASSERT_TRUE(tmux.wait_for("SHELL-READ")) << tmux.screen_text();
    EXPECT_EQ(file(tmux, "after.txt"), "xyz\n");
}

}  // namespace
