// Window rendering: a window's text drawn from its line list into its
// rectangle of the screen, single lines redrawn after an edit, and the
// redraw pass over every window of the current screen marked REDRAW.
//
// The view is not stored; it follows from the cursor:
//   rows above the cursor  = cursor_y - win_top: the top line is reached
//                            from the cursor line by that many prev links
//                            (fewer when the file starts sooner);
//   horizontal offset      = column - (cursor_x - win_left + 1): that many
//                            characters of every line are hidden left of
//                            the window.
// Bytes are drawn as they are stored, every one a CP437 glyph (a TAB, a NUL
// or any control byte included).
//
// Invariants:
//   1. Nothing here draws while the editor state bit WINDOW_OUTPUT is clear.
//   2. Under KEEP_ATTRIBUTES draw_window writes characters only, so the
//      attributes on the screen (the block highlight) survive it.
//   3. REDRAW is cleared only when the whole window has been drawn; a
//      drawing that gives way to a waiting key leaves it set, and the next
//      pass starts again from the top.
//   4. Lines are read one locked pointer at a time, and the pointer is
//      dropped before the next lock.
//
// Typing never waits for the screen: the full-width method gives way to a
// waiting key before it starts, the partial-width method after every row
// that still leaves rows to draw.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

// Characters of every line hidden left of the window; never below 0.
[[nodiscard]] int window_view_offset(const EditBuffer* window);

// The line shown on the window's top row when `line` is the cursor line:
// `line` followed back cursor_y - win_top times, stopping at the first
// line.  0 when `line` is 0 or a line cannot be brought in.
[[nodiscard]] VmHandle window_top_line(const EditBuffer* window, VmHandle line);

// Draws the whole window with `line` as the cursor line and clears REDRAW.
// A window as wide as the screen is built in the scratch buffer and written
// in one run (nothing at all when a key is waiting); a narrower one, or a
// full-width one whose scratch buffer cannot grow, row by row, stopping
// with REDRAW still set when a key waits after a row.
void draw_window(EditBuffer* window, VmHandle line);

// Redraws the one text line shown on screen row `row` of the window, in the
// text attribute, padding the row with blanks.  Nothing when the row is
// outside the window or no line of the file is shown there.
void draw_line(EditBuffer* window, int row);

// When WINDOW_OUTPUT is set: draws, in ring order from current_window, each
// of the window_count windows of the current screen that has REDRAW.
void redraw_windows();
