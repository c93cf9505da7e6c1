#include "edit/cursor.hh"

#include <algorithm>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "edit/move.hh"
#include "screen/help_viewer.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "text/line_list.hh"

namespace {

// The goto-line prompt's text; it keeps the last number between uses.
char goto_line_text[GOTO_LINE_DIGITS + 1];

constexpr int GOTO_LINE_COLUMN = 9;
constexpr uint16_t GOTO_LINE_WIDTH = 18;

bool is_word_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// What the cursor stands on.  A line that cannot be brought in counts as
// ending before the cursor, so the word loops still end.
struct UnderCursor {
    bool word;      // a word character
    bool past_end;  // at or beyond the end of the line
};

UnderCursor under_cursor(const EditBuffer* window) {
    const LineRecord* line = line_lock(window->cur_line);
    if (line == nullptr) return {false, true};
    if (window->line_offset >= line->length) return {false, true};
    return {is_word_byte(static_cast<unsigned char>(line_text(line)[window->line_offset])), false};
}

VmHandle neighbour(VmHandle line, bool next) {
    const LineRecord* record = line_lock(line);
    if (record == nullptr) return 0;
    return next ? record->next : record->prev;
}

uint16_t column_plus(uint16_t column, int distance) {
    return static_cast<uint16_t>(std::clamp<int64_t>(int64_t{column} + distance, 1, MAX_COLUMN));
}

void cursor_right(EditBuffer* w) {
    if (w->column < MAX_COLUMN) move_to(w, w->cur_line, 0, static_cast<uint16_t>(w->column + 1));
    save_position(w, POSITION_LAST_PLACE);
}

void cursor_left(EditBuffer* w) {
    if (w->column >= 2) move_to(w, w->cur_line, 0, static_cast<uint16_t>(w->column - 1));
    save_position(w, POSITION_LAST_PLACE);
}

void cursor_up(EditBuffer* w) {
    if (w->line_number < 2) return;
    const VmHandle line = neighbour(w->cur_line, false);
    if (line != 0) move_to(w, line, -1, w->column);
}

void cursor_down(EditBuffer* w) {
    if (w->line_number >= w->line_count) return;
    const VmHandle line = neighbour(w->cur_line, true);
    if (line != 0) move_to(w, line, 1, w->column);
}

// Walks up to win_height lines back or forward (fewer at the file's ends)
// and moves there, keeping the cursor's row and column.
void page(EditBuffer* w, bool forward) {
    VmHandle line = w->cur_line;
    int32_t steps = 0;
    while (steps < w->win_height) {
        const VmHandle next = neighbour(line, forward);
        if (next == 0) break;
        line = next;
        ++steps;
    }
    if (steps > 0) move_to(w, line, forward ? steps : -steps, w->column);
}

void end_of_line(EditBuffer* w) {
    const LineRecord* line = line_lock(w->cur_line);
    if (line != nullptr) move_to(w, w->cur_line, 0, column_plus(line->length, 1));
    save_position(w, POSITION_LAST_PLACE);
}

void start_of_file(EditBuffer* w) {
    move_to(w, w->first_line, 1 - static_cast<int32_t>(w->line_number), w->column);
    w->cursor_y = w->win_top;
}

void end_of_file(EditBuffer* w) {
    move_to(w, w->last_line, static_cast<int32_t>(w->line_count - w->line_number), w->column);
    const int64_t fits = int64_t{w->win_top} + w->line_count - 1;
    w->cursor_y = static_cast<uint16_t>(std::min<int64_t>(fits, w->win_bottom));
    w->window_flags |= REDRAW;
}

// Runs `code` through the dispatcher `times` times, as if typed; stops
// early when a step runs out of memory (the dispatcher has reported it).
void repeat_dispatched(EditBuffer* w, uint16_t code, int times) {
    for (int i = 0; i < times; ++i)
        if (dispatch_command(w, code) != RESULT_DONE) return;
}

// Returns to `start` through the scratch slot after a word move that
// found no word.
void return_to(EditBuffer* w, const SavedPosition& start) {
    w->positions[POSITION_SCRATCH] = start;
    restore_position(w, POSITION_SCRATCH);
}

SavedPosition position_of(const EditBuffer* w) {
    return {w->column, w->line_number, w->cursor_x, w->cursor_y, w->line_offset};
}

// The start of the next word, across lines; back where it started when
// there is none.
void next_word(EditBuffer* w) {
    const SavedPosition start = position_of(w);
    // Leave the word the cursor is on.
    while (under_cursor(w).word) {
        cursor_right(w);
        if (under_cursor(w).past_end && w->line_number >= w->line_count) {
            return_to(w, start);
            return;
        }
    }
    for (;;) {
        if (under_cursor(w).word) return;
        cursor_right(w);
        if (!under_cursor(w).past_end) continue;
        const uint32_t before = w->line_number;
        if (before < w->line_count) cursor_down(w);
        if (w->line_number == before) break;  // no next line
        move_to(w, w->cur_line, 0, 1);
        save_position(w, POSITION_LAST_PLACE);
    }
    return_to(w, start);
}

// The start of the previous word, across lines; back where it started
// when there is none.
void prev_word(EditBuffer* w) {
    const SavedPosition start = position_of(w);
    // Up one line from column 1; false when the cursor is on the first line.
    auto to_end_of_line_above = [w]() {
        const uint32_t before = w->line_number;
        cursor_up(w);
        if (w->line_number == before) return false;
        end_of_line(w);
        return true;
    };

    if (under_cursor(w).word) {
        if (w->column == 1) {
            // A word in column 1 of the first line is the first word.
            if (!to_end_of_line_above()) {
                return_to(w, start);
                return;
            }
        }
        cursor_left(w);
    }
    // Back over the separators, across line ends.
    while (!under_cursor(w).word) {
        if (w->column == 1 && !to_end_of_line_above()) {
            return_to(w, start);
            return;
        }
        cursor_left(w);
    }
    // Back to the word's first character, never across a line end.
    while (under_cursor(w).word && w->column != 1) cursor_left(w);
    if (!under_cursor(w).word) cursor_right(w);
}

void goto_line(EditBuffer* w) {
    show_message("Line #");
    const uint16_t options = LINE_INPUT_DIGITS_ONLY | LINE_INPUT_REPLACE_FIRST | GOTO_LINE_WIDTH;
    if (line_input(GOTO_LINE_COLUMN, status_row, goto_line_text, sizeof goto_line_text, options,
                   status_attribute) == Abort)
        return;
    uint64_t n = 0;
    for (const char* p = goto_line_text; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n == 0 || n > w->line_count) {
        error_message("Bad line number");
        return;
    }
    const uint32_t number = static_cast<uint32_t>(n);
    const VmHandle line = find_line(w, number);
    if (line == 0) return;
    move_to(w, line, static_cast<int32_t>(static_cast<int64_t>(number) - w->line_number), w->column);
}

// The help viewer needs the status row and the plain line drawing: a call
// from the block marking loop (KEEP_ATTRIBUTES) gives both up for it and
// takes them back after.
uint16_t help_toggle(EditBuffer* w) {
    const uint16_t marking = editor_state & KEEP_ATTRIBUTES;
    if (marking) editor_state = static_cast<uint16_t>(editor_state & ~(KEEP_ATTRIBUTES | STATUS_HELD));
    const int shown = show_help(w);
    if (marking) editor_state |= KEEP_ATTRIBUTES | STATUS_HELD;
    return shown ? RESULT_DONE : RESULT_NO_MEMORY;
}

}  // namespace

