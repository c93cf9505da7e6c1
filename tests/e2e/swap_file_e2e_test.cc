// The swap file on a real terminal: a swap directory that cannot take the
// file is reported on lines of their own ("path: reason"), the editor goes
// on with the next directory, and no swap file is left after it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/tmux_harness.hh"

TEST(SwapFileOnATerminal, AnUnusableDirectoryIsReportedLineByLineAndTheNextIsUsed) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    const std::string swap = tmux.temp_dir() + "/swap";
    const std::string missing = tmux.temp_dir() + "/missing";
    std::filesystem::create_directory(swap);
    std::ofstream(tmux.temp_dir() + "/notes.txt") << "text\n";
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}, {"PCVMM", missing}, {"TMPDIR", swap}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    int files = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(swap)) ++files;
    EXPECT_EQ(files, 1) << "the swap file went to the next directory";
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(swap)) << "the swap file is gone";
    // Both tries of PCVMM were told, each from the first column.
    std::istringstream screen(tmux.screen_text(true));
    int reported = 0;
    for (std::string row; std::getline(screen, row);) {
        if (row.find("No such file or directory") == std::string::npos) continue;
        EXPECT_EQ(row.rfind(missing + "/", 0), 0u) << row;
        EXPECT_NE(row.find(".VMM: No such file or directory"), std::string::npos) << row;
        ++reported;
    }
    EXPECT_EQ(reported, 2) << tmux.screen_text(true);
}
