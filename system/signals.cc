#include "system/signals.hh"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t resize_flag = 0;
// Counts the events after which the terminal's size may differ.
volatile sig_atomic_t size_changes = 0;
volatile sig_atomic_t hangup_flag = 0;
int wake_pipe[2] = {-1, -1};
bool installed = false;

void (*volatile terminal_restore)() = nullptr;
void (*volatile fatal_cleanups[MAX_FATAL_CLEANUPS])() = {};
void (*volatile job_stop)() = nullptr;
void (*volatile job_resume)() = nullptr;

constexpr int hangup_signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
constexpr int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void wake() {
    if (wake_pipe[1] < 0) return;
    // A handler can interrupt code that is about to read errno after a failed call, so the value
    // is put back.
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);  // full pipe: already awake
    (void)ignored;
    errno = saved;
}

// The size may have changed: the flag for the key reader, the count for
// the terminal's size, a wake-up for a wait.
void note_resize() {
    size_changes = size_changes + 1;
    resize_flag = 1;
    wake();
}

void on_resize(int) { note_resize(); }

void on_hangup(int signal_number) {
    // The first signal wins: SIGHUP followed by SIGTERM still reports SIGHUP.
    if (hangup_flag == 0) hangup_flag = signal_number;
    wake();
}

void on_continue(int) {
    int saved = errno;
    if (void (*resume)() = job_resume) resume();
    note_resize();
    errno = saved;
}

// Declared ahead because on_stop() installs itself again through it.
bool set_handler(int signal_number, void (*handler)(int), int flags);

void on_stop(int signal_number) {
    int saved = errno;
    if (void (*stop)() = job_stop) stop();
    // The process really stops only under the default action and with the signal unblocked; it is
    // blocked while its own handler runs, so raise() would otherwise just leave it pending.
    set_handler(signal_number, SIG_DFL, 0);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);  // stops here (the kernel drops it for an orphaned group)
    // Blocked again before the handler returns to its place, so another stop request waits until
    // this one has finished.
    sigprocmask(SIG_BLOCK, &unblock, nullptr);
    set_handler(signal_number, on_stop, 0);
    errno = saved;
    // Called directly, so the terminal is also retaken when the kernel dropped the stop and no
    // SIGCONT follows.
    on_continue(SIGCONT);
}

void on_fatal(int signal_number) {
    // The terminal comes first, so it is given back even if a cleanup fails to return.
    if (void (*restore)() = terminal_restore) restore();
    for (int i = 0; i < MAX_FATAL_CLEANUPS; ++i)
        if (void (*cleanup)() = fatal_cleanups[i]) cleanup();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    // Without this the raised signal would stay pending, and the process would end through _exit()
    // with a plain exit status.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    // A fault re-raised this way ends the process here; should the default
    // action not end it (a blocked or odd signal), do not return into it.
    _exit(128 + signal_number);
}

bool set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // Blocks all other blockable signals during a handler, so handlers do not interrupt one
    // another while they change the shared flags.
    sigfillset(&action.sa_mask);
    return sigaction(signal_number, &action, nullptr) == 0;
}

// The fatal handlers run on a stack of their own, so a stack overflow still
// gives the terminal back.
alignas(16) char fatal_stack[64 * 1024];

bool make_fatal_stack() {
    stack_t stack = {};
    stack.ss_sp = fatal_stack;
    stack.ss_size = sizeof fatal_stack;
    return sigaltstack(&stack, nullptr) == 0;
}

bool make_wake_pipe() {
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        return false;
    }
    return true;
}

}  // namespace

bool install_signal_handlers() {
    // A repeated call reports only whether the pipe exists, not whether every handler was set the
    // first time.
    if (installed) return wake_pipe[0] >= 0;
    installed = true;
    bool ok = make_wake_pipe();
    // No SA_RESTART: a wait in poll() or waitpid() must end so the flags are
    // looked at.
    ok &= set_handler(SIGWINCH, on_resize, 0);
    for (int s : hangup_signals) ok &= set_handler(s, on_hangup, 0);
    // Must precede the fatal handlers, whose SA_ONSTACK flag relies on this stack.
    ok &= make_fatal_stack();
    for (int s : fatal_signals) ok &= set_handler(s, on_fatal, SA_ONSTACK);
    ok &= set_handler(SIGTSTP, on_stop, 0);
    ok &= set_handler(SIGCONT, on_continue, SA_RESTART);
    ok &= set_handler(SIGPIPE, SIG_IGN, 0);
    return ok;
}

bool take_resize_event() {
    if (resize_flag == 0) return false;
    // Cleared before the caller acts, so a resize during its work is reported next time. Several
    // resizes before one call count as one.
    resize_flag = 0;
    return true;
}

void raise_resize_event() { note_resize(); }

int terminal_size_changes() { return size_changes; }

int hangup_signal() { return hangup_flag; }

void raise_hangup(int signal_number) {
    if (hangup_flag == 0) hangup_flag = signal_number;
    wake();
}

void clear_hangup() { hangup_flag = 0; }

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
    if (wake_pipe[0] < 0) return;
    char bytes[64];
    // The number of bytes means nothing; the flags carry the news, so all of them are thrown away.
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Adding the same function twice keeps one entry and succeeds. A slot emptied by
// remove_fatal_cleanup() can be filled again.
bool add_fatal_cleanup(void (*cleanup)()) {
    for (auto& slot : fatal_cleanups)
        if (slot == cleanup) return true;
    for (auto& slot : fatal_cleanups) {
        if (slot == nullptr) {
            slot = cleanup;
            return true;
        }
    }
    return false;
}

void remove_fatal_cleanup(void (*cleanup)()) {
    for (auto& slot : fatal_cleanups)
        if (slot == cleanup) slot = nullptr;
}

void set_fatal_terminal_restore(void (*restore)()) { terminal_restore = restore; }

void set_job_control_hooks(void (*stop)(), void (*resume)()) {
    job_stop = stop;
    job_resume = resume;
}

void ignore_interactive_signals(bool ignore) {
    if (ignore) {
        set_handler(SIGINT, SIG_IGN, 0);
        set_handler(SIGQUIT, SIG_IGN, 0);
    } else if (installed) {
        set_handler(SIGINT, on_hangup, 0);
        set_handler(SIGQUIT, on_hangup, 0);
    } else {
        set_handler(SIGINT, SIG_DFL, 0);
        set_handler(SIGQUIT, SIG_DFL, 0);
    }
}

// Exec resets caught signals by itself but passes on ignored ones, such as SIGPIPE here, and the
// signal mask; both are therefore cleared explicitly.
void reset_signals_for_child() {
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);  // fails harmlessly for reserved numbers
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
