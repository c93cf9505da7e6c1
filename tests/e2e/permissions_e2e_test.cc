// Permissions as an ordinary user sees them, on a real terminal: the
// editor runs as user and group 65534 (setpriv) on files that root owns in
// a directory that only root may write.  Read-only is judged from the bits
// that apply to the user (a supplementary group counts), a file the user
// may write is saved in place there with its owner, group and mode, and a
// file the user cannot make writable stays read-only with the reason shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/tmux_harness.hh"

namespace {

constexpr unsigned NOBODY = 65534;
constexpr unsigned SHARED_GROUP = 4242;
constexpr size_t STATUS_ROW = 24;
constexpr size_t MODE_COLUMN = 41;   // "RdOnly" or blanks, then "Text"
constexpr size_t CHANGE_COLUMN = 62;  // "Ch" or "Sv"

class Permissions : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the editor as another user (setpriv)";
        if (access("/usr/bin/setpriv", X_OK) != 0 && access("/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is not installed";
    }
    // The files: d/ (root's, 0755) holds group.txt (root:SHARED_GROUP,
    // 0664) and owner.txt (root:root, 0644); ini/ belongs to the user.
    void make_files(TmuxHarness& tmux) {
        const std::string t = tmux.temp_dir();
        ASSERT_EQ(chmod(t.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((t + "/d").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((t + "/ini").c_str(), 0700), 0);
        ASSERT_EQ(chown((t + "/ini").c_str(), NOBODY, NOBODY), 0);
        std::ofstream(t + "/d/group.txt", std::ios::binary) << "group\n";
        std::ofstream(t + "/d/owner.txt", std::ios::binary) << "owner\n";
        ASSERT_EQ(chown((t + "/d/group.txt").c_str(), 0, SHARED_GROUP), 0);
        ASSERT_EQ(chmod((t + "/d/group.txt").c_str(), 0664), 0);
        ASSERT_EQ(chmod((t + "/d/owner.txt").c_str(), 0644), 0);
    }
    void start_as_user(TmuxHarness& tmux, const std::string& groups) {
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}, {"HOME", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        ASSERT_TRUE(tmux.start_program({"setpriv", "--reuid=65534", "--regid=65534", groups, QUORVANE_BINARY,
                                        "d/group.txt", "d/owner.txt"},
                                       options));
        ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    }
    static struct stat status_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    }
};

}  // namespace

TEST_F(Permissions, ASupplementaryGroupMakesAFileWritableAndItIsSavedInPlace) {
    TmuxHarness tmux;
    make_files(tmux);
    start_as_user(tmux, "--groups=" + std::to_string(SHARED_GROUP));
    const std::string t = tmux.temp_dir();
    const ino_t inode = status_of(t + "/d/group.txt").st_ino;

    // Writable through the group: no question, the text changes.
    ASSERT_TRUE(tmux.send_text("X"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return r[0] == "Xgroup" && text_at(r[STATUS_ROW], CHANGE_COLUMN, "Ch") &&
               text_at(r[STATUS_ROW], MODE_COLUMN, "       Text");
    })) << tmux.screen_text();

    // QuickSave: the directory takes no new file, so the file is rewritten
    // in place and stays root's, in its group, with its mode.
    ASSERT_TRUE(tmux.send_key("C-F2"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return text_at(r[STATUS_ROW], CHANGE_COLUMN, "Sv");
    })) << tmux.screen_text();
    EXPECT_EQ(TmuxHarness::read_file(t + "/d/group.txt"), "Xgroup\n");
    struct stat st = status_of(t + "/d/group.txt");
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, SHARED_GROUP);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_ino, inode);
    // The copy of the old text made before the rewrite is gone again.
    EXPECT_FALSE(std::ifstream(t + "/ini/group.txt.old").good());

    // owner.txt: only its owner may write it.  Y to the question cannot
    // make it writable: the window stays read-only, the key is not typed,
    // and the reason stays on the message line until the next key.
    ASSERT_TRUE(tmux.send_key("F10"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r[0] == "owner"; }))
        << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("Z"));
    ASSERT_TRUE(tmux.wait_for("File is READ ONLY, change to READ/WRITE (Y,N)?")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("y"));
    const std::string reason = "Changing file attribute (Operation not permitted)";
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>& r) {
        return text_at(r[STATUS_ROW], 0, reason);
    })) << tmux.screen_text();
    // Nothing may draw over it while the editor waits for the next key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> rows = tmux.capture();
    EXPECT_TRUE(text_at(rows[STATUS_ROW], 0, reason)) << tmux.screen_text();
    EXPECT_EQ(rows[0], "owner");
    ASSERT_TRUE(tmux.send_key("Right"));
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return text_at(r[STATUS_ROW], MODE_COLUMN, "RdOnly");
    })) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(t + "/d/owner.txt"), "owner\n");
    EXPECT_EQ(status_of(t + "/d/owner.txt").st_mode & 07777, 0644u);
}

TEST_F(Permissions, WithoutTheGroupTheOtherBitsApply) {
    TmuxHarness tmux;
    make_files(tmux);
    start_as_user(tmux, "--clear-groups");
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return text_at(r[0], 0, "group") && text_at(r[STATUS_ROW], MODE_COLUMN, "RdOnly");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bxn"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
}
