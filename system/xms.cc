/*
 * Hands out numbered memory blocks, copies bytes into, out of and between them, and keeps count of
 * what is in use. Allocating and freeing change the block table, the free handle list and the two
 * counters together, so these must stay in step. The five driver routines ask first whether a
 * driver is present and report errors through one helper. A new configuration changes the limits
 * but leaves the blocks alone.
 */
#include "system/xms.hh"

#include <cstring>
#include <vector>

#include "system/services.hh"

namespace {

struct XmsBlock {
    uint8_t* bytes = nullptr;   // null: the handle is free
    uint32_t size = 0;          // bytes
};

XmsConfig config;
std::vector<XmsBlock> blocks;   // handle h is blocks[h - 1]
std::vector<uint16_t> free_handles;
long used_kb = 0;
int live_blocks = 0;

// Remembered answers of _XMM_Installed.
bool XMM_Initialised = false;
int32_t XMM_Control = 0;

// Code 0xA0 becomes 0xA0000000; codes from 0x80 up set the sign bit, so callers can test for a
// negative result.
int32_t failure(uint8_t code) { return static_cast<int32_t>(static_cast<uint32_t>(code) << 24); }

long free_kb() {
    long room = config.capacity_kb - used_kb;
    // Usage can exceed capacity after a smaller one is configured: 100 KB with 150 in use gives 0,
    // not -50.
    return room < 0 ? 0 : room;
}

XmsBlock* block_for(uint16_t handle) {
    if (handle == 0 || handle > blocks.size()) return nullptr;
    XmsBlock& b = blocks[handle - 1];
    return b.bytes ? &b : nullptr;
}

// Resolves one side of a move to an address; null when out of range.
uint8_t* side(uint16_t handle, uintptr_t offset, uint32_t length) {
    if (handle == 0) return reinterpret_cast<uint8_t*>(offset);
    XmsBlock* b = block_for(handle);
    // Testing the offset first keeps the subtraction from wrapping. In a 1024 byte block, offset
    // 1000 allows length 24 but not 25.
    if (!b || offset > b->size || length > b->size - offset) return nullptr;
    return b->bytes + offset;
}

}  // namespace

int32_t _XMM_Installed() {
    if (!XMM_Initialised) {
        XMM_Control = config.capacity_kb >= 0 ? 1 : 0;
        XMM_Initialised = true;
    }
    return XMM_Control;
}

int32_t _XMM_QueryLargestFree() {
    if (!_XMM_Installed()) return failure(XMS_NOT_IMPLEMENTED);
    long kb = free_kb();
    if (kb > config.largest_block_kb) kb = config.largest_block_kb;
    if (kb > 0xFFFF) kb = 0xFFFF;
    return static_cast<int32_t>(kb);
}

int32_t _XMM_AllocateExtended(uint16_t kilobytes) {
    if (!_XMM_Installed()) return failure(XMS_NOT_IMPLEMENTED);
    if (kilobytes > free_kb() || kilobytes > config.largest_block_kb) return failure(XMS_OUT_OF_MEMORY);
    // Handles are 16 bits wide and 0 is reserved, so the table ends at 65535 slots.
    if (free_handles.empty() && blocks.size() >= 0xFFFF) return failure(XMS_OUT_OF_HANDLES);
    uint32_t size = static_cast<uint32_t>(kilobytes) * 1024;
    auto* bytes = static_cast<uint8_t*>(system_alloc(size));
    if (!bytes) return failure(XMS_OUT_OF_MEMORY);
    uint16_t handle;
    if (!free_handles.empty()) {
        handle = free_handles.back();
        free_handles.pop_back();
    } else {
        blocks.emplace_back();
        handle = static_cast<uint16_t>(blocks.size());
    }
    blocks[handle - 1] = XmsBlock{bytes, size};
    used_kb += kilobytes;
    ++live_blocks;
    return handle;
}

int32_t _XMM_FreeExtended(uint16_t handle) {
    if (!_XMM_Installed()) return failure(XMS_NOT_IMPLEMENTED);
    XmsBlock* b = block_for(handle);
    if (!b) return failure(XMS_BAD_HANDLE);
    system_free(b->bytes);
    // Must run before the entry is cleared, which zeroes the size.
    used_kb -= b->size / 1024;
    --live_blocks;
    *b = XmsBlock{};
    free_handles.push_back(handle);
    return 1;
}

int32_t _XMM_MoveExtended(const XmsMove* move) {
    if (!_XMM_Installed()) return failure(XMS_NOT_IMPLEMENTED);
    // A countdown of 2 lets two moves pass and fails the third; it then rests at -1, so the fault
    // fires once.
    if (config.move_countdown >= 0 && config.move_countdown-- == 0) return failure(XMS_BAD_LENGTH);
    uint8_t* from = side(move->source_handle, move->source_offset, move->length);
    if (!from) return failure(XMS_BAD_SOURCE);
    uint8_t* to = side(move->dest_handle, move->dest_offset, move->length);
    if (!to) return failure(XMS_BAD_DESTINATION);
    // memmove, since both sides may overlap within one block.
    if (move->length) memmove(to, from, move->length);
    return 1;
}

void xms_configure(const XmsConfig& c) {
    config = c;
    XMM_Initialised = false;
}

long xms_used_kb() { return used_kb; }

int xms_block_count() { return live_blocks; }
