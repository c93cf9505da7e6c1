#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/editor_state.hh"
#include "system/files.hh"
#include "system/services.hh"

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quorvane-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Reset here and in TearDown, so a fault that was armed but never used up cannot hit a
        // later test.
        file_faults = FileFaults{};
    }
    void TearDown() override {
        file_faults = FileFaults{};
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(FilesTest, CreateNewRefusesExistingNamesAndLinks) {
    int fd = file_create_new(path("a").c_str(), 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_write(fd, "abc", 3), 3);
    EXPECT_EQ(file_close(fd), 0);
    EXPECT_LT(file_create_new(path("a").c_str(), 0600), 0);
    EXPECT_EQ(file_last_error, EEXIST);

    // A dangling link must not be followed to create its target.
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_LT(file_create_new(path("link").c_str(), 0600), 0);
    // A missing file is reported through exists; the call itself still returns a record.
    EXPECT_FALSE(file_info(path("target").c_str()).exists);

    struct stat st;
    ASSERT_EQ(stat(path("a").c_str(), &st), 0);
    // 0600 has no group or other bits, so a usual umask leaves it unchanged.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A named pipe that nobody writes to reads as empty instead of holding the
// editor in the open for ever.  The open runs in a child, so that the old
// fault ends in a failed test (the alarm) rather than a test that hangs.
TEST_F(FilesTest, APipeWithoutWriterReadsAsEmpty) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGALRM kills the child, and the parent then sees WIFEXITED as
        // false.
        alarm(10);
        int fd = file_open(path("pipe").c_str(), FILE_READ);
        char byte;
        bool empty = fd >= 0 && file_read(fd, &byte, 1) == 0;
        // The result travels in the exit status because a failed EXPECT in the child would not
        // reach the parent. _exit skips the exit handlers and buffers inherited from the parent.
        _exit(empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the open did not return";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesTest, ReadWriteSeekRoundTrip) {
    int fd = file_create(path("b").c_str(), 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_write(fd, "hello world", 11), 11);
    EXPECT_EQ(file_seek(fd, 6), 6);
    // Zeroed, so the 5 bytes read below are already a terminated string.
    char buffer[16] = {};
    // 11 bytes less the offset of 6 leave 5, a short read; the next read returns 0 for the end of
    // the file.
    EXPECT_EQ(file_read(fd, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(file_read(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(file_close(fd), 0);
    EXPECT_EQ(file_info(path("b").c_str()).size, 11);
}

TEST_F(FilesTest, InjectedFaultsFailTheChosenCall) {
    int fd = file_create(path("c").c_str(), 0644);
    ASSERT_GE(fd, 0);
    // The countdown is the number of calls that still succeed: 1 lets the first write through and
    // fails the second, while 0 fails the very next call.
    file_faults.write_countdown = 1;
    file_faults.error = ENOSPC;
    EXPECT_EQ(file_write(fd, "1234", 4), 4);
    // The result is short, not negative, so a caller has to compare the count with what it asked
    // for.
    EXPECT_EQ(file_write(fd, "1234", 4), 2);  // a full disk: a short write
    EXPECT_EQ(file_last_error, ENOSPC);
    EXPECT_EQ(file_write(fd, "1234", 4), 4);  // one fault only
    file_faults.open_countdown = 0;
    file_faults.error = EACCES;
    EXPECT_LT(file_open(path("c").c_str(), FILE_READ), 0);
    EXPECT_EQ(file_last_error, EACCES);
    EXPECT_EQ(file_close(fd), 0);
}

TEST_F(FilesTest, InputOutputErrorsGoThroughTheCriticalErrorHandler) {
    // Static, so that the lambdas below can reach them without a capture.
    static std::string shown;
    static int keys = 0;
    error_hooks.show_error = [](const char* text) { shown = text; };
    error_hooks.wait_key = [] { ++keys; };
    critical_error_flag = 0;
    file_faults.read_countdown = 0;
    file_faults.error = EIO;
    int fd = file_create(path("d").c_str(), 0644);
    ASSERT_GE(fd, 0);
    char byte;
    EXPECT_LT(file_read(fd, &byte, 1), 0);
    EXPECT_EQ(shown, "System Error, Press any key to continue");
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(critical_error_flag, 1);
    // A device that is not there is a drive that is not ready.
    for (int error : {ENXIO, ENODEV, ENOMEDIUM}) {
        shown.clear();
        file_faults.read_countdown = 0;
        file_faults.error = error;
        EXPECT_LT(file_read(fd, &byte, 1), 0);
        EXPECT_EQ(shown, "Disk drive or disk error, Press any key to continue") << error;
        EXPECT_EQ(file_last_error, error);
    }
    // One key for EIO and one for each of the three missing-device errors.
    EXPECT_EQ(keys, 4);
    // Other failures are the program's to report, without the handler.
    shown.clear();
    file_faults.read_countdown = 0;
    file_faults.error = EACCES;
    EXPECT_LT(file_read(fd, &byte, 1), 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(file_close(fd), 0);
    // The fixture resets only file_faults, so the hooks and the flag are put back here.
    error_hooks = ErrorHooks{};
    critical_error_flag = 0;
}

TEST_F(FilesTest, ReadOnlyIsJudgedFromThePermissionBits) {
    int fd = file_create(path("e").c_str(), 0444);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_close(fd), 0);
    // chmod ignores the umask, so the bits are exactly 0444 from here on.
    ASSERT_EQ(chmod(path("e").c_str(), 0444), 0);
    EXPECT_FALSE(file_info(path("e").c_str()).writable);  // even for root
    EXPECT_EQ(file_make_writable(path("e").c_str()), 0);
    FileInfo info = file_info(path("e").c_str());
    EXPECT_TRUE(info.writable);
    // Only the owner's write bit is added: 0444 with 0200 gives 0644.
    EXPECT_EQ(info.permissions, 0644u);
    EXPECT_TRUE(file_info(dir.c_str()).is_directory);
}

// Root writes through any write bit, but a file with none stays read-only
// for it too; made writable, it gets root's own (the owner's) bit.
TEST_F(FilesTest, RootWritesThroughAnyWriteBit) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    const std::string name = path("other");
    int fd = file_create(name.c_str(), 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_close(fd), 0);
    ASSERT_EQ(chown(name.c_str(), 12345, 12345), 0);
    const std::pair<unsigned, bool> modes[] = {{0644, true}, {0604, true}, {0602, true}, {0620, true},
                                               {0444, false}, {0000, false}};
    for (const auto& [mode, writable] : modes) {
        ASSERT_EQ(chmod(name.c_str(), mode), 0);
        EXPECT_EQ(file_info(name.c_str()).writable, writable) << std::oct << mode;
    }
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    EXPECT_EQ(file_make_writable(name.c_str()), 0);
    EXPECT_EQ(file_info(name.c_str()).permissions, 0644u);
}

TEST_F(FilesTest, MakeDirectoriesCreatesWhatIsMissing) {
    ASSERT_EQ(mkdir(path("d").c_str(), 0700), 0);
    ASSERT_EQ(system(("touch '" + path("file") + "'").c_str()), 0);
    struct Case {
        const char* name;
        int result;
        const char* made;  // a directory that exists afterwards, or null
    } cases[] = {
        {"d", 0, "d"},                    // there already
        {"d/one", 0, "d/one"},            // the last component missing
        {"a/b//c/", 0, "a/b/c"},          // several, doubled and trailing slashes
        {"file", -1, nullptr},            // a file in the way
        {"file/sub", -1, nullptr},        // a file as a parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make_directories(path(c.name).c_str(), 0700), c.result);
        if (c.made) {
            struct stat st;
            ASSERT_EQ(stat(path(c.made).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    // Relative to the current directory, too.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(make_directories("r/s", 0700), 0);
    ASSERT_EQ(chdir(here), 0);
    struct stat st;
    EXPECT_EQ(stat(path("r/s").c_str(), &st), 0);
}

TEST(CurrentDirectory, EndsWithASlash) {
    char buffer[4096];
    ASSERT_TRUE(current_directory(buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], '/');
    EXPECT_EQ(buffer[strlen(buffer) - 1], '/');
    // Two bytes hold just "/" and its terminator; a longer path must be refused, not cut.
    char tiny[2];
    EXPECT_FALSE(current_directory(tiny, sizeof tiny));
}

}  // namespace
