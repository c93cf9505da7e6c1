// The global block state: what the latest block action left behind, shared
// by every window and file for the whole run (a block copied in one file
// can be inserted in another), and the record one blocking loop keeps while
// the user marks a block.
//
// Plain data only; the block commands own and change it.  While a block is
// being marked, its highlight lives in the screen's attributes: the
// blocking loop paints the highlight rectangle and sets KEEP_ATTRIBUTES so
// that window redraws rewrite characters only and leave it in place.
//
// Invariants:
//   1. The block buffer is empty when buffer_head is 0; otherwise it is a
//      chain of line copies linked through their next links (prev links 0),
//      from buffer_head to buffer_tail.
//   2. For a column block first_column <= end_column, and its width is
//      end_column - first_column (a line block keeps its columns as marked,
//      unused).
//   3. The block buffer holds whole-line copies for column blocks too; the
//      column range says which part of each copy belongs to the block.
#pragma once

#include <cstdint>

#include "vm/heap.hh"

struct BlockState {
    VmHandle buffer_head;        // first line of the block buffer, 0 when empty
    VmHandle buffer_tail;        // its last line
    uint16_t block_type;         // BlockingLine or BlockingBlock: how the buffer is inserted and written
    uint16_t first_column;       // column block: first 0-based index, inclusive
    uint16_t end_column;         // column block: end 0-based index, exclusive
    uint32_t first_line_number;  // lines of the latest block action (for undo)
    uint32_t last_line_number;
    uint8_t block_action;        // upper-cased letter last read by a blocking loop (C, D, U or I)
    VmHandle undo_lines;         // Delete and Indent: the lines as they were, linked both ways; the undo recorder takes them
    VmHandle marked_line;        // the copy made by BlockLine, 0 when none
    uint32_t inserted_lines;     // lines the latest InsBlock actually inserted or widened (fewer when it stopped part-way)
    uint32_t done_lines;         // lines the latest delete pass took out (line block) or changed (column block), fewer when it stopped
};

extern BlockState block_state;

// The invariant checker for tests: null when invariants 1 and 2 hold, every
// line the state keeps (the buffer, the marked line, the undo lines) is a
// block in use and each buffer line fits its capacity; otherwise the first
// broken one.
[[nodiscard]] const char* block_state_check();

// One blocking loop's record: the anchor where marking began, the end where
// the action was chosen, and the highlight rectangle painted now.
struct BlockingRecord {
    uint32_t anchor_line_number;
    uint16_t anchor_column;   // 1-based display column
    VmHandle anchor_line;
    uint32_t end_line_number;  // filled when an action is chosen
    uint16_t end_column;
    VmHandle end_line;
    uint16_t x1, y1, x2, y2;  // highlight, inclusive screen coordinates
};
