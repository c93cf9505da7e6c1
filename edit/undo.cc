#include "edit/undo.hh"

#include <algorithm>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/blocks.hh"
#include "edit/cursor.hh"
#include "edit/deletion.hh"
#include "edit/move.hh"
#include "edit/typing.hh"
#include "screen/status_line.hh"
#include "text/file_save.hh"
#include "text/line_list.hh"

namespace {

// A save releases the history: the hook is set as soon as this module is
// part of the program.
[[maybe_unused]] const bool save_hook_ready = (file_save_release_undo = undo_clear, true);

// What the before step of each command in progress did, so that the after
// step of the same command (nested commands run in between) knows whether
// it has a record to finish, and what the command changed.
struct Pending {
    bool recorded;
    uint16_t index;  // the record's slot
    uint32_t line_count;
    uint32_t line_number;
    uint16_t column;
};
constexpr int PENDING_DEPTH = 64;
Pending pending[PENDING_DEPTH];
int pending_depth = 0;

void push_pending(const Pending& p) {
    if (pending_depth < PENDING_DEPTH) pending[pending_depth] = p;
    ++pending_depth;
}
Pending pop_pending() {
    if (pending_depth == 0) return Pending{};
    --pending_depth;
    return pending_depth < PENDING_DEPTH ? pending[pending_depth] : Pending{};
}

uint8_t kind_of(uint16_t code) {
    if (code < 0x0100) return UNDO_KIND_TYPED;
    switch (code) {
    case NewLine: return UNDO_KIND_NEW_LINE;
    case DelCurChar: return UNDO_KIND_DEL_CUR_CHAR;
    case DelLastChar: return UNDO_KIND_DEL_LAST_CHAR;
    case DelLine: return UNDO_KIND_DEL_LINE;
    case DelEOL: return UNDO_KIND_DEL_EOL;
    case InsLineBlock: return UNDO_KIND_INS_LINE;
    case BlockingLine: return UNDO_KIND_BLOCKING_LINE;
    case BlockingBlock: return UNDO_KIND_BLOCKING_BLOCK;
    case InsBlock: return UNDO_KIND_INS_BLOCK;
    default: return UNDO_KIND_NONE;
    }
}

bool is_block_kind(uint8_t kind) {
    return kind == UNDO_KIND_BLOCKING_LINE || kind == UNDO_KIND_BLOCKING_BLOCK;
}

struct LineShape {
    bool ok;
    uint16_t length;
    char at_cursor;  // the character at line_offset, a blank beyond the end
    char before_cursor;
};

LineShape cursor_shape(const EditBuffer* w) {
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return {false, 0, ' ', ' '};
    const char* text = line_text(line);
    const uint16_t off = w->line_offset;
    return {true, line->length, off < line->length ? text[off] : ' ',
            off > 0 && off - 1 < line->length ? text[off - 1] : ' '};
}

// The recording rule of each command; checked by both steps.
bool records(const EditBuffer* w, uint16_t code) {
    if (editor_state & UNDO_SUSPEND) return false;
    if (w == nullptr || (w->window_flags & READ_ONLY)) return false;
    const uint8_t kind = kind_of(code);
    // Deletions and insertions do not run in a binary window.
    const bool binary = w->window_flags & BINARY;
    switch (kind) {
    case UNDO_KIND_TYPED: return true;
    case UNDO_KIND_NEW_LINE: return (w->window_flags & INSERT) && !binary;
    case UNDO_KIND_DEL_CUR_CHAR: {
        if (binary) return false;
        const LineShape s = cursor_shape(w);
        if (!s.ok) return false;
        return !(w->cur_line == w->last_line && (w->line_offset >= s.length || s.length == 0));
    }
    case UNDO_KIND_DEL_LAST_CHAR: {
        if (binary) return false;
        const LineShape s = cursor_shape(w);
        if (!s.ok) return false;
        return !(w->line_offset > s.length || (w->line_offset == 0 && w->cur_line == w->first_line));
    }
    case UNDO_KIND_DEL_LINE:
    case UNDO_KIND_DEL_EOL: return !binary;
    case UNDO_KIND_INS_LINE: return block_state.marked_line != 0 && !binary;
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK: return true;
    case UNDO_KIND_INS_BLOCK: return block_state.buffer_head != 0 && !binary;
    default: return false;
    }
}

struct UndoFields {
    VmHandle records;
    uint16_t capacity, count;
    uint32_t file_id;
};

bool copy_undo_fields(EditBuffer* other, void* context) {
    const UndoFields* f = static_cast<const UndoFields*>(context);
    if (other->file_id == f->file_id) {
        other->undo_records = f->records;
        other->undo_capacity = f->capacity;
        other->undo_count = f->count;
    }
    return true;
}

// The sister windows get the window's undo fields.
void share_undo_fields(EditBuffer* w) {
    if (w->file_id == 0) return;
    UndoFields f{w->undo_records, w->undo_capacity, w->undo_count, w->file_id};
    for_each_window(w, copy_undo_fields, &f);
}

UndoRecord* record_at(const EditBuffer* w, uint16_t index) {
    if (w->undo_records == 0 || index >= w->undo_capacity) return nullptr;
    UndoRecord* array = static_cast<UndoRecord*>(vm_lock(w->undo_records));
    return array ? array + index : nullptr;
}

void free_copies(VmHandle first, uint32_t count) {
    for (uint32_t i = 0; i < count && first != 0; ++i) {
        const LineRecord* line = line_lock(first);
        const VmHandle next = line ? line->next : 0;
        vm_free(first);
        first = next;
    }
}

// Frees what a record owns.
void free_record_data(const UndoRecord& r) {
    if (r.data == 0) return;
    switch (r.kind) {
    case UNDO_KIND_DEL_LINE:
    case UNDO_KIND_DEL_EOL: vm_free(r.data); break;
    case UNDO_KIND_INS_BLOCK: vm_free(r.data); break;
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK:
        if (r.state_byte == 'U') {
            const BlockUndoRecord* b = static_cast<const BlockUndoRecord*>(vm_lock(r.data));
            if (b != nullptr) {
                const VmHandle first = b->first_copy;
                const uint32_t n = b->last_line_number - b->first_line_number + 1;
                free_copies(first, n);
            }
            vm_free(r.data);
        } else if (r.state_byte == 'D' || r.state_byte == 'I') {
            line_free_list(r.data);
        }
        break;
    default: break;  // the saved character, not a handle
    }
}

// A free slot at the end of the array: grows it by UNDO_GROWTH or drops
// the oldest UNDO_GROWTH records.  Null when the heap refuses to grow it.
UndoRecord* next_slot(EditBuffer* w) {
    if (w->undo_count >= w->undo_capacity) {
        if (w->undo_capacity < UNDO_MAX_RECORDS) {
            const uint16_t capacity = static_cast<uint16_t>(w->undo_capacity + UNDO_GROWTH);
            const uint16_t bytes = static_cast<uint16_t>(capacity * sizeof(UndoRecord));
            const VmHandle grown = w->undo_records == 0 ? vm_alloc(bytes) : vm_realloc(w->undo_records, bytes);
            if (grown == 0) return nullptr;
            w->undo_records = grown;
            w->undo_capacity = capacity;
        } else {
            for (uint16_t i = 0; i < UNDO_GROWTH; ++i) {
                const UndoRecord* r = record_at(w, i);
                if (r == nullptr) return nullptr;
                const UndoRecord copy = *r;
                free_record_data(copy);
            }
            UndoRecord* array = record_at(w, 0);
            if (array == nullptr) return nullptr;
            std::memmove(array, array + UNDO_GROWTH, (w->undo_count - UNDO_GROWTH) * sizeof(UndoRecord));
            w->undo_count = static_cast<uint16_t>(w->undo_count - UNDO_GROWTH);
        }
    }
    ++w->undo_count;
    return record_at(w, static_cast<uint16_t>(w->undo_count - 1));
}

void fill_position(UndoRecord* r, const EditBuffer* w, char saved) {
    r->column = w->column;
    r->line_number = w->line_number;
    r->cursor_x = w->cursor_x;
    r->cursor_y = w->cursor_y;
    r->state_byte = static_cast<uint8_t>(w->window_flags & 0xFF);
    r->data = static_cast<uint8_t>(saved);
}

// Takes the newest record away (its data must be freed or handed over).
void drop_newest(EditBuffer* w) {
    if (w->undo_count > 0) --w->undo_count;
}

// A heap block holding a BlockUndoRecord of the block state's numbers for
// `line_count` lines, without copies; 0 when out of memory.
VmHandle new_block_undo(uint32_t first, uint32_t line_count) {
    const VmHandle h = vm_alloc(sizeof(BlockUndoRecord));
    BlockUndoRecord* b = h ? static_cast<BlockUndoRecord*>(vm_lock(h)) : nullptr;
    if (b == nullptr) {
        if (h != 0) vm_free(h);
        return 0;
    }
    b->first_line_number = first;
    b->first_column = block_state.first_column;
    b->first_copy = 0;
    b->last_line_number = first + line_count - 1;
    b->end_column = block_state.end_column;
    b->last_copy = 0;
    b->block_type = block_state.block_type;
    return h;
}

uint32_t block_buffer_lines() {
    uint32_t n = 0;
    for (VmHandle h = block_state.buffer_head; h != 0; ++n) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr) break;
        h = line->next;
    }
    return n;
}

