#include "edit/blocks.hh"

#include <algorithm>
#include <cstring>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/deletion.hh"
#include "edit/move.hh"
#include "edit/typing.hh"
#include "keys/key_names.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/render.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "system/keyboard.hh"
#include "text/file_commands.hh"
#include "text/file_load.hh"
#include "text/file_save.hh"
#include "text/line_list.hh"

namespace {

const char BLOCKING_PROMPT[] = "Blocking: <ESC> to abort, <C>opy,  <D>elete,  C<u>t,  <I>ndent";
constexpr size_t LINE_BLOCK_PROMPT_LENGTH = 51;  // up to "C<u>t"

// The key left waiting after the previous painting of the highlight.
uint16_t waiting_after_paint = 0;

// An indent stopped at a line that would pass the line limit; reported
// when the loop has given the status row back.
bool indent_met_long_line = false;

void set_window_output(bool on) {
    editor_state = on ? static_cast<uint16_t>(editor_state | WINDOW_OUTPUT)
                      : static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
}

void free_block_buffer() {
    line_free_list(block_state.buffer_head);
    block_state.buffer_head = block_state.buffer_tail = 0;
}

// Links the unlinked line `copy` to the end of the chain head...tail,
// through next only (prev links empty) or both ways.  False, with the chain
// and the copy untouched, when the two lines cannot be brought in together.
bool link_to_chain(VmHandle copy, VmHandle* head, VmHandle* tail, bool both_ways) {
    if (*tail != 0) {
        LineRecord* t = line_lock(*tail);
        LineRecord* c = t != nullptr ? line_lock(copy) : nullptr;
        if (c == nullptr || !vm_is_resident(*tail)) return false;
        t->next = copy;
        if (both_ways) c->prev = *tail;
    } else {
        *head = copy;
    }
    *tail = copy;
    return true;
}

// Appends a copy of `line` to the chain head...tail.  False when the copy
// fails.
bool append_copy(VmHandle line, VmHandle* head, VmHandle* tail, bool both_ways) {
    const VmHandle copy = line_duplicate(line);
    if (copy == 0) return false;
    if (!link_to_chain(copy, head, tail, both_ways)) {
        vm_free(copy);
        return false;
    }
    return true;
}

// The chain's tail is kept at hand instead of walking the chain.
VmHandle undo_tail = 0;

// Appends the copy `copy` to the block undo lines; false when it cannot be
// linked (the caller still owns it).
bool keep_for_undo(VmHandle copy) {
    if (block_state.undo_lines == 0) undo_tail = 0;
    return link_to_chain(copy, &block_state.undo_lines, &undo_tail, true);
}

bool save_for_undo(VmHandle line) {
    const VmHandle copy = line_duplicate(line);
    if (copy == 0) return false;
    if (!keep_for_undo(copy)) {
        vm_free(copy);
        return false;
    }
    return true;
}

// One blocking loop's marking: the anchor and the end after normalising.
struct Span {
    uint32_t first_number, last_number;
    VmHandle first_line;
    uint16_t first_column, end_column;  // 0-based, end exclusive
};

// Sets the block state for a pass; a line block whose cursor stands on its
// last line moves the cursor to its first line.
void begin_pass(EditBuffer* w, const Span& s, uint16_t type, uint8_t action) {
    block_state.first_column = s.first_column;
    block_state.end_column = s.end_column;
    block_state.first_line_number = s.first_number;
    block_state.last_line_number = s.last_number;
    block_state.block_action = action;
    if (type == BlockingLine && w->line_number == s.last_number && s.last_number != s.first_number) {
        // The cursor row goes up with the lines, stopping at the top row
        // (move_to would keep the row of a move that leaves the window).
        const uint32_t up = s.last_number - s.first_number;
        const uint16_t row =
            static_cast<uint32_t>(w->cursor_y - w->win_top) > up ? static_cast<uint16_t>(w->cursor_y - up) : w->win_top;
        move_to(w, s.first_line, -static_cast<int32_t>(up), w->column);
        if (w->cursor_y != row) {
            w->cursor_y = row;
            w->window_flags |= REDRAW;
        }
    }
}

bool copy_pass(EditBuffer* w, const Span& s, uint16_t type, uint8_t action) {
    begin_pass(w, s, type, action);
    VmHandle h = s.first_line;
    for (uint32_t n = s.first_number; n <= s.last_number && h != 0; ++n) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr) return false;
        const VmHandle next = line->next;
        if (!append_copy(h, &block_state.buffer_head, &block_state.buffer_tail, false)) {
            free_block_buffer();
            return false;
        }
        h = next;
    }
    return true;
}