uint16_t cursor_command(EditBuffer* w, uint16_t code) {
    switch (code) {
    case CsrRight: cursor_right(w); break;
    case CsrLeft: cursor_left(w); break;
    case CsrUp: cursor_up(w); break;
    case CsrDn: cursor_down(w); break;
    case PageUp: page(w, false); break;
    case PageDn:
        if (w->win_height < w->line_count) page(w, true);
        break;
    case StartOfLine:
        move_to(w, w->cur_line, 0, 1);
        save_position(w, POSITION_LAST_PLACE);
        break;
    case EndOfLine: end_of_line(w); break;
    case StartOfFile: start_of_file(w); break;
    case EndOfFile: end_of_file(w); break;
    case StartOfWindow: repeat_dispatched(w, CsrUp, w->cursor_y - w->win_top); break;
    case EndOfWindow: repeat_dispatched(w, CsrDn, w->win_bottom - w->cursor_y); break;
    case NextWord:
        next_word(w);
        save_position(w, POSITION_LAST_PLACE);
        break;
    case PrevWord:
        prev_word(w);
        save_position(w, POSITION_LAST_PLACE);
        break;
    case GotoLine: goto_line(w); break;
    case SkipLeft:
        // As many single steps left as the tab width, each stopping at
        // column 1: one move gives the same cursor and view.
        move_to(w, w->cur_line, 0, column_plus(w->column, -tab_width_for(w->file_name)));
        save_position(w, POSITION_LAST_PLACE);
        break;
    case SkipRight:
        move_to(w, w->cur_line, 0, column_plus(w->column, tab_width_for(w->file_name)));
        save_position(w, POSITION_LAST_PLACE);
        break;
    case GoMark1: case GoMark2: case GoMark3: case GoMark4: case GoMark5:
        restore_position(w, POSITION_FIRST_MARK + (code - GoMark1));
        break;
    case DropMark1: case DropMark2: case DropMark3: case DropMark4: case DropMark5:
        save_position(w, POSITION_FIRST_MARK + (code - DropMark1));
        show_message("Location Marked");
        break;
    case MakeTopLine:
        w->cursor_y = w->win_top;
        w->window_flags |= REDRAW;
        break;
    case LastPlace: restore_position(w, POSITION_LAST_PLACE); break;
    // The search module carries these through the dispatcher's table (and
    // brings the sister windows up to date after them); ReplaceFwd and
    // ReplaceRev do nothing there in a read-only or binary window.
    case PrevMatch: case NextMatch:
    case SearchFwd: case SearchRev: case ReplaceFwd: case ReplaceRev:
    case AutoSearchFwd: case AutoSearchRev:
    case C_Function:
        return command_handlers.search(w, code);
    case HelpToggle: return help_toggle(w);
    default:  // codes without a command
        break;
    }
    return RESULT_DONE;
}
