// The undo recorder: the before and after steps the dispatcher runs around
// every command, the record a replace command makes of itself, the
// checker and the release of the history.  The replay is undo_replay.cc.
#include "edit/undo.hh"

#include <algorithm>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/undo_internal.hh"
#include "text/file_save.hh"
#include "text/line_list.hh"

using undo_internal::free_record_data;
using undo_internal::history_lost;
using undo_internal::is_block_kind;
using undo_internal::record_at;
using undo_internal::share_undo_fields;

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
    uint32_t file_id;  // the file whose array holds it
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

// The records of `file_id`'s commands still under way from slot `from` on
// moved by `delta` slots; a record moved below slot 0 has left the array.
void move_pending(uint32_t file_id, uint16_t from, int delta) {
    for (int i = 0; i < std::min(pending_depth, PENDING_DEPTH); ++i) {
        Pending& p = pending[i];
        if (!p.recorded || p.file_id != file_id || p.index < from) continue;
        if (int{p.index} + delta < 0) {
            p.recorded = false;
        } else {
            p.index = static_cast<uint16_t>(p.index + delta);
        }
    }
}

// The lowest slot of a record of `file_id` whose command is still under
// way, or `limit` when none lies below it.
uint16_t lowest_pending(uint32_t file_id, uint16_t limit) {
    for (int i = 0; i < std::min(pending_depth, PENDING_DEPTH); ++i) {
        const Pending& p = pending[i];
        if (p.recorded && p.file_id == file_id && p.index < limit) limit = p.index;
    }
    return limit;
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
    default: return UNDO_KIND_NONE;  // replacements record themselves
    }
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
        // Unreadable: the before step finds it again and reports it.
        if (!s.ok) return true;
        return !(w->cur_line == w->last_line && (w->line_offset >= s.length || s.length == 0));
    }
    case UNDO_KIND_DEL_LAST_CHAR: {
        if (binary) return false;
        const LineShape s = cursor_shape(w);
        if (!s.ok) return true;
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

void free_copies(VmHandle first, uint32_t count) {
    for (uint32_t i = 0; i < count && first != 0; ++i) {
        const LineRecord* line = line_lock(first);
        const VmHandle next = line ? line->next : 0;
        vm_free(first);
        first = next;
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
            // The oldest records leave the array before their data is freed:
            // freeing brings other pages in, and the array may not come back.
            UndoRecord* array = record_at(w, 0);
            if (array == nullptr) return nullptr;
            UndoRecord oldest[UNDO_GROWTH];
            std::memcpy(oldest, array, sizeof oldest);
            std::memmove(array, array + UNDO_GROWTH, (w->undo_count - UNDO_GROWTH) * sizeof(UndoRecord));
            w->undo_count = static_cast<uint16_t>(w->undo_count - UNDO_GROWTH);
            move_pending(w->file_id, 0, -UNDO_GROWTH);
            for (const UndoRecord& r : oldest) free_record_data(r);
        }
    }
    // Counted only once it can be written: a slot counted but never filled
    // would hold whatever the block held before, data handles included.
    UndoRecord* r = record_at(w, w->undo_count);
    if (r == nullptr) return nullptr;
    ++w->undo_count;
    return r;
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

// A free slot for a record made while recorded commands of the file are
// still under way: below their records, which move up one slot, so that
// each of them stays newer than the change made before it finishes.  Its
// index in *index; null as next_slot.
UndoRecord* slot_below_pending(EditBuffer* w, uint16_t* index) {
    UndoRecord* r = next_slot(w);
    if (r == nullptr) return nullptr;
    const uint16_t newest = static_cast<uint16_t>(w->undo_count - 1);
    const uint16_t at = lowest_pending(w->file_id, newest);
    if (at < newest) {
        UndoRecord* array = record_at(w, 0);
        if (array == nullptr) {
            drop_newest(w);
            return nullptr;
        }
        std::memmove(array + at + 1, array + at, (newest - at) * sizeof(UndoRecord));
        move_pending(w->file_id, at, 1);
        r = array + at;
    }
    *index = at;
    return r;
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

// The lines of a chain from `head` on; false when one cannot be brought in.
bool count_chain(VmHandle head, uint32_t* count) {
    *count = 0;
    for (VmHandle h = head; h != 0; ++*count) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr) return false;
        h = line->next;
    }
    return true;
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

// Copies of the first `count` lines of the block buffer, linked both ways,
// for the undo of a cut; false (nothing kept) when a copy fails.
bool copy_block_buffer(VmHandle* first, VmHandle* last, uint32_t count) {
    *first = *last = 0;
    for (VmHandle h = block_state.buffer_head; h != 0 && count > 0; --count) {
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
    const Pending state{false, 0, w->file_id, w->line_count, w->line_number, w->column};
    if (!records(w, code)) {
        push_pending(state);
        return RESULT_DONE;
    }
    const LineShape s = cursor_shape(w);
    if (!s.ok) return history_lost(w);
    const uint8_t kind = kind_of(code);
    UndoRecord* r = next_slot(w);
    if (r == nullptr) return history_lost(w);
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
            return history_lost(w);
        }
        r = record_at(w, index);
        if (r == nullptr) {
            vm_free(copy);
            drop_newest(w);
            return history_lost(w);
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
            return history_lost(w);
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
    push_pending({true, index, w->file_id, state.line_count, state.line_number, state.column});
    return RESULT_DONE;
}

void record_after(EditBuffer* w, uint16_t code) {
    const Pending p = pop_pending();
    if (!p.recorded || (editor_state & UNDO_SUSPEND) || (w->window_flags & READ_ONLY)) return;
    // Only the newest record can still be the command's own.
    if (p.index + 1 != w->undo_count) return;
    // Read before the record is locked: bringing the cursor line in may
    // send the record's page out, and a pointer into it would then write
    // into whatever page took its buffer.
    const char at_cursor = cursor_shape(w).at_cursor;
    UndoRecord* r = record_at(w, p.index);
    if (r == nullptr) {
        // The record cannot be finished: as the before step left it, it
        // might undo what never happened.
        history_lost(w);
        return;
    }
    if (r->kind != kind_of(code)) return;
    const bool unchanged_count = w->line_count == p.line_count;
    switch (r->kind) {
    case UNDO_KIND_TYPED:
    case UNDO_KIND_NEW_LINE:
    case UNDO_KIND_DEL_CUR_CHAR:
    case UNDO_KIND_DEL_LAST_CHAR:
    case UNDO_KIND_DEL_LINE:
    case UNDO_KIND_DEL_EOL:
    case UNDO_KIND_INS_LINE:
        // These change all or nothing: out of memory, nothing changed (a
        // join keeps at most the blanks that padded the line), and undoing
        // the record would change what the user never did.
        if (command_result == RESULT_NO_MEMORY) {
            const UndoRecord rest = *r;
            free_record_data(rest);
            drop_newest(w);
            share_undo_fields(w);
            return;
        }
        break;
    default: break;
    }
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
            fill_position(r, w, at_cursor);
            r->data = 0;
        }
        break;
    case UNDO_KIND_DEL_CUR_CHAR:
    case UNDO_KIND_DEL_LAST_CHAR:
        if (r->state_byte & UNDO_JOIN) {
            if (unchanged_count) {
                drop_newest(w);  // a join refused
            } else {
                fill_position(r, w, at_cursor);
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
        if (b == nullptr) {
            // Its count could not be made exact: undoing it might take out
            // lines of the user's own.
            history_lost(w);
            return;
        }
        b->last_line_number = b->first_line_number + done - 1;
        break;
    }
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK: {
        const uint8_t action = block_state.block_action;
        if (action != 'D' && action != 'I' && action != 'U') {
            drop_newest(w);
            break;
        }
        // A cut that stopped part-way took out only done_lines lines: undo
        // puts back only those, never a copy of a line still in the file.
        uint32_t cut = 0;
        if (action == 'U') {
            if (block_state.done_lines == 0 || block_state.buffer_head == 0) {
                drop_newest(w);  // the copy failed or nothing went: nothing was cut
                break;
            }
            uint32_t in_buffer = 0;
            if (!count_chain(block_state.buffer_head, &in_buffer)) {
                history_lost(w);  // what was cut cannot be told
                return;
            }
            cut = std::min(block_state.done_lines, in_buffer);
        }
        if (action == 'D' && block_state.block_type == BlockingLine) {
            uint32_t saved = 0;
            if (!count_chain(block_state.undo_lines, &saved) || saved != block_state.done_lines) {
                // A line went without its copy: undo could not put it back.
                history_lost(w);
                return;
            }
        }
        // The walks above may have sent the record's page out.
        r = record_at(w, p.index);
        if (r == nullptr) {
            history_lost(w);
            return;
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
        // A record that cannot take its lines would undo nothing, and the
        // records before it would then act on text that has moved: the
        // history goes (the cut lines are still in the block buffer).
        if (action == 'U') {
            VmHandle first, last;
            if (!copy_block_buffer(&first, &last, cut)) {
                history_lost(w);
                return;
            }
            const VmHandle b = new_block_undo(block_state.first_line_number, cut);
            BlockUndoRecord* bu = static_cast<BlockUndoRecord*>(vm_lock(b));
            if (bu == nullptr) {
                if (b != 0) vm_free(b);
                line_free_list(first);
                history_lost(w);
                return;
            }
            bu->first_copy = first;
            bu->last_copy = last;
            r = record_at(w, p.index);
            if (r == nullptr) {
                free_copies(first, UINT32_MAX);
                vm_free(b);
                history_lost(w);
                return;
            }
            r->data = b;
        } else {
            LineRecord* first = line_lock(block_state.undo_lines);
            if (first != nullptr) first->tag = block_state.block_type;
            r = first != nullptr ? record_at(w, p.index) : nullptr;
            if (r == nullptr) {
                history_lost(w);
                return;
            }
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

// A copy of `line`'s text for a replace record, no larger than the text
// (a replace-all keeps one of every line it changes), its back link
// holding `number`; 0 when out of memory.
VmHandle copy_for_replace(VmHandle line, uint32_t number) {
    const LineRecord* source = line_lock(line);
    if (source == nullptr) return 0;
    const uint16_t length = source->length;
    const VmHandle copy = vm_alloc(static_cast<uint16_t>(length + LINE_BLOCK_EXTRA));
    if (copy == 0) return 0;
    LineRecord* to = line_lock(copy);
    source = line_lock(line);
    // Both pages must be resident at once for the copy.
    if (to == nullptr || source == nullptr || !vm_is_resident(copy)) {
        vm_free(copy);
        return 0;
    }
    *to = LineRecord{0, number, length, length, 0};
    std::memcpy(line_text(to), line_text(source), length);
    return copy;
}

}  // namespace

namespace undo_internal {

bool is_block_kind(uint8_t kind) {
    return kind == UNDO_KIND_BLOCKING_LINE || kind == UNDO_KIND_BLOCKING_BLOCK;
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

// Frees what a record owns.
void free_record_data(const UndoRecord& r) {
    if (r.data == 0) return;
    switch (r.kind) {
    case UNDO_KIND_DEL_LINE:
    case UNDO_KIND_DEL_EOL: vm_free(r.data); break;
    case UNDO_KIND_INS_BLOCK: vm_free(r.data); break;
    case UNDO_KIND_REPLACE: line_free_list(r.data); break;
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

// A change is made, or was made, without the record that would undo it:
// the older records no longer describe the text (their places have moved
// under them), and replaying them would change the wrong text.  They go,
// which also gives their memory back.
uint16_t history_lost(EditBuffer* w) {
    undo_clear(w);
    return RESULT_NO_MEMORY;
}

}  // namespace undo_internal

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
    case UNDO_KIND_REPLACE: return ReplaceFwd;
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

bool undo_replace_line(EditBuffer* w, UndoReplaceRun* run, VmHandle line, uint32_t line_number) {
    if (w->window_flags & READ_ONLY) return true;
    if (run->started && line_number == run->last_line_number) return true;
    // Recording is suspended only by the blocking loop here (no replay
    // replaces), and the record goes below its command's.  Without that
    // record (it could not be made) the block action that follows is not
    // recorded either, and a record of this would be undone onto moved
    // lines: the history goes and the replacement is made unrecorded.
    if ((editor_state & UNDO_SUSPEND) && lowest_pending(w->file_id, w->undo_count) == w->undo_count) {
        if (w->undo_capacity != 0) undo_clear(w);
        return true;
    }
    const VmHandle copy = copy_for_replace(line, line_number);
    if (copy == 0) return false;
    if (!run->started) {
        uint16_t index = 0;
        UndoRecord* r = slot_below_pending(w, &index);
        if (r == nullptr) {
            vm_free(copy);
            return false;
        }
        r->kind = UNDO_KIND_REPLACE;
        fill_position(r, w, ' ');
        r->data = copy;
        *run = {true, index, copy, line_number};
        share_undo_fields(w);
        return true;
    }
    const UndoRecord* r = record_at(w, run->index);
    LineRecord* tail = r != nullptr && r->kind == UNDO_KIND_REPLACE ? line_lock(run->tail) : nullptr;
    if (tail == nullptr) {
        vm_free(copy);
        return false;
    }
    tail->next = copy;
    run->tail = copy;
    run->last_line_number = line_number;
    return true;
}

void undo_replace_moved(EditBuffer* w, const UndoReplaceRun* run) {
    if (!run->started) return;
    UndoRecord* r = record_at(w, run->index);
    if (r == nullptr || r->kind != UNDO_KIND_REPLACE) return;
    r->column = w->column;
    r->line_number = w->line_number;
    r->cursor_x = w->cursor_x;
    r->cursor_y = w->cursor_y;
}

namespace {

struct SameFields {
    UndoFields fields;
    bool same;
};

bool same_undo_fields(EditBuffer* other, void* context) {
    auto* c = static_cast<SameFields*>(context);
    const UndoFields& f = c->fields;
    if (other->file_id == f.file_id &&
        (other->undo_records != f.records || other->undo_capacity != f.capacity || other->undo_count != f.count))
        c->same = false;
    return c->same;
}

// The kinds whose data is a heap handle (0 when there is none).
bool data_is_handle(uint8_t kind) {
    return kind == UNDO_KIND_DEL_LINE || kind == UNDO_KIND_DEL_EOL || kind == UNDO_KIND_INS_BLOCK ||
           kind == UNDO_KIND_REPLACE || is_block_kind(kind);
}

}  // namespace

const char* undo_check(const EditBuffer* w) {
    if (w->undo_count > w->undo_capacity) return "undo_count exceeds undo_capacity";
    if (w->undo_capacity > UNDO_MAX_RECORDS) return "undo_capacity exceeds the most records";
    if (w->undo_capacity % UNDO_GROWTH != 0) return "undo_capacity is not a multiple of the growth";
    if ((w->undo_records == 0) != (w->undo_capacity == 0)) return "undo_records and undo_capacity disagree";
    if (w->undo_records == 0) return nullptr;
    if (!vm_block_in_use(w->undo_records)) return "the undo records are free";
    if (w->file_id != 0) {
        SameFields c{{w->undo_records, w->undo_capacity, w->undo_count, w->file_id}, true};
        for_each_window(const_cast<EditBuffer*>(w), same_undo_fields, &c);
        if (!c.same) return "a sister window holds other undo fields";
    }
    for (uint16_t i = 0; i < w->undo_count; ++i) {
        const UndoRecord* r = record_at(w, i);
        if (r == nullptr) return "the undo records cannot be brought in";
        const UndoRecord copy = *r;
        if (copy.kind == UNDO_KIND_NONE || copy.kind > UNDO_KIND_REPLACE) return "an undo record has no kind";
        if (data_is_handle(copy.kind) && copy.data != 0 && !vm_block_in_use(copy.data))
            return "an undo record's data is free";
    }
    return nullptr;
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
