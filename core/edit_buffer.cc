#include "core/edit_buffer.hh"

EditBuffer* current_window = nullptr;
EditBuffer* dos_screen = nullptr;
EditBuffer* previous_window = nullptr;
