// The cell grid: the editor's screen memory.
//
// Every drawing operation writes into this grid and only the presenter
// (system/presenter.hh) turns it into terminal output.  The grid is
// row-major, `video_columns` x `video_rows` cells; each cell is two bytes,
// the CP437 character then the PC attribute, so a save of the grid is a run
// of character/attribute pairs in screen order.  The hardware cursor (a
// position and a shape) lives here too.
//
// Invariants:
//   1. 1 <= video_columns <= VIDEO_MAX_COLUMNS, 1 <= video_rows <= VIDEO_MAX_ROWS.
//   2. The cell storage holds exactly 2 x video_columns x video_rows bytes.
//   3. No write leaves the grid: the writers take a linear cell index
//      (row x columns + column) and any part of a run before cell 0 or
//      after the last cell is dropped.  A run past the right edge of a row
//      simply continues on the next row.
//   4. The cursor fields hold whatever was last set; the presenter clamps
//      the position to the screen when it shows it.
#pragma once

#include <cstddef>
#include <cstdint>

// Size bounds of the grid; larger terminals show the top-left part.
constexpr int VIDEO_MAX_COLUMNS = 2000;
constexpr int VIDEO_MAX_ROWS = 1000;

// What a blank cell holds: a space in light grey on black.
constexpr uint8_t VIDEO_BLANK_CHAR = 0x20;
constexpr uint8_t VIDEO_BLANK_ATTR = 0x07;

// Cursor shapes.
constexpr int CURSOR_HIDDEN = 0;
constexpr int CURSOR_BLOCK = 1;
constexpr int CURSOR_UNDERLINE = 2;

extern int video_columns;        // grid width in cells (80 until resized)
extern int video_rows;           // grid height in cells (25 until resized)
extern int video_cursor_column;  // hardware cursor column
extern int video_cursor_row;     // hardware cursor row
extern int video_cursor_shape;   // CURSOR_HIDDEN, CURSOR_BLOCK or CURSOR_UNDERLINE

// Changes the grid size (each clamped to 1 .. the maximum).  Cells inside
// both the old and the new size keep their contents at the same column and
// row; every other cell becomes blank.
void video_resize(int columns, int rows);

// Number of cells, video_columns x video_rows.
[[nodiscard]] int64_t video_cell_count();

// The cell storage: 2 x video_cell_count() bytes, character then attribute.
// Valid until the next video_resize.
[[nodiscard]] uint8_t* video_cells();

// Writes `count` characters with one attribute from cell `index` on.
void video_write(int64_t index, const uint8_t* chars, int64_t count, uint8_t attribute);

// Replaces only the characters of `count` cells from `index` on.
void video_write_chars(int64_t index, const uint8_t* chars, int64_t count);

// Replaces only the attributes of `count` cells from `index` on.
void video_write_attrs(int64_t index, int64_t count, uint8_t attribute);

// Writes `count` copies of one character with one attribute from `index` on.
void video_fill(int64_t index, uint8_t character, int64_t count, uint8_t attribute);

// Blanks the whole grid.
void video_clear();

// Character and attribute of cell `index`; a blank cell's values when the
// index lies outside the grid.
[[nodiscard]] uint8_t video_char(int64_t index);
[[nodiscard]] uint8_t video_attr(int64_t index);
