/*
 * Defines the program-wide window pointers, null at first, and the file-id counter.
 */
#include "core/edit_buffer.hh"

EditBuffer* current_window = nullptr;
EditBuffer* dos_screen = nullptr;
EditBuffer* previous_window = nullptr;
uint32_t next_file_id = 2;
