#include "edit/cursor_steps.hh"

#include "core/command_codes.hh"
#include "text/line_list.hh"

namespace {

// Makes `line` (number line_number + delta, delta 0 or positive) the cursor
// line and `column` the cursor column.  A move that would leave the window
// keeps the cursor on its edge and marks REDRAW: the text scrolls instead.
void move_cursor(EditBuffer* w, VmHandle line, int delta, int column) {
    const int below = w->win_bottom - w->cursor_y;
    if (delta > 0) {
        if (delta <= below)
            w->cursor_y = static_cast<uint16_t>(w->cursor_y + delta);
        else
            w->window_flags |= REDRAW;
    }
    const int c = w->column;
    if (column > c) {
        if (w->win_right - w->cursor_x < column - c) {
            w->cursor_x = w->win_right;
            w->window_flags |= REDRAW;
        } else {
            w->cursor_x = static_cast<uint16_t>(w->cursor_x + (column - c));
        }
    } else if (column < c) {
        if (w->cursor_x - w->win_left < c - column) {
            w->cursor_x = w->win_left;
            w->window_flags |= REDRAW;
        } else {
            w->cursor_x = static_cast<uint16_t>(w->cursor_x - (c - column));
        }
    }
    w->line_number = static_cast<uint32_t>(static_cast<int64_t>(w->line_number) + delta);
    w->line_offset = static_cast<uint16_t>(column - 1);
    w->column = static_cast<uint16_t>(column);
    w->cur_line = line;
}

}  // namespace

void remember_position(EditBuffer* window, int slot) {
    SavedPosition& p = window->positions[slot];
    p.column = window->column;
    p.line_number = window->line_number;
    p.cursor_x = window->cursor_x;
    p.cursor_y = window->cursor_y;
    p.line_offset = window->line_offset;
}

void cursor_step(EditBuffer* window, uint16_t code) {
    switch (code) {
    case CsrRight:
        // The column is 16 bits wide; the last one stays where it is.
        if (window->column < UINT16_MAX) move_cursor(window, window->cur_line, 0, window->column + 1);
        remember_position(window, POSITION_LAST_PLACE);
        break;
    case CsrLeft:
        if (window->column >= 2) move_cursor(window, window->cur_line, 0, window->column - 1);
        remember_position(window, POSITION_LAST_PLACE);
        break;
    case CsrDn:
        if (window->line_number != window->line_count) {
            const LineRecord* line = line_lock(window->cur_line);
            if (line != nullptr && line->next != 0) move_cursor(window, line->next, 1, window->column);
        }
        break;
    case StartOfLine:
        move_cursor(window, window->cur_line, 0, 1);
        remember_position(window, POSITION_LAST_PLACE);
        break;
    default:
        break;
    }
}
