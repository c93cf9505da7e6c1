// The file history as the user meets it: the picker "Previously Edited
// Files" and the command FileHistoryList, which opens the chosen file in a
// new screen after the current one, at its saved position when the
// "View history file to same location" setting is on.
//
// The list itself and its operations live in history.hh.
#pragma once

#include <cstdint>

#include "config/history.hh"
#include "core/edit_buffer.hh"

// Shows the used entries, most recent first, and returns the chosen name
// (it lives in the settings record until the list next changes), or null
// after Escape.  With an empty list: "No history list" and null.
[[nodiscard]] const char* pick_from_history();

// Copies a history position into a window's saved-position form.
[[nodiscard]] SavedPosition saved_position_from_history(const HistoryPosition& position);

// FileHistoryList (0x500E) for `window`: RESULT_DONE, or RESULT_NO_MEMORY
// when the new window could not be made.
[[nodiscard]] uint16_t file_history_list(EditBuffer* window);
