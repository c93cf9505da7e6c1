// Screen output primitives: every drawing in the editor goes through these.
//
// They write into the cell grid (system/video.hh); the presenter shows the
// grid on the terminal.  The four FAST writers address cells by the linear
// index row x screen_width + column, so a run past the right edge goes on
// at the start of the next row.  The grid drops whatever would fall outside
// it, so no call can write out of bounds whatever its arguments; negative
// counts and widths draw nothing.
//
// The metrics follow the terminal: compute_screen_metrics() first makes the
// grid the terminal's size, then derives every metric from it.  They start
// at the values of an 80 x 25 screen.
//
// Ownership: the metrics, the attributes, the cursor setting and blank_run
// are globals owned here; the settings code assigns the attributes and the
// cursor setting.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

// Screen metrics, recomputed by compute_screen_metrics().
extern uint16_t screen_width;        // columns of the screen
extern uint16_t max_column;          // screen_width - 1
extern uint16_t max_row;             // rows - 1
extern uint16_t status_row;          // the last row: status and messages
extern uint16_t text_rows;           // rows for windows and borders (max_row)
extern uint32_t screen_image_size;   // bytes of one saved screen, never less than 25 rows
extern uint16_t min_split_width;     // screen_width / (screen_width / 20)
extern uint16_t min_split_height;    // text_rows / (text_rows / 6)

// A run of spaces to clear and pad from: blank_run_length spaces, at least
// 160 and at least screen_width.  Re-read the pointer after
// compute_screen_metrics(); it may move when the screen grows.
extern const char* blank_run;
extern int blank_run_length;

// The four colour attributes (PC attribute bytes).  Until the settings set
// them they hold the settings' defaults: text 0x17 (light grey on blue),
// blocking 0x47 (light grey on red), border and status 0x1E (yellow on blue).
extern uint8_t text_attribute;       // window text and clearing inside windows
extern uint8_t blocking_attribute;   // the block highlight
extern uint8_t border_attribute;     // window borders, dialog and list boxes
extern uint8_t status_attribute;     // the status row

// The cursor setting: 1 solid block or 2 underline (default 2); cursor_on
// shows this shape.
extern uint8_t cursor_setting;

// Box styles: eight styles of eight characters, in the order below.
constexpr int BOX_STYLES = 8;
enum BoxPart { BOX_TOP_LEFT, BOX_HORIZONTAL, BOX_TOP_RIGHT, BOX_VERTICAL,
               BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT, BOX_LEFT_TEE, BOX_RIGHT_TEE };
extern const uint8_t box_styles[BOX_STYLES][8];

// Makes the grid follow the terminal and computes every metric from it; a
// split limit whose divisor would be 0 keeps its old value.  Grows
// blank_run when needed.
void compute_screen_metrics();

// Writes the NUL-terminated text with the attribute from (column,row).
void FASTPS(int column, int row, const char* text, uint8_t attribute);
// Writes exactly count characters (NULs included) with the attribute.
void FASTPS2(int column, int row, const char* chars, int count, uint8_t attribute);
// Replaces the attributes of count cells; their characters stay.
void FASTPA(int column, int row, int count, uint8_t attribute);
// Replaces the characters of count cells; their attributes stay.
void FASTPT2(int column, int row, const char* chars, int count);

inline void FASTPS2(int column, int row, const uint8_t* chars, int count, uint8_t attribute) {
    FASTPS2(column, row, reinterpret_cast<const char*>(chars), count, attribute);
}
inline void FASTPT2(int column, int row, const uint8_t* chars, int count) {
    FASTPT2(column, row, reinterpret_cast<const char*>(chars), count);
}

// Row-clipped writing, for text that must stay on its own row (a field of
// the status row, a line inside a box).  clip_to_row gives how many of the
// `count` cells from (column,row) may be drawn: the run is cut at column
// `last` (inclusive) and at the screen's right edge; a start left of the
// screen, right of the cut or on no row of the screen gives 0.
[[nodiscard]] int clip_to_row(int column, int row, int count, int last = INT_MAX);
// FASTPS2 of the clipped part of the run.
void put_clipped(int column, int row, const char* chars, int count, uint8_t attribute,
                 int last = INT_MAX);
// A run of one character, clipped the same way.
void put_run_clipped(int column, int row, uint8_t character, int count, uint8_t attribute,
                     int last = INT_MAX);

// Draws a frame of the given style (0-7; any other draws nothing) in the
// attribute.  With a title (non-null): row top + 2 becomes a rule, row
// top + 1 is cleared inside the frame and the title is centred on it.  The
// inside is not cleared otherwise.
void draw_box(int left, int top, int height, int width, int style, uint8_t attribute,
              const char* title);

// Fills height rows of width cells (a width above 120 counts as 120) from
// (left,top) with the character and attribute.
void fill_rect(int left, int top, int height, int width, uint8_t character, uint8_t attribute);

// Sets the attribute of columns left to right - 1 on rows top to bottom
// (right exclusive, bottom inclusive).  Nothing when top > bottom or right <= left.
void fill_attr(int left, int top, int right, int bottom, uint8_t attribute);

// When top < bottom: moves the rectangle (all bounds inclusive) one row up
// (`up` true) or down and fills the freed row with spaces in the attribute.
// The rectangle is cut to the grid first.
void scroll_region(int left, int top, int right, int bottom, bool up, uint8_t attribute);

// Places / reads the hardware cursor; both do nothing while the editor state
// bit CURSOR_FROZEN is set (the outputs are then left as they were).
void set_cursor_pos(int column, int row);
void get_cursor_pos(int* column, int* row);

// Copies `count` cells from (column,row) on into `buffer` as 2 x count
// bytes of character/attribute pairs (cells outside the grid read as
// blanks); restore_cells writes such pairs back.  For putting back a row
// that something drew over for a moment.
void save_cells(int column, int row, uint8_t* buffer, int count);
void restore_cells(int column, int row, const uint8_t* buffer, int count);

// Copies `count` bytes of character/attribute pairs from the start of the
// grid into `buffer`; bytes beyond the grid are filled as blank cells.
void save_screen(void* buffer, size_t count);
// Copies up to `count` bytes from `buffer` to the start of the grid (what
// lies beyond the grid is ignored).
void restore_screen(const void* buffer, size_t count);

// The screen's width - 1 and height - 1.
void get_screen_size(int* max_column_out, int* max_row_out);

// A terminal's line count cannot be set: keeps the terminal's size and lets
// the grid follow it, whatever the line count asked for.
void set_text_mode(int line_count);

// Cursor shape: 0 hidden, 1 solid block, 2 underline (other values ignored).
void set_cursor_shape(int shape);
void cursor_on();   // set_cursor_shape(cursor_setting)
void cursor_off();  // set_cursor_shape(0)
