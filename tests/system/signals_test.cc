// Each case runs in a child process of its own (death-test style), so the
// handlers never stay installed in the test program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "system/signals.hh"
#include "vm/heap.hh"

namespace {

bool wake_pending() {
    struct pollfd fd = {signal_wake_fd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

#define REQUIRE(condition, code) \
    do {                         \
        if (!(condition)) _exit(code); \
    } while (0)

TEST(SignalsDeathTest, ResizeSetsTheFlagAndWakes) {
    EXPECT_EXIT(
        {
            REQUIRE(install_signal_handlers(), 10);
            REQUIRE(!take_resize_event(), 11);
            REQUIRE(!wake_pending(), 12);
            kill(getpid(), SIGWINCH);
            REQUIRE(wake_pending(), 13);
            drain_signal_wake();
            REQUIRE(!wake_pending(), 14);
            REQUIRE(take_resize_event(), 15);
            REQUIRE(!take_resize_event(), 16);
            raise_resize_event();
            REQUIRE(take_resize_event(), 17);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

void hang_up_case() {
    REQUIRE(install_signal_handlers(), 10);
    const int signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
    for (int s : signals) {
        clear_hangup();
        REQUIRE(hangup_signal() == 0, 11);
        kill(getpid(), s);
        REQUIRE(hangup_signal() == s, 12);
        // The first signal is kept.
        kill(getpid(), SIGTERM == s ? SIGHUP : SIGTERM);
        REQUIRE(hangup_signal() == s, 13);
    }
    REQUIRE(wake_pending(), 14);
    clear_hangup();
    raise_hangup(SIGTERM);
    REQUIRE(hangup_signal() == SIGTERM, 15);
    // SIGPIPE is ignored.
    kill(getpid(), SIGPIPE);
    _exit(0);
}

TEST(SignalsDeathTest, HangUpSignalsSetTheFlagAndTheProcessGoesOn) {
    EXPECT_EXIT(hang_up_case(), ::testing::ExitedWithCode(0), "");
}

// Fatal cleanups: the terminal restore first, then the cleanups in order.
std::string trace_path;
int trace_fd = -1;
void note(const char* what) {
    ssize_t ignored = write(trace_fd, what, 1);
    (void)ignored;
}
void restore_terminal() { note("T"); }
void first_cleanup() { note("1"); }
void second_cleanup() { note("2"); }
void removed_cleanup() { note("X"); }

TEST(SignalsDeathTest, FatalSignalRunsRestoreAndCleanupsThenEndsByTheSignal) {
    for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        char pattern[] = "/tmp/quorvane-sig-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        trace_path = pattern;
        trace_fd = fd;
        EXPECT_EXIT(
            {
                if (!install_signal_handlers()) _exit(4);
                set_fatal_terminal_restore(restore_terminal);
                if (!add_fatal_cleanup(first_cleanup)) _exit(5);
                if (!add_fatal_cleanup(removed_cleanup)) _exit(5);
                if (!add_fatal_cleanup(second_cleanup)) _exit(5);
                if (!add_fatal_cleanup(first_cleanup)) _exit(5);  // once only
                remove_fatal_cleanup(removed_cleanup);
                kill(getpid(), signal_number);
                _exit(0);
            },
            ::testing::KilledBySignal(signal_number), "");
        char trace[16] = {};
        ASSERT_GE(pread(fd, trace, sizeof trace - 1, 0), 0);
        EXPECT_STREQ(trace, "T12") << signal_number;
        close(fd);
        unlink(pattern);
    }
}

volatile int cleanup_mark = 0;
template <int N>
void numbered_cleanup() {
    cleanup_mark = N;
}

// Recursion without end: the stack runs out and SIGSEGV comes while there
// is no stack left for an ordinary handler.
int overflow(volatile char* previous, long depth) {
    volatile char frame[1024];
    frame[0] = previous ? previous[0] : 1;
    if (depth == 0) return frame[0];  // never: the stack ends long before
    return overflow(frame, depth - 1) + frame[1023];
}

void stack_overflow_case() {
    if (!install_signal_handlers()) _exit(4);
    set_fatal_terminal_restore(restore_terminal);
    overflow(nullptr, -1);
    _exit(0);
}

TEST(SignalsDeathTest, StackOverflowStillRunsTheRestore) {
    char pattern[] = "/tmp/quorvane-sig-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    trace_fd = fd;
    EXPECT_EXIT(stack_overflow_case(), ::testing::KilledBySignal(SIGSEGV), "");
    char trace[16] = {};
    ASSERT_GE(pread(fd, trace, sizeof trace - 1, 0), 0);
    EXPECT_STREQ(trace, "T");
    close(fd);
    unlink(pattern);
}

TEST(Signals, CleanupTableHasAFixedSize) {
    // Table bookkeeping only: nothing is installed here.  The heap's own
    // cleanup, registered once by any earlier test that opened a heap, is
    // taken out for the count and put back after.
    remove_fatal_cleanup(vm_emergency_unlink);
    static void (*const cleanups[])() = {
        numbered_cleanup<0>, numbered_cleanup<1>, numbered_cleanup<2>,
        numbered_cleanup<3>, numbered_cleanup<4>, numbered_cleanup<5>,
        numbered_cleanup<6>, numbered_cleanup<7>, numbered_cleanup<8>,
    };
    static_assert(sizeof cleanups / sizeof cleanups[0] == MAX_FATAL_CLEANUPS + 1);
    for (int i = 0; i < MAX_FATAL_CLEANUPS; ++i) EXPECT_TRUE(add_fatal_cleanup(cleanups[i]));
    EXPECT_FALSE(add_fatal_cleanup(cleanups[MAX_FATAL_CLEANUPS]));
    remove_fatal_cleanup(cleanups[0]);
    EXPECT_TRUE(add_fatal_cleanup(cleanups[MAX_FATAL_CLEANUPS]));
    for (auto cleanup : cleanups) remove_fatal_cleanup(cleanup);
    EXPECT_TRUE(add_fatal_cleanup(vm_emergency_unlink));
}

}  // namespace