// Copies of every line of the block buffer, linked both ways, for the
// undo of a cut; false (nothing kept) when a copy fails.
bool copy_block_buffer(VmHandle* first, VmHandle* last) {
    *first = *last = 0;
    for (VmHandle h = block_state.buffer_head; h != 0;) {
        const VmHandle copy = line_duplicate(h);
        if (copy == 0) {
            line_free_list(*first);
            *first = *last = 0;
            return false;
        }
        if (*last != 0) {
            LineRecord* tail = line_lock(*last);
            if (tail != nullptr) tail->next = copy;
            LineRecord* added = tail ? line_lock(copy) : nullptr;
            if (added == nullptr) {
                if (tail == nullptr) vm_free(copy);
                line_free_list(*first);
                *first = *last = 0;
                return false;
            }
            added->prev = *last;
        } else {
            *first = copy;
        }
        *last = copy;
        const LineRecord* line = line_lock(h);
        if (line == nullptr) {
            line_free_list(*first);
            *first = *last = 0;
            return false;
        }
        h = line->next;
    }
    return true;
}

uint16_t record_before(EditBuffer* w, uint16_t code) {
    const Pending state{false, 0, w->line_count, w->line_number, w->column};
    if (!records(w, code)) {
        push_pending(state);
        return RESULT_DONE;
    }
    const LineShape s = cursor_shape(w);
    const uint8_t kind = kind_of(code);
    UndoRecord* r = next_slot(w);
    if (r == nullptr) {
        share_undo_fields(w);
        return RESULT_NO_MEMORY;
    }
    r->kind = kind;
    fill_position(r, w, s.at_cursor);
    const uint16_t index = static_cast<uint16_t>(w->undo_count - 1);
    switch (kind) {
    case UNDO_KIND_TYPED:
        // A binary window types in overwrite mode whatever the flag says.
        if (w->window_flags & BINARY) r->state_byte = static_cast<uint8_t>(r->state_byte & ~INSERT);
        break;
    case UNDO_KIND_DEL_CUR_CHAR:
        if (w->line_offset >= s.length) r->state_byte |= UNDO_JOIN;
        break;
    case UNDO_KIND_DEL_LAST_CHAR:
        if (w->line_offset > 0) {
            --r->column;
            // At the window's left edge the cursor stays there and the view
            // scrolls.
            if (r->cursor_x > w->win_left) --r->cursor_x;
            r->data = static_cast<uint8_t>(s.before_cursor);
        } else {
            r->state_byte |= UNDO_JOIN;
        }
        break;
    case UNDO_KIND_DEL_LINE:
    case UNDO_KIND_DEL_EOL: {
        r->data = 0;
        const VmHandle copy = line_duplicate(w->cur_line);
        if (copy == 0) {
            drop_newest(w);
            share_undo_fields(w);
            return RESULT_NO_MEMORY;
        }
        r = record_at(w, index);
        if (r == nullptr) {
            vm_free(copy);
            drop_newest(w);
            share_undo_fields(w);
            return RESULT_NO_MEMORY;
        }
        r->data = copy;
        break;
    }
    case UNDO_KIND_INS_BLOCK: {
        r->data = 0;
        // The block state's numbers; the line count is made exact by the
        // after step, from what the insertion really did.
        const VmHandle b = new_block_undo(block_state.first_line_number, block_buffer_lines());
        r = b ? record_at(w, index) : nullptr;
        if (r == nullptr) {
            if (b) vm_free(b);
            drop_newest(w);
            share_undo_fields(w);
            return RESULT_NO_MEMORY;
        }
        r->data = b;
        break;
    }
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK:
    case UNDO_KIND_INS_LINE: r->data = 0; break;
    default: break;
    }
    share_undo_fields(w);
    push_pending({true, index, state.line_count, state.line_number, state.column});
    return RESULT_DONE;
}

