/*
 * Turns a target line and column into consistent cursor fields, and keeps places in a file that
 * can be returned to later. move_to is given a line handle its caller has already found, while
 * restore_position holds only a number and gets the handle from find_line, which counts links with
 * walk. Nothing is drawn here: a changed view only adds REDRAW to window_flags. Screen arithmetic
 * runs in signed 64 bits, so differences may go negative before the results are narrowed into the
 * fields.
 */
#include "edit/move.hh"

#include <algorithm>

#include "text/line_list.hh"

namespace {

// Follows `steps` next links (forward) or prev links from `line`; 0 when a
// line cannot be brought in or the list ends first.
VmHandle walk(VmHandle line, uint32_t steps, bool forward) {
    // Zero steps return the handle without locking it. Each record is read before the next lock,
    // so no pointer outlives its page.
    for (uint32_t i = 0; i < steps && line != 0; ++i) {
        const LineRecord* record = line_lock(line);
        if (record == nullptr) return 0;
        line = forward ? record->next : record->prev;
    }
    return line;
}

}  // namespace

void move_to(EditBuffer* window, VmHandle line, int32_t delta, uint16_t new_column) {
    const int64_t left = window->win_left, right = window->win_right;
    const int64_t top = window->win_top, bottom = window->win_bottom;
    // A cursor cell left outside the rectangle (a window resized since) is
    // brought back first; that changes the view.
    int64_t x = std::clamp<int64_t>(window->cursor_x, left, std::max(left, right));
    // std::clamp needs ordered bounds; std::max supplies them even if bottom lies above top.
    int64_t y = std::clamp<int64_t>(window->cursor_y, top, std::max(top, bottom));
    bool redraw = x != window->cursor_x || y != window->cursor_y;

    // Only the lower end is limited, so delta must match the line passed in.
    const int64_t number = std::max<int64_t>(1, static_cast<int64_t>(window->line_number) + delta);
    if (delta < 0) {
        const int64_t distance = -static_cast<int64_t>(delta);
        // With top 2 and y 5, a delta of -3 puts the cursor on row 2; -4 leaves it on row 5 and
        // scrolls.
        if (distance <= y - top)
            y -= distance;
        else
            redraw = true;  // the cursor keeps its row and the text scrolls
    } else if (delta > 0) {
        if (delta <= bottom - y)
            y += delta;
        else
            redraw = true;
    }
    // Near the start of the file the first line comes to the top row rather
    // than leaving rows above it empty.
    if (y - top > number - 1) {
        y = top + number - 1;
        redraw = true;
    }

    const int64_t old_column = std::max<int64_t>(1, window->column);
    const int64_t n = std::max<int64_t>(1, new_column);
    if (n > old_column) {
        // With right 80 and x 78, going from column 10 to 15 needs 5 cells but has 2, so x stops
        // at 80.
        if (right - x < n - old_column) {
            x = right;
            redraw = true;
        } else {
            x += n - old_column;
        }
    } else if (n < old_column) {
        if (x - left < old_column - n) {
            x = left;
            redraw = true;
        } else {
            x -= old_column - n;
        }
    }
    if (x - left > n - 1) {  // never a negative horizontal offset
        x = left + n - 1;
        redraw = true;
    }

    window->line_number = static_cast<uint32_t>(number);
    window->column = static_cast<uint16_t>(n);
    window->line_offset = static_cast<uint16_t>(n - 1);
    window->cursor_x = static_cast<uint16_t>(x);
    window->cursor_y = static_cast<uint16_t>(y);
    // Stored unchecked: a caller passing a find_line result must rule out 0 first.
    window->cur_line = line;
    if (redraw) window->window_flags |= REDRAW;
}

VmHandle find_line(const EditBuffer* window, uint32_t number) {
    const uint32_t count = window->line_count;
    // Also keeps the unsigned subtractions below from wrapping.
    if (number == 0 || number > count) return 0;
    // Start from whichever known line is nearest.
    uint32_t from = 1;
    VmHandle start = window->first_line;
    uint32_t distance = number - 1;
    if (count - number < distance) {
        from = count;
        start = window->last_line;
        distance = count - number;
    }
    const uint32_t here = window->line_number;
    // A cursor number outside the file cannot serve as a starting point.
    if (window->cur_line != 0 && here >= 1 && here <= count) {
        const uint32_t to_cursor = here > number ? here - number : number - here;
        if (to_cursor < distance) {
            from = here;
            start = window->cur_line;
            distance = to_cursor;
        }
    }
    return walk(start, distance, number > from);
}

void save_position(EditBuffer* window, int slot) {
    SavedPosition& p = window->positions[slot];
    p.column = window->column;
    p.line_number = window->line_number;
    p.cursor_x = window->cursor_x;
    p.cursor_y = window->cursor_y;
    p.line_offset = window->line_offset;
}

void restore_position(EditBuffer* window, int slot) {
    const SavedPosition p = window->positions[slot];
    if (p.line_number == 0 || window->line_count == 0) return;
    const uint32_t number = std::min(p.line_number, window->line_count);
    const VmHandle line = find_line(window, number);
    // No field has been written yet, so a failed look-up leaves the window as it was; undo's
    // move_to_record detects this by comparing line and column.
    if (line == 0) return;

    const int64_t left = window->win_left, right = window->win_right;
    const int64_t top = window->win_top, bottom = window->win_bottom;
    const int64_t column = std::max<int64_t>(1, p.column);
    int64_t x = std::clamp<int64_t>(p.cursor_x, left, std::max(left, right));
    x = std::min(x, left + column - 1);
    int64_t y = std::clamp<int64_t>(p.cursor_y, top, std::max(top, bottom));
    y = std::min<int64_t>(y, top + number - 1);

    window->cur_line = line;
    window->line_number = number;
    window->column = static_cast<uint16_t>(column);
    window->line_offset = static_cast<uint16_t>(column - 1);
    window->cursor_x = static_cast<uint16_t>(x);
    window->cursor_y = static_cast<uint16_t>(y);
    window->window_flags |= REDRAW;
}