// Counts in block_state.done_lines the lines it has taken out or changed,
// so that undo puts back only those after a stop part-way.
bool delete_pass(EditBuffer* w, const Span& s, uint16_t type, uint8_t action) {
    begin_pass(w, s, type, action);
    const uint32_t count = s.last_number - s.first_number + 1;
    if (type == BlockingLine) {
        // The copy for undo joins the undo lines only once its line has gone,
        // so that undo puts back exactly the lines deleted, also after a stop.
        for (uint32_t i = 0; i < count; ++i) {
            VmHandle copy = 0;
            if (action == 'D' && (copy = line_duplicate(w->cur_line)) == 0) return false;
            if (delete_command(w, DelLine) != RESULT_DONE) {
                vm_free(copy);
                return false;
            }
            ++block_state.done_lines;
            if (copy != 0 && !keep_for_undo(copy)) {
                vm_free(copy);  // the recorder sees a line missing and gives the history up
                return false;
            }
        }
        return true;
    }
    const uint16_t f = s.first_column, e = s.end_column;
    bool ok = true;
    VmHandle h = s.first_line;
    for (uint32_t i = 0; i < count && h != 0; ++i) {
        if (action == 'D' && !save_for_undo(h)) {
            ok = false;
            break;
        }
        LineRecord* line = line_lock(h);
        if (line == nullptr) {
            ok = false;
            break;
        }
        const VmHandle next = line->next;
        if (line->length > f) {
            char* text = line_text(line);
            if (line->length > e) {
                std::memmove(text + f, text + e, line->length - e);
                line->length = static_cast<uint16_t>(line->length - (e - f));
            } else {
                line->length = f;
            }
        }
        ++block_state.done_lines;
        h = next;
    }
    w->change_state = CHANGED;
    sync_sister_lines(w, 0);
    return ok;
}

// Makes room for `length` characters in line h; the line's (possibly new)
// handle, or 0 when out of memory (h untouched).  *too_long when the
// length passes the line limit.
VmHandle grow_line(EditBuffer* w, VmHandle h, uint32_t length, bool* too_long) {
    *too_long = false;
    const LineRecord* line = line_lock(h);
    if (line == nullptr) return 0;
    if (length <= line->capacity) return h;
    if (length > line_length_limit()) {
        *too_long = true;
        return h;
    }
    const uint32_t capacity = std::min<uint32_t>(length + LINE_SPARE, line_length_limit());
    const VmHandle grown = line_alloc(h, static_cast<uint16_t>(capacity));
    if (grown == 0) return 0;
    replace_line_handle(w, h, grown);
    return grown;
}

