#include "vm/heap.hh"

#include "system/signals.hh"

#include <cstdlib>
#include <cstring>

#include "system/services.hh"
#include "system/swap_file.hh"
#include "vm/backing_store.hh"

VmHeap vm_heap{};
VmFaults vm_faults;

namespace {

VmHeap& heap = vm_heap;

bool injected(int& countdown) {
    if (countdown < 0) return false;
    return countdown-- == 0;
}

uint16_t word_at(const uint8_t* page, uint32_t offset) {
    uint16_t w;
    memcpy(&w, page + offset, 2);
    return w;
}

void set_word(uint8_t* page, uint32_t offset, uint16_t w) { memcpy(page + offset, &w, 2); }

bool is_open() { return heap.table != nullptr; }

// ---- Resident list -------------------------------------------------------

void push_newest(uint16_t i) {
    PageEntry& e = heap.table[i];
    e.newer = VM_NO_ENTRY;
    e.older = heap.newest;
    if (heap.newest != VM_NO_ENTRY) heap.table[heap.newest].newer = i;
    else heap.oldest = i;
    heap.newest = i;
    ++heap.resident_count;
}

void push_oldest(uint16_t i) {
    PageEntry& e = heap.table[i];
    e.older = VM_NO_ENTRY;
    e.newer = heap.oldest;
    if (heap.oldest != VM_NO_ENTRY) heap.table[heap.oldest].older = i;
    else heap.newest = i;
    heap.oldest = i;
    ++heap.resident_count;
}

uint16_t pop_oldest() {
    uint16_t i = heap.oldest;
    if (i == VM_NO_ENTRY) return i;
    PageEntry& e = heap.table[i];
    if (heap.newest == heap.oldest) {
        heap.newest = heap.oldest = VM_NO_ENTRY;
    } else {
        heap.oldest = e.newer;
        heap.table[heap.oldest].older = VM_NO_ENTRY;
    }
    e.newer = e.older = VM_NO_ENTRY;
    --heap.resident_count;
    return i;
}

void touch(uint16_t i) {
    if (heap.newest == i) return;
    if (heap.oldest == i) {
        pop_oldest();
    } else {
        // Neither end: both neighbours exist.
        PageEntry& e = heap.table[i];
        heap.table[e.newer].older = e.older;
        heap.table[e.older].newer = e.newer;
        --heap.resident_count;
    }
    push_newest(i);
}

// ---- Owner trees ---------------------------------------------------------

uint16_t group_max(const uint16_t* g) {
    uint16_t m = g[0];
    for (int j = 1; j < 8; ++j) m = g[j] > m ? g[j] : m;
    return m;
}

// Sets the leaf of entry `i` in its owner's tree and repairs the path up,
// stopping where a node already holds its group's largest value.
void tree_set(uint8_t owner, uint16_t i, uint16_t value) {
    uint16_t* t = heap.owner_tree[owner];
    size_t n = vm_tree_leaf_base(heap.tree_leaves) + i;
    t[n] = value;
    while (n >= 8) {
        size_t parent = n / 8 - 1;
        uint16_t m = group_max(t + (n & ~size_t{7}));
        if (t[parent] == m) break;
        t[parent] = m;
        n = parent;
    }
}

// A page's leaf: largest_free + 1 while it has a free block, else 0, so that
// a page without any free block is never chosen, not even for 0 bytes.
// first_free names the first free block, or the end marker when there is none.
void set_largest_free(PageEntry& e, uint16_t size) {
    e.largest_free = size;
    bool any_free = e.first_free < heap.page_size - 2u;
    tree_set(e.owner, e.index, any_free ? static_cast<uint16_t>(size + 1) : 0);
}

// The first entry in index order of `owner` whose largest free block holds
// `size` bytes, or VM_NO_ENTRY.
uint16_t first_fitting_page(uint8_t owner, uint32_t size) {
    const uint16_t* t = heap.owner_tree[owner];
    uint32_t need = size + 1;
    if (!t || group_max(t) < need) return VM_NO_ENTRY;
    const size_t base = vm_tree_leaf_base(heap.tree_leaves);
    size_t group = 0;
    for (;;) {
        size_t n = group;
        while (t[n] < need) ++n;  // the group's largest holds `need`
        if (n >= base) return static_cast<uint16_t>(n - base);
        group = 8 * (n + 1);
    }
}

uint16_t* new_tree(uint32_t leaves) {
    size_t bytes = vm_tree_nodes(leaves) * sizeof(uint16_t);
    auto* t = static_cast<uint16_t*>(system_alloc(bytes));
    if (t) memset(t, 0, bytes);
    return t;
}

bool ensure_tree(uint8_t owner) {
    if (heap.owner_tree[owner]) return true;
    heap.owner_tree[owner] = new_tree(heap.tree_leaves);
    return heap.owner_tree[owner] != nullptr;
}

// Widens every tree eightfold until its leaves cover `room` entries: the
// leaves are copied to the new bottom level and the inner nodes rebuilt, so
// each tree stays exact and the cost of a growth is linear in the table.
bool grow_trees(uint32_t room) {
    uint32_t leaves = heap.tree_leaves;
    while (leaves < room) leaves *= 8;
    if (leaves == heap.tree_leaves) return true;
    uint16_t* grown[256] = {};
    for (int owner = 0; owner < 256; ++owner) {
        if (!heap.owner_tree[owner]) continue;
        grown[owner] = new_tree(leaves);
        if (!grown[owner]) {
            for (auto* t : grown) system_free(t);
            return false;
        }
    }
    const size_t base = vm_tree_leaf_base(leaves);
    for (int owner = 0; owner < 256; ++owner) {
        uint16_t* t = grown[owner];
        if (!t) continue;
        memcpy(t + base, heap.owner_tree[owner] + vm_tree_leaf_base(heap.tree_leaves),
               heap.tree_leaves * sizeof(uint16_t));
        for (size_t n = base; n-- > 0;) t[n] = group_max(t + 8 * (n + 1));
        system_free(heap.owner_tree[owner]);
        heap.owner_tree[owner] = t;
    }
    heap.tree_leaves = leaves;
    return true;
}

// A resident page without a block in use leaves the resident list and its
// owner's tree and becomes an empty entry, taken again for a new page.
void give_up_page(uint16_t i) {
    PageEntry& e = heap.table[i];
    tree_set(e.owner, i, 0);
    e.state = PAGE_EMPTY;
    e.largest_free = 0;
    e.first_free = 0;
    ++heap.empty_count;
    if (i < heap.empty_hint) heap.empty_hint = i;
}

// ---- Buffers and residency -----------------------------------------------

// A free page buffer: the spare, a new one while growing is allowed, else
// the buffer of the least recently used page after paging it out.
uint8_t* obtain_buffer() {
    if (heap.spare_buffer) {
        uint8_t* b = heap.spare_buffer;
        heap.spare_buffer = nullptr;
        return b;
    }
    if (heap.may_allocate && heap.resident_count <= heap.resident_limit) {
        uint8_t* b = injected(vm_faults.buffer_countdown)
                         ? nullptr
                         : static_cast<uint8_t*>(system_alloc(heap.page_size));
        if (b) return b;
    }
    heap.may_allocate = false;
    uint16_t victim = pop_oldest();
    if (victim == VM_NO_ENTRY) return nullptr;
    uint8_t* b = heap.table[victim].location.buffer;
    if (heap.table[victim].used_blocks == 0) {
        // No block in use lives there: the page is given up instead of
        // written out, so the pages of a file that was closed or refused
        // never fill extended memory or the swap file.
        give_up_page(victim);
        return b;
    }
    if (!page_out(heap.table[victim])) {
        push_oldest(victim);
        return nullptr;
    }
    ++heap.page_outs;
    return b;
}

bool make_resident(uint16_t i) {
    uint8_t* b = obtain_buffer();
    if (!b) return false;
    PageEntry& e = heap.table[i];
    if (!page_in(e, b)) {
        // Keep the buffer: dropping it would shrink the resident set for good.
        heap.spare_buffer = b;
        return false;
    }
    ++heap.page_ins;
    e.location.buffer = b;
    e.state = PAGE_RESIDENT;
    push_newest(i);
    return true;
}

bool ensure_resident(uint16_t i) { return heap.table[i].state == PAGE_RESIDENT || make_resident(i); }

// ---- New pages -----------------------------------------------------------

void init_entry(uint16_t i) {
    PageEntry& e = heap.table[i];
    e = PageEntry{};
    e.newer = e.older = VM_NO_ENTRY;
    e.index = i;
    e.state = PAGE_EMPTY;
}

uint16_t take_entry() {
    if (heap.used < heap.table_room) {
        init_entry(heap.used);
        return heap.used++;
    }
    if (heap.empty_count > 0) {
        // No entry below the hint is empty, so a run of new pages after
        // many were given up does not walk the table again each time.
        for (uint16_t i = heap.empty_hint; i < heap.used; ++i) {
            if (heap.table[i].state == PAGE_EMPTY) {
                --heap.empty_count;
                heap.empty_hint = static_cast<uint16_t>(i + 1);
                return i;
            }
        }
    }
    if (heap.table_room >= VM_MAX_PAGES) return VM_NO_ENTRY;
    uint32_t wanted = uint32_t{heap.table_room} + VM_TABLE_STEP;  // 16 bits would wrap near the top
    uint16_t room = static_cast<uint16_t>(wanted > VM_MAX_PAGES ? VM_MAX_PAGES : wanted);
    // The resident list stores indices, so moving the table keeps it intact.
    auto* grown = injected(vm_faults.table_countdown)
                      ? nullptr
                      : static_cast<PageEntry*>(system_resize(heap.table, room * sizeof(PageEntry)));
    if (!grown) return VM_NO_ENTRY;
    // The moved table is kept even when the trees cannot grow; its room
    // counts only once the trees cover it.
    heap.table = grown;
    if (!grow_trees(room)) return VM_NO_ENTRY;
    heap.table_room = room;
    init_entry(heap.used);
    return heap.used++;
}

// Lays out entry i as an empty page of the current owner in buffer b.
void lay_out_page(uint16_t i, uint8_t* b) {
    PageEntry& e = heap.table[i];
    uint16_t p = heap.page_size;
    e.location.buffer = b;
    e.state = PAGE_RESIDENT;
    e.owner = heap.current_owner;
    set_word(b, 0, static_cast<uint16_t>((p - 4) | 1));
    set_word(b, p - 2, VM_END_MARKER);
    e.first_free = 0;
    e.used_blocks = 0;
    set_largest_free(e, static_cast<uint16_t>(p - 4));
}

// The table is full: the first page without a block in use becomes an
// empty page of the current owner (its bytes are dead, so a stored copy is
// dropped, not read back).  VM_NO_ENTRY when there is none or no buffer.
uint16_t reuse_unused_page() {
    uint16_t i = 0;
    while (i < heap.used && (heap.table[i].state == PAGE_EMPTY || heap.table[i].used_blocks != 0)) ++i;
    if (i == heap.used) return VM_NO_ENTRY;
    PageEntry& e = heap.table[i];
    uint8_t* b;
    if (e.state == PAGE_RESIDENT) {
        b = e.location.buffer;
        touch(i);
    } else {
        b = obtain_buffer();  // never evicts i, which is not resident
        if (!b) return VM_NO_ENTRY;
        release_stored_copy(e);
        push_newest(i);
    }
    tree_set(e.owner, i, 0);
    lay_out_page(i, b);
    return i;
}

uint16_t new_page() {
    if (!ensure_tree(heap.current_owner)) return VM_NO_ENTRY;
    uint16_t i = take_entry();
    if (i == VM_NO_ENTRY) return heap.table_room >= VM_MAX_PAGES ? reuse_unused_page() : i;
    uint8_t* b = obtain_buffer();
    if (!b) {
        ++heap.empty_count;  // stays PAGE_EMPTY and reusable
        if (i < heap.empty_hint) heap.empty_hint = i;
        return VM_NO_ENTRY;
    }
    lay_out_page(i, b);
    push_newest(i);
    return i;
}

// ---- Blocks --------------------------------------------------------------

// First fit of `size` (even) into a resident page; the data offset or 0.
// Leaves largest_free exact.  The walk starts at first_free: no block
// before it is free, so neither the first fit nor the largest free block
// can lie there (a page filled line by line is not walked again and again).
uint16_t fit(PageEntry& e, uint16_t size) {
    if (e.largest_free < size) return 0;
    uint8_t* page = e.location.buffer;
    uint32_t at = e.first_free;
    uint16_t largest = 0;
    uint16_t placed = 0;
    uint32_t first_free = UINT32_MAX;
    for (;;) {
        uint16_t h = word_at(page, at);
        uint16_t s = h & 0xFFFE;
        if (s == VM_END_MARKER) break;
        if ((h & 1) && first_free == UINT32_MAX && (placed || s < size)) first_free = at;
        if ((h & 1) && !placed && s >= size) {
            if (s == size || s == size + 2) {
                set_word(page, at, s);
            } else {
                set_word(page, at, size);
                set_word(page, at + 2 + size, static_cast<uint16_t>((s - size - 2) | 1));
                s = size;
            }
            placed = static_cast<uint16_t>(at + 2);
            ++e.used_blocks;
        } else if ((h & 1) && s > largest) {
            largest = s;
        }
        at += 2u + s;
    }
    e.first_free = static_cast<uint16_t>(first_free == UINT32_MAX ? at : first_free);
    set_largest_free(e, largest);
    return placed;
}

// Splits a handle; false for the null handle and handles that name no page
// of the open heap.
bool locate(VmHandle h, uint16_t& index, uint16_t& offset) {
    if (!is_open() || h == 0) return false;
    index = static_cast<uint16_t>(h >> 16);
    offset = static_cast<uint16_t>(h & 0xFFFF);
    return index < heap.used && heap.table[index].state != PAGE_EMPTY && offset >= 2 &&
           (offset & 1) == 0 && offset <= heap.page_size - 2;
}

// The header word of the block at data offset `offset` of resident entry i.
uint16_t header_of(uint16_t i, uint16_t offset) { return word_at(heap.table[i].location.buffer, offset - 2u); }

bool exit_cleanup_registered = false;

void unlink_at_exit() { vm_emergency_unlink(); }

}  // namespace

