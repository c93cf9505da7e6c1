// A file beyond what the heap's page table once held (80 MB, 1,200,000
// lines, about 5,500 pages of 16 KB) on a real terminal: opened, its end
// reached, one line edited and saved; the saved bytes are the original
// with that line changed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

std::string numbered_line(long n) {
    std::string line = std::to_string(n);
    line.insert(0, 8 - line.size(), '0');
    line += " the quick brown fox jumps over the lazy dog, counting lines";
    return line;
}

TEST(LargeFile, AnEightyMegabyteFileIsEditedAndSavedByteExact) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    const long lines = 1200000;
    std::string original;
    original.reserve(static_cast<size_t>(lines) * 70);
    for (long n = 1; n <= lines; ++n) original += numbered_line(n) + "\n";
    ASSERT_GT(original.size(), 80u * 1000 * 1000);
    std::ofstream(tmux.temp_dir() + "/big.txt", std::ios::binary) << original;

    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}, {"PCVMM", tmux.temp_dir()}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "big.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8", 60000)) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("C-PageDown"));
    ASSERT_TRUE(tmux.wait_for("R\u25BA1200001", 60000)) << tmux.screen_text();
    ASSERT_TRUE(tmux.wait_for(numbered_line(lines))) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("M-g"));  // GotoLine
    ASSERT_TRUE(tmux.wait_for("Line #")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("600000"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("R\u25BA600000", 60000)) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("EDIT "));
    ASSERT_TRUE(tmux.wait_for("EDIT 00600000")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("C-F2"));  // QuickSave
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }, 60000))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("M-x"));
    ASSERT_TRUE(tmux.send_text("n"));
    ASSERT_TRUE(tmux.wait_exit(60000));

    std::string expected = original;
    const size_t at = static_cast<size_t>(600000 - 1) * (numbered_line(1).size() + 1);
    ASSERT_EQ(expected.compare(at, 8, "00600000"), 0);
    expected.insert(at, "EDIT ");
    const std::string saved = TmuxHarness::read_file(tmux.temp_dir() + "/big.txt");
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << "the saved file differs from the original with the one edit";
}

}  // namespace
