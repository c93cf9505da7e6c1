#include "text/line_list.hh"

#include <cstring>
#include <initializer_list>

void (*line_list_sync_sisters)(EditBuffer* window, int32_t delta) = nullptr;

namespace {

void set_next(VmHandle h, VmHandle next) {
    if (LineRecord* line = line_lock(h)) line->next = next;
}

void set_prev(VmHandle h, VmHandle prev) {
    if (LineRecord* line = line_lock(h)) line->prev = prev;
}

// Brings in the pages of the lines a change is about to write (0 is
// skipped); false, with nothing written, when one of them cannot come in.
// Every operation locks all the lines it writes before it writes the first
// link: with at least as many page buffers as lines involved (the editor has
// four) the writes then only touch resident pages, so a page that cannot be
// brought in leaves the list as it was instead of half relinked.
bool bring_in(VmHandle a, VmHandle b = 0, VmHandle c = 0) {
    for (VmHandle h : {a, b, c})
        if (h && !line_lock(h)) return false;
    return true;
}

// line_insert_after and line_insert_before, reporting whether x was linked.
bool link_after(VmHandle a, VmHandle x) {
    VmHandle s = 0;
    if (a) {
        LineRecord* line = line_lock(a);
        if (!line) return false;
        s = line->next;
    }
    if (!bring_in(s, x, a)) return false;
    LineRecord* added = line_lock(x);
    if (!added) return false;
    added->next = s;
    added->prev = a;
    if (s) set_prev(s, x);
    if (a) set_next(a, x);
    return true;
}

bool link_before(VmHandle a, VmHandle x) {
    VmHandle p = 0;
    if (a) {
        LineRecord* line = line_lock(a);
        if (!line) return false;
        p = line->prev;
    }
    if (!bring_in(p, x, a)) return false;
    LineRecord* added = line_lock(x);
    if (!added) return false;
    added->prev = p;
    added->next = a;
    if (p) set_next(p, x);
    if (a) set_prev(a, x);
    return true;
}

}  // namespace

uint16_t line_capacity_limit() {
    uint32_t page = vm_heap.page_size ? vm_heap.page_size : VM_DEFAULT_PAGE_SIZE;
    if (page < 4 + LINE_LIMIT_EXTRA + 1) return 0;
    uint32_t limit = page - 4 - LINE_LIMIT_EXTRA;
    return static_cast<uint16_t>(limit > 0xFFFF ? 0xFFFF : limit);
}

VmHandle line_alloc(VmHandle h, uint16_t capacity) {
    if (capacity > line_capacity_limit()) return 0;
    uint32_t size = uint32_t{capacity} + LINE_BLOCK_EXTRA;
    if (size > 0xFFFE) return 0;
    if (h == 0) {
        VmHandle fresh = vm_alloc(static_cast<uint16_t>(size));
        LineRecord* line = fresh ? line_lock(fresh) : nullptr;
        if (!line) {
            vm_free(fresh);
            return 0;
        }
        *line = LineRecord{0, 0, capacity, 0, 0};
        return fresh;
    }
    // The neighbours come in first: once the block has moved, their links
    // must follow it, and a neighbour that cannot come in then would be
    // left naming a freed block.
    LineRecord* line = line_lock(h);
    if (!line) return 0;
    VmHandle next = line->next, prev = line->prev;
    if (!bring_in(next, prev)) return 0;
    VmHandle fresh = vm_realloc(h, static_cast<uint16_t>(size));
    if (fresh == 0) return 0;
    line = line_lock(fresh);  // resident: vm_realloc has just written it
    if (!line) return fresh;
    line->capacity = capacity;
    if (line->length > capacity) line->length = capacity;
    if (next) set_prev(next, fresh);
    if (prev) set_next(prev, fresh);
    return fresh;
}

void line_insert_after(VmHandle a, VmHandle x) { (void)link_after(a, x); }

void line_insert_before(VmHandle a, VmHandle x) { (void)link_before(a, x); }

void line_unlink(VmHandle h) {
    if (h == 0) return;
    LineRecord* line = line_lock(h);
    if (!line) return;
    VmHandle next = line->next, prev = line->prev;
    if (!bring_in(prev, next)) return;
    if (prev) set_next(prev, next);
    if (next) set_prev(next, prev);
}

VmHandle line_duplicate(VmHandle h) {
    LineRecord* source = line_lock(h);
    if (!source) return 0;
    uint16_t capacity = source->capacity, length = source->length;
    VmHandle copy = vm_alloc(static_cast<uint16_t>(capacity + LINE_BLOCK_EXTRA));
    if (copy == 0) return 0;
    LineRecord* to = line_lock(copy);
    source = line_lock(h);
    // Both pages must be resident at once for the copy.
    if (!to || !source || !vm_is_resident(copy)) {
        vm_free(copy);
        return 0;
    }
    *to = LineRecord{0, 0, capacity, length, 0};
    memcpy(line_text(to), line_text(source), length);
    return copy;
}

void line_free_list(VmHandle h) {
    while (h) {
        LineRecord* line = line_lock(h);
        if (!line) return;
        VmHandle next = line->next;
        vm_free(h);
        h = next;
    }
}

void sync_line_ends(EditBuffer* buffer) {
    if (buffer->line_number == 1) buffer->first_line = buffer->cur_line;
    if (buffer->line_number == buffer->line_count) buffer->last_line = buffer->cur_line;
}

void insert_line_above_cursor(EditBuffer* buffer, VmHandle x) {
    // Not linked (a page could not come in, which the heap has reported):
    // the buffer's fields keep describing the list as it is.
    if (!link_before(buffer->cur_line, x)) return;
    if (buffer->line_count == 1 || buffer->line_number == 1) buffer->first_line = x;
    if (buffer->line_count == 1) buffer->last_line = buffer->cur_line;
    ++buffer->line_number;
    ++buffer->line_count;
    if (buffer->cursor_y < buffer->win_bottom) ++buffer->cursor_y;
    buffer->change_state = CHANGED;
    buffer->window_flags |= REDRAW;
    if (line_list_sync_sisters) line_list_sync_sisters(buffer, +1);
}

const char* line_list_check(const EditBuffer* buffer) {
    if (buffer->first_line == 0 || buffer->last_line == 0 || buffer->cur_line == 0) return "a line field is null";
    if (buffer->line_count == 0) return "the line count is 0";
    if (buffer->line_number == 0 || buffer->line_number > buffer->line_count)
        return "the cursor's line number is outside the list";
    uint8_t owner = static_cast<uint8_t>(buffer->file_id);
    VmHandle before = 0, h = buffer->first_line;
    for (uint32_t n = 1; n <= buffer->line_count; ++n) {
        if (h == 0) return "the list ends before line_count lines";
        const LineRecord* line = line_lock(h);
        if (!line) return "a line cannot be brought in";
        if (line->prev != before) return "a prev link does not name the line before";
        if (line->length > line->capacity) return "a line is longer than its capacity";
        VmHandle next = line->next;
        if (!vm_block_in_use(h)) return "a line's block is free";
        if (vm_block_size(h) < line->capacity + LINE_BLOCK_EXTRA) return "a line's block is smaller than its capacity";
        if (vm_block_owner(h) != owner) return "a line lives in a page of another owner";
        if (n == buffer->line_number && h != buffer->cur_line) return "cur_line is not the line_number-th line";
        if (n == buffer->line_count) {
            if (h != buffer->last_line) return "last_line is not the line_count-th line";
            if (next != 0) return "the last line has a successor";
        }
        before = h;
        h = next;
    }
    return nullptr;
}
