// Extended memory: the store the paged heap spills pages into before it
// falls back to the swap file.  There is no XMS driver on this platform, so
// this layer provides one of its own in process memory, with the driver
// functions the heap uses under their usual names.
//
// Result convention (all five routines): the 16-bit answer with the upper
// 16 bits 0 on success; on failure the driver's error code (0x80 or above)
// in the high byte of the 32-bit result, which is therefore negative.
//
// Conventional memory in XmsMove: a move names conventional memory with
// handle 0, and the offset of that side is then the buffer's address.  The
// offsets are wide enough to hold a pointer (uintptr_t) for that reason; for
// an extended block they are byte offsets into the block.
//
// Capacity: by default the store holds 65535 KB (the most a driver reports:
// about 4,000 of the heap's 16 KB pages; the others go to the swap file).
// Tests choose any capacity, no driver at all, or a largest block smaller
// than a page.  Memory is taken from the system only
// as blocks are allocated.
#pragma once

#include <cstdint>

// Driver error codes.
constexpr uint8_t XMS_NOT_IMPLEMENTED   = 0x80;  // no driver installed
constexpr uint8_t XMS_OUT_OF_MEMORY     = 0xA0;  // all extended memory is allocated
constexpr uint8_t XMS_OUT_OF_HANDLES    = 0xA1;  // all handles are in use
constexpr uint8_t XMS_BAD_HANDLE        = 0xA2;  // the handle names no block
constexpr uint8_t XMS_BAD_SOURCE        = 0xA4;  // source handle or offset out of range
constexpr uint8_t XMS_BAD_DESTINATION   = 0xA6;  // destination handle or offset out of range
constexpr uint8_t XMS_BAD_LENGTH        = 0xA7;  // the move failed (also injected by tests)

// The parameter block of a move.
struct XmsMove {
    uint32_t length;            // bytes to move
    uint16_t source_handle;     // 0: conventional memory
    uintptr_t source_offset;    // handle 0: the source address
    uint16_t dest_handle;       // 0: conventional memory
    uintptr_t dest_offset;      // handle 0: the destination address
};

// Nonzero when a driver is installed; the answer is remembered after the
// first call (until the next `xms_configure`).
[[nodiscard]] int32_t _XMM_Installed();
// The largest free block in KB.
[[nodiscard]] int32_t _XMM_QueryLargestFree();
// Allocates a block of `kilobytes`; returns its handle (never 0).
[[nodiscard]] int32_t _XMM_AllocateExtended(uint16_t kilobytes);
// Frees a block; returns 1.
int32_t _XMM_FreeExtended(uint16_t handle);
// Moves bytes between conventional memory and blocks, or between blocks;
// returns 1.
int32_t _XMM_MoveExtended(const XmsMove* move);

// The store's shape.  `capacity_kb` < 0: no driver.  `largest_block_kb`
// caps a single block (and what QueryLargestFree reports).
struct XmsConfig {
    long capacity_kb = 65535;
    long largest_block_kb = 65535;
    // Fault injection: when it reaches 0 the next move fails (0xA7, bad
    // length) without moving anything; -1 never.
    int move_countdown = -1;
};
// Sets the shape and forgets the remembered installation answer.  Blocks
// still allocated stay valid and keep counting against the capacity.
void xms_configure(const XmsConfig& config);
// KB currently allocated, and the number of live blocks (for tests).
long xms_used_kb();
int xms_block_count();
