// The status row: the status line of the current window and the one-line
// messages that replace it until the next key.
//
// The last screen row (`status_row`) belongs to one of three users at a
// time: the status line, a message, or a prompt (screen/prompts.hh).  The
// editor state bits arbitrate: STATUS_HELD gives the row to a prompt or
// modal screen (nothing here draws then), STATUS_DIRTY asks for the status
// line to be drawn again.  A message sets STATUS_DIRTY, so it stays until
// the key reader's next draw_status_line replaces it; meanwhile the idle
// refresh keeps the indicator and position fields current over it.
//
// Layout, with M = max_column (columns for an 80-column screen in brackets):
//   0        the window's file name, cut to its last screen_width - 50
//            characters (0-29); no name on a screen of 50 columns or fewer
//   M - 38   "RdOnly"/six spaces, a space, "Bin "/"Text"            (41-51)
//   M - 25   "[cnsi]": Caps, Num, Scroll Lock and insert mode, else "." (54-59)
//   M - 17   "Ch" changed / "Sv" saved                               (62-63)
//   M - 13   "C", 10h, the column in 5 cells                         (66-72)
//   M - 6    "R", 10h, the line number in 5 cells                    (73-79)
//
// Invariants:
//   1. Everything is drawn with the screen primitives, in the status
//      attribute, on the status row only: a field that would start left of
//      column 0 is left out and every field is cut at the row's end.
//   2. Nothing is drawn while STATUS_HELD is set or while the current
//      window is the DOS screen (or there is no window yet).
//   3. A remembered value (shift state, window flags, column, line number,
//      change state) is taken when its field is actually drawn, so a change
//      made while the row was held is drawn once it is free again.
//
// Wide numbers: line numbers are 32-bit.  A line number of more than five
// digits takes its extra cells from the column field's padding (the
// "R" label moves left); when column and line number together need more
// than ten digits the block also takes the two blank cells left of "C"
// (M - 15, M - 14).  Only when even that is too little (more than twelve
// digits, beyond any file the heap can hold) does the line field show the
// low digits of the number.  The block never passes column M.
#pragma once

#include <cstddef>

// The shared message buffer: callers format a message here (for example
// with format_message) and pass it to show_message or error_message.  It
// holds a file name of 159 characters and the longest format text.
constexpr size_t MESSAGE_BUFFER_SIZE = 400;
extern char message_buffer[MESSAGE_BUFFER_SIZE];

// Formats into message_buffer (cut to fit, always NUL-terminated) and
// returns it.  The text lives until the next call.
const char* format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes console text to the DOS screen (the terminal's main screen), which
// the cell grid cannot reach while the editor's screen is shown.  Start-up
// fills it; while it is unset, console text is dropped.
extern void (*console_write)(const char* text);

// Sends the screen to the terminal at once.  show_message calls it, so a
// message shown before long work (saving, reading, "Please Wait...") is
// seen during that work, not only when the key reader next waits.  Start-up
// fills it; while it is unset, a message waits for the key reader's frame.
extern void (*message_present)();

// The full status line for the current window, when STATUS_DIRTY is set and
// STATUS_HELD clear; clears STATUS_DIRTY then.
void draw_status_line();

// The indicator field "[....]", when the shift state or the window flags
// changed since it was last drawn, or STATUS_DIRTY is set.  Never on a
// screen narrower than 27 columns.
void draw_lock_indicators();

// The change state, column and line fields, when one of them changed since
// they were last drawn, or STATUS_DIRTY is set.  Never on a screen of 16
// columns or fewer.
void draw_position_fields();

// Replaces the status row by the text (cut to screen_width), sets
// STATUS_DIRTY and presents the screen (message_present).  Does nothing at
// all while STATUS_HELD is set or on the DOS screen.  A null text shows an
// empty row.
void show_message(const char* text);

// True while the row shows a message that no status line has replaced
// yet (the message waits for the next key).
[[nodiscard]] bool message_on_status_row();

// Shows the last message again: after a change of the screen's size, on
// the new status row.
void show_message_again();

// Forgets the message on the row (the start of a run).
void forget_message();

// The error beep (when sound is on), then show_message.  Also serves as the
// error hook `error_hooks.show_error`.
void error_message(const char* text);

// show_message("Command aborted").
void message_aborted();

// show_message("Please Wait...").
void message_wait();

// The out-of-memory report "*** Not Enough Memory ***": error_message, or
// on the DOS screen the beep and the text as console text after a line end.
void message_no_memory();
