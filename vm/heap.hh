// The paged heap: every line of text and every undo record lives in small
// blocks inside fixed-size pages (16 KB by default).  Only a few pages are
// resident in memory buffers; the others wait in extended memory or in the
// swap file (vm/backing_store.hh).  A block is named by a handle built from
// its page's index and its offset, so a handle survives paging.
//
// There is one heap, `vm_heap`.  It owns every page buffer, the page table
// and the backing store; callers own nothing but handles.
//
// Invariants (checked by `vm_check`):
//   1. A page is a chain of blocks: a 16-bit header (data size, even; bit 0
//      set = free) followed by the data.  The chain ends at the end marker
//      0xFFFE, the word at offset P - 2.
//   2. `largest_free` of every page in use is exactly the data size of its
//      largest free block (0 also when it has none), and `first_free` is the
//      header offset of its first free block, or of the end marker when it
//      has none.
//      Free blocks merge only with a free block right behind a block being
//      freed.
//   3. The resident list links exactly the resident entries, newest first;
//      `resident_count` is its length.
//   4. For every owner, `owner_tree` holds largest_free + 1 at the leaf of
//      each of that owner's pages in use that has a free block, and 0
//      elsewhere (a full page has no room even for 0 bytes); an inner node holds
//      the largest of its eight children.  So `vm_alloc` finds the first page
//      in index order with room without walking the table.  The tree is
//      eight-way so that a search and an update touch few levels: the nodes
//      are stored level by level, the top level being a group of eight, and
//      the children of the node at position n are at 8(n + 1) ... 8(n + 1) + 7.
//   5. A handle is (page index << 16) | data offset, the offset even and at
//      least 2; 0 is the null handle.
//   6. `used_blocks` of every page in use counts its blocks in use.
//
// Pages keep their owner while the heap is open, with two exceptions for
// pages without a block in use: such a page is given up (becomes an empty
// entry, its bytes dropped) when it is evicted, instead of being written to
// extended memory or the swap file; and when the table is full (65535
// pages) and a new page is needed, the first such page is laid out anew for
// the current owner.  Without them a file refused for its size, or closed,
// would keep its emptied pages for good, filling the backing store, and
// leave no room for any other file.
//
// Pointer lifetime: a pointer from `vm_lock` stays valid until its page is
// evicted, which happens only when another page must be brought in or
// created while this one is the least recently used.  With k buffers the
// pages of the last k distinct locks are resident.
//
// Limits: at most 65535 pages (the most a handle's 16-bit page index names;
// 0xFFFF is VM_NO_ENTRY), and a block holds at most P - 4 bytes (16380 with
// the default page), so the heap holds about 1 GB of blocks.
//
// States:   Closed --vm_open--> Open, growing --buffer refused--> Open, swapping
//           (either Open state) --vm_close--> Closed
#pragma once

#include <cstddef>
#include <cstdint>

using VmHandle = uint32_t;
// Called with the failing handle and VM_ERROR_NOT_RESIDENT.
using VmErrorCallback = void (*)(uint32_t handle, int code);

// Page states.
constexpr uint8_t PAGE_EMPTY = 0;         // entry not in use
constexpr uint8_t PAGE_RESIDENT = 1;      // bytes in a memory buffer
constexpr uint8_t PAGE_IN_SWAP_FILE = 2;  // bytes in a swap-file slot
constexpr uint8_t PAGE_IN_XMS = 4;        // bytes in an extended-memory block

constexpr uint16_t VM_DEFAULT_PAGE_SIZE = 16384;
constexpr uint16_t VM_MIN_PAGE_SIZE = 8;        // smaller sizes are raised to this
constexpr uint16_t VM_MAX_PAGES = 65535;        // the table never grows beyond this
constexpr uint16_t VM_TABLE_STEP = 200;         // initial room and growth step
constexpr uint16_t VM_DEFAULT_RESIDENT_LIMIT = VM_MAX_PAGES;
constexpr uint16_t VM_NO_ENTRY = 0xFFFF;        // "none" in the resident list
constexpr uint16_t VM_END_MARKER = 0xFFFE;      // the header that ends a page's chain
constexpr int VM_ERROR_NOT_RESIDENT = 3;        // the only error callback code
constexpr size_t VM_SLOT_BYTES = (VM_MAX_PAGES + 7) / 8;
constexpr size_t VM_FIRST_TREE_LEAVES = 512;    // a power of 8 >= VM_TABLE_STEP; grows eightfold with the table
constexpr size_t VM_SWAP_PATH_ROOM = 4096;

// Results of vm_open.
enum class VmOpenResult {
    VM_OPEN_OK,
    VM_OPEN_NO_TABLE,      // no memory for the page table
    VM_OPEN_NO_SWAP_FILE,  // the swap file could not be created
};
using enum VmOpenResult;

// Where a page's bytes are; which member is valid follows the state.
union PageLocation {
    uint8_t* buffer;       // PAGE_RESIDENT: P bytes
    uint32_t swap_offset;  // PAGE_IN_SWAP_FILE: byte offset in the swap file
    uint16_t xms_handle;   // PAGE_IN_XMS: the block that holds exactly this page
};

struct PageEntry {
    uint16_t newer;         // next more recently used resident entry, or VM_NO_ENTRY
    uint16_t older;         // next less recently used resident entry, or VM_NO_ENTRY
    uint16_t largest_free;  // data size of the largest free block
    uint16_t first_free;    // header offset of the first free block (the end
                            // marker's when there is none): searches start here
    uint16_t used_blocks;   // blocks in use; a page at 0 may be handed to another
                            // owner once the table is full
    PageLocation location;
    uint16_t index;         // the entry's own position (the page number in handles)
    uint8_t state;          // PAGE_...
    uint8_t owner;          // current_owner when the page was made
};

