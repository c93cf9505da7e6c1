// The edit buffer record: one window onto one file.  It holds the file's
// name and line-list handles, the cursor, the window's rectangle, the saved
// positions and marks, the undo array and the ring links.  Windows on the
// same file (sister windows) carry the same `file_id` and share the line
// list, the line count, the change state and the undo fields.
//
// Records come zeroed from system memory, not from the paged heap; the
// rings own them until their window closes.  Line numbers and counts are
// 32-bit so that large files never wrap; screen coordinates are 16-bit,
// enough for any terminal.
#pragma once

#include <cstdint>

#include "vm/heap.hh"

// Bits of `window_flags`.
constexpr uint16_t REDRAW     = 0x01;  // the window's text must be drawn again
constexpr uint16_t DOS_SCREEN = 0x02;  // the record is the console record
constexpr uint16_t READ_ONLY  = 0x04;  // typing and deleting ask first; no save in place
constexpr uint16_t BINARY     = 0x08;  // fixed-length records; no deletion, no line ends
constexpr uint16_t INSERT     = 0x10;  // insert mode (else overwrite)
constexpr uint16_t NOT_LOADED = 0x20;  // named but not read yet

// Values of `change_state`.
constexpr uint16_t CHANGED   = 1;
constexpr uint16_t UNCHANGED = 2;

// A remembered place; `line_number` 0 marks an empty entry.
struct SavedPosition {
    uint16_t column;
    uint32_t line_number;
    uint16_t cursor_x;
    uint16_t cursor_y;
    uint16_t line_offset;
};

// Entries of `positions`.
constexpr int POSITION_SCRATCH = 0;     // word moves
constexpr int POSITION_LAST_PLACE = 1;  // LastPlace and the history
constexpr int POSITION_FIRST_MARK = 2;  // marks 1 to 5 are entries 2 to 6
constexpr int POSITION_COUNT = 7;

constexpr int FILE_NAME_SIZE = 160;

struct EditBuffer {
    char file_name[FILE_NAME_SIZE];  // absolute name, NUL-terminated
    uint16_t file_id;                // number of the open file; 0 only for the console record
    VmHandle cur_line;               // line at the cursor
    VmHandle first_line;             // first line of the file (shared)
    VmHandle last_line;              // last line of the file (shared)
    EditBuffer* next_screen;         // a window of the next screen
    EditBuffer* prev_screen;         // a window of the previous screen
    EditBuffer* next_window;         // next window of this screen
    EditBuffer* prev_window;         // previous window of this screen
    uint16_t line_offset;            // 0-based cursor index in the line (may pass its end)
    uint16_t column;                 // 1-based display column of the cursor
    uint32_t line_number;            // 1-based number of cur_line
    uint32_t line_count;             // lines of the file (shared)
    uint16_t cursor_x;               // 0-based screen column of the cursor
    uint16_t cursor_y;               // 0-based screen row of the cursor
    uint16_t change_state;           // CHANGED or UNCHANGED (shared)
    uint16_t win_left;               // text rectangle, 0-based, inclusive
    uint16_t win_top;
    uint16_t win_right;
    uint16_t win_bottom;
    uint16_t win_width;              // win_right - win_left + 1
    uint16_t win_height;             // win_bottom - win_top + 1
    uint16_t window_flags;           // REDRAW, DOS_SCREEN, ...
    uint16_t window_count;           // windows of this screen, the same in each
    SavedPosition positions[POSITION_COUNT];
    VmHandle undo_records;           // the undo array (shared)
    uint16_t undo_capacity;          // undo records allocated (shared)
    uint16_t undo_count;             // undo records in use (shared)
};
