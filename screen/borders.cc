#include "screen/borders.hh"

#include "screen/status_line.hh"

#include <algorithm>

#include "core/edit_buffer.hh"
#include "core/editor_state.hh"
#include "screen/screen_output.hh"

BorderSegmentTable border_segments;
void (*borders_draw_status_line)() = draw_status_line;

namespace {

// fill_rect draws at most this many columns per call.
constexpr int FILL_WIDTH_STEP = 120;

// Fills border_segments with the segments numbered first .. first + limit - 1
// of the screen of `current` and returns how many the screen has in all.
int collect_segments(const EditBuffer* current, int first) {
    border_segments.count = 0;
    int total = 0;
    // A window left over from a larger screen is cut to this one, so no
    // run passes the right edge onto the next row or reaches the status row.
    const int last_column = max_column, last_row = std::max(max_row - 1, 0);
    auto add = [&](int x1, int y1, int x2, int y2) {
        x1 = std::min(x1, last_column);
        x2 = std::min(x2, last_column);
        y1 = std::min(y1, last_row);
        y2 = std::min(y2, last_row);
        if (total >= first && border_segments.count < BORDER_SEGMENT_LIMIT)
            border_segments.entries[border_segments.count++] = {
                static_cast<uint16_t>(x1), static_cast<uint16_t>(y1),
                static_cast<uint16_t>(x2), static_cast<uint16_t>(y2)};
        ++total;
    };
    const EditBuffer* w = current->next_window;
    for (int i = 1; i < current->window_count; ++i, w = w->next_window) {
        // A window laid out beyond the edge of a screen too small for all
        // of them is not shown, nor is its frame.
        if (w->win_left > last_column || w->win_top > last_row) continue;
        const bool at_left = w->win_left == 0;
        const bool at_top = w->win_top == 0;
        const bool at_right = w->win_right >= max_column;
        const bool at_status = w->win_bottom + 1 >= max_row;
        const int x1 = at_left ? w->win_left : w->win_left - 1;
        const int y1 = at_top ? w->win_top : w->win_top - 1;
        const int x2 = at_right ? w->win_right : w->win_right + 1;
        const int y2 = at_status ? w->win_bottom : w->win_bottom + 1;
        if (!at_left) add(x1, y1, x1, y2);
        if (!at_right) add(x2, y1, x2, y2);
        if (!at_top) add(x1, y1, x2, y1);
        if (!at_status) add(x1, y2, x2, y2);
    }
    return total;
}

void put_cell(int x, int y, uint8_t glyph) {
    const char c = static_cast<char>(glyph);
    FASTPS2(x, y, &c, 1, border_attribute);
}

void put_horizontal(int from, int to, int y) {
    for (int x = from; x <= to; x += FILL_WIDTH_STEP)
        fill_rect(x, y, 1, std::min(FILL_WIDTH_STEP, to - x + 1), BORDER_HORIZONTAL, border_attribute);
}

void draw_inner_cells() {
    for (int i = 0; i < border_segments.count; ++i) {
        const BorderSegment& s = border_segments.entries[i];
        if (s.y1 == s.y2)
            put_horizontal(s.x1 + 1, s.x2 - 1, s.y1);
        else if (s.y2 > s.y1 + 1)
            fill_rect(s.x1, s.y1 + 1, s.y2 - s.y1 - 1, 1, BORDER_VERTICAL, border_attribute);
    }
}

void draw_end_cells() {
    for (int i = 0; i < border_segments.count; ++i) {
        const BorderSegment& s = border_segments.entries[i];
        if (s.y1 == s.y2) {
            put_cell(s.x1, s.y1, s.x1 == 0 ? BORDER_HORIZONTAL : BORDER_JUNCTION);
            put_cell(s.x2, s.y1, s.x2 == max_column ? BORDER_HORIZONTAL : BORDER_JUNCTION);
        } else {
            put_cell(s.x1, s.y1, s.y1 == 0 ? BORDER_VERTICAL : BORDER_JUNCTION);
            put_cell(s.x1, s.y2, s.y2 + 1 == max_row ? BORDER_VERTICAL : BORDER_JUNCTION);
        }
    }
}

}  // namespace

void draw_borders() {
    const EditBuffer* current = current_window;
    // A terminal of one row has no text rows: the borders would fall on the
    // status row.
    if (current != nullptr && !(current->window_flags & DOS_SCREEN) && max_row > 0) {
        const int total = collect_segments(current, 0);
        if (total <= BORDER_SEGMENT_LIMIT) {
            draw_inner_cells();
            draw_end_cells();
        } else {
            for (int first = 0; first < total; first += BORDER_SEGMENT_LIMIT) {
                collect_segments(current, first);
                draw_inner_cells();
            }
            for (int first = 0; first < total; first += BORDER_SEGMENT_LIMIT) {
                collect_segments(current, first);
                draw_end_cells();
            }
        }
    }
    editor_state |= STATUS_DIRTY;
    if (borders_draw_status_line != nullptr) borders_draw_status_line();
}