struct VmHeap {
    uint16_t page_size;       // P, even
    uint16_t resident_limit;  // buffers are added while the resident count is at most this
    bool may_allocate;        // false for good once a new buffer was refused
    PageEntry* table;         // null while closed
    uint16_t table_room;      // entries allocated
    uint16_t used;            // entries handed out
    uint8_t current_owner;
    uint16_t newest;          // resident list ends, or VM_NO_ENTRY
    uint16_t oldest;
    VmErrorCallback error_callback;  // may be null

    uint16_t resident_count;  // length of the resident list
    uint16_t empty_count;     // entries below `used` left PAGE_EMPTY: by a failed new page,
                              // or a page without a block in use given up when evicted
    uint16_t empty_hint;      // no entry below this one is PAGE_EMPTY
    uint8_t* spare_buffer;    // a buffer whose page-in failed, used before any other
    uint32_t tree_leaves;     // a power of 8 >= table_room: trees grow with the table
    uint32_t page_ins;        // successful page-ins since vm_open (statistics)
    uint32_t page_outs;       // successful page-outs since vm_open (statistics)

    // Backing store.
    int swap_handle;                   // open swap file, or -1
    uint16_t name_counter;             // names built so far in this process
    uint32_t slot_hint;                // no free slot lies in a byte below this one
    uint32_t slot_bytes_touched;       // every byte of the bitmap from this one on is 0
    bool xms_present;                  // a driver was found at vm_open
    bool xms_usable;                   // page-outs may try extended memory

    // The arrays last, the small fields first: start-up then touches one
    // page of the record, not one per field group.
    uint16_t* owner_tree[256];  // per owner, vm_tree_nodes(tree_leaves) nodes, or null
    char swap_path[VM_SWAP_PATH_ROOM]; // the swap file's name
    uint8_t slot_bitmap[VM_SLOT_BYTES];  // slot 8k + i is bit i of byte k; set = in use
};

extern VmHeap vm_heap;

// The shape of an owner tree of `leaves` leaves (a power of 8, at least 8):
// its node count and the position of its first leaf.
constexpr size_t vm_tree_nodes(size_t leaves) { return (8 * leaves - 8) / 7; }
constexpr size_t vm_tree_leaf_base(size_t leaves) { return (leaves - 8) / 7; }

// Opens the heap (closing an open one first, which kills its handles).  A
// page size of 0 means 16384 and an odd one is rounded up (65535 to 65534);
// a resident limit of 0 means 65535.  Returns VM_OPEN_OK, VM_OPEN_NO_TABLE
// (no memory for the table) or VM_OPEN_NO_SWAP_FILE (the swap file could
// not be created; "path: reason" went to the error output).  On failure the
// heap is closed.
[[nodiscard]] VmOpenResult vm_open(const char* swap_directory, VmErrorCallback callback,
                          uint16_t page_size, uint16_t resident_limit);
// Releases every buffer and extended-memory block, frees the table and
// removes the swap file.  Nothing happens when the heap is closed.
void vm_close();
// Sets the owner tag that new pages get; blocks go only into such pages.
void vm_set_owner(uint8_t tag);
// A new block of at least `size` bytes (contents undefined), or 0.  A
// request larger than P - 4 fails at once, without making a page for it.
[[nodiscard]] VmHandle vm_alloc(uint16_t size);
// Makes the block's page resident and most recently used and returns its
// data; null (after the error callback with code 3) when the page cannot be
// brought in, null without a callback for the null handle.
[[nodiscard]] void* vm_lock(VmHandle handle);
// The block's capacity (its header size); 0 when the page cannot be brought
// in.  Does not refresh a resident page.
[[nodiscard]] uint16_t vm_block_size(VmHandle handle);
// A new block of at least `size` bytes holding the first min(size, old
// capacity) bytes of the old one, which is freed; 0 on failure with the old
// block untouched.  The result always differs from `handle`.
[[nodiscard]] VmHandle vm_realloc(VmHandle handle, uint16_t size);
// Frees the block; nothing happens when its page cannot be brought in.
void vm_free(VmHandle handle);
// True when the block's page is resident now (its pointers are valid).
[[nodiscard]] bool vm_is_resident(VmHandle handle);
// For checkers: false when the handle's header says its block was freed
// (or its page cannot be brought in).  A freed block taken again by
// vm_alloc reads as in use.
[[nodiscard]] bool vm_block_in_use(VmHandle handle);
// The owner tag of the block's page (0 for the null handle).
[[nodiscard]] uint8_t vm_block_owner(VmHandle handle);

// Removes the swap file from a signal handler or an exit path.
// Async-signal-safe; the heap itself is left as it is.
void vm_emergency_unlink();

// The invariant checker for tests: null when every invariant holds,
// otherwise a description of the first broken one.  Reads resident pages
// only, so it never changes the heap.
[[nodiscard]] const char* vm_check();

// Fault injection for tests: when a countdown reaches 0 the next request of
// that kind is refused as if the system had no memory left.
struct VmFaults {
    int buffer_countdown = -1;  // page buffers
    int table_countdown = -1;   // the page table (first room and growth)
};
extern VmFaults vm_faults;
