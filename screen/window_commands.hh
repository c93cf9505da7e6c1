// The window commands of group 0x6000: moving between screens and between
// the windows of a screen, splitting a window, closing one, and the console
// screen (DOSToggle).  A screen not read yet is read by the idle step once
// it is current (core/startup.hh), so the first visit shows the "Reading"
// message on the status row.
//
// Invariants after every command:
//   1. The windows of a screen tile its text area: closing a window gives
//      its whole area (and the border beside it) to its neighbours, so no
//      cell is left uncovered (core/windows give_window_area_away).
//   2. A closed window's record is freed and no ring, no other window and
//      no global keeps a pointer to it.
//   3. When the last window on a file closes, the file's lines are freed
//      (but for the only window of the only screen, which stays), after
//      window_file_closing has recorded the history entry and released the
//      undo records and the block lines that live in the file's pages.
//
// The console screen is the terminal's main screen: its command line is
// edited in the cell grid (line_input on row 0 of the grid, which nobody
// sees while the console is current) and shown there by rewriting the
// terminal's current line with the prompt and the field before each wait
// for a key.  The field ends before the last column, so the line never
// wraps; a prompt too long for the row shows only its end.  Both are laid
// out again when the terminal changes size.
//
// PickWindow lists every window of every screen (the first 200, from the
// screen after the current one round to it) by short name in byte order,
// the full names as the long texts, and goes to the chosen one.
#pragma once

#include <string>

#include <cstdint>

#include "core/edit_buffer.hh"

// Carries out one command of group 0x6000 for `window` (the current
// window).  RESULT_DONE, or RESULT_NO_MEMORY when a split found no memory
// for its record.  DelWindow may free `window`: the caller then uses
// current_window only.
[[nodiscard]] uint16_t window_command(EditBuffer* window, uint16_t code);

// Called when the last window on a file closes, after the file was saved
// or left unsaved: records the file and its position in the history and,
// when `release` (its lines are about to be freed), releases its undo
// records and the block lines copied from it.  Set at start-up; null does
// nothing.
extern void (*window_file_closing)(EditBuffer* window, bool release);

// Runs `command` on the console screen as if typed there: `shown` goes into
// the console's transcript first (after `start`, "\r" to write over the
// prompt's line; line ends in `shown` become spaces, so the transcript's
// line is not broken), then the command's own output, then a line end.
void run_on_console(const char* start, std::string shown, const char* command);

// After a change of the screen's size while the console's command line is
// edited: the prompt and the field are laid out again for the new width,
// the cursor kept in sight.  False when no command line is being edited.
bool dos_screen_follow_screen();

// The console's command history: five lines used as a ring, and the line
// being edited.  Reset at start-up.
constexpr int DOS_HISTORY_LINES = 5;
constexpr int DOS_HISTORY_SIZE = 159;
void reset_dos_history();