// Indent of a column block: the width in blanks at the first column of
// every line longer than it.  RESULT_NO_MEMORY when a line cannot grow.
uint16_t indent_pass(EditBuffer* w, const Span& s, uint8_t action) {
    begin_pass(w, s, BlockingBlock, action);
    const uint16_t f = s.first_column, e = s.end_column, width = static_cast<uint16_t>(e - f);
    const uint32_t count = s.last_number - s.first_number + 1;
    uint16_t result = RESULT_DONE;
    VmHandle h = s.first_line;
    for (uint32_t i = 0; i < count && h != 0; ++i) {
        if (!save_for_undo(h)) {
            result = RESULT_NO_MEMORY;
            break;
        }
        const LineRecord* line = line_lock(h);
        if (line == nullptr) {
            result = RESULT_NO_MEMORY;
            break;
        }
        const VmHandle next = line->next;
        const uint16_t length = line->length;
        if (length > f) {
            bool too_long = false;
            const VmHandle grown = grow_line(w, h, uint32_t{length} + width, &too_long);
            if (too_long) {
                indent_met_long_line = true;
                break;
            }
            if (grown == 0) {
                result = RESULT_NO_MEMORY;
                break;
            }
            LineRecord* g = line_lock(grown);
            if (g == nullptr) {
                result = RESULT_NO_MEMORY;
                break;
            }
            char* text = line_text(g);
            std::memmove(text + f + width, text + f, length - f);
            std::memset(text + f, ' ', width);
            g->length = static_cast<uint16_t>(length + width);
        }
        h = next;
    }
    w->change_state = CHANGED;
    sync_sister_lines(w, 0);
    return result;
}

// Carries out an action letter; RESULT_NO_MEMORY when a pass failed.
uint16_t block_action(EditBuffer* w, uint16_t type, uint8_t action, const BlockingRecord& rec) {
    block_state.block_type = type;
    block_state.done_lines = 0;
    set_window_output(false);
    Span s{};
    uint32_t end_number = w->line_number;
    VmHandle end_line = w->cur_line;
    uint16_t anchor_column = rec.anchor_column, end_column = w->column;
    s.first_number = rec.anchor_line_number;
    s.first_line = rec.anchor_line;
    s.last_number = end_number;
    if (end_number < rec.anchor_line_number) {
        s.first_number = end_number;
        s.last_number = rec.anchor_line_number;
        s.first_line = end_line;
    }
    if (s.first_line == 0) return RESULT_NO_MEMORY;  // the anchor line could not be found again
    if (type == BlockingBlock && end_column < anchor_column) std::swap(anchor_column, end_column);
    s.first_column = static_cast<uint16_t>(anchor_column - 1);
    s.end_column = end_column;

    if (action == 'C' || action == 'U') {
        free_block_buffer();
        if (!copy_pass(w, s, type, action)) return RESULT_NO_MEMORY;
    }
    if (action == 'D' || action == 'I') {
        // Lines a recorder never took (its before step failed) go now.
        line_free_list(block_state.undo_lines);
        block_state.undo_lines = 0;
    }
    if (action == 'U' || action == 'D') {
        // The cursor may have moved to the first line: its handle stays.
        if (!delete_pass(w, s, type, action)) return RESULT_NO_MEMORY;
    }
    if (action == 'I') return indent_pass(w, s, action);
    return RESULT_DONE;
}

// The highlight rectangle from the anchor and the cursor.
void compute_highlight(const EditBuffer* w, uint16_t type, BlockingRecord* r) {
    if (type == BlockingLine) {
        r->x1 = w->win_left;
        r->x2 = w->win_right;
    } else if (w->column > r->anchor_column) {
        r->x2 = w->cursor_x;
        const int x1 = int{w->cursor_x} - (w->column - r->anchor_column);
        r->x1 = static_cast<uint16_t>(std::max<int>(x1, w->win_left));
    } else if (w->column < r->anchor_column) {
        r->x1 = w->cursor_x;
        const int x2 = int{w->cursor_x} + (r->anchor_column - w->column);
        r->x2 = static_cast<uint16_t>(std::min<int>(x2, w->win_right));
    } else {
        r->x1 = r->x2 = w->cursor_x;
    }
    if (w->line_number > r->anchor_line_number) {
        r->y2 = w->cursor_y;
        const int64_t y1 = int64_t{w->cursor_y} - (w->line_number - r->anchor_line_number);
        r->y1 = static_cast<uint16_t>(std::max<int64_t>(y1, w->win_top));
    } else {
        r->y1 = w->cursor_y;
        const int64_t y2 = int64_t{w->cursor_y} + (r->anchor_line_number - w->line_number);
        r->y2 = static_cast<uint16_t>(std::min<int64_t>(y2, w->win_bottom));
    }
}