VmOpenResult vm_open(const char* swap_directory, VmErrorCallback callback, uint16_t page_size,
            uint16_t resident_limit) {
    if (is_open()) vm_close();
    uint16_t p = page_size == 0 ? VM_DEFAULT_PAGE_SIZE : page_size;
    if (p & 1) p = p == 0xFFFF ? 0xFFFE : static_cast<uint16_t>(p + 1);
    if (p < VM_MIN_PAGE_SIZE) p = VM_MIN_PAGE_SIZE;
    heap.page_size = p;
    heap.resident_limit = resident_limit == 0 ? VM_DEFAULT_RESIDENT_LIMIT : resident_limit;
    heap.table = injected(vm_faults.table_countdown)
                     ? nullptr
                     : static_cast<PageEntry*>(system_alloc(VM_TABLE_STEP * sizeof(PageEntry)));
    if (!heap.table) return VM_OPEN_NO_TABLE;
    heap.table_room = VM_TABLE_STEP;
    heap.used = 0;
    heap.may_allocate = true;
    heap.current_owner = 0;
    heap.newest = heap.oldest = VM_NO_ENTRY;
    heap.error_callback = callback;
    heap.resident_count = 0;
    heap.empty_count = 0;
    heap.empty_hint = 0;
    heap.spare_buffer = nullptr;
    heap.page_ins = heap.page_outs = 0;
    for (auto& t : heap.owner_tree) t = nullptr;
    heap.tree_leaves = VM_FIRST_TREE_LEAVES;
    if (backing_store_open(swap_directory) != VM_OPEN_OK) {
        system_free(heap.table);
        heap.table = nullptr;
        return VM_OPEN_NO_SWAP_FILE;
    }
    // The swap file holds the user's text: it must not outlive the process,
    // whether it ends normally without vm_close or by a fatal signal.
    if (!exit_cleanup_registered) {
        exit_cleanup_registered = std::atexit(unlink_at_exit) == 0;
        (void)add_fatal_cleanup(vm_emergency_unlink);
    }
    return VM_OPEN_OK;
}

