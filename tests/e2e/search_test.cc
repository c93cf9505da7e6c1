// Replace on a real terminal: a replace-all over a file through the
// prompts and the question, saved and left with Alt-X Z; the saved bytes
// and the strings kept in the INI record are checked afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

constexpr size_t INI_SIZE = 4702;
constexpr size_t SEARCH_OFFSET = 0x3D4;
constexpr size_t REPLACE_OFFSET = 0x474;

TEST(SearchOnTerminal, ReplaceAllOverAFileIsSaved) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    std::string content;
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        content += "int counter" + std::to_string(i) + " = counter + 1; // no Counter here\r\n";
        expected += "int tally" + std::to_string(i) + " = tally + 1; // no Counter here\r\n";
    }
    std::ofstream(tmux.temp_dir() + "/count.c", std::ios::binary) << content;
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "count.c"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_bytes("\x12"));  // Ctl-R
    ASSERT_TRUE(tmux.send_text("f"));
    ASSERT_TRUE(tmux.wait_for("Replace:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("counter"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("With   :")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("tally"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("Replace? (Y)es/(N)o/(A)ll/(ESC)ape to abort.")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("a"));
    ASSERT_TRUE(tmux.wait_for("Total replacements: 120.")) << tmux.screen_text();
    // The window has followed the cursor to the last match.
    std::vector<std::string> rows = tmux.capture();
    EXPECT_NE(tmux.screen_text().find("int tally59 = tally + 1; // no Counter here"), std::string::npos)
        << tmux.screen_text();
    EXPECT_TRUE(text_at(rows[24], 62, "Ch")) << rows[24];

    ASSERT_TRUE(tmux.send_bytes("\x1bxz"));  // Alt-X Z: save and leave
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/count.c"), expected);
    const std::string ini = TmuxHarness::read_file(tmux.temp_dir() + "/ini/Quorvane.ini");
    ASSERT_EQ(ini.size(), INI_SIZE);
    EXPECT_STREQ(ini.c_str() + SEARCH_OFFSET, "counter");
    EXPECT_STREQ(ini.c_str() + REPLACE_OFFSET, "tally");
}

}  // namespace