void paint_cells(const EditBuffer* w, const BlockingRecord& r) {
    if (max_row == 0) return;  // no text rows: the window lies on the status row
    // fill_attr takes an exclusive right edge.
    fill_attr(r.x1, r.y1, r.x2 + 1, r.y2, blocking_attribute);
    if (r.y1 > w->win_top) fill_attr(w->win_left, w->win_top, w->win_right + 1, r.y1 - 1, text_attribute);
    if (r.y2 < w->win_bottom) fill_attr(w->win_left, r.y2 + 1, w->win_right + 1, w->win_bottom, text_attribute);
    if (r.x1 > w->win_left) fill_attr(w->win_left, r.y1, r.x1, r.y2, text_attribute);
    if (r.x2 < w->win_right) fill_attr(r.x2 + 1, r.y1, w->win_right + 1, r.y2, text_attribute);
}

void paint_highlight(const EditBuffer* w, const BlockingRecord& r) {
    paint_cells(w, r);
    // A held-down key must not pile up behind the painting.
    const uint16_t waiting = KEY_STATUS();
    if (waiting != 0 && waiting == waiting_after_paint) (void)IN_KEY();
    waiting_after_paint = KEY_STATUS();
}

bool uses_status_row(uint16_t code) {
    switch (code) {
    case PrevMatch: case NextMatch: case SearchFwd: case SearchRev: case ReplaceFwd: case ReplaceRev:
    case AutoSearchFwd: case AutoSearchRev: case HelpToggle: case GotoLine: return true;
    default: return false;
    }
}

void show_blocking_prompt(uint16_t type) {
    char text[sizeof BLOCKING_PROMPT];
    std::memcpy(text, BLOCKING_PROMPT, sizeof text);
    if (type == BlockingLine) text[LINE_BLOCK_PROMPT_LENGTH] = '\0';
    show_message(text);
}

// The prompt again on the held row: a resized terminal repaints the
// screen while the loop waits, and the prompts of the commands that use
// the row (the search strings, the line number of GotoLine) write over it.
void restore_blocking_prompt(uint16_t type) {
    editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
    show_blocking_prompt(type);
    editor_state |= STATUS_HELD;
}

// The marking loop running now, for blocking_follow_screen.
struct ActiveBlocking {
    EditBuffer* window;
    uint16_t type;
    BlockingRecord* record;
};
ActiveBlocking* active_blocking = nullptr;

