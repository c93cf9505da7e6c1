// The rings of screens and windows and the routines that keep them
// consistent.
//
// Invariants:
//   1. The windows of one screen form a ring through next_window and
//      prev_window; window_count is the ring's length in every member.
//   2. All windows of a screen carry the same next_screen and prev_screen;
//      the screens form a ring, each represented by one of its windows.
//   3. Sister windows (same file_id) share first_line, last_line,
//      line_count, change_state and the undo fields once
//      sync_sister_windows has run after a change.
//   4. dos_screen is in no ring after start-up; its links point to itself.
//   5. Every window's rectangle lies on the screen (on a screen too small
//      for all its windows, those that do not fit lie wholly beyond its
//      right or bottom edge, never the current one), win_width and
//      win_height are its size, and the cursor is inside it.
// windows_check checks them, and every loaded window's line list.
#pragma once

#include <vector>

#include <cstdint>

#include "core/edit_buffer.hh"

// A zeroed, defaulted record whose links point to itself, covering the
// whole text area; null when no memory is left.  Free with free_edit_buffer.
[[nodiscard]] EditBuffer* new_edit_buffer();
void free_edit_buffer(EditBuffer* window);

// Links `added` into `window`'s screen ring right after it.  The caller
// increments window_count.
void insert_window_after(EditBuffer* window, EditBuffer* added);

// Links the one-window screen `added` into the ring of screens right after
// `window`'s screen.  Every window of both neighbouring screens points at
// it, so the ring is whole at once, whichever command runs next.
void insert_screen_after(EditBuffer* window, EditBuffer* added);

// Halves `window`'s rectangle for a split: `added` takes the right half
// (vertical) or the lower half, with one border cell or row between them,
// and `window`'s cursor is pulled back inside what it keeps.  The cursor of
// `added` is the caller's.
void split_rectangle(EditBuffer* window, EditBuffer* added, bool vertical);

// Makes `window` its screen's representative in the ring of screens and
// spreads its window_count through its screen.  Nothing for dos_screen.
void relink_screen(EditBuffer* window);

// Copies the shared fields of `window` to every sister window and shifts
// the line numbers of those whose view starts below the change by `delta`.
void sync_sister_windows(EditBuffer* window, int32_t delta);

// sync_sister_windows after a change that inserted (delta > 0) or removed
// lines: first every sister whose view starts at or above the change and
// stays below it gets the line now at its number, so no sister keeps the
// handle of a line that moved or was freed.
void sync_sister_lines(EditBuffer* window, int32_t delta);

// After a line got a new handle (a resize): every window on `window`'s
// file, `window` included, that keeps `old_line` as its cur_line,
// first_line or last_line gets `new_line`, so none keeps a freed handle.
void replace_line_handle(EditBuffer* window, VmHandle old_line, VmHandle new_line);

// Another window with exactly the same file_name, or null.
[[nodiscard]] EditBuffer* find_window_by_name(EditBuffer* window);

// How many windows show the file `file_id`.
[[nodiscard]] int count_file_windows(uint32_t file_id);

// Sets REDRAW on every window of the current screen.
void mark_windows_dirty();

// Calls `visit` for every window of every screen, starting with the screen
// after `start`'s and ending with `start`'s own, each screen's windows in
// ring order from its representative.  Stops early when `visit` returns
// false.  A broken ring cannot loop forever: at most 2001 screens, or one
// more than the records alive when there are more.
void for_each_window(EditBuffer* start, bool (*visit)(EditBuffer* window, void* context),
                     void* context);

// The windows of the screen `representative` stands for (any window of
// it), in ring order from it, and whether `w` is one of them; both follow
// the screen's window count, so a broken ring cannot loop.
std::vector<EditBuffer*> windows_of(EditBuffer* representative);
bool in_screen(const EditBuffer* screen, const EditBuffer* w);

// The invariant checker for tests: null when invariants 1 to 5 hold for
// every window reachable from the current one (from the window to return
// to while the console is shown) and every loaded window's line list holds
// (line_list_check); otherwise the first broken one, with the window's file.
[[nodiscard]] const char* windows_check();

// Fits every window of every screen to new screen metrics (after the line
// count or the terminal's size changed): recomputes the metrics and lays
// each screen's tiling out again (core/window_layout) from its plan, the
// tiling as the splits made it: the windows that touch the right or bottom
// edge stretch or shrink, the others keep their size while there is room,
// and a screen too small for all its windows shows the current one (or the
// screen's representative) and lays the others out beyond the right edge.
// Shrinking and growing back restores the tiling.  Each window keeps its
// view (the cursor's place in it) as far as it reaches.  Then it redraws
// the borders, marks the current screen's windows, shows a waiting prompt
// again on the new status row, and otherwise puts the terminal's cursor at
// the current window's.
void resize_windows();

// Before `window` is taken out of its screen (which has other windows):
// gives its area to the others, so that they cover the whole text area
// again.  The tiling as the splits made it (the plan) is kept up to date
// and laid out for the current size; a screen whose windows form no tiling
// that the neighbours could close up gets its other windows stacked one
// above the other.  Every window that moves is marked for redrawing.
void give_window_area_away(EditBuffer* window);

// Makes `to` the current window.  Leaving the console (from = dos_screen)
// saves the grid into the screen image; going to it (to = dos_screen)
// puts the image back and shows the terminal's main screen; going to a
// window shows the editor's screen (laid out again around `to` when `to`
// lies beyond its edge, as on a screen too small for all its windows),
// draws the borders and marks the windows for redrawing.  The status line
// is marked dirty and the cursor placed at `to`'s cursor.
void switch_window(EditBuffer* from, EditBuffer* to);

// The saved console screen: a heap block of SCREEN_IMAGE_BYTES filled
// with blank cells at start-up (0 until then).  It holds the first
// SCREEN_IMAGE_BYTES / 2 cells of the grid; the console itself lives on
// the terminal's main screen, so a larger terminal loses nothing.
constexpr uint16_t SCREEN_IMAGE_BYTES = 10000;
extern VmHandle screen_image;
