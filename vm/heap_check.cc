// The heap's invariant checker (see the numbered invariants in heap.hh).
// Tests call it after every step; the editor never does.
#include <cstring>

#include "system/xms.hh"
#include "vm/heap.hh"

namespace {

// Copies the two bytes instead of casting the pointer, so the read depends on neither alignment
// nor aliasing rules.
uint16_t word_at(const uint8_t* page, uint32_t offset) {
    uint16_t w;
    memcpy(&w, page + offset, 2);
    return w;
}

// Walks the chain from offset 0, recomputes the three cached summaries and compares them with the
// entry. With P = 16, one block of 12 bytes has its header at 0 and puts the end marker at 0 + 2 +
// 12 = 14, which is P - 2.
const char* check_chain(const PageEntry& e, uint16_t p) {
    const uint8_t* page = e.location.buffer;
    uint32_t at = 0;
    uint16_t largest = 0;
    uint32_t first_free = 0;
    bool any_free = false;
    uint32_t in_use = 0;
    for (;;) {
        // Tested before the read, so even a corrupt size cannot lead past the buffer. As each step
        // advances at least 2 bytes, the walk also ends.
        if (at > p - 2u) return "a block runs past the end of its page";
        uint16_t h = word_at(page, at);
        if ((h & 0xFFFE) == VM_END_MARKER) {
            if (at != p - 2u) return "the end marker is not at the page's last word";
            if (!any_free) first_free = at;
            break;
        }
        uint16_t s = h & 0xFFFE;
        if ((h & 1) && s > largest) largest = s;
        if (!(h & 1)) ++in_use;
        // A separate flag is needed because a free block of size 0 leaves `largest` at 0, just as
        // a full page does.
        if ((h & 1) && !any_free) {
            any_free = true;
            first_free = at;
        }
        at += 2u + s;
    }
    if (e.first_free != first_free) return "first_free does not name the first free block";
    if (e.used_blocks != in_use) return "used_blocks differs from the blocks in use";
    if (largest != e.largest_free) return "largest_free differs from the largest free block";
    return nullptr;
}

// Compares each tree with the page table, leaves first, then each inner node with its stored
// children. Once the leaves are right, matching nodes are right up to the top level.
const char* check_trees(const VmHeap& heap) {
    for (int owner = 0; owner < 256; ++owner) {
        const uint16_t* t = heap.owner_tree[owner];
        // An owner may lack a tree only while no page in use carries its tag.
        if (!t) {
            for (uint16_t i = 0; i < heap.used; ++i)
                if (heap.table[i].state != PAGE_EMPTY && heap.table[i].owner == owner)
                    return "a page's owner has no tree";
            continue;
        }
        const size_t leaves = heap.tree_leaves;
        // Dividing out eights must leave 1: 512 goes 64, 8, 1, while 16 stops at 2 and is
        // rejected.
        size_t l = leaves;
        while (l >= 8 && l % 8 == 0) l /= 8;
        bool power_of_8 = leaves >= 8 && l == 1;
        if (leaves < heap.table_room || !power_of_8) return "an owner tree is too small";
        // For 512 leaves the base is 72 (8 + 64 inner nodes), and node 71 has children 576 to 583,
        // the last leaves.
        const size_t base = vm_tree_leaf_base(leaves);
        for (size_t i = 0; i < leaves; ++i) {
            uint16_t want = 0;
            // `first_free` short of the end marker proves a free block exists, so a block of size
            // 0 gives leaf 1 and a full page gives 0.
            if (i < heap.used && heap.table[i].state != PAGE_EMPTY && heap.table[i].owner == owner &&
                heap.table[i].first_free < heap.page_size - 2u)
                want = static_cast<uint16_t>(heap.table[i].largest_free + 1);
            if (t[base + i] != want) return "an owner tree leaf is stale";
        }
        for (size_t n = 0; n < base; ++n) {
            uint16_t m = 0;
            for (size_t j = 8 * (n + 1); j < 8 * (n + 1) + 8; ++j) m = t[j] > m ? t[j] : m;
            if (t[n] != m) return "an owner tree node is not the largest of its children";
        }
    }
    return nullptr;
}

// Follows `older` from the newest entry, checking that each `newer` link points back to the entry
// just left.
const char* check_resident_list(const VmHeap& heap) {
    uint16_t count = 0;
    uint16_t newer = VM_NO_ENTRY;
    for (uint16_t i = heap.newest; i != VM_NO_ENTRY; i = heap.table[i].older) {
        // Must precede any use of table[i], since a bad link would index outside the entries in
        // use.
        if (i >= heap.used) return "the resident list names an entry beyond `used`";
        if (heap.table[i].state != PAGE_RESIDENT) return "the resident list holds a page that is not resident";
        if (heap.table[i].newer != newer) return "a resident list `newer` link is wrong";
        if (++count > heap.used) return "the resident list has a cycle";
        newer = i;
    }
    // For an empty list `newer` is still VM_NO_ENTRY, so `oldest` must be that too.
    if (newer != heap.oldest) return "the resident list does not end at `oldest`";
    if (count != heap.resident_count) return "resident_count differs from the resident list";
    // The walk showed that linked entries are resident; equal counts show the converse, that no
    // resident entry is unlinked.
    uint16_t resident = 0;
    for (uint16_t i = 0; i < heap.used; ++i) resident += heap.table[i].state == PAGE_RESIDENT;
    if (resident != count) return "a resident page is missing from the resident list";
    return nullptr;
}

// Rebuilds the slot bitmap from the page table and compares it with the heap's own.
const char* check_backing_store(const VmHeap& heap) {
    uint8_t seen[VM_SLOT_BYTES] = {};
    int in_xms = 0;
    for (uint16_t i = 0; i < heap.used; ++i) {
        const PageEntry& e = heap.table[i];
        if (e.state == PAGE_IN_XMS) ++in_xms;
        if (e.state != PAGE_IN_SWAP_FILE) continue;
        if (e.location.swap_offset % heap.page_size) return "a swap offset is not slot-aligned";
        // With 16384-byte pages, offset 49152 is slot 3, bit 3 of byte 0. The range test below
        // keeps the index inside `seen`.
        uint32_t slot = e.location.swap_offset / heap.page_size;
        if (slot >= VM_MAX_PAGES) return "a swap slot is out of range";
        uint8_t bit = static_cast<uint8_t>(1u << (slot % 8));
        if (seen[slot / 8] & bit) return "two pages share a swap slot";
        seen[slot / 8] |= bit;
    }
    // Equality catches both a slot marked with no page in it and a page whose slot is unmarked.
    if (memcmp(seen, heap.slot_bitmap, VM_SLOT_BYTES) != 0)
        return "the slot bitmap differs from the pages in the swap file";
    if (in_xms != xms_block_count()) return "extended-memory blocks differ from the pages held there";
    if (heap.swap_handle < 0) return "the heap is open without a swap file";
    return nullptr;
}

}  // namespace