uint16_t blocking_loop(EditBuffer* w, uint16_t type) {
    show_blocking_prompt(type);
    editor_state |= STATUS_HELD | KEEP_ATTRIBUTES | UNDO_SUSPEND;
    block_state.block_action = 0;
    BlockingRecord rec{};
    rec.anchor_line_number = w->line_number;
    rec.anchor_column = w->column;
    rec.anchor_line = w->cur_line;
    compute_highlight(w, type, &rec);
    paint_highlight(w, rec);
    ActiveBlocking active{w, type, &rec};
    active_blocking = &active;
    const bool locked = w->window_flags & (READ_ONLY | BINARY);
    uint16_t result = RESULT_DONE;
    indent_met_long_line = false;
    for (bool first = true;; first = false) {
        if (!first) restore_blocking_prompt(type);
        const uint16_t code = read_under_question(true);
        if ((code & COMMAND_GROUP_MASK) == 0x1000) {
            // NewLine moves the cursor only in overwrite mode.  In insert
            // mode it would split a line under the marked block, and in a
            // read-only window the dispatcher would first ask to make the
            // file writable on the status row the prompt holds: both stay
            // out of the loop.
            if (code == NewLine && (w->window_flags & (INSERT | READ_ONLY))) continue;
            // These use the status row themselves; the prompt comes back
            // before the next key.
            if (uses_status_row(code)) editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
            (void)dispatch_command(w, code);
            // A replacement may have given the anchor line a new handle
            // (its number stays: replacing never adds or removes lines).
            if (code == ReplaceFwd || code == ReplaceRev) rec.anchor_line = find_line(w, rec.anchor_line_number);
            if (w->window_flags & REDRAW) draw_window(w, w->cur_line);
            compute_highlight(w, type, &rec);
            paint_highlight(w, rec);
            continue;
        }
        if (code == Abort) break;
        if ((code < 0x0100 && upper_table[code] != 'I') || type == BlockingBlock) {
            const uint8_t letter = upper_table[code & 0xFF];
            if (letter == 'C' || letter == 'D' || letter == 'I' || letter == 'U') {
                if (locked && letter != 'C') continue;
                result = block_action(w, type, letter, rec);
                break;
            }
            error_message(nullptr);
            continue;
        }
        // A line block ignores I and the other commands silently.
    }
    active_blocking = nullptr;
    editor_state = static_cast<uint16_t>(editor_state & ~(STATUS_HELD | KEEP_ATTRIBUTES | UNDO_SUSPEND));
    editor_state |= STATUS_DIRTY | WINDOW_OUTPUT;
    w->window_flags |= REDRAW;
    draw_status_line();
    if (indent_met_long_line) message_line_too_long();
    return result;
}

// Counts every target line it has widened in block_state.inserted_lines,
// so that undo takes out only those, also after a stop part-way.
uint16_t insert_column_block(EditBuffer* w) {
    const uint16_t p = w->line_offset;
    const uint16_t f = block_state.first_column, e = block_state.end_column;
    const uint16_t width = static_cast<uint16_t>(e - f);
    VmHandle target = w->cur_line;
    for (VmHandle b = block_state.buffer_head; b != 0 && target != 0;) {
        const LineRecord* source = line_lock(b);
        if (source == nullptr) return RESULT_NO_MEMORY;
        const VmHandle next_source = source->next;
        const uint16_t source_length = source->length;
        const LineRecord* t = line_lock(target);
        if (t == nullptr) return RESULT_NO_MEMORY;
        const uint16_t length = t->length;
        const uint16_t tail = length > p ? static_cast<uint16_t>(length - p) : 0;
        const uint32_t grown_length = length >= p ? uint32_t{length} + width : uint32_t{p} + width;
        bool too_long = false;
        const VmHandle grown = grow_line(w, target, grown_length, &too_long);
        if (too_long) {
            message_line_too_long();
            return RESULT_DONE;
        }
        if (grown == 0) return RESULT_NO_MEMORY;
        target = grown;
        LineRecord* g = line_lock(target);
        if (g == nullptr) return RESULT_NO_MEMORY;
        char* text = line_text(g);
        if (tail > 0) {
            std::memmove(text + p + width, text + p, tail);
        } else if (length < p) {
            std::memset(text + length, ' ', p - length);
        }
        // The gap is blank and counted before the copy, so a failed copy
        // leaves a whole line of the right shape that undo can narrow.
        std::memset(text + p, ' ', width);
        g->length = static_cast<uint16_t>(grown_length);
        ++block_state.inserted_lines;
        const uint16_t taken = source_length > f ? static_cast<uint16_t>(std::min(source_length, e) - f) : 0;
        if (taken > 0 && !copy_line_text(b, f, target, p, taken)) return RESULT_NO_MEMORY;
        if (target == w->last_line) {
            const VmHandle added = line_alloc(0, width);
            if (added == 0) return RESULT_NO_MEMORY;
            if (!line_insert_after(target, added)) {
                vm_free(added);
                return RESULT_NO_MEMORY;
            }
            w->last_line = added;
            ++w->line_count;
        }
        g = line_lock(target);
        if (g == nullptr) return RESULT_NO_MEMORY;
        target = g->next;
        b = next_source;
    }
    return RESULT_DONE;
}

