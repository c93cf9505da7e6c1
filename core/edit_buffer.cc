/*
 * Defines the window globals and the copy that keeps sister windows agreeing on their file.
 */
#include "core/edit_buffer.hh"

EditBuffer* current_window = nullptr;
EditBuffer* dos_screen = nullptr;
EditBuffer* previous_window = nullptr;
uint32_t next_file_id = 2;

// Copies line handles, not lines; cur_line stays as it was, so callers replacing the list must
// reposition cursors.
void copy_shared_fields(EditBuffer* to, const EditBuffer* from) {
    to->first_line = from->first_line;
    to->last_line = from->last_line;
    to->line_count = from->line_count;
    to->change_state = from->change_state;
    to->file_format = from->file_format;
    to->disk_stamp = from->disk_stamp;
    to->undo_records = from->undo_records;
    to->undo_capacity = from->undo_capacity;
    to->undo_count = from->undo_count;
}
