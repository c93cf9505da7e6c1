// The file commands on a real terminal (rows are captured as UTF-8: the
// border glyph takes three bytes): a file read into a split window,
// typed into and saved with QuickSave, and a copy written with SaveFile.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

class FileCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }
    void start(TmuxHarness& tmux) {
        std::ofstream(tmux.temp_dir() + "/a.txt", std::ios::binary) << "left side\n";
        std::ofstream(tmux.temp_dir() + "/b.txt", std::ios::binary) << "right\r\nside\r\n";
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "a.txt"}, options));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    }
};

}  // namespace

TEST_F(FileCommands, ASplitReadIsTypedIntoAndSaved) {
    TmuxHarness tmux;
    start(tmux);
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fv"));  // Alt-F V
    ASSERT_TRUE(tmux.wait_for("File:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("b.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    // Two windows side by side: 40 columns, the border, 39 columns.
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[0] == "left side" + std::string(31, ' ') + "\u2551right" && r[1].find("\u2551side") == 40;
    })) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_text("new "));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[0].find("\u2551new right") == 40 && text_at(r[24], 62, "Ch");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-F2"));  // QuickSave
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }))
        << tmux.screen_text();
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/b.txt"), "new right\r\nside\r\n");
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/b.bak"), "right\r\nside\r\n");

    // Alt-F S with another name: a copy, the window still on b.txt.
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fs"));
    ASSERT_TRUE(tmux.wait_for("File:  " + tmux.temp_dir() + "/b.txt")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("copy.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>&) {
        return TmuxHarness::read_file(tmux.temp_dir() + "/copy.txt") == "new right\r\nside\r\n";
    })) << tmux.screen_text();
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[24].find("b.txt") != std::string::npos; }))
        << tmux.screen_text();

    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/a.txt"), "left side\n");
}

TEST_F(FileCommands, TheAboutBoxOverASplitGoesFromEveryWindow) {
    TmuxHarness tmux;
    start(tmux);
    ASSERT_TRUE(tmux.send_bytes("\x1b" "fv"));  // Alt-F V
    ASSERT_TRUE(tmux.wait_for("File:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("b.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    const std::string split_top = "left side" + std::string(31, ' ') + "\u2551right";
    ASSERT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) { return r[0] == split_top; }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1b" "a"));  // Alt-A shows the box again
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    // The next key takes it off both windows and the border between them.
    ASSERT_TRUE(tmux.send_key("Right"));
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        if (r[0] != split_top || r[1] != std::string(40, ' ') + "\u2551side") return false;
        for (int row = 2; row < 24; ++row)
            if (r[row] != std::string(40, ' ') + "\u2551") return false;
        return true;
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}