void record_after(EditBuffer* w, uint16_t code) {
    const Pending p = pop_pending();
    if (!p.recorded || (editor_state & UNDO_SUSPEND) || (w->window_flags & READ_ONLY)) return;
    // Only the newest record can still be the command's own.
    if (p.index + 1 != w->undo_count) return;
    UndoRecord* r = record_at(w, p.index);
    if (r == nullptr || r->kind != kind_of(code)) return;
    const bool unchanged_count = w->line_count == p.line_count;
    switch (r->kind) {
    case UNDO_KIND_TYPED:
        // A key refused (line too long, the end of a binary record) changed
        // nothing and must not be undone.
        if (w->line_number == p.line_number && w->column == p.column) drop_newest(w);
        break;
    case UNDO_KIND_NEW_LINE:
        if (unchanged_count) {
            drop_newest(w);
        } else {
            fill_position(r, w, cursor_shape(w).at_cursor);
            r->data = 0;
        }
        break;
    case UNDO_KIND_DEL_CUR_CHAR:
    case UNDO_KIND_DEL_LAST_CHAR:
        if (r->state_byte & UNDO_JOIN) {
            if (unchanged_count) {
                drop_newest(w);  // a join refused
            } else {
                fill_position(r, w, cursor_shape(w).at_cursor);
                r->state_byte |= UNDO_JOIN;
            }
        }
        break;
    case UNDO_KIND_INS_LINE:
        // No copy of the marked line could be made: its undo would delete
        // the user's own line.
        if (unchanged_count) drop_newest(w);
        break;
    case UNDO_KIND_INS_BLOCK: {
        // An insertion cut short (no memory, a line too long) put in fewer
        // lines than the buffer holds: undo takes out only those, never the
        // user's own lines below them.
        const uint32_t done = block_state.inserted_lines;
        if (done == 0) {
            const UndoRecord rest = *r;
            free_record_data(rest);
            drop_newest(w);
            break;
        }
        BlockUndoRecord* b = static_cast<BlockUndoRecord*>(vm_lock(r->data));
        if (b != nullptr) b->last_line_number = b->first_line_number + done - 1;
        break;
    }
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK: {
        const uint8_t action = block_state.block_action;
        if (action != 'D' && action != 'I' && action != 'U') {
            drop_newest(w);
            break;
        }
        if (action == 'U' && block_state.buffer_head == 0) {
            drop_newest(w);  // the copy failed: nothing was cut
            break;
        }
        if (action != 'U' && block_state.undo_lines == 0) {
            drop_newest(w);  // not one line could be saved: nothing changed
            break;
        }
        r->column = std::min(r->column, w->column);
        r->line_number = std::min(r->line_number, w->line_number);
        r->cursor_x = std::min(r->cursor_x, w->cursor_x);
        r->cursor_y = std::min(r->cursor_y, w->cursor_y);
        r->data = 0;
        r->state_byte = 0;
        if (action == 'U') {
            VmHandle first, last;
            if (!copy_block_buffer(&first, &last)) break;  // stays: undoing it changes nothing
            const VmHandle b = new_block_undo(block_state.first_line_number, block_buffer_lines());
            BlockUndoRecord* bu = static_cast<BlockUndoRecord*>(vm_lock(b));
            if (bu == nullptr) {
                line_free_list(first);
                break;
            }
            bu->first_copy = first;
            bu->last_copy = last;
            r = record_at(w, p.index);
            if (r == nullptr) {
                free_copies(first, UINT32_MAX);
                vm_free(b);
                break;
            }
            r->data = b;
        } else {
            LineRecord* first = line_lock(block_state.undo_lines);
            if (first != nullptr) first->tag = block_state.block_type;
            r = record_at(w, p.index);
            if (r == nullptr) break;
            r->data = block_state.undo_lines;
            block_state.undo_lines = 0;
        }
        r->state_byte = action;
        break;
    }
    default: break;
    }
    share_undo_fields(w);
}

