#include "screen/window_commands.hh"

#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "screen/status_line.hh"

uint16_t window_command(EditBuffer* window, uint16_t code) {
    if (window == nullptr || (window->window_flags & DOS_SCREEN)) return RESULT_DONE;
    // The other windows on this file see its latest lines before the
    // screen changes.
    sync_sister_windows(window, 0);
    EditBuffer* target = nullptr;
    if (code == NextScreen) target = window->next_screen;
    else if (code == PrevScreen) target = window->prev_screen;
    if (target == nullptr || target == window) return RESULT_DONE;
    switch_window(window, target);
    editor_state |= STATUS_DIRTY;
    draw_status_line();
    return RESULT_DONE;
}
