/*
 * Keeps the character grid as one byte vector and edits it through linear cell indexes. The four
 * run writers pass their run through clip first, then touch the character byte, the attribute byte
 * or both of each remaining cell. The size variables and the vector must change together, as in
 * video_resize, since clip and the readers derive their bounds from the variables alone.
 */
#include "system/video.hh"

#include <algorithm>
#include <cstring>
#include <vector>

// The starting size must match the 80 x 25 cells that storage() builds on first use.
int video_columns = 80;
int video_rows = 25;
int video_cursor_column = 0;
int video_cursor_row = 0;
int video_cursor_shape = CURSOR_UNDERLINE;

namespace {

void blank(uint8_t* cells, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        cells[2 * i] = VIDEO_BLANK_CHAR;
        cells[2 * i + 1] = VIDEO_BLANK_ATTR;
    }
}

// Built on first use so that no static constructor order matters.
std::vector<uint8_t>& storage() {
    static std::vector<uint8_t> cells = [] {
        std::vector<uint8_t> v(static_cast<size_t>(2 * 80 * 25));
        blank(v.data(), 80 * 25);
        return v;
    }();
    return cells;
}

// Cuts the run [index, index + count) to the grid.  Returns false when
// nothing is left; otherwise `first` is the first grid cell written, `skip`
// the number of run elements dropped before it and `count` what remains.
bool clip(int64_t index, int64_t& count, int64_t& first, int64_t& skip) {
    // On an 80 x 25 grid, index -3 with count 10 gives skip 3, first 0 and count 7, while index
    // 1995 with count 10 keeps 5 cells. After a false result first and skip may be unset, so
    // callers must return without using them.
    if (count <= 0) return false;
    int64_t total = video_cell_count();
    skip = 0;
    if (index < 0) {
        skip = -index;
        if (skip >= count) return false;
        count -= skip;
        index = 0;
    }
    if (index >= total) return false;
    count = std::min(count, total - index);
    first = index;
    return true;
}

}  // namespace

int64_t video_cell_count() { return static_cast<int64_t>(video_columns) * video_rows; }

uint8_t* video_cells() { return storage().data(); }

void video_resize(int columns, int rows) {
    columns = std::clamp(columns, 1, VIDEO_MAX_COLUMNS);
    rows = std::clamp(rows, 1, VIDEO_MAX_ROWS);
    if (columns == video_columns && rows == video_rows) return;
    std::vector<uint8_t> cells(static_cast<size_t>(2) * columns * rows);
    blank(cells.data(), static_cast<int64_t>(columns) * rows);
    const std::vector<uint8_t>& old = storage();
    int keep_columns = std::min(columns, video_columns);
    int keep_rows = std::min(rows, video_rows);
    // Rows are copied one by one because their offsets depend on the width: going from 80 to 40
    // columns, row 1 moves from byte 160 to byte 80. The size variables must still hold the old
    // width here, so they change only after the swap.
    for (int r = 0; r < keep_rows; ++r)
        std::memcpy(&cells[static_cast<size_t>(2) * r * columns],
                    &old[static_cast<size_t>(2) * r * video_columns],
                    static_cast<size_t>(2) * keep_columns);
    storage().swap(cells);
    video_columns = columns;
    video_rows = rows;
}

void video_write(int64_t index, const uint8_t* chars, int64_t count, uint8_t attribute) {
    int64_t first, skip;
    if (!clip(index, count, first, skip)) return;
    uint8_t* cell = video_cells() + 2 * first;
    // Characters that fall before cell 0 are skipped in the source too, so each remaining one
    // keeps its place on the grid.
    chars += skip;
    for (int64_t i = 0; i < count; ++i) {
        cell[2 * i] = chars[i];
        cell[2 * i + 1] = attribute;
    }
}

void video_write_chars(int64_t index, const uint8_t* chars, int64_t count) {
    int64_t first, skip;
    if (!clip(index, count, first, skip)) return;
    uint8_t* cell = video_cells() + 2 * first;
    chars += skip;
    for (int64_t i = 0; i < count; ++i) cell[2 * i] = chars[i];
}

void video_write_attrs(int64_t index, int64_t count, uint8_t attribute) {
    int64_t first, skip;
    if (!clip(index, count, first, skip)) return;
    uint8_t* cell = video_cells() + 2 * first;
    for (int64_t i = 0; i < count; ++i) cell[2 * i + 1] = attribute;
}

void video_fill(int64_t index, uint8_t character, int64_t count, uint8_t attribute) {
    int64_t first, skip;
    if (!clip(index, count, first, skip)) return;
    uint8_t* cell = video_cells() + 2 * first;
    for (int64_t i = 0; i < count; ++i) {
        cell[2 * i] = character;
        cell[2 * i + 1] = attribute;
    }
}

void video_clear() { blank(video_cells(), video_cell_count()); }

uint8_t video_char(int64_t index) {
    if (index < 0 || index >= video_cell_count()) return VIDEO_BLANK_CHAR;
    return video_cells()[2 * index];
}

uint8_t video_attr(int64_t index) {
    if (index < 0 || index >= video_cell_count()) return VIDEO_BLANK_ATTR;
    return video_cells()[2 * index + 1];
}