// Sends one command through the dispatcher (recording is suspended).
void send(EditBuffer* w, uint16_t code) { (void)dispatch_command(w, code); }

// The reversal of a column InsBlock: w characters at the cursor index come
// out of `count` lines from the cursor line on.
void remove_columns(EditBuffer* w, uint32_t count, uint16_t width) {
    const uint16_t p = w->line_offset;
    VmHandle h = w->cur_line;
    for (uint32_t i = 0; i < count && h != 0; ++i) {
        LineRecord* line = line_lock(h);
        if (line == nullptr) break;
        char* text = line_text(line);
        if (uint32_t{p} + width < line->length) {
            std::memmove(text + p, text + p + width, line->length - p - width);
            line->length = static_cast<uint16_t>(line->length - width);
        } else if (line->length > p) {
            line->length = p;
        }
        h = line->next;
    }
    w->change_state = CHANGED;
    w->window_flags |= REDRAW;
    sync_sister_windows(w, 0);
}

// Takes the block data out of a record: copied into `out` and freed, the
// record left without data.  False when it cannot be brought in.
bool take_block_record(UndoRecord* r, BlockUndoRecord* out) {
    const VmHandle data = r->data;
    r->data = 0;
    const auto* b = static_cast<const BlockUndoRecord*>(vm_lock(data));
    if (b == nullptr) return false;
    *out = *b;
    vm_free(data);
    return true;
}