void vm_close() {
    if (!is_open()) return;
    backing_store_close();
    for (uint16_t i = 0; i < heap.used; ++i)
        if (heap.table[i].state == PAGE_RESIDENT) system_free(heap.table[i].location.buffer);
    system_free(heap.spare_buffer);
    heap.spare_buffer = nullptr;
    for (auto& t : heap.owner_tree) {
        system_free(t);
        t = nullptr;
    }
    system_free(heap.table);
    heap.table = nullptr;
    heap.table_room = heap.used = 0;
    heap.newest = heap.oldest = VM_NO_ENTRY;
    heap.resident_count = heap.empty_count = 0;
    heap.may_allocate = true;
}

void vm_set_owner(uint8_t tag) { heap.current_owner = tag; }

VmHandle vm_alloc(uint16_t size) {
    if (!is_open()) return 0;
    uint32_t need = size + (size & 1u);
    // Larger than any page can hold: refused before a page is made for it.
    if (need > heap.page_size - 4u) return 0;
    uint16_t i = first_fitting_page(heap.current_owner, need);
    if (i != VM_NO_ENTRY) {
        if (!ensure_resident(i)) return 0;
    } else {
        i = new_page();
        if (i == VM_NO_ENTRY) return 0;
    }
    uint16_t offset = fit(heap.table[i], static_cast<uint16_t>(need));
    if (offset == 0) return 0;
    return (static_cast<VmHandle>(i) << 16) | offset;
}

