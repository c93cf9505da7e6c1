#include "screen/render.hh"

#include <algorithm>
#include <cstring>

#include "core/editor_state.hh"
#include "screen/scratch_buffer.hh"
#include "screen/screen_output.hh"
#include "system/keyboard.hh"
#include "system/video.hh"
#include "text/line_list.hh"

namespace {

// One row of a partial-width window; no screen is wider.
uint8_t row_buffer[VIDEO_MAX_COLUMNS];

bool output_enabled() { return (editor_state & WINDOW_OUTPUT) != 0; }

// Columns the window may draw: its width, cut to its rectangle and to the
// screen, so a window left over from a larger screen never wraps a run
// onto the next row.
int drawable_width(const EditBuffer* window) {
    const int right = std::min(static_cast<int>(window->win_right), static_cast<int>(max_column));
    const int width = std::min({static_cast<int>(window->win_width), right - window->win_left + 1,
                                VIDEO_MAX_COLUMNS});
    return std::max(width, 0);
}

// Rows the window may draw: never the status row or below.
int window_rows(const EditBuffer* window) {
    const int bottom = std::min(static_cast<int>(window->win_bottom), max_row - 1);
    return std::max(bottom - window->win_top + 1, 0);
}

// How many characters of a line of `length` show in `width` columns from
// index `offset`: all that are left, at most `width`; none when the line
// does not reach past the offset.
int visible_count(int length, int offset, int width) {
    int n = width;
    if (length <= width + offset) n = length - offset;
    return (n <= 0 || n > width) ? 0 : n;
}

// Copies the visible part of line `h` to `out` and gives the next line.
// False when the line cannot be brought in.
bool copy_visible(VmHandle h, int offset, int width, uint8_t* out, VmHandle* next) {
    LineRecord* line = line_lock(h);
    if (line == nullptr) return false;
    int n = visible_count(line->length, offset, width);
    if (n > 0) std::memcpy(out, line_text(line) + offset, static_cast<size_t>(n));
    *next = line->next;
    return true;
}

void put_row(int column, int row, const void* chars, int count) {
    if (editor_state & KEEP_ATTRIBUTES)
        FASTPT2(column, row, static_cast<const char*>(chars), count);
    else
        FASTPS2(column, row, static_cast<const char*>(chars), count, text_attribute);
}

void draw_partial_width(EditBuffer* window, VmHandle line) {
    if (!output_enabled()) return;
    const int width = drawable_width(window);
    const int offset = window_view_offset(window);
    const int left = window->win_left;
    const int bottom = window->win_top + window_rows(window) - 1;
    int row = window->win_top;
    VmHandle h = window_top_line(window, line);
    while (row <= bottom && h != 0) {
        std::memset(row_buffer, ' ', static_cast<size_t>(width));
        VmHandle next = 0;
        if (!copy_visible(h, offset, width, row_buffer, &next)) break;
        put_row(left, row, row_buffer, width);
        ++row;
        h = next;
        if (row <= bottom && KEY_STATUS() != 0) return;
    }
    for (; row <= bottom; ++row) put_row(left, row, blank_run, width);
    window->window_flags &= static_cast<uint16_t>(~REDRAW);
}

void draw_full_width(EditBuffer* window, VmHandle line) {
    if (KEY_STATUS() != 0) return;
    if (!output_enabled()) return;
    const int width = drawable_width(window);
    const int rows = window_rows(window);
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(rows);
    if (!scratch_reserve(cells)) {
        draw_partial_width(window, line);
        return;
    }
    std::memset(scratch_buffer, ' ', cells);
    const int offset = window_view_offset(window);
    VmHandle h = window_top_line(window, line);
    for (int r = 0; r < rows && h != 0; ++r)
        if (!copy_visible(h, offset, width, scratch_buffer + static_cast<size_t>(r) * width, &h)) break;
    put_row(window->win_left, window->win_top, scratch_buffer, static_cast<int>(cells));
    window->window_flags &= static_cast<uint16_t>(~REDRAW);
}

}  // namespace

int window_view_offset(const EditBuffer* window) {
    int offset = window->column - (window->cursor_x - window->win_left + 1);
    return std::max(offset, 0);
}

VmHandle window_top_line(const EditBuffer* window, VmHandle line) {
    int steps = window->cursor_y - window->win_top;
    for (; steps > 0 && line != 0; --steps) {
        LineRecord* record = line_lock(line);
        if (record == nullptr) return 0;
        if (record->prev == 0) break;
        line = record->prev;
    }
    return line;
}

void draw_window(EditBuffer* window, VmHandle line) {
    if (window == nullptr) return;
    if (window->win_width == screen_width && drawable_width(window) == screen_width)
        draw_full_width(window, line);
    else
        draw_partial_width(window, line);
}

void draw_line(EditBuffer* window, int row) {
    if (!output_enabled() || window == nullptr) return;
    if (row < window->win_top || row >= window->win_top + window_rows(window)) return;
    VmHandle h = window->cur_line;
    for (int steps = row - window->cursor_y; steps != 0 && h != 0; steps += steps > 0 ? -1 : 1) {
        LineRecord* record = line_lock(h);
        if (record == nullptr) return;
        h = steps > 0 ? record->next : record->prev;
    }
    if (h == 0) return;
    LineRecord* record = line_lock(h);
    if (record == nullptr) return;
    const int width = drawable_width(window);
    const int offset = window_view_offset(window);
    const int n = visible_count(record->length, offset, width);
    if (n > 0) FASTPS2(window->win_left, row, line_text(record) + offset, n, text_attribute);
    if (n < width) FASTPS2(window->win_left + n, row, blank_run, width - n, text_attribute);
}

void redraw_windows() {
    if (!output_enabled() || current_window == nullptr) return;
    EditBuffer* window = current_window;
    const int count = window->window_count;
    for (int i = 0; i < count; ++i, window = window->next_window)
        if ((window->window_flags & REDRAW) && !(window->window_flags & DOS_SCREEN))
            draw_window(window, window->cur_line);
}
