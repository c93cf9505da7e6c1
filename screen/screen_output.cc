/*
 * Turns column and row positions into linear cell indexes and writes text, attributes, boxes and
 * fills through the video layer. compute_screen_metrics must run after a size change and before
 * further drawing, because cell_index multiplies by the screen_width it sets. The plain writers do
 * not clip, so a run may continue onto the next row; put_clipped and put_run_clipped cut it first.
 * Scrolling and whole-screen save and restore work on the cell bytes directly, as character and
 * attribute pairs.
 */
#include "screen/screen_output.hh"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/editor_state.hh"
#include "system/presenter.hh"
#include "system/video.hh"

// The starting metrics describe 80 by 25 cells, so 4000 bytes is 25 * 80 * 2;
// compute_screen_metrics replaces them.
uint16_t screen_width = 80;
uint16_t max_column = 79;
uint16_t max_row = 24;
uint16_t status_row = 24;
uint16_t text_rows = 24;
uint32_t screen_image_size = 4000;
uint16_t min_split_width = 20;
uint16_t min_split_height = 6;

uint8_t text_attribute = 0x17;
uint8_t blocking_attribute = 0x47;
uint8_t border_attribute = 0x1E;
uint8_t status_attribute = 0x1E;
uint8_t cursor_setting = 2;

// The row number is the style passed to draw_box, and the BOX_ constants index the eight bytes, so
// their order must not change.
const uint8_t box_styles[BOX_STYLES][8] = {
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xB3, 0xB3},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xDC, 0xDC, 0xDC, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xCC, 0xB9},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4},
};

namespace {

constexpr int BLANK_RUN_MINIMUM = 160;
constexpr int FILL_WIDTH_LIMIT = 120;

// Filled at compile time, so blank_run already points at valid blanks before
// compute_screen_metrics first runs.
constexpr std::array<char, BLANK_RUN_MINIMUM> initial_blanks = [] {
    std::array<char, BLANK_RUN_MINIMUM> a{};
    for (char& c : a) c = ' ';
    return a;
}();

std::vector<char> grown_blanks;  // used once the screen is wider than 160

// Row 2, column 5 on an 80-column screen gives 2 * 80 + 5 = 165. Nothing is checked here: a column
// at or past screen_width lands on a later row.
int64_t cell_index(int column, int row) {
    return static_cast<int64_t>(row) * screen_width + column;
}

void put_char(int column, int row, uint8_t character, uint8_t attribute) {
    video_fill(cell_index(column, row), character, 1, attribute);
}

void put_run(int column, int row, uint8_t character, int count, uint8_t attribute) {
    video_fill(cell_index(column, row), character, count, attribute);
}

}  // namespace

// Replaced when a wider screen needs more blanks, so callers should read the pointer afresh and
// use at most blank_run_length characters.
const char* blank_run = initial_blanks.data();
int blank_run_length = BLANK_RUN_MINIMUM;

void compute_screen_metrics() {
    // Must come before get_screen_size, which reads the grid size this call may change.
    presenter_follow_terminal();
    int columns_less_one = 0, rows_less_one = 0;
    get_screen_size(&columns_less_one, &rows_less_one);
    max_column = static_cast<uint16_t>(columns_less_one);
    max_row = static_cast<uint16_t>(rows_less_one);
    screen_width = static_cast<uint16_t>(columns_less_one + 1);
    status_row = max_row;
    // Rows count from 0 and the last one is the status row, so max_row is also the number of rows
    // above it.
    text_rows = max_row;
    // An image has room for at least 25 rows, even on a shorter screen; save_screen pads what the
    // grid does not fill.
    uint32_t image_rows = max_row < 25 ? 25u : max_row + 1u;
    screen_image_size = image_rows * screen_width * 2u;
    // Spreads the remainder over as many 20-column parts as fit: 90 columns hold 4, giving 90 / 4
    // = 22. Below 20 columns the test avoids a division by zero and the old minimum stays. The
    // height works alike with 6 rows.
    if (screen_width / 20 != 0) min_split_width = static_cast<uint16_t>(screen_width / (screen_width / 20));
    if (text_rows / 6 != 0) min_split_height = static_cast<uint16_t>(text_rows / (text_rows / 6));
    // The run only grows; after a return to a narrower screen the longer one stays in use.
    if (screen_width > blank_run_length) {
        grown_blanks.assign(screen_width, ' ');
        blank_run = grown_blanks.data();
        blank_run_length = screen_width;
    }
}

