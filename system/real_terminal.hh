// The real terminal: fills the `Terminal` record over the controlling
// terminal (/dev/tty; stdin and stdout when that cannot be opened and they
// are a terminal).
//
// States (raw mode and the alternate screen are tracked apart, because the
// console screen is shown in raw mode and a shell command runs cooked):
//
//     closed --open--> raw + alternate --suspend--> cooked + main
//        ^                  |   ^                        |
//        +-----restore------+   +---------resume---------+
//
// real_terminal_set_screen() moves between the alternate and the main
// screen in raw mode (the console screen; open may also leave the terminal
// there); suspend and resume remember that and come back to the state they
// found.
//
// Invariants:
//   1. Every end of the process leaves the terminal as it was found: the
//      saved modes and the main screen.  exit() runs the restore through
//      atexit; the fatal signals run an async-signal-safe restore (signals.hh).
//   2. Output is sent raw (no newline translation): the presenter addresses
//      the cursor itself and console texts carry their own "\r\n".
//   3. A job-control stop gives the terminal back and continuing takes it
//      again (raw mode even after a plain SIGSTOP, since the shell may reset
//      the modes); the resize flag then asks for a full repaint.
//   4. The enter and leave strings are copied into fixed static buffers, so
//      the signal-time restore never touches freed memory.
//   5. Bracketed paste (ESC[?2004h) is on exactly while raw mode is: every
//      give-back (exit, fatal signal, stop, suspend) turns it off first
//      (ESC[?2004l), and taking raw mode again turns it back on.
//   6. The mode switches (paste mode, entering and leaving the alternate
//      screen), and output its writer knows more output follows at once,
//      are held back until the next output, the next wait for input or the
//      give-back, and go out in one write with it: the terminal gets the
//      same bytes in the same order, in fewer writes.
#pragma once

#include "system/terminal.hh"

// Longest enter or leave string kept (longer ones are refused).
constexpr int TERMINAL_SEQUENCE_MAX = 128;

// Replaces the byte strings sent on entering (alternate screen, clear) and
// leaving (attributes off, cursor shown and shaped, main screen).  False when
// one is longer than TERMINAL_SEQUENCE_MAX - 1 (nothing changes then).
[[nodiscard]] bool real_terminal_set_sequences(const char* enter, const char* leave);

// Opens the terminal, saves its modes, enters raw mode, turns bracketed
// paste on and enters the alternate screen (unless `alternate` is false: the
// main screen stays, for a program that writes there first), and installs
// the signal handlers and the exit restore.  The two mode switches go out
// with the first output (invariant 6).  Returns the filled record (also stored in `active_terminal`), or
// null when there is no terminal or its modes cannot be set;
// `real_terminal_error()` says why.  A second call returns the same record.
[[nodiscard]] Terminal* real_terminal_open(bool alternate = true);
// errno of the failed open (ENOTTY when no terminal was found).
int real_terminal_error();

// Output that more output follows at once may wait with the mode switches
// (invariant 6) and go out in the same write.  False, with nothing held,
// when the bytes do not fit beside what is held or the real terminal is
// not the active one; the caller writes them itself then.
[[nodiscard]] bool real_terminal_hold_output(const uint8_t* bytes, size_t count);

// Sends the leave string and puts the saved modes back.  Idempotent; runs
// at exit by itself.  The record stays usable for a later real_terminal_open.
void real_terminal_restore();

// For a shell command: leaves the alternate screen (when on it) and puts
// the saved (cooked) modes back.  False when the terminal is not open.
[[nodiscard]] bool real_terminal_suspend();
// Back to the state suspend found: raw mode and, when suspend left it, the
// alternate screen (cleared: the caller repaints fully).  A resize while
// suspended reaches the resize flag through SIGWINCH as usual.  False when
// the terminal is not open.
[[nodiscard]] bool real_terminal_resume();

// In raw mode, shows the main screen (false) or the alternate one (true).
[[nodiscard]] bool real_terminal_set_screen(bool alternate);

// True while raw mode is on.
bool real_terminal_is_raw();

// What a locale name says of its codeset, as the C library would read it:
// `utf8` for "C.UTF-8" or "sr_RS.utf8@latin", `other` for "C", "POSIX", an
// empty name and any other codeset, `unknown` for a name without one
// ("en_US"), whose codeset only the locale files know.  The terminal's
// `utf8` flag comes from the first set of LC_ALL, LC_CTYPE and LANG.
enum class LocaleCodeset { utf8, other, unknown };
LocaleCodeset locale_name_codeset(const char* name);
