#include "edit/deletion.hh"

#include <algorithm>
#include <cstring>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/cursor.hh"
#include "edit/move.hh"
#include "edit/typing.hh"
#include "screen/render.hh"
#include "text/line_list.hh"

namespace {

// The cursor line's length and successor; false when it cannot be brought in.
bool cursor_line_shape(const EditBuffer* w, uint16_t* length, VmHandle* next) {
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return false;
    *length = line->length;
    *next = line->next;
    return true;
}

// Sets a line's length; false when it cannot be brought in.
bool set_line_length(VmHandle h, uint16_t length) {
    LineRecord* line = line_lock(h);
    if (line == nullptr) return false;
    line->length = length;
    return true;
}

void delete_to_end_of_line(EditBuffer* w) {
    LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr || w->line_offset >= line->length) return;
    line->length = w->line_offset;
    draw_line(w, w->cursor_y);
}

uint16_t delete_line(EditBuffer* w) {
    LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return RESULT_NO_MEMORY;
    if (w->line_count == 1 || w->line_number == w->line_count || line->next == 0) {
        line->length = 0;
        sync_sister_lines(w, 0);
    } else {
        const VmHandle old = w->cur_line;
        const VmHandle next = line->next;
        // Out of the list first: a line that stays in it keeps its place in
        // the buffer's fields too.
        if (!line_unlink(old)) return RESULT_NO_MEMORY;
        w->cur_line = next;
        if (w->line_number == 1) w->first_line = w->cur_line;
        vm_free(old);
        --w->line_count;
        sync_sister_lines(w, -1);
    }
    if (editor_state & WINDOW_OUTPUT) w->window_flags |= REDRAW;
    return RESULT_DONE;
}

// Column 1 of a line after the first: the line is appended to the one
// above, which gets a new handle when it must grow.  Each step that can
// fail comes before anything the user could lose: the line above grows
// (all windows follow its new handle) and takes a copy of the text, and
// only when the lower line is out of the list does its text count as
// part of the upper one.
uint16_t join_with_line_above(EditBuffer* w) {
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return RESULT_NO_MEMORY;
    const VmHandle removed = w->cur_line;
    const VmHandle above = line->prev;
    const uint16_t moved = line->length;
    const LineRecord* previous = line_lock(above);
    if (previous == nullptr) return RESULT_NO_MEMORY;
    const uint16_t join_point = previous->length;
    const uint16_t capacity = previous->capacity;
    if (uint32_t{join_point} + moved > line_length_limit()) {
        message_line_too_long();
        return RESULT_DONE;
    }
    VmHandle joined = above;
    if (moved > 0) {
        const uint32_t room = std::min<uint32_t>(uint32_t{capacity} + moved, line_length_limit());
        joined = line_alloc(above, static_cast<uint16_t>(room));
        if (joined == 0) return RESULT_NO_MEMORY;
        replace_line_handle(w, above, joined);
        if (!copy_line_text(removed, 0, joined, join_point, moved)) return RESULT_NO_MEMORY;
    }
    if (!set_line_length(joined, static_cast<uint16_t>(join_point + moved))) return RESULT_NO_MEMORY;
    if (!line_unlink(removed)) {
        // Both lines stay: the upper one gives the copied text up again.
        (void)set_line_length(joined, join_point);
        return RESULT_NO_MEMORY;
    }
    w->line_offset = join_point;
    w->cur_line = joined;
    vm_free(removed);
    if (w->line_number == w->line_count) w->last_line = joined;

    w->cursor_x = join_point < w->win_width ? static_cast<uint16_t>(w->win_left + join_point) : w->win_right;
    w->column = static_cast<uint16_t>(join_point + 1);
    --w->line_count;
    --w->line_number;
    if (w->cursor_y != w->win_top) --w->cursor_y;
    w->window_flags |= REDRAW;
    sync_sister_lines(w, -1);
    return RESULT_DONE;
}

uint16_t delete_last_char(EditBuffer* w) {
    LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return RESULT_NO_MEMORY;
    const uint16_t offset = w->line_offset;
    if (offset > line->length) {
        (void)cursor_command(w, CsrLeft);
        return RESULT_DONE;
    }
    if (offset > 0) {
        char* text = line_text(line);
        memmove(text + offset - 1, text + offset, line->length - offset);
        --line->length;
        draw_line(w, w->cursor_y);
        (void)cursor_command(w, CsrLeft);
        return RESULT_DONE;
    }
    if (w->line_number == 1 || line->prev == 0) return RESULT_DONE;
    return join_with_line_above(w);
}