void undo_ins_block(EditBuffer* w, UndoRecord* r) {
    BlockUndoRecord bu;
    if (!take_block_record(r, &bu)) return;
    const uint32_t n = bu.last_line_number - bu.first_line_number + 1;
    if (bu.block_type == BlockingLine) {
        for (uint32_t i = 0; i < n; ++i) (void)delete_command(w, DelLine);
    } else {
        remove_columns(w, n, static_cast<uint16_t>(bu.end_column - bu.first_column));
    }
}

void undo_cut(EditBuffer* w, UndoRecord* r) {
    BlockUndoRecord bu;
    if (!take_block_record(r, &bu)) return;
    const uint32_t n = bu.last_line_number - bu.first_line_number + 1;
    // A column cut changed the lines in place: they go whole, and the
    // copies come back as for a line cut (an emptied last line stays).
    if (bu.block_type == BlockingBlock)
        for (uint32_t i = 0; i < n; ++i) (void)delete_command(w, DelLine);
    VmHandle copy = bu.last_copy;
    for (uint32_t i = 0; i < n && copy != 0; ++i) {
        LineRecord* line = line_lock(copy);
        if (line == nullptr) break;
        const VmHandle prev = line->prev;
        line->next = line->prev = 0;
        insert_line_above_cursor(w, copy);
        sync_sister_lines(w, 0);
        (void)cursor_command(w, CsrUp);
        copy = prev;
    }
    // Copies left over (a broken chain) are not part of the file.
    while (copy != 0) {
        const LineRecord* line = line_lock(copy);
        const VmHandle prev = line ? line->prev : 0;
        vm_free(copy);
        copy = prev;
    }
}

void undo_saved_lines(EditBuffer* w, UndoRecord* r) {
    const VmHandle first = r->data;
    r->data = 0;
    const LineRecord* line = line_lock(first);
    if (line == nullptr) return;
    // A line block's lines come back above the line that followed it; a
    // column block's copies each replace the changed line below them, and
    // the cursor ends on the line after the block.
    const bool column = line->tag == BlockingBlock;
    for (VmHandle h = first; h != 0;) {
        LineRecord* saved = line_lock(h);
        if (saved == nullptr) break;
        const VmHandle next = saved->next;
        saved->next = saved->prev = 0;
        saved->tag = 0;
        insert_line_above_cursor(w, h);
        if (column) (void)delete_command(w, DelLine);
        h = next;
    }
    sync_sister_lines(w, 0);
}