void FASTPS(int column, int row, const char* text, uint8_t attribute) {
    if (text == nullptr) return;
    video_write(cell_index(column, row), reinterpret_cast<const uint8_t*>(text),
                static_cast<int64_t>(std::strlen(text)), attribute);
}

// The count decides the length, so a NUL is drawn like any other byte, and one call may cover
// several full rows.
void FASTPS2(int column, int row, const char* chars, int count, uint8_t attribute) {
    if (chars == nullptr) return;
    video_write(cell_index(column, row), reinterpret_cast<const uint8_t*>(chars), count, attribute);
}

void FASTPA(int column, int row, int count, uint8_t attribute) {
    video_write_attrs(cell_index(column, row), count, attribute);
}

// Writes characters without an attribute, for callers that want to keep the colours already on the
// screen.
void FASTPT2(int column, int row, const char* chars, int count) {
    if (chars == nullptr) return;
    video_write_chars(cell_index(column, row), reinterpret_cast<const uint8_t*>(chars), count);
}

// Returns how many of `count` cells fit from `column` through `last`, inclusive: column 75, count
// 10, last 79 gives 5. A start outside the row gives 0 instead of being trimmed on the left, and a
// negative count also gives 0.
int clip_to_row(int column, int row, int count, int last) {
    last = std::min(last, static_cast<int>(screen_width) - 1);
    if (column < 0 || column > last || row < 0 || row > max_row) return 0;
    return std::max(0, std::min(count, last - column + 1));
}

void put_clipped(int column, int row, const char* chars, int count, uint8_t attribute, int last) {
    const int shown = clip_to_row(column, row, count, last);
    if (shown > 0) FASTPS2(column, row, chars, shown, attribute);
}

void put_run_clipped(int column, int row, uint8_t character, int count, uint8_t attribute, int last) {
    const int shown = clip_to_row(column, row, count, last);
    if (shown > 0) put_run(column, row, character, shown, attribute);
}

void draw_box(int left, int top, int height, int width, int style, uint8_t attribute,
              const char* title) {
    if (style < 0 || style >= BOX_STYLES) return;
    const uint8_t* box = box_styles[style];
    int right = left + width - 1;
    int bottom = top + height - 1;
    for (int row = top + 1; row <= top + height - 2; ++row) {
        put_char(left, row, box[BOX_VERTICAL], attribute);
        put_char(right, row, box[BOX_VERTICAL], attribute);
    }
    put_char(left, bottom, box[BOX_BOTTOM_LEFT], attribute);
    put_run(left + 1, bottom, box[BOX_HORIZONTAL], width - 2, attribute);
    put_char(right, bottom, box[BOX_BOTTOM_RIGHT], attribute);
    put_char(left, top, box[BOX_TOP_LEFT], attribute);
    put_run(left + 1, top, box[BOX_HORIZONTAL], width - 2, attribute);
    put_char(right, top, box[BOX_TOP_RIGHT], attribute);
    // A title takes two rows inside the frame: its text at top + 1 and a dividing line at top + 2,
    // whose tees replace side cells drawn above.
    if (title == nullptr) return;
    put_char(left, top + 2, box[BOX_LEFT_TEE], attribute);
    put_run(left + 1, top + 2, box[BOX_HORIZONTAL], width - 2, attribute);
    put_char(right, top + 2, box[BOX_RIGHT_TEE], attribute);
    put_run(left + 1, top + 1, ' ', width - 2, attribute);
    int length = static_cast<int>(std::strlen(title));
    // Centres the title: 6 characters in a width of 20 start 7 cells from the left edge.
    int offset = length <= width ? (width - length) / 2 : 0;
    FASTPS(left + offset, top + 1, title, attribute);
}

void fill_rect(int left, int top, int height, int width, uint8_t character, uint8_t attribute) {
    width = std::min(width, FILL_WIDTH_LIMIT);
    for (int i = 0; i < height; ++i) put_run(left, top + i, character, width, attribute);
}

// `right` is exclusive but `bottom` is inclusive: 10, 5, 20, 7 recolours columns 10 to 19 on rows
// 5 to 7.
void fill_attr(int left, int top, int right, int bottom, uint8_t attribute) {
    for (int row = top; row <= bottom; ++row) FASTPA(left, row, right - left, attribute);
}

