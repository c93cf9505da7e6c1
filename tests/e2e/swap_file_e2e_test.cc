// The swap file on a real terminal: swap directories that cannot take the
// file are reported on lines of their own ("path: reason"), the editor goes
// on with the next directory, and no swap file is left after it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/tmux_harness.hh"

namespace {

// The swap files of process `pid` in /tmp.
int swap_files_of(int pid) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%x", static_cast<unsigned>(pid));
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator("/tmp")) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".VMM") == 0) ++n;
    }
    return n;
}

}  // namespace

TEST(SwapFileOnATerminal, UnusableDirectoriesAreReportedLineByLineAndTheNextIsUsed) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    const std::string missing = tmux.temp_dir() + "/missing";
    std::ofstream(tmux.temp_dir() + "/notes.txt") << "text\n";
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"},
                           {"PCVMM", missing + "1"},
                           {"TMPDIR", missing + "2"}};
    options.directory = tmux.temp_dir();
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    int pid = tmux.program_pid();
    EXPECT_EQ(swap_files_of(pid), 1) << "the swap file went to /tmp";
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(swap_files_of(pid), 0) << "the swap file is gone";
    // Every failed try was told, each from the first column.
    std::istringstream screen(tmux.screen_text(true));
    int reported = 0;
    for (std::string row; std::getline(screen, row);) {
        if (row.find("No such file or directory") == std::string::npos) continue;
        EXPECT_EQ(row.rfind(missing, 0), 0u) << row;
        EXPECT_NE(row.find(".VMM: No such file or directory"), std::string::npos) << row;
        ++reported;
    }
    EXPECT_GE(reported, 2) << tmux.screen_text(true);
}