// Brings the cursor to the recorded place; the record then holds the
// window's place, so the next UNDO finds the cursor there.
void move_to_record(EditBuffer* w, uint16_t index) {
    UndoRecord* r = record_at(w, index);
    if (r == nullptr) return;
    uint16_t x = r->cursor_x, y = r->cursor_y;
    if (x < w->win_left || x > w->win_right) {
        const uint16_t m = static_cast<uint16_t>(w->win_left + (w->win_right - w->win_left) / 2);
        x = m - w->win_left >= r->column ? static_cast<uint16_t>(w->win_left + r->column - 1) : m;
    }
    if (y < w->win_top || y > w->win_bottom) {
        const uint16_t m = static_cast<uint16_t>(w->win_top + (w->win_bottom - w->win_top) / 2);
        y = static_cast<uint32_t>(m - w->win_top) >= r->line_number ? static_cast<uint16_t>(w->win_top + r->line_number - 1) : m;
    }
    SavedPosition& p = w->positions[POSITION_SCRATCH];
    p = {r->column, r->line_number, x, y, static_cast<uint16_t>(r->column - 1)};
    restore_position(w, POSITION_SCRATCH);
    r = record_at(w, index);
    if (r == nullptr) return;
    r->column = w->column;
    r->line_number = w->line_number;
    r->cursor_x = w->cursor_x;
    r->cursor_y = w->cursor_y;
}

void reverse(EditBuffer* w, uint16_t index) {
    UndoRecord* r = record_at(w, index);
    if (r == nullptr) return;
    const UndoRecord rec = *r;
    const char saved = static_cast<char>(rec.data & 0xFF);
    if (!is_block_kind(rec.kind)) {
        // Only the mode bits come back from the record.  The rest of the
        // byte describes the window, not the change: a record is never made
        // read-only, but a read-only sister window (or one made read-only
        // on loading) shares the history, and taking READ_ONLY, BINARY or
        // the loading bits from the record would change what the window is.
        constexpr uint16_t mode_bits = INSERT | UNDO_JOIN;
        w->window_flags = static_cast<uint16_t>((w->window_flags & ~mode_bits) | (rec.state_byte & mode_bits));
        w->window_flags |= REDRAW;
    }
    const bool overwrite = !(rec.state_byte & INSERT);
    const uint16_t output = editor_state & WINDOW_OUTPUT;
    auto set_insert = [&] { if (overwrite) w->window_flags |= INSERT; };
    auto clear_insert = [&] { if (overwrite) w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT); };
    const bool join = rec.state_byte & UNDO_JOIN;
    switch (rec.kind) {
    case UNDO_KIND_TYPED:
        if (overwrite) {
            send(w, static_cast<uint8_t>(saved));
            send(w, CsrLeft);
        } else {
            send(w, CsrRight);
            send(w, DelLastChar);
        }
        send(w, CsrLeft);
        break;
    case UNDO_KIND_NEW_LINE:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        for (uint16_t i = 0; i < rec.column; ++i) send(w, DelLastChar);
        editor_state |= output;
        w->window_flags |= REDRAW;
        break;
    case UNDO_KIND_DEL_CUR_CHAR:
    case UNDO_KIND_DEL_LAST_CHAR:
        set_insert();
        if (join) {
            const uint8_t indent = settings.auto_indent;
            settings.auto_indent = 0;
            send(w, NewLine);
            settings.auto_indent = indent;
        } else {
            send(w, static_cast<uint8_t>(saved));
            if (rec.kind == UNDO_KIND_DEL_CUR_CHAR) send(w, CsrLeft);
        }
        clear_insert();
        break;
    case UNDO_KIND_DEL_EOL:
        // The truncated line goes and its full copy comes back as after a
        // DelLine; on the file's last line the emptied line stays below.
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) (void)delete_command(w, DelLine);
        [[fallthrough]];
    case UNDO_KIND_DEL_LINE:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) {
            insert_line_above_cursor(w, rec.data);
            sync_sister_lines(w, 0);
            r = record_at(w, index);
            if (r) r->data = 0;
            send(w, CsrUp);
        }
        editor_state |= output;
        break;
    case UNDO_KIND_INS_LINE: send(w, DelLine); break;
    case UNDO_KIND_INS_BLOCK:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) undo_ins_block(w, r);
        w->window_flags |= REDRAW;
        editor_state |= output;
        break;
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) {
            if (rec.state_byte == 'U') undo_cut(w, r);
            else if (rec.state_byte == 'D' || rec.state_byte == 'I') undo_saved_lines(w, r);
        }
        w->window_flags |= REDRAW;
        editor_state |= output;
        break;
    default: error_message("UNDO Error!  Contact Maltrevy"); break;
    }
    mark_windows_dirty();
}

}  // namespace

