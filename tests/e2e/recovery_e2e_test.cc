// Recovery copies on a real terminal: the editor is killed with SIGKILL
// after the copy of a changed file was written; started again on the file
// it asks about the copy.  R brings the typed text back, and a save writes
// it byte for byte; D leaves the file as it was.  Run as root and, where
// that is possible, as an ordinary user too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/tmux_harness.hh"

namespace fs = std::filesystem;

namespace {

constexpr const char* QUESTION = "has unsaved changes";
const std::string ORIGINAL = "first line\nsecond line\n";

// The finished copies (no ".tmp") in the recovery directory of `ini`.
int copies_in(const std::string& ini) {
    int n = 0;
    std::error_code error;
    for (auto& d : fs::directory_iterator(ini, error)) {
        if (d.path().filename().string().rfind("recovery-", 0) != 0) continue;
        for (auto& f : fs::directory_iterator(d.path(), error))
            if (f.path().extension() != ".tmp") ++n;
    }
    return n;
}

bool wait_copy(const std::string& ini) {
    for (int i = 0; i < 200; ++i) {
        if (copies_in(ini) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The program, run as `user` (empty: as this process is).
std::vector<std::string> command(const std::string& user, const std::string& file) {
    if (user.empty()) return {QUORVANE_BINARY, file};
    return {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", QUORVANE_BINARY, file};
}

struct Run {
    std::string dir;   // the file's directory
    std::string ini;   // the settings directory
    std::string user;  // who runs the editor ("" this process's user)
};

TmuxHarness::Options options_for(const Run& run) {
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", run.ini}, {"PCVMM", run.dir}, {"TMPDIR", run.dir}};
    options.directory = run.dir;
    return options;
}

// Types into notes.txt, waits for the copy and kills the editor.
void type_and_kill(const Run& run) {
    TmuxHarness tmux;
    ASSERT_TRUE(tmux.start_program(command(run.user, "notes.txt"), options_for(run)));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("typed text, 42 {x}"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.wait_for("typed")) << tmux.screen_text();
    ASSERT_TRUE(wait_copy(run.ini)) << "no recovery copy was written";
    ASSERT_TRUE(tmux.kill_program(SIGKILL));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 128 + SIGKILL);
}

// Starts again on notes.txt, answers the question, then leaves with `leave`.
void answer_and_leave(const Run& run, const std::string& answer, const std::string& leave) {
    TmuxHarness tmux;
    ASSERT_TRUE(tmux.start_program(command(run.user, "notes.txt"), options_for(run)));
    ASSERT_TRUE(tmux.wait_for(QUESTION)) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text(answer));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes(leave));
    ASSERT_TRUE(tmux.wait_program_end()) << tmux.screen_text();
    EXPECT_EQ(tmux.program_status(), 0) << tmux.screen_text(true);
}

Run prepare(TmuxHarness& owner, const std::string& user) {
    Run run{owner.temp_dir() + "/work", owner.temp_dir() + "/ini", user};
    fs::create_directories(run.dir);
    std::ofstream(run.dir + "/notes.txt", std::ios::binary) << ORIGINAL;
    if (!user.empty()) {
        // The ordinary user owns the work directory; the settings
        // directory is made by the editor.
        fs::permissions(owner.temp_dir(), fs::perms::all);
        (void)!chown(run.dir.c_str(), 65534, 65534);
        (void)!chown((run.dir + "/notes.txt").c_str(), 65534, 65534);
    }
    return run;
}

void recovered_and_saved(const std::string& user) {
    TmuxHarness owner;
    Run run = prepare(owner, user);
    type_and_kill(run);
    // The copy is private, and the file untouched.
    for (auto& d : fs::directory_iterator(run.ini)) {
        struct stat st {};
        ASSERT_EQ(lstat(d.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d.path();
        for (auto& f : fs::directory_iterator(d.path())) {
            ASSERT_EQ(lstat(f.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f.path();
        }
    }
    EXPECT_EQ(TmuxHarness::read_file(run.dir + "/notes.txt"), ORIGINAL);
    answer_and_leave(run, "R", "\x1bxz");
    EXPECT_EQ(TmuxHarness::read_file(run.dir + "/notes.txt"), "typed text, 42 {x}\n" + ORIGINAL);
    EXPECT_EQ(copies_in(run.ini), 0) << "the copy went with the save";
}

void deleted(const std::string& user) {
    TmuxHarness owner;
    Run run = prepare(owner, user);
    type_and_kill(run);
    answer_and_leave(run, "D", "\x1bxn");
    EXPECT_EQ(TmuxHarness::read_file(run.dir + "/notes.txt"), ORIGINAL);
    EXPECT_EQ(copies_in(run.ini), 0);
}

bool can_run_as_nobody() {
    return geteuid() == 0 && system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") == 0;
}

}  // namespace

TEST(RecoveryOnATerminal, KilledEditorsTextIsRecoveredAndSavedByteForByte) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    recovered_and_saved("");
}

TEST(RecoveryOnATerminal, DeletedCopyLeavesTheFileAsItWas) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    deleted("");
}

TEST(RecoveryOnATerminal, AnOrdinaryUserRecoversToo) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    if (!can_run_as_nobody()) GTEST_SKIP() << "running as another user needs root and setpriv";
    recovered_and_saved("65534");
    deleted("65534");
}