void* vm_lock(VmHandle h) {
    uint16_t i, offset;
    if (!locate(h, i, offset)) return nullptr;
    if (heap.table[i].state == PAGE_RESIDENT) {
        if (heap.newest != i) touch(i);  // the newest page needs no move
    } else if (!make_resident(i)) {
        if (heap.error_callback) heap.error_callback(h, VM_ERROR_NOT_RESIDENT);
        return nullptr;
    }
    return heap.table[i].location.buffer + offset;
}

uint16_t vm_block_size(VmHandle h) {
    uint16_t i, offset;
    if (!locate(h, i, offset) || !ensure_resident(i)) return 0;
    return header_of(i, offset) & 0xFFFE;
}

VmHandle vm_realloc(VmHandle h, uint16_t size) {
    uint16_t i, offset;
    if (size == 0xFFFF) return 0;  // rounds beyond any page
    if (!locate(h, i, offset) || !ensure_resident(i)) return 0;
    uint16_t rounded = static_cast<uint16_t>(size + (size & 1u));
    VmHandle fresh = vm_alloc(rounded);
    if (fresh == 0) return 0;
    // The allocation may have evicted h's page; bring it back for its size.
    if (!ensure_resident(i)) {
        vm_free(fresh);
        return 0;
    }
    uint16_t capacity = header_of(i, offset) & 0xFFFE;
    auto* to = static_cast<uint8_t*>(vm_lock(fresh));
    auto* from = static_cast<uint8_t*>(vm_lock(h));
    // With a single buffer the second lock evicts the first page.
    bool one_buffer = heap.newest == heap.oldest;
    if (!to || !from || (one_buffer && (fresh >> 16) != i) || !vm_is_resident(fresh)) {
        vm_free(fresh);
        return 0;
    }
    memcpy(to, from, rounded < capacity ? rounded : capacity);
    vm_free(h);
    return fresh;
}

