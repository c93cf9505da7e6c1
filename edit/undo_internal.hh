// What the undo recorder (undo_record.cc) shares with the replay
// (undo_replay.cc): reaching a record, freeing what it owns, and the two
// ways the history changes as a whole.  Not for other modules; edit/undo.hh
// is the interface.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "edit/undo.hh"

namespace undo_internal {

// True for the kinds of the block records (BlockingLine, BlockingBlock).
[[nodiscard]] bool is_block_kind(uint8_t kind);

// The sister windows get the window's undo fields.
void share_undo_fields(EditBuffer* w);

// The record in slot `index`, locked (valid as a vm_lock pointer is), or
// null when there is no such slot or the array does not come in.
[[nodiscard]] UndoRecord* record_at(const EditBuffer* w, uint16_t index);

// Frees what a record owns (its heap data, by its kind).
void free_record_data(const UndoRecord& r);

// The history released because a change went unrecorded or a reversal
// stopped part-way; returns RESULT_NO_MEMORY for the caller to pass on.
uint16_t history_lost(EditBuffer* w);

}  // namespace undo_internal
