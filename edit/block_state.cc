/*
 * Defines the block state shared by all windows and a checker that stops at the first broken rule;
 * it walks the whole buffer chain but tests only the first handle of the undo lines.
 */
#include "edit/block_state.hh"

#include "core/command_codes.hh"
#include "text/line_list.hh"

BlockState block_state{};

const char* block_state_check() {
    const BlockState& b = block_state;
    // Columns are 0-based with an exclusive end, so marking just display column 5 stores 4 and 5.
    if (b.block_type == BlockingBlock && b.first_column > b.end_column) return "block columns reversed";
    if (b.marked_line != 0 && !vm_block_in_use(b.marked_line)) return "the marked line is free";
    if (b.undo_lines != 0 && !vm_block_in_use(b.undo_lines)) return "the block's undo lines are free";
    if ((b.buffer_head == 0) != (b.buffer_tail == 0)) return "block buffer head and tail disagree";
    VmHandle last = 0;
    uint32_t lines = 0;
    for (VmHandle h = b.buffer_head; h != 0;) {
        if (++lines == 0) return "the block buffer does not end";  // a cycle, after 2^32 steps
        if (!vm_block_in_use(h)) return "a block buffer line is free";
        const LineRecord* line = line_lock(h);
        if (line == nullptr) return "a block buffer line cannot be brought in";
        if (line->prev != 0 || line->length > line->capacity) return "a block buffer line is damaged";
        last = h;
        h = line->next;
    }
    // Appending links new copies after buffer_tail, so a tail short of the real end would cut
    // lines off; an empty buffer passes with both 0.
    if (last != b.buffer_tail) return "the block buffer does not end at its tail";
    return nullptr;
}
