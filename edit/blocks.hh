// The block commands (group 0x4000): marking line blocks and column
// blocks in a modal loop and acting on them (Copy, Delete, Cut, Indent),
// inserting the block buffer anywhere, writing it to a file, and the
// one-line buffer of BlockLine and InsLine.  The state they share lives in
// edit/block_state.hh.
//
//   BlockWrt       0x4004  write the block buffer to a file (LF line ends)
//   BlockLine      0x400B  copy the cursor line into the marked line
//   InsLineBlock   0x400C  insert a copy of the marked line above the cursor
//   BlockingLine   0x400D  mark a line block
//   BlockingBlock  0x400E  mark a column block
//   InsBlock       0x4010  insert the block buffer at the cursor
//
// While a block is marked, recording for undo is suspended (movement is
// not recorded); the undo recorder's after step of the blocking command
// reads `block_state.block_action` and takes over `block_state.undo_lines`.
// Window output is off during an action and an insertion; the window is
// drawn once afterwards.
//
// Invariants after every command:
//   1. The line list holds its invariants, also after running out of
//      memory part-way (the lines done so far stay done).
//   2. Every line of a Delete or Indent was copied to the undo lines before
//      it was changed, in block order, so undo can put each one back.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// Carries out one command of the group; other codes do nothing.
// RESULT_DONE, or RESULT_NO_MEMORY when a line copy or enlargement failed.
[[nodiscard]] uint16_t block_command(EditBuffer* window, uint16_t code);

// After a change of the screen's size while a block is being marked: the
// windows of the screen get their attributes back and the block its
// highlight (the loop draws characters only).  Nothing when no block is
// being marked.
void blocking_follow_screen();

// The name BlockWrt wrote to last, offered again on its "File:" prompt
// (FILE_PROMPT_SIZE bytes).
extern char block_write_name[];

// After a change of many lines: the sister windows get the shared fields
// and each the handle of the line its number now names (numbers past the
// end become the last line), found from the window's own cursor line.
void refit_sister_lines(EditBuffer* window);

// Frees the block buffer, the marked line and leftover undo lines (the end
// of a run, or a test).
void block_state_release();

// A file's lines are about to be freed: the block buffer, the marked line
// and leftover undo lines that were copied from it (they live in its heap
// pages, owner tag `owner`) are freed and forgotten, so the block state
// keeps nothing of the file.  Copies made in another file stay.
void block_state_release_owner(uint8_t owner);

// Forgets the block buffer, the marked line, the undo lines and the key
// remembered by the highlight painting without freeing anything: at the
// start of a run, when the heap they were in is no longer the heap.
void block_state_reset();
