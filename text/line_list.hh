// The line list: the text of every open file is a doubly linked list of
// lines, each line one block of the paged heap holding its two links, its
// capacity and length, a tag word and its characters.  The edit buffer
// keeps the first, last and cursor line handles, the line count and the
// cursor's line number; sister windows share one list.
//
// Invariants of a buffer's list (checked by `line_list_check`):
//   1. The list is never empty; first_line's prev and last_line's next are 0.
//   2. Walking next from first_line reaches last_line after line_count - 1
//      steps, every prev names the line before, and cur_line is the
//      line_number-th line.
//   3. Every line's block is in use, 0 <= length <= capacity, and it holds
//      capacity + 14 bytes: the record, then exactly `capacity` characters.
//   4. Every line lives in heap pages of the file's owner tag (the low byte
//      of file_id).
//   5. No line has a capacity above line_capacity_limit().
//
// Handle churn: resizing a line gives it a new handle; `line_alloc` relinks
// the neighbours, and the caller replaces the old handle wherever the
// buffer keeps it (store it in cur_line, then `sync_line_ends`).
//
// Locks: every operation brings in the lines it will write and checks
// that the pages of the lines already in the list are resident together
// before it writes the first of them, so a page that cannot be brought in,
// or too few page buffers to hold them at once, leaves the list unchanged
// and the operation reports it.  Two buffers always suffice (the editor
// has four): a line or chain being linked gets its own links first, then
// its two neighbours together; a resize copies first, then relinks both
// neighbours together.  A page that could not come in has gone to the
// heap's error callback; callers report every failure as out of memory.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

// The fixed part of a line's block; the text follows it.  The block sits at
// any even offset of its page, so the record is 2-byte aligned.
struct __attribute__((packed, aligned(2))) LineRecord {
    VmHandle next;      // following line, 0 at the last line
    VmHandle prev;      // preceding line, 0 at the first line
    uint16_t capacity;  // characters the block can hold
    uint16_t length;    // characters in the line
    uint16_t tag;       // 0 when made or copied; undo keeps a block type here
};

constexpr uint16_t LINE_TEXT_OFFSET = 14;  // the text's offset in the block
constexpr uint16_t LINE_BLOCK_EXTRA = 14;  // block size = capacity + this
// The longest line is the one whose capacity + 15 bytes, rounded up to even,
// fit a page with the block header and the page's end marker (16,365
// characters with 16 KB pages): the limit of the classic layout, which kept
// one spare byte after the text.  The block itself needs no spare byte, so a
// large file takes half a byte less per line, while files still split and
// refuse at the same length.
constexpr uint16_t LINE_LIMIT_EXTRA = 15;
constexpr uint16_t LINE_SPARE = 10;        // room added when a line is read or grows

// The most characters a line may hold in the heap's page size (16,365 with
// 16 KB pages, also before the first vm_open).
[[nodiscard]] uint16_t line_capacity_limit();

// The text of a locked line: `capacity` bytes, the first `length` used.

inline char* line_text(LineRecord* line) { return reinterpret_cast<char*>(line) + LINE_TEXT_OFFSET; }
inline const char* line_text(const LineRecord* line) {
    return reinterpret_cast<const char*>(line) + LINE_TEXT_OFFSET;
}
// Locks a line; null as vm_lock.  Valid as a vm_lock pointer is.
[[nodiscard]] inline LineRecord* line_lock(VmHandle h) { return static_cast<LineRecord*>(vm_lock(h)); }

// h == 0: a new line of `capacity` with links, length and tag 0.  Else h
// resized to `capacity` (a new handle, the neighbours relinked, the length
// cut to the capacity).  0 when out of memory or when a page cannot come
// in, with h untouched and still linked.
[[nodiscard]] VmHandle line_alloc(VmHandle h, uint16_t capacity);
// Links x right after a (a may be 0: x becomes a first line).  False, with
// the list untouched, when the lines cannot be brought in together; x's
// own links are set back too, unless its page cannot come in either, so
// a caller gives up an unlinked x with vm_free, never line_free_list.
[[nodiscard]] bool line_insert_after(VmHandle a, VmHandle x);
// Links x right before a (a may be 0: x becomes a last line).  False as
// line_insert_after.
[[nodiscard]] bool line_insert_before(VmHandle a, VmHandle x);
// Links the chain first...last (first's prev and last's next 0) right
// before a (a may be 0: the chain ends the list).  False as
// line_insert_after: the chain's end links may then be left set, so a
// caller frees the chain by its count of lines.
[[nodiscard]] bool line_splice_before(VmHandle a, VmHandle first, VmHandle last);
// Takes h out of its list; h's own links stay and h is not freed.  True
// also for 0 and for a line with neither link; false, with the list
// untouched, when the neighbours cannot be brought in together.
[[nodiscard]] bool line_unlink(VmHandle h);
// A new unlinked copy of h (capacity, length, text; links and tag 0), or 0.
[[nodiscard]] VmHandle line_duplicate(VmHandle h);
// Walks from line h, whose number is *number, forward to line `target`,
// stopping early at the last line or at one that cannot be brought in;
// returns the line reached and leaves its number in *number.
[[nodiscard]] VmHandle line_walk_to(VmHandle h, uint32_t* number, uint32_t target);
// Frees h and every line after it.
void line_free_list(VmHandle h);
// Frees h and every line before it, newest first: the lines of a list just
// built whose older pages were paged out.  Freeing from the resident end
// empties those pages first, so they can be given up to bring the older
// ones in even when the backing store is full.
void line_free_list_from_last(VmHandle h);

// After cur_line got a new handle: first_line and last_line follow it when
// the cursor stands on the first or last line.
void sync_line_ends(EditBuffer* buffer);
// Links x above the cursor line; the cursor stays on its line, one further
// down.  Marks the buffer changed and redrawn and tells the sister windows.
// False when x could not be linked: the buffer is untouched and x is still
// the caller's.
[[nodiscard]] bool insert_line_above_cursor(EditBuffer* buffer, VmHandle x);

// Copies the shared fields to the sister windows after a change of `delta`
// lines.  Start-up points it at the window rings' sync; null skips it.
extern void (*line_list_sync_sisters)(EditBuffer* window, int32_t delta);

// The invariant checker for tests: null when the buffer's list holds every
// invariant, otherwise a description of the first broken one.
[[nodiscard]] const char* line_list_check(const EditBuffer* buffer);
