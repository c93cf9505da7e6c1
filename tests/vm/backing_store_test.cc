/*
 * Tests where heap pages go when they leave memory, and how the swap file is named, created and
 * removed. The name tests compare swap_file_name with a name predicted from the process instance
 * and vm_heap.name_counter, so the prediction has to be made before the call that advances the
 * counter. The paging tests allocate blocks that fill a page each, so the number of buffers
 * decides which pages go out, and then read the page table in vm_heap. The process tests end a
 * child in different ways and look at what is left in the directory.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "system/signals.hh"
#include <cstdio>
#include <fstream>

#include "heap_fixture.hh"
#include "system/swap_file.hh"
#include "vm/backing_store.hh"

namespace {

// Sets or clears an environment variable for one test and restores it.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        // The old value is copied, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvOverride() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

std::string instance_hex() {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%x", process_instance());
    return buffer;
}

// The name the next vm_open in `dir` will use.
std::string next_swap_name(const std::string& dir) {
    return dir + "/" + instance_hex() + std::to_string(vm_heap.name_counter) + ".VMM";
}

}  // namespace

struct NameCase {
    const char* name;
    const char* argument;  // swap directory passed in (null: none)
    const char* pcvmm;     // null: unset
    const char* tmpdir;    // null: unset
    const char* directory; // expected directory part, "/" included
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class SwapName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SwapName, DirectoryChoiceAndSeparator) {
    NameCase c = GetParam();
    // Both variables are set or cleared in each case, so the environment the tests are started
    // from cannot change the outcome.
    EnvOverride pcvmm("PCVMM", c.pcvmm), tmpdir("TMPDIR", c.tmpdir);
    char path[VM_SWAP_PATH_ROOM];
    uint16_t counter = vm_heap.name_counter;
    ASSERT_TRUE(swap_file_name(c.argument, path, sizeof path));
    EXPECT_EQ(std::string(path), std::string(c.directory) + instance_hex() + std::to_string(counter) + ".VMM");
    EXPECT_EQ(vm_heap.name_counter, counter + 1);
}

// An empty argument counts as none and the search goes on, as does an empty TMPDIR, which ends at
// /tmp/. An empty PCVMM is different: it is a choice, gives an empty directory part and keeps
// TMPDIR from being looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwapName,
    ::testing::Values(NameCase{"ArgumentFirst", "/srv/swap", "/pc", "/t", "/srv/swap/"},
                      NameCase{"EmptyArgumentThenPcvmm", "", "/pc/vmm", "/t", "/pc/vmm/"},
                      NameCase{"PcvmmKeepsItsSlash", nullptr, "/pc/vmm/", "/t", "/pc/vmm/"},
                      NameCase{"TmpdirWithoutPcvmm", nullptr, nullptr, "/var/tmp", "/var/tmp/"},
                      NameCase{"EmptyTmpdirMeansTmp", nullptr, nullptr, "", "/tmp/"},
                      NameCase{"NothingSetMeansTmp", nullptr, nullptr, nullptr, "/tmp/"},
                      NameCase{"EmptyPcvmmMeansTheWorkingDirectory", nullptr, "", "/t", ""},
                      NameCase{"RelativeArgument", "rel", nullptr, nullptr, "rel/"}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

TEST(SwapNameLimits, NameIsHexInstanceAndCounterAndTooLongFails) {
    char path[VM_SWAP_PATH_ROOM];
    vm_heap.name_counter = 0;
    ASSERT_TRUE(swap_file_name("/d", path, sizeof path));
    char expected[64];
    // The 0 after %x is the decimal counter set above, not part of the format. Process 4660 is
    // 1234 in hex, so its first name would be /d/12340.VMM.
    snprintf(expected, sizeof expected, "/d/%x0.VMM", static_cast<unsigned>(getpid()));
    EXPECT_STREQ(path, expected);
    // The directory alone is as long as the whole buffer, which leaves no room for the file name.
    std::string deep(VM_SWAP_PATH_ROOM, 'a');
    deep[0] = '/';
    EXPECT_FALSE(swap_file_name(deep.c_str(), path, sizeof path));
}

TEST_F(HeapTest, SwapFileIsPrivateAndGoneAfterClose) {
    std::string name = next_swap_name(dir);
    open();
    EXPECT_EQ(std::string(vm_heap.swap_path), name);
    struct stat st;
    // lstat does not follow links, so a regular file here means that the name itself is the file.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    vm_close();
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(files_in(dir), 0);
}

TEST_F(HeapTest, NeverOpensThroughAnExistingNameOrALink) {
    std::string name = next_swap_name(dir);
    { std::ofstream(name) << "keep"; }
    testing::internal::CaptureStderr();
    EXPECT_EQ(vm_open(dir.c_str(), record_callback, 0, 3), VM_OPEN_NO_SWAP_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), name + ": File exists\n");
    EXPECT_EQ(vm_heap.table, nullptr);
    std::ifstream in(name);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");

    // The failed open has used up its name, so this is a new one and the symlink call does not
    // meet the file from above. The target does not exist; an open that followed the link would
    // create it.
    std::string link = next_swap_name(dir), target = dir + "/target";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vm_open(dir.c_str(), record_callback, 0, 3), VM_OPEN_NO_SWAP_FILE);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HeapTest, BadSwapDirectoriesFailCleanly) {
    std::string missing = dir + "/missing";
    testing::internal::CaptureStderr();
    EXPECT_EQ(vm_open(missing.c_str(), record_callback, 0, 3), VM_OPEN_NO_SWAP_FILE);
    std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(said.rfind(missing + "/", 0), 0u) << said;
    EXPECT_NE(said.find(".VMM: No such file or directory\n"), std::string::npos) << said;
    EXPECT_EQ(vm_heap.table, nullptr);
    EXPECT_EQ(vm_alloc(10), 0u);

    // Root writes anywhere its mode bits say no, so it gets a read-only tree.
    std::string locked = dir + "/locked";
    if (geteuid() == 0) {
        locked = "/sys";
        if (!std::filesystem::exists(locked)) GTEST_SKIP() << "no read-only directory for root";
    } else {
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(vm_open(locked.c_str(), record_callback, 0, 3), VM_OPEN_NO_SWAP_FILE);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(": Permission denied\n"), std::string::npos) << said;
    EXPECT_EQ(vm_heap.table, nullptr);
}

TEST_F(HeapTest, AFullSwapDirectoryFailsTheRequestOnly) {
    no_xms();
    open(0, 1);
    VmHandle h[2];
    for (auto& x : h) {
        x = vm_alloc(16380);
        // The fill value is the page number, so a page that came back with another page's contents
        // would be noticed.
        fill(x, 300, static_cast<uint8_t>(x >> 16));
    }
    // Both buffers are taken, so a third block needs a page written out, and that first write
    // fails. The fault is not reset before the later allocation, which is expected to succeed.
    file_faults.write_countdown = 0;
    file_faults.error = ENOSPC;
    EXPECT_EQ(vm_alloc(16380), 0u);
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_EQ(std::filesystem::file_size(vm_heap.swap_path) % 16384, 0u) << "no torn slot counts";
    for (auto x : h) EXPECT_TRUE(holds(x, 300, static_cast<uint8_t>(x >> 16)));
    EXPECT_NE(vm_alloc(16380), 0u) << "room again once the disk has room";
    for (auto x : h) EXPECT_TRUE(holds(x, 300, static_cast<uint8_t>(x >> 16)));
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, WithoutExtendedMemorySlotsAreReusedLowestFirst) {
    no_xms();
    open(0, 1);  // two buffers
    VmHandle h[6];
    for (int i = 0; i < 5; ++i) {
        h[i] = vm_alloc(16380);
        fill(h[i], 100, static_cast<uint8_t>(i));
    }
    EXPECT_FALSE(vm_heap.xms_present);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entry(i).state, PAGE_IN_SWAP_FILE);
        EXPECT_EQ(entry(i).location.swap_offset, i * 16384u);
    }
    // The page leaving memory is written before the slot of the page coming in is released. Page 3
    // therefore goes to offset 49152 although slot 1 is about to become free.
    EXPECT_TRUE(holds(h[1], 100, 1));  // slot 1 comes back; page 3 goes to slot 3
    EXPECT_EQ(entry(3).location.swap_offset, 3 * 16384u);
    h[5] = vm_alloc(16380);            // page 4 is evicted into slot 1
    EXPECT_EQ(entry(4).state, PAGE_IN_SWAP_FILE);
    EXPECT_EQ(entry(4).location.swap_offset, 16384u);
    EXPECT_EQ(vm_check(), nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(holds(h[i], 100, static_cast<uint8_t>(i))) << i;
}

TEST_F(HeapTest, ExtendedMemoryWithRoomTakesEveryPageOut) {
    open();
    for (int i = 0; i < 8; ++i) fill(vm_alloc(16380), 10, static_cast<uint8_t>(i));
    EXPECT_TRUE(vm_heap.xms_usable);
    // Eight pages and four buffers leave four pages outside, each in a block of its own, and the
    // swap file stays empty.
    EXPECT_EQ(xms_block_count(), 4);
    EXPECT_EQ(std::filesystem::file_size(vm_heap.swap_path), 0u);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, ExtendedMemoryBelowOnePageIsNeverTried) {
    // The 15 stays just under the 16 KB page. Extended memory is then present but not usable, and
    // this is known at open, before a page has to move.
    xms_configure(XmsConfig{1024, 15});
    open();
    EXPECT_TRUE(vm_heap.xms_present);
    EXPECT_FALSE(vm_heap.xms_usable);
    for (int i = 0; i < 6; ++i) ASSERT_NE(vm_alloc(16380), 0u);
    EXPECT_EQ(entry(0).state, PAGE_IN_SWAP_FILE);
    EXPECT_EQ(xms_block_count(), 0);
}

TEST_F(HeapTest, ExhaustedExtendedMemoryIsTriedAgainAfterAPageCameBack) {
    xms_configure(XmsConfig{32, 65535});  // room for two pages
    open(0, 1);
    VmHandle h[5];
    for (int i = 0; i < 5; ++i) {
        h[i] = vm_alloc(16380);
        fill(h[i], 50, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(entry(0).state, PAGE_IN_XMS);
    EXPECT_EQ(entry(1).state, PAGE_IN_XMS);
    EXPECT_EQ(entry(2).state, PAGE_IN_SWAP_FILE);
    // Pages 0 and 1 fill the 32 KB, and the attempt for page 2 turns the flag off. It stays off
    // until a page comes back and frees its block, so full memory is not tried for each page.
    EXPECT_FALSE(vm_heap.xms_usable);
    EXPECT_TRUE(holds(h[0], 50, 0));  // page 3 goes to the file; page 0 frees its block
    EXPECT_EQ(entry(3).state, PAGE_IN_SWAP_FILE);
    EXPECT_TRUE(vm_heap.xms_usable);
    EXPECT_TRUE(holds(h[1], 50, 1));  // page 4 goes to extended memory again
    EXPECT_EQ(entry(4).state, PAGE_IN_XMS);
    EXPECT_EQ(vm_check(), nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(holds(h[i], 50, static_cast<uint8_t>(i))) << i;
}

TEST_F(HeapTest, ExitWithoutCloseRemovesTheSwapFile) {
    // The block runs in a child process. It uses exit, which runs the exit handlers that remove
    // the file; _exit would skip them, and its code 3 tells a failed open apart.
    EXPECT_EXIT(
        {
            if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) _exit(3);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(files_in(dir), 0);
}

namespace {
void on_term(int signal_number) {
    vm_emergency_unlink();
    // The default action is restored before the signal is raised again, so the process still dies
    // from the signal, as the parent expects to see.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
}  // namespace

TEST_F(HeapTest, AFatalSignalRemovesTheSwapFile) {
    EXPECT_EXIT(
        {
            if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) _exit(3);
            std::signal(SIGTERM, on_term);
            std::raise(SIGTERM);
            _exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(files_in(dir), 0);
}

// No handler of the test's own is involved, so the editor's handler must both remove the file and
// let the process die from SIGSEGV. Code 4 would show that it survived.
TEST_F(HeapTest, TheFatalSignalHandlersRemoveTheSwapFile) {
    // The heap registers its unlink with the editor's own fatal handlers.
    EXPECT_EXIT(
        {
            if (!install_signal_handlers()) _exit(4);
            if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) _exit(3);
            std::raise(SIGSEGV);
            _exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(files_in(dir), 0);
}

TEST_F(HeapTest, AForkedChildLeavesTheParentsSwapFile) {
    open();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child inherits the heap state and the exit handlers, so they must notice that the file
    // belongs to another process.
    if (child == 0) exit(0);  // runs the exit handlers of the copy
    int status = 0;
    // The parent waits until the child's handlers have run; an earlier look at the file would
    // prove nothing.
    waitpid(child, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(vm_heap.swap_path));
}

// A move that fails must not lose the page: out, it goes to the swap file
// instead; in, the lock fails and the extended-memory copy stays.
TEST_F(HeapTest, AFailedExtendedMemoryMoveKeepsThePage) {
    XmsConfig failing;
    failing.move_countdown = 0;
    xms_configure(failing);
    open(0, 1);
    VmHandle h[3];
    for (int i = 0; i < 3; ++i) {
        h[i] = vm_alloc(16380);
        fill(h[i], 80, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(entry(0).state, PAGE_IN_SWAP_FILE) << "the failed move sent it to the file";
    // No block may be left over from the failed move, since the page now lives in the file.
    EXPECT_EQ(xms_block_count(), 0);
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_TRUE(holds(h[0], 80, 0));  // comes back from the file; page 1 goes to extended memory
    ASSERT_EQ(entry(1).state, PAGE_IN_XMS);
    // Pages 2 and 0 are in memory, and page 2 is the older. Its move out uses the one success,
    // then the move of page 1 into memory fails.
    failing.move_countdown = 1;  // the victim's page-out moves, the page-in does not
    xms_configure(failing);
    EXPECT_EQ(vm_lock(h[1]), nullptr);
    ASSERT_EQ(callback_log.size(), 1u);
    EXPECT_EQ(callback_log[0].code, VM_ERROR_NOT_RESIDENT);
    EXPECT_EQ(entry(1).state, PAGE_IN_XMS);
    // One block holds page 2, which has just gone out, and the other is the kept copy of page 1.
    // Freeing that copy before the move succeeded would lose the page; the second lock below reads
    // it.
    EXPECT_EQ(xms_block_count(), 2);
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_TRUE(holds(h[1], 80, 1));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(holds(h[i], 80, static_cast<uint8_t>(i))) << i;
    EXPECT_EQ(vm_check(), nullptr);
}
