// Blocks and undo on a real terminal: a line block copied and inserted, a
// column block deleted, and typing undone, each checked on the screen and
// in the bytes of the file saved afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

class BlocksOnATerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the editor on notes.txt holding `content` and removes the
    // about box.
    void start(TmuxHarness& tmux, const std::string& content) {
        std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << content;
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version")) << tmux.screen_text();
        ASSERT_TRUE(tmux.send_bytes("\x0c"));  // Ctl-L: the box goes
        ASSERT_TRUE(tmux.wait_until(
            [](const std::vector<std::string>& r) { return r[3].find("Built") == std::string::npos; }))
            << tmux.screen_text();
    }
    // Waits until the screen's first rows are `rows`.
    static bool shows(TmuxHarness& tmux, const std::vector<std::string>& rows) {
        return tmux.wait_until([&](const std::vector<std::string>& r) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (r[i] != rows[i]) return false;
            return true;
        });
    }
    // Saves everything and leaves (Alt-X Z); the file's bytes.
    static std::string save_and_leave(TmuxHarness& tmux) {
        EXPECT_TRUE(tmux.send_bytes("\x1bxz"));
        EXPECT_TRUE(tmux.wait_program_end());
        EXPECT_EQ(tmux.program_status(), 0);
        return TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt");
    }
};

TEST_F(BlocksOnATerminal, ALineBlockIsCopiedAndInserted) {
    TmuxHarness tmux;
    start(tmux, "alpha\nbeta\ngamma\n");
    ASSERT_TRUE(tmux.send_bytes("\x1bl"));  // Alt-L: a line block from line 1
    ASSERT_TRUE(tmux.wait_for("Blocking: <ESC> to abort")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Down"));
    // The two marked rows carry the highlight (red background), the third
    // is back in the text colours (blue background).
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>&) {
        const std::vector<std::string> rows = tmux.capture(true);
        return rows[0].find("41m") != std::string::npos && rows[1].find("44m") == std::string::npos &&
               rows[2].find("44m") != std::string::npos;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("c"));
    ASSERT_TRUE(tmux.wait_until(
        [](const std::vector<std::string>& r) { return r[24].find("Blocking") == std::string::npos; }))
        << tmux.screen_text();
    // To the last line, then Alt-I inserts the two lines above it.
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.send_bytes("\x1bi"));
    EXPECT_TRUE(shows(tmux, {"alpha", "beta", "alpha", "beta", "gamma"})) << tmux.screen_text();
    EXPECT_EQ(save_and_leave(tmux), "alpha\nbeta\nalpha\nbeta\ngamma\n");
}

TEST_F(BlocksOnATerminal, AColumnBlockIsDeleted) {
    TmuxHarness tmux;
    start(tmux, "0123456789\nabcdefghij\nshort\n");
    // From column 3 of line 1 to the end of line 2 (one key: a key that
    // repeats while the highlight is painted may be dropped as held down).
    ASSERT_TRUE(tmux.send_key("Right"));
    ASSERT_TRUE(tmux.send_key("Right"));
    ASSERT_TRUE(tmux.send_bytes("\x1b" "b"));  // Alt-B
    ASSERT_TRUE(tmux.wait_for("C<u>t,  <I>ndent")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.send_key("End"));
    ASSERT_TRUE(tmux.send_text("d"));
    EXPECT_TRUE(shows(tmux, {"01", "ab", "short"})) << tmux.screen_text();
    EXPECT_EQ(save_and_leave(tmux), "01\nab\nshort\n");
}

TEST_F(BlocksOnATerminal, TypingIsUndoneCharacterByCharacter) {
    TmuxHarness tmux;
    start(tmux, "one two\n");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tmux.send_key("Right"));
    ASSERT_TRUE(tmux.send_text("xyz"));
    ASSERT_TRUE(shows(tmux, {"one xyztwo"})) << tmux.screen_text();
    // Ctl-U: the first press goes onto the z, then z and y go.
    ASSERT_TRUE(tmux.send_bytes("\x15\x15\x15"));
    EXPECT_TRUE(shows(tmux, {"one xtwo"})) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x15\x15"));
    EXPECT_TRUE(shows(tmux, {"one two"})) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x15"));
    EXPECT_TRUE(tmux.wait_for("Nothing to undo")) << tmux.screen_text();
    EXPECT_EQ(save_and_leave(tmux), "one two\n");
}

}  // namespace
