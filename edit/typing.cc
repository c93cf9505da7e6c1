#include "edit/typing.hh"

#include <algorithm>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/cursor.hh"
#include "edit/move.hh"
#include "edit/undo.hh"
#include "keys/key_reader.hh"
#include "screen/render.hh"
#include "screen/status_line.hh"
#include "text/line_list.hh"

namespace {

// The common end of every key that did not fail: the file is CHANGED (also
// when no text changed), the sisters see the shared fields, and the
// position becomes the last place.
uint16_t typing_ending(EditBuffer* w) {
    w->change_state = CHANGED;
    sync_sister_windows(w, 0);
    save_position(w, POSITION_LAST_PLACE);
    return RESULT_DONE;
}

// Grows the cursor line to `capacity` (never past the limit) and keeps the
// handles of every window on the file, so that a failure after it leaves
// none with the freed one; false when the heap is out of memory.
bool grow_cursor_line(EditBuffer* w, uint32_t capacity) {
    capacity = std::min<uint32_t>(capacity, line_length_limit());
    VmHandle grown = line_alloc(w->cur_line, static_cast<uint16_t>(capacity));
    if (grown == 0) return false;
    replace_line_handle(w, w->cur_line, grown);
    return true;
}

uint16_t type_new_line(EditBuffer* w) {
    if (!(w->window_flags & INSERT)) {
        (void)cursor_command(w, CsrDn);
        (void)cursor_command(w, StartOfLine);
        w->window_flags |= REDRAW;
        return typing_ending(w);
    }
    if (w->window_flags & BINARY) {
        w->window_flags |= REDRAW;
        return typing_ending(w);
    }
    const uint16_t offset = w->line_offset;
    uint16_t d = settings.auto_indent ? indent_width(w->cur_line, offset) : 0;
    if (d == offset) d = 0;

    LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return RESULT_NO_MEMORY;
    const uint16_t length = line->length;
    const bool at_last_line = line->next == 0;
    // The text from the cursor on moves to the new line, behind the indent.
    const uint16_t moved = offset <= length ? static_cast<uint16_t>(length - offset) : 0;
    const uint16_t new_length = offset <= length ? static_cast<uint16_t>(moved + d) : 0;
    // Room for the text and 10 more; beyond the end, for the indent and 10.
    const uint16_t base = offset <= length ? new_length : d;
    const uint32_t capacity = std::min<uint32_t>(uint32_t{base} + LINE_SPARE, line_length_limit());
    VmHandle fresh = line_alloc(0, static_cast<uint16_t>(capacity));
    LineRecord* made = fresh ? line_lock(fresh) : nullptr;
    if (made == nullptr) {
        vm_free(fresh);
        return RESULT_NO_MEMORY;
    }
    // Beyond the end of the text the indent spaces lie outside the new,
    // empty line: the cursor just stands at column d + 1.
    memset(line_text(made), ' ', d);
    made->length = new_length;
    if (!copy_line_text(w->cur_line, offset, fresh, d, moved) || !line_insert_after(w->cur_line, fresh)) {
        vm_free(fresh);
        return RESULT_NO_MEMORY;
    }
    ++w->line_count;
    if (w->line_number == 1) w->first_line = w->cur_line;
    if (at_last_line) w->last_line = fresh;
    // Only now, with the new line holding the moved text in the list, does
    // the cursor line give it up: a failure before leaves the text whole.
    // The line has just been relinked, so its page is resident.
    if (offset <= length) {
        line = line_lock(w->cur_line);
        if (line != nullptr) line->length = offset;
    }

    w->column = static_cast<uint16_t>(d + 1);
    w->cursor_x = d < w->win_width ? static_cast<uint16_t>(w->win_left + d) : w->win_right;
    sync_sister_lines(w, +1);
    w->line_offset = d;
    (void)cursor_command(w, CsrDn);
    w->window_flags |= REDRAW;
    return typing_ending(w);
}

uint16_t type_character(EditBuffer* w, char c) {
    LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return RESULT_NO_MEMORY;
    const uint16_t limit = line_length_limit();
    const uint16_t offset = w->line_offset;

    if (offset > line->length && !(w->window_flags & BINARY)) {
        if (offset >= limit) {
            message_line_too_long();
            return RESULT_DONE;
        }
        if (line->capacity <= offset) {
            if (!grow_cursor_line(w, uint32_t{offset} + LINE_SPARE)) return RESULT_NO_MEMORY;
            line = line_lock(w->cur_line);
            if (line == nullptr) return RESULT_NO_MEMORY;
        }
        memset(line_text(line) + line->length, ' ', offset - line->length);
        line_text(line)[offset] = c;
        line->length = static_cast<uint16_t>(offset + 1);
        // The padded row is redrawn whole, also when the step right just
        // reached the edge column without scrolling.
        (void)cursor_command(w, CsrRight);
        w->window_flags |= REDRAW;
        return typing_ending(w);
    }
    if (w->window_flags & BINARY) {
        if (offset >= line->length) return typing_ending(w);
        w->window_flags &= static_cast<uint16_t>(~INSERT);
    }

    const bool insert = (w->window_flags & INSERT) != 0;
    const bool full = insert ? line->length == line->capacity : line->capacity == offset;
    if (full) {
        if (line->capacity >= limit) {
            message_line_too_long();
            return RESULT_DONE;
        }
        if (!grow_cursor_line(w, uint32_t{line->capacity} + LINE_SPARE)) return RESULT_NO_MEMORY;
        line = line_lock(w->cur_line);
        if (line == nullptr) return RESULT_NO_MEMORY;
    }
    char* text = line_text(line);
    if (insert || offset == line->length) {
        memmove(text + offset + 1, text + offset, line->length - offset);
        ++line->length;
    }
    text[offset] = c;
    (void)cursor_command(w, CsrRight);
    draw_line(w, w->cursor_y);
    return typing_ending(w);
}

// A pasted line end: a line break without auto-indent, also in overwrite
// mode (a binary window's line end moves as Enter does there).
uint16_t type_pasted_line_end(EditBuffer* w) {
    if (!(w->window_flags & INSERT) && (w->window_flags & BINARY)) return dispatch_command(w, NewLine);
    return new_line_inserting(w);
}

uint16_t type_paste(EditBuffer* w) {
    const char* text = paste_text();
    const size_t length = paste_length();
    const uint16_t output = editor_state & WINDOW_OUTPUT;
    const uint8_t indent = settings.auto_indent;
    editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
    settings.auto_indent = 0;
    uint16_t result = RESULT_DONE;
    for (size_t i = 0; i < length && result == RESULT_DONE; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == 0x0D) {
            result = type_pasted_line_end(w);
            continue;
        }
        const uint32_t line_number = w->line_number;
        const uint16_t column = w->column;
        result = dispatch_command(w, c);
        // A refused character: the line takes no more of this paste.
        if (result == RESULT_DONE && w->line_number == line_number && w->column == column)
            while (i + 1 < length && text[i + 1] != 0x0D) ++i;
    }
    settings.auto_indent = indent;
    editor_state |= output;
    w->window_flags |= REDRAW;
    if (paste_cut()) error_message("Paste too long: the rest was dropped");
    // A step that failed has been reported by its own dispatch.
    return RESULT_DONE;
}

}  // namespace

