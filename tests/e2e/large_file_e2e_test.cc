// A file beyond what the heap's page table once held (80 MB, 1,200,000
// lines, about 5,500 pages of 16 KB) on a real terminal: opened, its end
// reached, one line edited and saved; the saved bytes are the original
// with that line changed.
#include <gtest/gtest.h>

#include <cstdlib>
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
    // 70 bytes a line leaves room for the 69 used, so the string is not reallocated while it grows
    // to 82,800,000 bytes.
    original.reserve(static_cast<size_t>(lines) * 70);
    for (long n = 1; n <= lines; ++n) original += numbered_line(n) + "\n";
    // Checks that the generated text really passes 80 MB; a shorter tail in numbered_line would
    // otherwise turn this into a test of a smaller file.
    ASSERT_GT(original.size(), 80u * 1000 * 1000);
    std::ofstream(tmux.temp_dir() + "/big.txt", std::ios::binary) << original;

    TmuxHarness::Options options;
    // PCVMM names the swap directory, here the test's own temporary directory.
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}, {"PCVMM", tmux.temp_dir()}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "big.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8", 60000)) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("C-PageDown"));
    // The file ends in a newline, so its end is the empty line after the last one: row 1,200,001
    // for 1,200,000 lines.
    ASSERT_TRUE(tmux.wait_for("R\u25BA1200001", 60000)) << tmux.screen_text();
    ASSERT_TRUE(tmux.wait_for(numbered_line(lines))) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("M-g"));  // GotoLine
    ASSERT_TRUE(tmux.wait_for("Line #")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("600000"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    // The row indicator confirms the jump before typing starts, so the edit lands on the line that
    // the expected text changes.
    ASSERT_TRUE(tmux.wait_for("R\u25BA600000", 60000)) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("EDIT "));
    // The number directly behind "EDIT " shows that the text was inserted at the first column and
    // overwrote nothing.
    ASSERT_TRUE(tmux.wait_for("EDIT 00600000")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("C-F2"));  // QuickSave
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }, 60000))
        << tmux.screen_text();
    // Alt-X N leaves without saving, so the bytes compared below can only come from the QuickSave.
    ASSERT_TRUE(tmux.send_key("M-x"));
    ASSERT_TRUE(tmux.send_text("n"));
    ASSERT_TRUE(tmux.wait_exit(60000));

    std::string expected = original;
    const size_t at = static_cast<size_t>(600000 - 1) * (numbered_line(1).size() + 1);
    // Proves that the offset hits the start of the intended line before the expected text is
    // changed there.
    ASSERT_EQ(expected.compare(at, 8, "00600000"), 0);
    expected.insert(at, "EDIT ");
    const std::string saved = TmuxHarness::read_file(tmux.temp_dir() + "/big.txt");
    EXPECT_EQ(saved.size(), expected.size());
    // EXPECT_EQ would print both strings on a mismatch, more than 80 MB each; the plain comparison
    // keeps the report short, and the sizes are reported by the line above.
    EXPECT_TRUE(saved == expected) << "the saved file differs from the original with the one edit";
}

}  // namespace

namespace {

// The swap file on a full disk: a file too large for extended memory and a
// swap directory of 2 MB.  Inserting it stops with the out-of-memory report,
// the window's text stays whole and is saved, and the heap has its room
// back: a smaller file is inserted afterwards.
TEST(LargeFile, AFullSwapDirectoryStopsTheCommandAndLosesNothing) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    const std::string swap = tmux.temp_dir() + "/swap";
    ASSERT_EQ(system(("mkdir -p " + TmuxHarness::shell_quote(swap)).c_str()), 0);
    // Mounting fails without the needed rights; the test is then skipped, since a swap directory
    // on an ordinary disk would not fill up at 2 MB.
    if (system(("mount -t tmpfs -o size=2m tmpfs " + TmuxHarness::shell_quote(swap) + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    // Created only once the mount has succeeded, and run on each way out of the test, a failed
    // ASSERT included, because that returns from the function. It is declared after tmux and so is
    // destroyed before it: the unmount comes ahead of the harness's own destructor.
    struct Unmount {
        std::string dir;
        ~Unmount() { (void)system(("umount " + TmuxHarness::shell_quote(dir)).c_str()); }
    } unmount{swap};

    // More than extended memory (64 MB) and the swap directory hold.
    std::string big;
    big.reserve(100u * 1000 * 1000);
    // 1,400,000 lines of 69 bytes make 96,600,000 bytes.
    for (long n = 1; n <= 1400000; ++n) big += numbered_line(n) + "\n";
    std::ofstream(tmux.temp_dir() + "/big.txt", std::ios::binary) << big;
    big.clear();
    std::string small;
    for (long n = 1; n <= 10000; ++n) small += numbered_line(n) + "\n";
    std::ofstream(tmux.temp_dir() + "/small.txt", std::ios::binary) << small;
    std::ofstream(tmux.temp_dir() + "/notes.txt", std::ios::binary) << "one\ntwo\n";

    TmuxHarness::Options options;
    // Only the swap directory is on the small file system. notes.txt lies outside it, so QuickSave
    // still has room when the swap space is used up.
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}, {"PCVMM", swap}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    // The typed x is an unsaved change, which has to survive the failed insertion.
    ASSERT_TRUE(tmux.send_text("x"));
    ASSERT_TRUE(tmux.wait_for("xone")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("M-f"));
    ASSERT_TRUE(tmux.send_text("i"));
    ASSERT_TRUE(tmux.wait_for("File:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("big.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("*** Not Enough Memory ***", 60000)) << tmux.screen_text();
    std::vector<std::string> rows = tmux.capture();
    EXPECT_EQ(rows[0], "xone");
    EXPECT_EQ(rows[1], "two");

    ASSERT_TRUE(tmux.send_key("C-F2"));  // QuickSave
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }, 30000))
        << tmux.screen_text();
    // Nothing of the partly read big.txt may have reached the window or the file.
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), "xone\ntwo\n");

    ASSERT_TRUE(tmux.send_key("M-f"));
    ASSERT_TRUE(tmux.send_text("i"));
    ASSERT_TRUE(tmux.wait_for("File:")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("small.txt"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("File Inserted", 30000)) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-F2"));
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return text_at(r[24], 62, "Sv"); }, 30000))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("M-x"));
    ASSERT_TRUE(tmux.send_text("n"));
    ASSERT_TRUE(tmux.wait_exit(30000));
    // The cursor stood behind the x, yet the 10,000 lines come before "xone": a file is inserted
    // above the whole current line and does not split it.
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/notes.txt"), small + "xone\ntwo\n");
}

}  // namespace