uint16_t undo_kind_code(uint8_t kind) {
    switch (kind) {
    case UNDO_KIND_TYPED: return 'a';
    case UNDO_KIND_NEW_LINE: return NewLine;
    case UNDO_KIND_DEL_CUR_CHAR: return DelCurChar;
    case UNDO_KIND_DEL_LAST_CHAR: return DelLastChar;
    case UNDO_KIND_DEL_LINE: return DelLine;
    case UNDO_KIND_DEL_EOL: return DelEOL;
    case UNDO_KIND_INS_LINE: return InsLineBlock;
    case UNDO_KIND_BLOCKING_LINE: return BlockingLine;
    case UNDO_KIND_BLOCKING_BLOCK: return BlockingBlock;
    case UNDO_KIND_INS_BLOCK: return InsBlock;
    default: return 0;
    }
}

uint16_t undo_record(EditBuffer* window, uint16_t code, int mode) {
    if (window == nullptr) return RESULT_DONE;
    if (mode == UNDO_BEFORE) return record_before(window, code);
    record_after(window, code);
    return RESULT_DONE;
}

uint16_t undo_before(EditBuffer* window, uint16_t code) { return undo_record(window, code, UNDO_BEFORE); }
uint16_t undo_after(EditBuffer* window, uint16_t code) { return undo_record(window, code, UNDO_AFTER); }

UndoRecord* undo_newest(const EditBuffer* window) {
    if (window->undo_count == 0) return nullptr;
    return record_at(window, static_cast<uint16_t>(window->undo_count - 1));
}

uint16_t undo_command(EditBuffer* w) {
    if (w->undo_count == 0) {
        show_message("Nothing to undo");
        return RESULT_DONE;
    }
    editor_state |= UNDO_SUSPEND;
    const uint16_t index = static_cast<uint16_t>(w->undo_count - 1);
    const UndoRecord* r = record_at(w, index);
    if (r == nullptr) {
        editor_state = static_cast<uint16_t>(editor_state & ~UNDO_SUSPEND);
        return RESULT_DONE;
    }
    if (r->column != w->column || r->line_number != w->line_number || r->cursor_x != w->cursor_x ||
        r->cursor_y != w->cursor_y) {
        move_to_record(w, index);
        editor_state = static_cast<uint16_t>(editor_state & ~UNDO_SUSPEND);
        return RESULT_DONE;
    }
    reverse(w, index);
    refit_sister_lines(w);
    // The replay may have grown nothing, but its commands ran the recorder:
    // take the record out whatever is left in it.
    r = record_at(w, index);
    if (r != nullptr) {
        const UndoRecord rest = *r;
        free_record_data(rest);
    }
    w->undo_count = index;
    w->window_flags = static_cast<uint16_t>(w->window_flags & ~UNDO_JOIN);
    share_undo_fields(w);
    editor_state = static_cast<uint16_t>(editor_state & ~UNDO_SUSPEND);
    return RESULT_DONE;
}

void undo_clear(EditBuffer* w) {
    for (uint16_t i = 0; i < w->undo_count; ++i) {
        const UndoRecord* r = record_at(w, i);
        if (r == nullptr) continue;
        const UndoRecord copy = *r;
        free_record_data(copy);
    }
    if (w->undo_records != 0) vm_free(w->undo_records);
    w->undo_records = 0;
    w->undo_count = 0;
    w->undo_capacity = 0;
    share_undo_fields(w);
}