bool copy_line_text(VmHandle from, uint16_t from_index, VmHandle to, uint16_t to_index, uint16_t count) {
    // Through a bounce buffer, so the two lines need not be resident at once.
    char chunk[512];
    for (uint16_t done = 0; done < count;) {
        const uint16_t n = static_cast<uint16_t>(std::min<int>(count - done, sizeof chunk));
        const LineRecord* source = line_lock(from);
        if (source == nullptr) return false;
        memcpy(chunk, line_text(source) + from_index + done, n);
        LineRecord* target = line_lock(to);
        if (target == nullptr) return false;
        memcpy(line_text(target) + to_index + done, chunk, n);
        done = static_cast<uint16_t>(done + n);
    }
    return true;
}

void message_line_too_long() { error_message("Line too long"); }


uint16_t indent_width(VmHandle handle, uint16_t limit) {
    const LineRecord* line = line_lock(handle);
    if (line == nullptr) return 0;
    const char* text = line_text(line);
    uint16_t n = 0;
    while (n < line->length && n < limit && text[n] == ' ') ++n;
    return n < line->length && text[n] != ' ' ? n : 0;
}

uint16_t new_line_inserting(EditBuffer* w) {
    if (w->window_flags & INSERT) return dispatch_command(w, NewLine);
    const uint16_t records_before = w->undo_count;
    w->window_flags |= INSERT;
    const uint16_t result = dispatch_command(w, NewLine);
    w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT);
    if (w->undo_count != records_before)
        if (UndoRecord* r = undo_newest(w); r != nullptr && r->kind == UNDO_KIND_NEW_LINE)
            r->state_byte = static_cast<uint8_t>(r->state_byte & ~INSERT);
    return result;
}

uint16_t type_key(EditBuffer* window, uint16_t code) {
    if (code == NewLine) return type_new_line(window);
    if (code == PastedText) return type_paste(window);
    return type_character(window, static_cast<char>(code & 0xFF));
}
