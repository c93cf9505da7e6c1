#include "core/dispatch.hh"

#include <cerrno>

#include "config/settings.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_map.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "vm/heap.hh"

uint16_t command_not_built(EditBuffer*, uint16_t) { return RESULT_DONE; }

CommandHandlers command_handlers;
uint16_t command_result = RESULT_DONE;
int commands_under_way = 0;

void reset_command_handlers() {
    command_handlers.typing = command_not_built;
    command_handlers.cursor = command_not_built;
    command_handlers.search = command_not_built;
    command_handlers.deletion = command_not_built;
    command_handlers.toggles = command_not_built;
    command_handlers.blocks = command_not_built;
    command_handlers.files = command_not_built;
    command_handlers.windows = command_not_built;
    command_handlers.macros = command_not_built;
    command_handlers.define_key = command_not_built;
    command_handlers.key_binding = key_binding_command;
    command_handlers.undo_before = command_not_built;
    command_handlers.undo_after = command_not_built;
}

namespace {

// Static initialisation: the table is usable before start-up runs.
[[maybe_unused]] const bool handlers_ready = (reset_command_handlers(), true);

// Keeps only the low byte of the file id, so ids 2 and 258 give the same owner; no window gives 0.
uint8_t owner_of(const EditBuffer* window) {
    return static_cast<uint8_t>(window ? window->file_id & 0xFF : 0);
}

// Typing and deletion in a read-only window ask first; true when the
// command may go on.
bool writable_after_question(EditBuffer* window) {
    if (!(window->window_flags & READ_ONLY)) return true;
    return ask_read_write(window);
}

// The commands that ask the read-only question before they run.
bool asks_read_write(uint16_t code) {
    return code < 0x0100 || code == NewLine || (code & COMMAND_GROUP_MASK) == 0x2000;
}

// Hands the code to its group's handler.  dispatch_command has already
// asked the read-only question of typing and deletion codes.
uint16_t route(EditBuffer* window, uint16_t code) {
    if (code < 0x0100 || code == NewLine || code == PastedText) {
        // A paste asks here, once for all of its text; its characters are
        // then typed (and recorded) as commands of their own.
        if (code == PastedText && !writable_after_question(window)) return RESULT_DONE;
        return command_handlers.typing(window, code);
    }
    switch (code & COMMAND_GROUP_MASK) {
    case 0x1000: return command_handlers.cursor(window, code);
    case 0x2000:
        if (window->window_flags & BINARY) return RESULT_DONE;
        return command_handlers.deletion(window, code);
    case 0x3000: return command_handlers.toggles(window, code);
    case 0x4000: return command_handlers.blocks(window, code);
    case 0x5000: return command_handlers.files(window, code);
    case 0x6000: return command_handlers.windows(window, code);
    case 0x7000:
        if (code == DefineKey) {
            (void)command_handlers.define_key(window, code);
        } else if (code == KeyBinding) {
            (void)command_handlers.key_binding(window, code);
        } else if (!(window->window_flags & READ_ONLY)) {
            (void)command_handlers.macros(window, code);
        }
        return RESULT_DONE;
    default:
        // Special codes below 0x1000 (PrefixKey, the recorder's 0x0103,
        // KeyNotBound) and every code of 0x8000 and above.
        if (code != NullCmd) error_message("Key not defined.");
        return RESULT_DONE;
    }
}

}  // namespace

uint16_t dispatch_command(EditBuffer* window, uint16_t code) {
    ++commands_under_way;
    vm_set_owner(owner_of(window));
    relink_screen(window);
    // The question comes before the recorder, which records nothing in a
    // read-only window: the edit a Y lets through is then recorded.
    const bool refused = asks_read_write(code) && !writable_after_question(window);
    uint16_t before = command_handlers.undo_before(window, code);
    uint16_t result = refused ? RESULT_DONE : route(window, code);
    if (before == RESULT_DONE) {
        command_result = result;
        (void)command_handlers.undo_after(window, code);
    }
    relink_screen(current_window);
    if (result == RESULT_NO_MEMORY || before == RESULT_NO_MEMORY) message_no_memory();
    if (result != RESULT_QUIT && (editor_state & WINDOW_OUTPUT) && current_window)
        set_cursor_pos(current_window->cursor_x, current_window->cursor_y);
    if (settings.show_char_value && current_window)
        (void)command_handlers.toggles(current_window, DispValues);
    vm_set_owner(owner_of(current_window));
    --commands_under_way;
    return result;
}

bool ask_read_write(EditBuffer* window) {
    error_message("File is READ ONLY, change to READ/WRITE (Y,N)?");
    if (read_answer() != 'Y') {
        draw_status_line();
        return false;
    }
    // A file not written yet, or one the user may write already (named
    // read-only on the command line), has no permission to change: the
    // flag alone makes it read-only, so clearing it is enough.
    FileInfo info = file_info(window->file_name);
    int error = 0;
    if (info.exists && !info.writable) {
        if (file_make_writable(window->file_name) != 0) error = file_last_error;
        else if (!file_info(window->file_name).writable) error = EACCES;
    }
    if (error == 0) {
        window->window_flags = static_cast<uint16_t>(window->window_flags & ~READ_ONLY);
        draw_status_line();
        return true;
    }
    // The window stays read-only; the reason stays on the message line
    // until the next key, which tells the user why the key did nothing.
    draw_status_line();
    // The reason is short enough to stand clear of the status fields.
    error_message(format_message("Changing file attribute (%s)", file_error_text(error)));
    return false;
}

namespace {

// KeyBinding's row: the label from column 1, the answer (and the cursor
// while the key is read) from column 12.
constexpr int BOUND_KEY_LABEL_COLUMN = 1;
constexpr int BOUND_KEY_ANSWER_COLUMN = 12;

// Clears the message row and writes `label` at its column.
void label_row(const char* label) {
    FASTPS2(0, status_row, blank_run, screen_width, status_attribute);
    FASTPS(BOUND_KEY_LABEL_COLUMN, status_row, label, status_attribute);
}

}  // namespace

uint16_t key_binding_command(EditBuffer*, uint16_t) {
    int column = 0;
    int row = 0;
    get_cursor_pos(&column, &row);
    uint16_t held = editor_state & STATUS_HELD;
    editor_state |= STATUS_HELD;
    label_row("Bound key:");
    set_cursor_pos(BOUND_KEY_ANSWER_COLUMN, status_row);
    uint16_t code = read_under_question(true);
    // A prefix's choices line may have covered the label: write it again.
    label_row("Bound key:");
    FASTPS(BOUND_KEY_ANSWER_COLUMN, status_row, key_binding_text(code), status_attribute);
    editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held);
    editor_state |= STATUS_DIRTY;
    set_cursor_pos(column, row);
    return RESULT_DONE;
}
