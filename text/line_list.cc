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
// skipped) and checks that they are all resident at once; false, with
// nothing written, when one of them cannot come in or the buffers cannot
// hold them together.  The writes that follow then only touch resident
// pages and cannot fail, so a change happens whole or not at all.
bool bring_in(std::initializer_list<VmHandle> lines) {
    for (VmHandle h : lines)
        if (h && !line_lock(h)) return false;
    for (VmHandle h : lines)
        if (h && !vm_is_resident(h)) return false;
    return true;
}

// The successor (or, with `next` false, the predecessor) of a; 0 for a = 0.
bool neighbour_of(VmHandle a, bool next, VmHandle* out) {
    *out = 0;
    if (a == 0) return true;
    const LineRecord* line = line_lock(a);
    if (line == nullptr) return false;
    *out = next ? line->next : line->prev;
    return true;
}

// Sets the links of a line outside the list (nothing refers to it yet);
// false when it cannot be brought in.
bool set_links(VmHandle h, VmHandle prev, VmHandle next) {
    LineRecord* line = line_lock(h);
    if (!line) return false;
    line->prev = prev;
    line->next = next;
    return true;
}

// Links the chain first...last (one line: first == last) between p and s
// (either may be 0).  The chain's own ends are written first, then the two
// neighbours together, so two page buffers suffice.  A failure sets the
// chain's ends back as they were, unless their page cannot come in either.
bool link_chain(VmHandle p, VmHandle first, VmHandle last, VmHandle s) {
    LineRecord* head = line_lock(first);
    if (!head) return false;
    const VmHandle first_prev = head->prev, first_next = head->next;
    VmHandle last_prev = first_prev, last_next = first_next;
    if (first == last) {
        head->prev = p;  // one line, the common case: a single lock
        head->next = s;
    } else {
        const LineRecord* tail = line_lock(last);
        if (!tail) return false;
        last_prev = tail->prev;
        last_next = tail->next;
        if (!set_links(first, p, first_next) || !set_links(last, last_prev, s)) {
            (void)set_links(first, first_prev, first_next);
            (void)set_links(last, last_prev, last_next);
            return false;
        }
    }
    // The neighbours are brought in together and written through the
    // pointers their locks gave, which stay good while both are resident.
    LineRecord* before = p ? line_lock(p) : nullptr;
    LineRecord* after = s ? line_lock(s) : nullptr;
    if ((p && (!before || !vm_is_resident(p))) || (s && (!after || !vm_is_resident(s)))) {
        (void)set_links(first, first_prev, first_next);
        if (last != first) (void)set_links(last, last_prev, last_next);
        return false;
    }
    if (after) after->prev = last;
    if (before) before->next = first;
    return true;
}

// The resize of a linked line: the copy first (nothing refers to it yet),
// then both neighbours relinked at once, then the old block freed.  A
// failure before the relinking frees the copy and leaves h as it was.
VmHandle resize_line(VmHandle h, uint16_t capacity, uint16_t size) {
    LineRecord* line = line_lock(h);
    if (!line) return 0;
    const VmHandle next = line->next, prev = line->prev;
    VmHandle fresh = vm_alloc(size);
    if (fresh == 0) return 0;
    if (!bring_in({h, fresh})) {
        vm_free(fresh);
        return 0;
    }
    line = line_lock(h);
    LineRecord* copy = line_lock(fresh);
    const uint16_t kept = line->capacity < capacity ? line->capacity : capacity;
    memcpy(copy, line, LINE_TEXT_OFFSET + kept);
    copy->capacity = capacity;
    if (copy->length > capacity) copy->length = capacity;
    if (!bring_in({next, prev})) {
        vm_free(fresh);
        return 0;
    }
    if (next) set_prev(next, fresh);
    if (prev) set_next(prev, fresh);
    vm_free(h);
    return fresh;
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
    return resize_line(h, capacity, static_cast<uint16_t>(size));
}

bool line_insert_after(VmHandle a, VmHandle x) {
    if (a == 0) return link_chain(0, x, x, 0);
    LineRecord* line = line_lock(a);
    if (!line) return false;
    const VmHandle s = line->next;
    if (s == 0) {
        // Appending after the last line (every line of a file being read):
        // two locks, and the writes only once both lines are in.
        LineRecord* added = line_lock(x);
        // (Lines on one page are resident together.)
        if (added && ((x >> 16) == (a >> 16) || vm_is_resident(a))) {
            added->prev = a;
            added->next = 0;
            line->next = x;  // a stayed resident, so its pointer holds
            return true;
        }
    }
    return link_chain(a, x, x, s);
}

bool line_insert_before(VmHandle a, VmHandle x) {
    VmHandle p = 0;
    return neighbour_of(a, false, &p) && link_chain(p, x, x, a);
}

bool line_splice_before(VmHandle a, VmHandle first, VmHandle last) {
    VmHandle p = 0;
    return neighbour_of(a, false, &p) && link_chain(p, first, last, a);
}

bool line_unlink(VmHandle h) {
    if (h == 0) return true;
    const LineRecord* line = line_lock(h);
    if (!line) return false;
    const VmHandle next = line->next, prev = line->prev;
    if (!bring_in({prev, next})) return false;
    if (prev) set_next(prev, next);
    if (next) set_prev(next, prev);
    return true;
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

VmHandle line_walk_to(VmHandle h, uint32_t* number, uint32_t target) {
    while (*number < target) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr || line->next == 0) break;
        h = line->next;
        ++*number;
    }
    return h;
}

namespace {

// Frees h and the lines it links to in one direction, until a line cannot
// be brought in.
void free_chain(VmHandle h, bool backward) {
    while (h) {
        LineRecord* line = line_lock(h);
        if (!line) return;
        VmHandle following = backward ? line->prev : line->next;
        vm_free(h);
        h = following;
    }
}

}  // namespace

void line_free_list(VmHandle h) { free_chain(h, false); }

void line_free_list_from_last(VmHandle h) { free_chain(h, true); }


void sync_line_ends(EditBuffer* buffer) {
    if (buffer->line_number == 1) buffer->first_line = buffer->cur_line;
    if (buffer->line_number == buffer->line_count) buffer->last_line = buffer->cur_line;
}

bool insert_line_above_cursor(EditBuffer* buffer, VmHandle x) {
    // Not linked (a page could not come in): the buffer's fields keep
    // describing the list as it is, and x stays the caller's.
    if (!line_insert_before(buffer->cur_line, x)) return false;
    if (buffer->line_count == 1 || buffer->line_number == 1) buffer->first_line = x;
    if (buffer->line_count == 1) buffer->last_line = buffer->cur_line;
    ++buffer->line_number;
    ++buffer->line_count;
    if (buffer->cursor_y < buffer->win_bottom) ++buffer->cursor_y;
    buffer->change_state = CHANGED;
    buffer->window_flags |= REDRAW;
    if (line_list_sync_sisters) line_list_sync_sisters(buffer, +1);
    return true;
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