uint16_t insert_block(EditBuffer* w) {
    block_state.inserted_lines = 0;
    if (w->window_flags & (READ_ONLY | BINARY)) return RESULT_DONE;
    if (block_state.buffer_head == 0) {
        error_message("No block marked");
        return RESULT_DONE;
    }
    const uint16_t output = editor_state & WINDOW_OUTPUT;
    set_window_output(false);
    w->window_flags |= REDRAW;
    uint16_t result = RESULT_DONE;
    if (block_state.block_type == BlockingBlock) {
        result = insert_column_block(w);
    } else {
        for (VmHandle b = block_state.buffer_head; b != 0;) {
            const LineRecord* source = line_lock(b);
            if (source == nullptr) {
                result = RESULT_NO_MEMORY;
                break;
            }
            const VmHandle next = source->next;
            const VmHandle copy = line_duplicate(b);
            if (copy == 0) {
                result = RESULT_NO_MEMORY;
                break;
            }
            if (!insert_line_above_cursor(w, copy)) {
                vm_free(copy);
                result = RESULT_NO_MEMORY;
                break;
            }
            ++block_state.inserted_lines;
            b = next;
        }
    }
    w->change_state = CHANGED;
    sync_sister_lines(w, 0);
    editor_state |= output;
    return result;
}

uint16_t write_block(EditBuffer*) {
    if (block_state.buffer_head == 0) {
        error_message("No block marked");
        return RESULT_DONE;
    }
    uint16_t bits = 0;
    if (ask_file_name(block_write_name, true, &bits) != NewLine) return RESULT_DONE;
    if (!aux_file_may_open(block_write_name, true)) return RESULT_DONE;
    // An existing file is replaced only by a whole block: a full disk
    // leaves it as it was.
    static ReplacingWrite replacing;
    if (!replacing_write_begin(replacing, block_write_name)) {
        error_message(format_message("error opening file: %s.", block_write_name));
        critical_error_flag = 0;  // reported
        return RESULT_DONE;
    }
    const int handle = replacing.handle;
    // One write per line: the text and its line end.
    static char out[16384 + 2];
    const bool column = block_state.block_type == BlockingBlock;
    const uint16_t f = block_state.first_column, e = block_state.end_column;
    bool ok = true;
    for (VmHandle h = block_state.buffer_head; h != 0 && ok;) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr) {
            ok = false;
            break;
        }
        size_t from = 0, count = line->length;
        if (column) {
            from = f;
            count = line->length > f ? std::min<size_t>(line->length, e) - f : 0;
        }
        count = std::min(count, sizeof out - 1);
        std::memcpy(out, line_text(line) + from, count);
        out[count] = '\n';
        const VmHandle next = line->next;
        ok = file_write(handle, out, count + 1) == static_cast<long>(count + 1);
        h = next;
    }
    if (!replacing_write_finish(replacing, ok)) {
        // Rewritten in place and stopped half-way: the copy holds the old text.
        if (replacing.old_copy[0] != '\0')
            error_message(format_message("error writing file: %s; the old text is in %s", block_write_name,
                                         replacing.old_copy));
        else
            error_message(format_message("error writing file: %s.", block_write_name));
        critical_error_flag = 0;  // reported
        return RESULT_DONE;
    }
    show_message("Write complete");
    return RESULT_DONE;
}

uint16_t mark_line(EditBuffer* w) {
    line_free_list(block_state.marked_line);
    block_state.marked_line = line_duplicate(w->cur_line);
    if (block_state.marked_line == 0) return RESULT_NO_MEMORY;
    show_message("Line Marked");
    return RESULT_DONE;
}

