#include "search/function_list.hh"

#include <algorithm>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "edit/move.hh"
#include "screen/list_picker.hh"
#include "screen/status_line.hh"
#include "search/function_scan.hh"
#include "text/line_list.hh"

namespace {

struct HeapLines {
    VmHandle next;
};

int fetch_heap_line(void* context, const char** text, uint16_t* length) {
    auto* lines = static_cast<HeapLines*>(context);
    if (lines->next == 0) return LINE_NONE;
    const LineRecord* line = line_lock(lines->next);
    if (line == nullptr) return LINE_FAILED;
    *text = line_text(line);
    *length = line->length;
    lines->next = line->next;
    return LINE_FETCHED;
}

void hold_status(bool on) {
    editor_state = on ? static_cast<uint16_t>(editor_state | STATUS_HELD)
                      : static_cast<uint16_t>(editor_state & ~STATUS_HELD);
}

// Puts line `number` at the window's top with the cursor in column 1.  A
// single move gives the cursor line, column and view that stepping line
// by line would; StartOfLine (which also takes the last place) and
// MakeTopLine go through the dispatcher.
uint16_t put_line_at_top(EditBuffer* w, uint32_t number) {
    number = std::clamp<uint32_t>(number, 1, w->line_count);
    if (number != w->line_number) {
        VmHandle line = find_line(w, number);
        if (line == 0) return RESULT_NO_MEMORY;
        move_to(w, line, static_cast<int32_t>(number) - static_cast<int32_t>(w->line_number), w->column);
    }
    uint16_t result = dispatch_command(w, StartOfLine);
    if (result != RESULT_DONE) return result;
    return dispatch_command(w, MakeTopLine);
}

}  // namespace

int scan_function_lines(VmHandle first_line, FunctionList* list) {
    HeapLines lines{first_line};
    return scan_functions(LineSource{&lines, fetch_heap_line}, list);
}

uint16_t c_function_list(EditBuffer* w) {
    const uint16_t held = editor_state & STATUS_HELD;
    message_wait();
    hold_status(true);
    FunctionList list{};
    int scanned = scan_function_lines(w->first_line, &list);
    if (scanned != SCAN_OK) {
        hold_status(false);
        error_message("Not enough memory to build function list");
        hold_status(held != 0);
        return RESULT_DONE;
    }
    function_list_finish(&list);

    // Not pick_over_screen: the message is shown before the screen is
    // saved, so the screen put back afterwards still shows it.
    hold_status(false);
    show_message("Select C function to goto,   ESC to abort");
    hold_status(true);
    picker_save_screen();
    const int offered = static_cast<int>(std::min<uint32_t>(list.count, FUNCTION_LIST_OFFERED));
    int chosen = pick_from_list("Goto Function", FUNCTION_LIST_WIDTH, sizeof(FunctionEntry), offered, nullptr,
                                list.entries);
    picker_restore_screen();

    uint16_t result = RESULT_DONE;
    if (chosen != PICK_NONE) {
        const uint16_t output = editor_state & WINDOW_OUTPUT;
        editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        result = put_line_at_top(w, list.entries[chosen].line);
        editor_state = static_cast<uint16_t>(editor_state | output);
    }
    hold_status(held != 0);
    editor_state |= STATUS_DIRTY;
    w->window_flags |= REDRAW;
    function_list_release(&list);
    return result;
}