void vm_free(VmHandle h) {
    uint16_t i, offset;
    if (!locate(h, i, offset) || !ensure_resident(i)) return;
    PageEntry& e = heap.table[i];
    uint8_t* page = e.location.buffer;
    uint32_t at = offset - 2u;
    uint16_t header = word_at(page, at);
    if (header & 1) return;  // already free
    uint16_t s = header;
    uint16_t next = word_at(page, at + 2 + s);
    if ((next & 0xFFFE) != VM_END_MARKER && (next & 1)) s = static_cast<uint16_t>(s + 2 + (next & 0xFFFE));
    set_word(page, at, static_cast<uint16_t>(s | 1));
    --e.used_blocks;
    if (at < e.first_free) e.first_free = static_cast<uint16_t>(at);
    set_largest_free(e, s > e.largest_free ? s : e.largest_free);
}

bool vm_is_resident(VmHandle h) {
    uint16_t i, offset;
    return locate(h, i, offset) && heap.table[i].state == PAGE_RESIDENT;
}

bool vm_block_in_use(VmHandle h) {
    uint16_t i, offset;
    if (!locate(h, i, offset) || !ensure_resident(i)) return false;
    return (header_of(i, offset) & 1u) == 0;
}

uint8_t vm_block_owner(VmHandle h) {
    uint16_t i, offset;
    return locate(h, i, offset) ? heap.table[i].owner : 0;
}

void vm_emergency_unlink() { swap_file_emergency_unlink(); }
