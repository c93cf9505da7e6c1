// The undo replay: UNDO moves to the newest change or reverses it, mostly
// by sending ordinary commands through the dispatcher with recording
// suspended.  The records are made by undo_record.cc.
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
#include "edit/undo_internal.hh"
#include "screen/status_line.hh"
#include "text/line_list.hh"

using undo_internal::free_record_data;
using undo_internal::history_lost;
using undo_internal::is_block_kind;
using undo_internal::record_at;
using undo_internal::share_undo_fields;

namespace {

// A step of the replay failed inside the dispatcher, which has reported it.
bool step_reported = false;

// Sends one command through the dispatcher (recording is suspended); false
// when it failed.
bool send(EditBuffer* w, uint16_t code) {
    if (dispatch_command(w, code) == RESULT_DONE) return true;
    step_reported = true;
    return false;
}

// DelLine at the cursor, called directly; false when it failed.
bool delete_cursor_line(EditBuffer* w) { return delete_command(w, DelLine) == RESULT_DONE; }

// CsrUp, and whether the cursor really went up (the line above may not
// come in): a reversal that puts lines back above each other stops
// rather than putting the next one in the wrong place.
bool cursor_up_one(EditBuffer* w) {
    const uint32_t number = w->line_number;
    (void)cursor_command(w, CsrUp);
    return w->line_number + 1 == number;
}

// The reversal of a column InsBlock: w characters at the cursor index come
// out of `count` lines from the cursor line on.  False when a line could
// not be brought in (the lines before it are done).
bool remove_columns(EditBuffer* w, uint32_t count, uint16_t width) {
    const uint16_t p = w->line_offset;
    VmHandle h = w->cur_line;
    bool done = true;
    for (uint32_t i = 0; i < count && h != 0; ++i) {
        LineRecord* line = line_lock(h);
        if (line == nullptr) {
            done = false;
            break;
        }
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
    return done;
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

bool undo_ins_block(EditBuffer* w, UndoRecord* r) {
    BlockUndoRecord bu;
    if (!take_block_record(r, &bu)) return false;
    const uint32_t n = bu.last_line_number - bu.first_line_number + 1;
    if (bu.block_type == BlockingLine) {
        for (uint32_t i = 0; i < n; ++i)
            if (!delete_cursor_line(w)) return false;
        return true;
    }
    return remove_columns(w, n, static_cast<uint16_t>(bu.end_column - bu.first_column));
}

// Frees a chain of saved lines from `h` on, following `prev` (the copies
// of a cut) or `next` (saved lines).
void free_chain(VmHandle h, bool backwards) {
    while (h != 0) {
        const LineRecord* line = line_lock(h);
        const VmHandle following = line == nullptr ? 0 : backwards ? line->prev : line->next;
        vm_free(h);
        h = following;
    }
}

bool undo_cut(EditBuffer* w, UndoRecord* r) {
    BlockUndoRecord bu;
    if (!take_block_record(r, &bu)) return false;
    const uint32_t n = bu.last_line_number - bu.first_line_number + 1;
    bool done = true;
    // A column cut changed the lines in place: they go whole, and the
    // copies come back as for a line cut (an emptied last line stays).
    if (bu.block_type == BlockingBlock)
        for (uint32_t i = 0; i < n && done; ++i) done = delete_cursor_line(w);
    VmHandle copy = bu.last_copy;
    for (uint32_t i = 0; i < n && copy != 0 && done; ++i) {
        LineRecord* line = line_lock(copy);
        if (line == nullptr) {
            done = false;
            break;
        }
        const VmHandle prev = line->prev;
        const VmHandle next = line->next;
        line->next = line->prev = 0;
        if (!insert_line_above_cursor(w, copy)) {
            // Still the chain's: the copies left are freed below.
            if ((line = line_lock(copy)) != nullptr) {
                line->next = next;
                line->prev = prev;
            } else {
                vm_free(copy);
                copy = prev;
            }
            done = false;
            break;
        }
        sync_sister_lines(w, 0);
        copy = prev;
        if (!cursor_up_one(w)) done = false;
    }
    // Copies left over (a broken chain, a stop) are not part of the file.
    free_chain(copy, true);
    return done;
}

bool undo_saved_lines(EditBuffer* w, UndoRecord* r) {
    const VmHandle first = r->data;
    r->data = 0;
    const LineRecord* line = line_lock(first);
    if (line == nullptr) {
        free_chain(first, false);
        return false;
    }
    // A line block's lines come back above the line that followed it; a
    // column block's copies each replace the changed line below them, and
    // the cursor ends on the line after the block.  A stop frees the saved
    // lines not put back.
    const bool column = line->tag == BlockingBlock;
    bool done = true;
    VmHandle h = first;
    while (h != 0) {
        LineRecord* saved = line_lock(h);
        if (saved == nullptr) {
            done = false;
            break;
        }
        const VmHandle next = saved->next;
        saved->next = saved->prev = 0;
        saved->tag = 0;
        if (!insert_line_above_cursor(w, h)) {
            vm_free(h);
            h = next;
            done = false;
            break;
        }
        h = next;
        // The changed line goes only once its copy is in: a stop between
        // the two leaves both, never neither.
        if (column && !delete_cursor_line(w)) {
            done = false;
            break;
        }
    }
    free_chain(h, false);
    sync_sister_lines(w, 0);
    return done;
}

// Puts the text of `copy` back into `*line` (a new handle when it had to
// grow, followed by every window on the file).  False, with the line as it
// was, when out of memory or when the two cannot be in memory together.
bool restore_line_text(EditBuffer* w, VmHandle* line, VmHandle copy) {
    const LineRecord* saved = line_lock(copy);
    if (saved == nullptr) return false;
    const uint16_t length = saved->length;
    LineRecord* target = line_lock(*line);
    if (target == nullptr) return false;
    if (length > target->capacity) {
        const uint16_t capacity = static_cast<uint16_t>(std::min<uint32_t>(length + LINE_SPARE, line_capacity_limit()));
        const VmHandle grown = line_alloc(*line, std::max(capacity, length));
        if (grown == 0) return false;
        replace_line_handle(w, *line, grown);
        *line = grown;
        target = line_lock(grown);
        if (target == nullptr) return false;
    }
    saved = line_lock(copy);
    if (saved == nullptr || !vm_is_resident(*line)) return false;
    std::memcpy(line_text(target), line_text(saved), length);
    target->length = length;
    return true;
}

// The line `steps` lines after (before, when negative) `from`; 0 when the
// list ends or a line does not come in.
VmHandle walk_lines(VmHandle from, int64_t steps) {
    for (; from != 0 && steps != 0; steps += steps > 0 ? -1 : 1) {
        const LineRecord* line = line_lock(from);
        if (line == nullptr) return 0;
        from = steps > 0 ? line->next : line->prev;
    }
    return from;
}

// The reversal of a replace command: every copy of the chain from `first`
// on goes back into the line its number names, and the copies are freed.
// False when a line could not be restored (those before it are).
bool undo_replacements(EditBuffer* w, VmHandle first) {
    bool done = true;
    VmHandle line = 0;
    uint32_t at = 0;
    VmHandle h = first;
    while (h != 0) {
        const LineRecord* saved = line_lock(h);
        if (saved == nullptr) {
            done = false;
            break;
        }
        const VmHandle next = saved->next;
        const uint32_t number = saved->prev;
        if (number == 0 || number > w->line_count) {
            done = false;
            break;
        }
        // The copies come in the order the command met their lines, so
        // each is found from the one before.
        line = line == 0 ? find_line(w, number) : walk_lines(line, int64_t{number} - at);
        if (line == 0 || !restore_line_text(w, &line, h)) {
            done = false;
            break;
        }
        at = number;
        vm_free(h);
        h = next;
    }
    line_free_list(h);
    w->change_state = CHANGED;
    w->window_flags |= REDRAW;
    sync_sister_windows(w, 0);
    return done;
}

// Brings the cursor to the recorded place; the record then holds the
// window's place, so the next UNDO finds the cursor there.  False, with
// the record as it was, when the place cannot be reached (its line does
// not come in): taking the window's place then would undo the change
// somewhere else.
bool move_to_record(EditBuffer* w, uint16_t index) {
    UndoRecord* r = record_at(w, index);
    if (r == nullptr) return false;
    uint16_t x = r->cursor_x, y = r->cursor_y;
    if (x < w->win_left || x > w->win_right) {
        const uint16_t m = static_cast<uint16_t>(w->win_left + (w->win_right - w->win_left) / 2);
        x = m - w->win_left >= r->column ? static_cast<uint16_t>(w->win_left + r->column - 1) : m;
    }
    if (y < w->win_top || y > w->win_bottom) {
        const uint16_t m = static_cast<uint16_t>(w->win_top + (w->win_bottom - w->win_top) / 2);
        y = static_cast<uint32_t>(m - w->win_top) >= r->line_number ? static_cast<uint16_t>(w->win_top + r->line_number - 1) : m;
    }
    const uint32_t number = std::min<uint32_t>(r->line_number, w->line_count);
    const uint16_t column = std::max<uint16_t>(r->column, 1);
    SavedPosition& p = w->positions[POSITION_SCRATCH];
    p = {r->column, r->line_number, x, y, static_cast<uint16_t>(r->column - 1)};
    restore_position(w, POSITION_SCRATCH);
    if (w->line_number != number || w->column != column) return false;
    r = record_at(w, index);
    if (r == nullptr) return false;
    r->column = w->column;
    r->line_number = w->line_number;
    r->cursor_x = w->cursor_x;
    r->cursor_y = w->cursor_y;
    return true;
}

// Reverses the record at `index`; false when a step failed part-way (the
// steps before it stay done).
bool reverse(EditBuffer* w, uint16_t index) {
    UndoRecord* r = record_at(w, index);
    if (r == nullptr) return false;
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
    bool done = true;
    switch (rec.kind) {
    case UNDO_KIND_TYPED:
        if (overwrite) {
            done = send(w, static_cast<uint8_t>(saved)) && send(w, CsrLeft);
        } else {
            done = send(w, CsrRight) && send(w, DelLastChar);
        }
        if (done) done = send(w, CsrLeft);
        break;
    case UNDO_KIND_NEW_LINE:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        for (uint16_t i = 0; i < rec.column && done; ++i) done = send(w, DelLastChar);
        editor_state |= output;
        w->window_flags |= REDRAW;
        break;
    case UNDO_KIND_DEL_CUR_CHAR:
    case UNDO_KIND_DEL_LAST_CHAR:
        set_insert();
        if (join) {
            const uint8_t indent = settings.auto_indent;
            settings.auto_indent = 0;
            done = send(w, NewLine);
            settings.auto_indent = indent;
        } else {
            done = send(w, static_cast<uint8_t>(saved));
            if (done && rec.kind == UNDO_KIND_DEL_CUR_CHAR) done = send(w, CsrLeft);
        }
        clear_insert();
        break;
    case UNDO_KIND_DEL_EOL:
    case UNDO_KIND_DEL_LINE:
        // DelEOL: the full copy comes in above the truncated line, which
        // then goes (on the file's last line it is only emptied and stays
        // below); the copy is in before anything goes.
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) {
            // The copy leaves the record before it joins the file: a record
            // that could not be reached afterwards would free a line of the
            // file with itself.
            r = record_at(w, index);
            if (r != nullptr) r->data = 0;
            done = r != nullptr && insert_line_above_cursor(w, rec.data);
            if (!done && r != nullptr) vm_free(rec.data);
            if (done) {
                sync_sister_lines(w, 0);
                if (rec.kind == UNDO_KIND_DEL_EOL) done = delete_cursor_line(w);
                if (done) done = send(w, CsrUp);
            }
        }
        editor_state |= output;
        break;
    case UNDO_KIND_INS_LINE: done = send(w, DelLine); break;
    case UNDO_KIND_INS_BLOCK:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) done = undo_ins_block(w, r);
        w->window_flags |= REDRAW;
        editor_state |= output;
        break;
    case UNDO_KIND_BLOCKING_LINE:
    case UNDO_KIND_BLOCKING_BLOCK:
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (rec.data != 0) {
            if (rec.state_byte == 'U') done = undo_cut(w, r);
            else if (rec.state_byte == 'D' || rec.state_byte == 'I') done = undo_saved_lines(w, r);
        }
        w->window_flags |= REDRAW;
        editor_state |= output;
        break;
    case UNDO_KIND_REPLACE:
        if (rec.data != 0) {
            // The copies leave the record before they go into the file.
            r = record_at(w, index);
            if (r != nullptr) r->data = 0;
            done = r != nullptr && undo_replacements(w, rec.data);
            if (r == nullptr) line_free_list(rec.data);
        }
        break;
    default: error_message("UNDO Error!  Contact Maltrevy"); break;
    }
    mark_windows_dirty();
    return done;
}

}  // namespace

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
        const bool moved = move_to_record(w, index);
        editor_state = static_cast<uint16_t>(editor_state & ~UNDO_SUSPEND);
        return moved ? RESULT_DONE : RESULT_NO_MEMORY;
    }
    step_reported = false;
    const bool reversed = reverse(w, index);
    refit_sister_lines(w);
    if (!reversed) {
        // Stopped part-way: the text is neither as the record found it nor
        // as it left it, so neither it nor any older record can be replayed.
        // A step the dispatcher ran has been reported already: once is enough.
        w->window_flags = static_cast<uint16_t>(w->window_flags & ~UNDO_JOIN);
        editor_state = static_cast<uint16_t>(editor_state & ~UNDO_SUSPEND);
        const uint16_t result = history_lost(w);
        return step_reported ? RESULT_DONE : result;
    }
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