// Returns a string literal, so the caller frees nothing. Sizes are checked first because later
// checks index the table and divide by the page size.
const char* vm_check() {
    const VmHeap& heap = vm_heap;
    if (!heap.table) return heap.resident_count == 0 ? nullptr : "a closed heap has resident pages";
    if (heap.page_size & 1 || heap.page_size < VM_MIN_PAGE_SIZE) return "bad page size";
    if (heap.used > heap.table_room || heap.table_room > VM_MAX_PAGES) return "bad table size";
    uint16_t empty = 0;
    for (uint16_t i = 0; i < heap.used; ++i) {
        const PageEntry& e = heap.table[i];
        if (e.index != i) return "an entry's index differs from its position";
        switch (e.state) {
        case PAGE_EMPTY:
            ++empty;
            if (e.used_blocks != 0) return "an empty entry counts blocks in use";
            if (i < heap.empty_hint) return "an empty entry lies below empty_hint";
            break;
        case PAGE_RESIDENT:
            if (const char* fault = check_chain(e, heap.page_size)) return fault;
            break;
        case PAGE_IN_SWAP_FILE:
        case PAGE_IN_XMS:
            // The bytes of a paged-out page are not read, so its cached size is only held to the
            // largest possible block, P - 4.
            if (e.largest_free > heap.page_size - 4) return "largest_free exceeds a page";
            break;
        default: return "an entry has an unknown state";
        }
    }
    if (empty != heap.empty_count) return "empty_count differs from the empty entries";
    if (const char* fault = check_resident_list(heap)) return fault;
    // Runs after the chain checks, so for resident pages the leaves are compared with summaries
    // already proved against the bytes.
    if (const char* fault = check_trees(heap)) return fault;
    return check_backing_store(heap);
}