uint16_t delete_cur_char(EditBuffer* w) {
    uint16_t length;
    VmHandle next;
    if (!cursor_line_shape(w, &length, &next)) return RESULT_NO_MEMORY;
    if (w->line_offset < length) {
        (void)cursor_command(w, CsrRight);
        const uint16_t result = delete_last_char(w);
        if (result != RESULT_DONE) (void)cursor_command(w, CsrLeft);  // nothing went
        return result;
    }
    if (next == 0) return RESULT_DONE;
    // The joined line is the padded cursor line and the next line; the
    // padding first takes one more place (the dot typed and removed).
    const LineRecord* following = line_lock(next);
    if (following == nullptr) return RESULT_NO_MEMORY;
    if (uint32_t{w->line_offset} + std::max<uint16_t>(following->length, 1) > line_length_limit()) {
        message_line_too_long();
        return RESULT_DONE;
    }
    uint16_t result = type_key(w, '.');
    if (result != RESULT_DONE) return result;
    result = delete_last_char(w);
    if (result != RESULT_DONE) return result;
    // A join that cannot be made (the next line does not come in, or the
    // lines cannot be put together) brings the cursor back: without the
    // check, a cursor left on its own line would join it to the one above.
    const SavedPosition kept = w->positions[POSITION_SCRATCH];
    save_position(w, POSITION_SCRATCH);
    (void)cursor_command(w, StartOfLine);
    const uint32_t number = w->line_number;
    (void)cursor_command(w, CsrDn);
    result = w->line_number == number + 1 ? delete_last_char(w) : RESULT_NO_MEMORY;
    if (result != RESULT_DONE) restore_position(w, POSITION_SCRATCH);
    w->positions[POSITION_SCRATCH] = kept;
    return result;
}

// True when the byte under the cursor is a word character (above 0x20).
bool on_word_character(const EditBuffer* w) {
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr || w->line_offset >= line->length) return false;
    return static_cast<uint8_t>(line_text(line)[w->line_offset]) > 0x20;
}

// What one DelCurChar may change; equal before and after means it did
// nothing (a refused join), and repeating it would never end.
struct Progress {
    uint32_t line_count;
    uint32_t line_number;
    uint16_t length;
    bool operator==(const Progress&) const = default;
};

Progress progress_of(const EditBuffer* w) {
    const LineRecord* line = line_lock(w->cur_line);
    return {w->line_count, w->line_number, line != nullptr ? line->length : uint16_t{0}};
}

// One DelCurChar through the dispatcher; false when the deletion should go
// no further (it failed, and the dispatcher has reported it, or it
// changed nothing).
bool dispatch_delete(EditBuffer* w) {
    const Progress before = progress_of(w);
    if (dispatch_command(w, DelCurChar) != RESULT_DONE) return false;
    return !(progress_of(w) == before);
}

void delete_next_word(EditBuffer* w) {
    uint16_t length;
    VmHandle next;
    bool deleted = false;
    // The word part: never on the file's last line.
    while (on_word_character(w)) {
        if (!cursor_line_shape(w, &length, &next) || next == 0) return;
        if (!dispatch_delete(w)) return;
        deleted = true;
    }
    if (!cursor_line_shape(w, &length, &next)) return;
    // A word at the end of a line goes without joining the next line.
    if (deleted && w->line_offset >= length) return;
    // The gap part: blanks and line ends up to the next word.
    while (!on_word_character(w)) {
        if (!dispatch_delete(w)) return;
        if (!cursor_line_shape(w, &length, &next)) return;
        if (w->line_offset >= length && next == 0) return;
    }
}

}  // namespace

uint16_t delete_command(EditBuffer* window, uint16_t code) {
    uint16_t result = RESULT_DONE;
    switch (code) {
    case DelCurChar: result = delete_cur_char(window); break;
    case DelLastChar: result = delete_last_char(window); break;
    case DelLine: result = delete_line(window); break;
    case DelEOL: delete_to_end_of_line(window); break;
    case DelNextWord: delete_next_word(window); break;
    default: break;
    }
    if (result != RESULT_DONE) return result;
    window->change_state = CHANGED;
    sync_sister_windows(window, 0);
    mark_windows_dirty();
    save_position(window, POSITION_LAST_PLACE);
    return RESULT_DONE;
}
