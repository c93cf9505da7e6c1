// The invariants of a running editor, checked together whenever it waits
// for a key: the heap, the window rings with every window's line list, the
// undo fields of every window, and the block state.
#pragma once

#include <string>

#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/undo.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace editor_checks {

inline bool check_undo(EditBuffer* w, void* context) {
    auto* failure = static_cast<std::string*>(context);
    if (const char* broken = undo_check(w)) *failure = std::string(w->file_name) + ": undo: " + broken;
    return failure->empty();
}

}  // namespace editor_checks

// Empty when every invariant holds, else the first broken one.
inline std::string editor_check() {
    if (const char* broken = vm_check()) return std::string("heap: ") + broken;
    if (const char* broken = block_state_check()) return std::string("block state: ") + broken;
    if (const char* broken = windows_check()) return std::string("windows: ") + broken;
    std::string failure;
    EditBuffer* start = current_window == dos_screen ? previous_window : current_window;
    if (start != nullptr) for_each_window(start, editor_checks::check_undo, &failure);
    return failure;
}
