// Loading as an ordinary user on a real terminal: a file in a directory
// the user may not search cannot be looked up, so it is neither read nor
// taken for a new file.  The editor runs through setpriv as user 65534
// when the tests run as root (as CI does), else as the user itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

const char* const SETPRIV = "/usr/bin/setpriv";

TEST(LoadingAsAUser, AFileBehindADirectoryWithoutSearchPermissionIsNotNew) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    bool root = geteuid() == 0;
    if (root && access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    TmuxHarness tmux;
    const std::string dir = tmux.temp_dir();
    ASSERT_EQ(mkdir((dir + "/locked").c_str(), 0700), 0);
    std::ofstream(dir + "/locked/notes.txt", std::ios::binary) << "secret\n";
    ASSERT_EQ(mkdir((dir + "/ini").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir + "/ini").c_str(), 0777), 0);
    std::vector<std::string> argv = {QUORVANE_BINARY, "locked/notes.txt"};
    if (root) {
        // The other user reaches the work directory, but not into "locked".
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        argv.insert(argv.begin(), {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
    } else {
        ASSERT_EQ(chmod((dir + "/locked").c_str(), 0600), 0);  // readable, not searchable
    }
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", dir + "/ini"}};
    options.directory = dir;
    ASSERT_TRUE(tmux.start_program(argv, options));

    // The reason on the message line, the window read-only and empty.
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return text_at(r[24], 0, "error reading file (Permission denied)");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Right"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return text_at(r[24], 41, "RdOnly") && r[0].empty();
    })) << tmux.screen_text();
    // Typing asks first; QuickSave then writes nothing over the file.
    ASSERT_TRUE(tmux.send_text("x"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return text_at(r[24], 0, "File is READ ONLY, change to READ/WRITE (Y,N)?");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("y"));
    ASSERT_TRUE(tmux.send_key("C-F2"));
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));  // Alt-X N
    ASSERT_TRUE(tmux.wait_program_end()) << tmux.screen_text();
    EXPECT_EQ(tmux.program_status(), 0);
    ASSERT_EQ(chmod((dir + "/locked").c_str(), 0700), 0);
    EXPECT_EQ(TmuxHarness::read_file(dir + "/locked/notes.txt"), "secret\n");
}

}  // namespace
