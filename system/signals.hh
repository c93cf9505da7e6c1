// Signals: every handler only records what happened; the key reader (and the
// program's own loops) act on it.  Three groups:
//   - SIGWINCH sets the resize flag (the metrics and windows follow it).
//   - SIGHUP, SIGTERM and SIGQUIT set the hang-up flag: the editor writes its
//     emergency copies and then ends like a fatal exit.
//   - SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL end the process at once:
//     the handler restores the terminal, runs the registered cleanups (the
//     swap file's unlink), and re-raises the signal with its default action,
//     so the process still ends "by that signal".
//   - Job control: SIGTSTP (sent from outside; Ctl-Z is a key in raw mode)
//     gives the terminal back, stops the process, and on continuing takes
//     the terminal again; SIGCONT (also after a plain SIGSTOP, when the
//     shell may have reset the modes) takes the terminal again.  Both then
//     set the resize flag, so the editor repaints the whole screen.
// SIGPIPE is ignored: a failed write reports EPIPE instead.
//
// Every flag handler also writes one byte into a wake-up pipe, so a poll()
// that includes `signal_wake_fd()` ends at once even when the signal came
// just before the wait began (no lost wake-up).
//
// Invariants:
//   1. Handlers call async-signal-safe functions only (write, tcsetattr,
//      sigaction, raise, unlink ...); fatal cleanups must keep to that too.
//   2. install_signal_handlers() is idempotent.
#pragma once

// Installs all handlers and creates the wake-up pipe.  False when the pipe
// or a handler could not be set up (the flags still work, without wake-up).
[[nodiscard]] bool install_signal_handlers();

// True once since the last call when the terminal size changed.
[[nodiscard]] bool take_resize_event();
// Sets the resize flag as SIGWINCH does (tests; the terminal after resume).
void raise_resize_event();
// Grows with every SIGWINCH, continue and raised resize event: while it
// stays the same, the terminal's size is the one last asked.
[[nodiscard]] int terminal_size_changes();

// The number of the hang-up signal received (SIGHUP, SIGTERM or SIGQUIT),
// or 0.  It stays set: the program is ending.
[[nodiscard]] int hangup_signal();
// Sets the hang-up flag as the handler does (tests).
void raise_hangup(int signal_number);
// Clears the hang-up flag (tests only).
void clear_hangup();

// The read end of the wake-up pipe (-1 when there is none).  A poll() on it
// sees input after any flag handler ran; drain_signal_wake() empties it.
int signal_wake_fd();
void drain_signal_wake();

// Cleanups run by the fatal-signal handler, in registration order, after the
// terminal restore.  Each must be async-signal-safe.  At most
// MAX_FATAL_CLEANUPS; returns false when the table is full.
constexpr int MAX_FATAL_CLEANUPS = 8;
[[nodiscard]] bool add_fatal_cleanup(void (*cleanup)());
void remove_fatal_cleanup(void (*cleanup)());
// The terminal's async-signal-safe restore, run first by the fatal handler
// (the real terminal sets it when it opens).
void set_fatal_terminal_restore(void (*restore)());

// The terminal's async-signal-safe hooks for job control: `stop` gives the
// terminal back before the process stops, `resume` takes it again after.
void set_job_control_hooks(void (*stop)(), void (*resume)());

// Sets SIGINT and SIGQUIT to be ignored (true) or handled as before (false)
// while a child owns the terminal, as a shell command does.
void ignore_interactive_signals(bool ignore);
// In a freshly forked child: every signal back to its default action and an
// empty mask, so the command starts as it would from a shell.
void reset_signals_for_child();