uint16_t insert_marked_line(EditBuffer* w) {
    if (w->window_flags & (READ_ONLY | BINARY)) return RESULT_DONE;
    if (block_state.marked_line == 0) {
        error_message("No Line Marked");
        return RESULT_DONE;
    }
    const VmHandle copy = line_duplicate(block_state.marked_line);
    if (copy == 0) return RESULT_NO_MEMORY;
    if (!insert_line_above_cursor(w, copy)) {
        vm_free(copy);
        return RESULT_NO_MEMORY;
    }
    sync_sister_lines(w, 0);
    return RESULT_DONE;
}

bool refit_one(EditBuffer* s, void* context) {
    const EditBuffer* w = static_cast<const EditBuffer*>(context);
    if (s == w || s->file_id != w->file_id) return true;
    const uint32_t number = std::clamp<uint32_t>(s->line_number, 1, w->line_count);
    VmHandle h = w->cur_line;
    uint32_t at = w->line_number;
    while (at < number && h != 0) {
        const LineRecord* line = line_lock(h);
        h = line ? line->next : 0;
        ++at;
    }
    while (at > number && h != 0) {
        const LineRecord* line = line_lock(h);
        h = line ? line->prev : 0;
        --at;
    }
    // A walk that cannot be made (a page that does not come in) puts the
    // sister on the window's own line: its line may have moved under its
    // number, and a number and a line must always go together.
    if (h != 0) {
        s->cur_line = h;
        s->line_number = number;
    } else {
        s->cur_line = w->cur_line;
        s->line_number = w->line_number;
    }
    // The rows above the cursor never reach before the first line.
    if (s->cursor_y - s->win_top >= static_cast<int64_t>(s->line_number))
        s->cursor_y = static_cast<uint16_t>(s->win_top + s->line_number - 1);
    s->window_flags |= REDRAW;
    return true;
}

}  // namespace

void refit_sister_lines(EditBuffer* window) {
    sync_sister_windows(window, 0);
    for_each_window(window, refit_one, window);
}

char block_write_name[FILE_PROMPT_SIZE] = "";

uint16_t block_command(EditBuffer* window, uint16_t code) {
    uint16_t result = RESULT_DONE;
    switch (code) {
    case BlockWrt: return write_block(window);
    case BlockLine: return mark_line(window);
    case InsLineBlock: result = insert_marked_line(window); break;
    case BlockingLine:
    case BlockingBlock: result = blocking_loop(window, code); break;
    case InsBlock: result = insert_block(window); break;
    default: return RESULT_DONE;
    }
    refit_sister_lines(window);
    return result;
}

void block_state_release() {
    line_free_list(block_state.buffer_head);
    line_free_list(block_state.marked_line);
    line_free_list(block_state.undo_lines);
    block_state = BlockState{};
}

void block_state_release_owner(uint8_t owner) {
    auto owned = [owner](VmHandle h) { return h != 0 && vm_block_owner(h) == owner; };
    if (owned(block_state.buffer_head)) {
        line_free_list(block_state.buffer_head);
        block_state.buffer_head = block_state.buffer_tail = 0;
    }
    if (owned(block_state.marked_line)) {
        line_free_list(block_state.marked_line);
        block_state.marked_line = 0;
    }
    if (owned(block_state.undo_lines)) {
        line_free_list(block_state.undo_lines);
        block_state.undo_lines = 0;
    }
}

void block_state_reset() {
    block_state = BlockState{};
    waiting_after_paint = 0;
}

void blocking_follow_screen() {
    if (active_blocking == nullptr) return;
    EditBuffer* w = active_blocking->window;
    if (w != current_window) return;
    // The loop draws characters only: a grown screen's new cells get the
    // text attribute here, the marked block its highlight again.
    const EditBuffer* other = w->next_window;
    for (int i = 1; i < w->window_count; ++i, other = other->next_window)
        if (other->win_left <= max_column && other->win_top < max_row)
            fill_attr(other->win_left, other->win_top, std::min<int>(other->win_right, max_column) + 1,
                      std::min<int>(other->win_bottom, max_row - 1), text_attribute);
    compute_highlight(w, active_blocking->type, active_blocking->record);
    paint_cells(w, *active_blocking->record);
}
