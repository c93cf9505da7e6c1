// The movement primitive and the saved positions.  Every cursor move goes
// through `move_to`, which updates the window's cursor fields and decides
// whether the window must be redrawn; the view itself is derived from the
// cursor (screen/render.hh), so keeping the cursor on its screen cell while
// the cursor line or column changes is what scrolls the text.
//
// Invariants kept by move_to and restore_position:
//   1. line_offset == column - 1, and 1 <= column <= MAX_COLUMN.
//   2. win_left <= cursor_x <= win_right and win_top <= cursor_y <= win_bottom.
//   3. cursor_x - win_left < column: the horizontal offset is never negative.
//   4. cursor_y - win_top < line_number: the rows above the cursor never
//      reach before the first line, so the renderer's top line (found by
//      walking back from the cursor line) is the line shown on win_top.
// The column is not limited by the line's length: the cursor may stand
// beyond the end of a line.
//
// Line look-ups walk the list from the nearest line whose number is known
// (the first, the cursor's or the last line), so one jump costs at most
// half the file's length in links.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

// The largest cursor column: line_offset (column - 1) must fit its 16 bits.
constexpr uint16_t MAX_COLUMN = 0xFFFF;

// Makes `line`, whose number is line_number + delta, the cursor line and
// `new_column` (1 ... MAX_COLUMN) the cursor column.  A vertical move
// within the window moves the cursor's row; one that leaves it keeps the
// row and scrolls the text by the whole distance.  A horizontal move that
// leaves the window puts the cursor on the window's edge column and
// scrolls sideways.  Sets REDRAW whenever the view changes.
void move_to(EditBuffer* window, VmHandle line, int32_t delta, uint16_t new_column);

// The line numbered `number` (1 ... line_count) of the window's file,
// walked from the nearest known line; 0 when the number is out of range or
// a line cannot be brought in.
[[nodiscard]] VmHandle find_line(const EditBuffer* window, uint32_t number);

// Copies column, line_number, cursor_x, cursor_y and line_offset into the
// entry `slot` (0 ... POSITION_COUNT - 1) of positions.
void save_position(EditBuffer* window, int slot);

// Goes back to the entry `slot`: nothing when it is empty (line number 0).
// Otherwise its values are copied back and the window marked REDRAW.  A
// position that no longer fits (lines deleted since, a window moved or
// resized) is brought into range: a line number beyond the end means the
// last line, and the cursor cell is moved into the window as far as
// invariants 2 to 4 demand.
void restore_position(EditBuffer* window, int slot);
