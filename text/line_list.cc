#include "text/line_list.hh"

#include <cstring>

void (*line_list_sync_sisters)(EditBuffer* window, int32_t delta) = nullptr;

namespace {

void set_next(VmHandle h, VmHandle next) {
    if (LineRecord* line = line_lock(h)) line->next = next;
}

void set_prev(VmHandle h, VmHandle prev) {
    if (LineRecord* line = line_lock(h)) line->prev = prev;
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
    VmHandle fresh = vm_realloc(h, static_cast<uint16_t>(size));
    if (fresh == 0) return 0;
    LineRecord* line = line_lock(fresh);
    if (!line) return fresh;  // reported by the heap; the links are the old ones
    line->capacity = capacity;
    if (line->length > capacity) line->length = capacity;
    VmHandle next = line->next, prev = line->prev;
    if (next) set_prev(next, fresh);
    if (prev) set_next(prev, fresh);
    return fresh;
}

void line_insert_after(VmHandle a, VmHandle x) {
    VmHandle s = 0;
    if (a) {
        LineRecord* line = line_lock(a);
        if (!line) return;
        s = line->next;
        line->next = x;
    }
    if (s) set_prev(s, x);
    if (LineRecord* line = line_lock(x)) {
        line->next = s;
        line->prev = a;
    }
}

void line_insert_before(VmHandle a, VmHandle x) {
    VmHandle p = 0;
    if (a) {
        LineRecord* line = line_lock(a);
        if (!line) return;
        p = line->prev;
        line->prev = x;
    }
    if (p) set_next(p, x);
    if (LineRecord* line = line_lock(x)) {
        line->prev = p;
        line->next = a;
    }
}

void line_unlink(VmHandle h) {
    if (h == 0) return;
    LineRecord* line = line_lock(h);
    if (!line) return;
    VmHandle next = line->next, prev = line->prev;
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
    line_insert_before(buffer->cur_line, x);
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
