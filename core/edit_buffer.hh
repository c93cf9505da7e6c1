// The window record.  An EditBuffer is one window onto one file: the file's
// name and line list handles, the cursor, the window's rectangle on the
// screen, saved positions and marks, the undo array and the ring links.
// Windows on the same file (sister windows) each have a record and share
// the line list and the fields marked "shared".
//
// Line numbers and counts are 32-bit and screen coordinates 16-bit (wide
// enough for any terminal), so nothing wraps on a large file or a wide
// screen.  Records are allocated zeroed from system memory.
#pragma once

#include <cstdint>

#include "system/files.hh"
#include "vm/heap.hh"

// Bits of `window_flags`.
constexpr uint16_t REDRAW     = 0x01;  // the window's text must be drawn again
constexpr uint16_t DOS_SCREEN = 0x02;  // the record is `dos_screen`
constexpr uint16_t READ_ONLY  = 0x04;  // typing and deleting ask first; no saving in place
constexpr uint16_t BINARY     = 0x08;  // fixed-length records; no deletion, no line ends
constexpr uint16_t INSERT     = 0x10;  // insert mode (else overwrite)
constexpr uint16_t NOT_LOADED = 0x20;  // named but not yet read

// Values of `change_state`.
constexpr uint16_t CHANGED   = 1;
constexpr uint16_t UNCHANGED = 2;

// Entries of `positions`.
constexpr int POSITION_SCRATCH = 0;     // word moves
constexpr int POSITION_LAST_PLACE = 1;  // LastPlace and the history
constexpr int POSITION_FIRST_MARK = 2;  // marks 1 to 5 are entries 2 to 6
constexpr int POSITION_COUNT = 7;

constexpr int FILE_NAME_SIZE = 160;

// Bits of `file_format`: how the file was found on disk, so that saving
// writes it back the same way.  Zero (a new file) means LF line ends.
constexpr uint16_t FORMAT_CRLF = 0x01;           // the first line end was CR LF
constexpr uint16_t FORMAT_SPLIT_LINES = 0x04;    // lines too long for the heap were split: never saved
constexpr uint16_t FORMAT_UNREADABLE = 0x08;     // the file exists but could not be read: never saved
constexpr uint16_t FORMAT_BINARY = 0x10;         // the lines are fixed-length records: saved without line ends
constexpr uint16_t FORMAT_NUL_BYTES = 0x20;      // read as text, it held NUL bytes: opened read-only

// A remembered cursor position; `line_number` 0 marks an empty entry.
struct SavedPosition {
    uint16_t column;
    uint32_t line_number;
    uint16_t cursor_x;
    uint16_t cursor_y;
    uint16_t line_offset;
};

struct EditBuffer {
    char file_name[FILE_NAME_SIZE];  // absolute name, NUL-terminated
    uint32_t file_id;                // sisters share it; 0 only in dos_screen
    VmHandle cur_line;               // line at the cursor
    VmHandle first_line;             // shared
    VmHandle last_line;              // shared
    EditBuffer* next_screen;         // a window of the next screen
    EditBuffer* prev_screen;         // a window of the previous screen
    EditBuffer* next_window;         // next window of this screen
    EditBuffer* prev_window;         // previous window of this screen
    uint16_t line_offset;            // 0-based cursor index in the line (may pass its end)
    uint16_t column;                 // 1-based display column of the cursor
    uint32_t line_number;            // 1-based number of cur_line
    uint32_t line_count;             // lines of the file (shared)
    uint16_t cursor_x;               // screen column of the cursor
    uint16_t cursor_y;               // screen row of the cursor
    uint16_t change_state;           // CHANGED or UNCHANGED (shared)
    uint16_t win_left, win_top, win_right, win_bottom;  // text rectangle, inclusive
    uint16_t win_width, win_height;
    uint16_t window_flags;
    uint16_t window_count;           // windows of this screen, the same in each
    SavedPosition positions[POSITION_COUNT];
    VmHandle undo_records;           // shared
    uint16_t undo_capacity;          // shared
    uint16_t undo_count;             // shared
    uint16_t file_format;            // FORMAT_ bits (shared; set by loading)
    FileStamp disk_stamp;            // the file as read or last saved (shared)
    // The tiling the window's rectangle belongs to as a command last made
    // it, and the text area (columns x rows) it was made for; plan_columns
    // is 0 until the first resize takes it.  Resizes lay the plan out again
    // (core/window_layout), so shrinking and growing back restores it.
    uint16_t plan_left, plan_top, plan_right, plan_bottom;
    uint16_t plan_columns, plan_rows;
};

// Copies the fields marked "shared" (the file's lines, its state on disk
// and its undo history) from one window of a file to another.
void copy_shared_fields(EditBuffer* to, const EditBuffer* from);

// The window that receives commands (null until start-up built the first),
// the pseudo-window of the console screen, and the window to return to from
// the console screen.
extern EditBuffer* current_window;
extern EditBuffer* dos_screen;
extern EditBuffer* previous_window;
// The next file_id to hand out; starts at 2 and only grows (32 bits, so an
// id never comes back however many files one run opens).
extern uint32_t next_file_id;
