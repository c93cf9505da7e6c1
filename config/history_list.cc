/*
 * Turns a pick from the stored history into an open window. The names shown are pointers into the
 * settings record, so the command copies the chosen one and looks up its position before it loads
 * the file. The new window is linked in and given its position before the screen switches to it.
 */
#include "config/history_list.hh"

#include <cstdio>

#include "config/history.hh"
#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/move.hh"
#include "keys/key_reader.hh"
#include "screen/list_picker.hh"
#include "screen/status_line.hh"
#include "text/file_load.hh"

namespace {

constexpr int HISTORY_WIDTH = 70;

// Saturates instead of wrapping: 65536 gives 65535, where a bare cast would give 0.
uint16_t clamp16(uint32_t value) { return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value); }

}  // namespace

SavedPosition saved_position_from_history(const HistoryPosition& p) {
    SavedPosition s{};
    s.column = clamp16(p.column);
    s.line_number = p.line_number;
    s.cursor_x = clamp16(p.cursor_x);
    s.cursor_y = clamp16(p.cursor_y);
    s.line_offset = clamp16(p.line_offset);
    return s;
}

const char* pick_from_history() {
    if (key_reader_hooks.idle) key_reader_hooks.idle();
    const char* names[HISTORY_ENTRIES];
    int count = 0;
    // Free entries are skipped, so the picker's index counts into names, not into the history
    // list.
    for (int i = 0; i < HISTORY_ENTRIES; ++i)
        if (const char* name = history_name(i)) names[count++] = name;
    if (count == 0) {
        error_message("No history list");
        return nullptr;
    }
    int chosen = pick_over_screen("ENTER on file to load", "Previously Edited Files", HISTORY_WIDTH, sizeof(char*),
                                  count, nullptr, names);
    return chosen == PICK_NONE ? nullptr : names[chosen];
}

uint16_t file_history_list(EditBuffer* window) {
    const char* picked = pick_from_history();
    if (picked == nullptr) return RESULT_DONE;
    char name[FILE_NAME_SIZE];
    snprintf(name, sizeof name, "%s", picked);
    HistoryPosition position{};
    bool has_position = history_position(name, &position);

    LoadResult result = LOAD_FAILED;
    EditBuffer* added = open_file_in_new_window(name, 0, &result);
    // Only a lack of memory is passed on to the caller; any other failed load ends as RESULT_DONE.
    if (added == nullptr) return result == LOAD_NO_MEMORY ? RESULT_NO_MEMORY : RESULT_DONE;
    insert_screen_after(window, added);
    if (settings.restore_position && has_position) {
        // The slot is filled first, because restore_position is given only its index.
        added->positions[POSITION_LAST_PLACE] = saved_position_from_history(position);
        restore_position(added, POSITION_LAST_PLACE);
    }
    return dispatch_command(window, NextScreen);
}
