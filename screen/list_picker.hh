// The list picker: a modal, centred box that shows a scrolling list of
// texts, moves a highlight with the cursor keys or jumps by the first
// letters typed, and returns the chosen index.  Every list of the editor
// uses it: the window list, the file selection dialog, the file history,
// the C functions and the command names of the key binder.
//
// Geometry (W the caller's width, cut to the screen; R the list rows):
//   box width W + 3 at column max_column / 2 - (W + 3) / 2;
//   R = max_row - 6 (at least 1); the frame's top row, the title row, the
//   rule row, the R list rows and the bottom frame row, the area from the
//   rule down starting at row max_row / 2 - (max_row - 4) / 2;
//   each list row: one space, at most W characters of the entry, padding.
// On a terminal too small for that the box is cut to the grid: no run ever
// continues on another row or leaves the grid.
//
// Keys: CsrUp/CsrDn move (scrolling at the edges), PageUp/PageDn move the
// view by pages that start at multiples of R, Home/End go to the page's
// first and last row, Enter chooses, Escape leaves, a character extends
// the type-ahead prefix (the first entry beginning with it, letter case
// ignored, is highlighted), Backspace shortens it.  Anything else beeps.
//
// The caller saves the screen and sets STATUS_HELD around the call
// (picker_save_screen and picker_restore_screen do the first,
// pick_over_screen does both); the picker
// remembers and restores the hardware cursor, and keeps the idle step from
// drawing windows over the box (WINDOW_OUTPUT is clear while it runs).
// A resize of the terminal while it waits draws the windows and the box
// again at the new size (picker_follow_screen); the cursor put back at the
// end is then where the resize placed it, not where it was before.
#pragma once

#include <cstddef>

// What pick_from_list returns when the user pressed Escape (or the program
// ended while it waited).
constexpr int PICK_NONE = -1;

// The box of a picker of width `width` on the current screen.
struct PickerGeometry {
    int width;      // characters of an entry shown (W, cut to the screen)
    int rows;       // list rows R
    int left;       // the box's left column (the frame)
    int box_width;  // width + 3
    int top;        // the frame's top row
    int list_top;   // the first list row (top + 3)
};
[[nodiscard]] PickerGeometry picker_geometry(int width);

// Shows the list and returns the chosen index (0 .. count - 1) or
// PICK_NONE.  `entries` is an array of `count` records `stride` bytes apart,
// each beginning with a pointer to a NUL-terminated text.  `long_texts`,
// when not null, holds one text per entry, shown on the status row while
// the entry is highlighted.  `title` heads the box.  A count of 0 returns
// PICK_NONE at once.  The texts must stay as they are during the call.
[[nodiscard]] int pick_from_list(const char* title, int width, size_t stride, int count,
                                 const char* const* long_texts, const void* entries);

// pick_from_list in the frame most lists use: the screen saved, `message`
// shown on the status row, the row held while the list waits, then the
// screen put back, the row's hold as it was and the row marked to be drawn
// again.
[[nodiscard]] int pick_over_screen(const char* message, const char* title, int width, size_t stride,
                                   int count, const char* const* long_texts, const void* entries);

// After a resize: when a picker waits, the windows (or the blank screen
// do not exist yet) and the box are drawn again at the new size and
// true is returned; false when none waits.
bool picker_follow_screen();

// The screen behind a list: saved into the scratch buffer, and put back
// afterwards.  When the screen changed its size in between, or something
// else used the scratch buffer, the windows are drawn again instead.
void picker_save_screen();
void picker_restore_screen();