// Here all four edges are inclusive. A region of one row is left untouched, and the edges are cut
// to the video grid before any pointer is formed.
void scroll_region(int left, int top, int right, int bottom, bool up, uint8_t attribute) {
    if (top >= bottom) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, video_columns - 1);
    bottom = std::min(bottom, video_rows - 1);
    if (left > right || top > bottom) return;
    uint8_t* cells = video_cells();
    const size_t width_bytes = static_cast<size_t>(2) * (right - left + 1);
    auto row_start = [&](int row) {
        return cells + static_cast<size_t>(2) * (static_cast<size_t>(row) * video_columns + left);
    };
    // The copy runs away from the freed row, so each row is read before it is overwritten; the
    // opposite order would repeat one row throughout.
    if (up) {
        for (int row = top; row < bottom; ++row) std::memcpy(row_start(row), row_start(row + 1), width_bytes);
    } else {
        for (int row = bottom; row > top; --row) std::memcpy(row_start(row), row_start(row - 1), width_bytes);
    }
    uint8_t* freed = row_start(up ? bottom : top);
    for (int i = 0; i <= right - left; ++i) {
        freed[2 * i] = ' ';
        freed[2 * i + 1] = attribute;
    }
}

void set_cursor_pos(int column, int row) {
    if (editor_state & CURSOR_FROZEN) return;
    video_cursor_column = column;
    video_cursor_row = row;
}

// While the cursor is frozen the outputs are not written, so callers must give them values
// beforehand.
void get_cursor_pos(int* column, int* row) {
    if (editor_state & CURSOR_FROZEN) return;
    if (column) *column = video_cursor_column;
    if (row) *row = video_cursor_row;
}

// `buffer` needs 2 * count bytes, character first and attribute second, the layout restore_cells
// expects.
void save_cells(int column, int row, uint8_t* buffer, int count) {
    if (buffer == nullptr) return;
    int64_t index = cell_index(column, row);
    for (int i = 0; i < count; ++i) {
        buffer[2 * i] = video_char(index + i);
        buffer[2 * i + 1] = video_attr(index + i);
    }
}

void restore_cells(int column, int row, const uint8_t* buffer, int count) {
    if (buffer == nullptr) return;
    int64_t index = cell_index(column, row);
    // One cell at a time, since each carries its own attribute and video_write takes one for a
    // whole run.
    for (int i = 0; i < count; ++i) video_write(index + i, buffer + 2 * i, 1, buffer[2 * i + 1]);
}

void save_screen(void* buffer, size_t count) {
    if (buffer == nullptr) return;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t grid_bytes = static_cast<size_t>(2 * video_cell_count());
    size_t copied = std::min(count, grid_bytes);
    std::memcpy(out, video_cells(), copied);
    // Even offsets hold characters and odd ones attributes. With 20 rows of 80 and a 4000-byte
    // image, the last 800 bytes become blank cells.
    for (size_t i = copied; i < count; ++i) out[i] = (i & 1) ? VIDEO_BLANK_ATTR : VIDEO_BLANK_CHAR;
}

// The image records no dimensions, so its rows line up only if the grid is as wide as when it was
// saved.
void restore_screen(const void* buffer, size_t count) {
    if (buffer == nullptr) return;
    size_t grid_bytes = static_cast<size_t>(2 * video_cell_count());
    std::memcpy(video_cells(), buffer, std::min(count, grid_bytes));
}

// Gives the highest column and row indexes, not counts; either pointer may be null.
void get_screen_size(int* max_column_out, int* max_row_out) {
    if (max_column_out) *max_column_out = video_columns - 1;
    if (max_row_out) *max_row_out = video_rows - 1;
}

// The requested line count is ignored; the size follows the terminal.
void set_text_mode(int line_count) {
    (void)line_count;
    presenter_follow_terminal();
}

// A shape out of range is ignored and the current one stays.
void set_cursor_shape(int shape) {
    if (shape < CURSOR_HIDDEN || shape > CURSOR_UNDERLINE) return;
    video_cursor_shape = shape;
}

void cursor_on() { set_cursor_shape(cursor_setting); }

void cursor_off() { set_cursor_shape(CURSOR_HIDDEN); }
