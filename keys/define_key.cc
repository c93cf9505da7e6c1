/*
 * Prompts on the status row for a key sequence, lets the user pick a command from a list, and
 * binds the sequence to that command in the key map. The sequence is collected into an array owned
 * by the command function and echoed again after each change. STATUS_HELD stays set from the
 * prompt until the list closes; then the screen is redrawn and the outcome shown. The result is
 * RESULT_DONE even when the binding fails, so failure is told only by the message.
 */
#include "keys/define_key.hh"

#include <cstdio>
#include <cstring>

#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_map.hh"
#include "keys/key_reader.hh"
#include "screen/borders.hh"
#include "screen/list_picker.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/services.hh"

namespace {

constexpr int BIND_LIST_WIDTH = 25;
constexpr KeyCode KEY_BACKSPACE = 0x0008;
constexpr KeyCode KEY_ENTER = 0x000D;
constexpr KeyCode KEY_QUOTE = 0x0011;
constexpr KeyCode KEY_ESCAPE = 0x001B;

// The fallback matters because callers take strlen of the result, which a null name would break.
const char* name_or_question(KeyCode key) {
    const char* name = key_name(key);
    return name != nullptr ? name : "?";
}

// Writes the text at `column` of the status row, cut at the row's end.
void put_on_row(int column, const char* text) {
    put_clipped(column, status_row, text, static_cast<int>(strlen(text)), status_attribute);
}

// The sequence from BIND_SEQUENCE_COLUMN, the rest of the row cleared; the
// cursor after the last name.
void show_sequence(const KeyCode* keys, int count) {
    put_clipped(BIND_SEQUENCE_COLUMN, status_row, blank_run, screen_width - BIND_SEQUENCE_COLUMN,
                status_attribute);
    int column = BIND_SEQUENCE_COLUMN;
    for (int i = 0; i < count; ++i) {
        const char* name = name_or_question(keys[i]);
        put_on_row(column, name);
        column += static_cast<int>(strlen(name));
        if (i + 1 < count) {
            put_on_row(column + 1, "+");
            // Leaves a blank on both sides of the plus: a 4-character name at column c puts "+" at
            // c + 5 and the next name at c + 7.
            column += 3;
        }
    }
    set_cursor_pos(column < max_column ? column : max_column, status_row);
}

void show_label() {
    FASTPS2(0, status_row, blank_run, screen_width, status_attribute);
    put_on_row(0, "Bind key(s):");
}

// Reads one key untranslated.
KeyCode read_raw_key() {
    // The earlier state of the bit is kept, so a caller already reading raw keys still does so
    // afterwards.
    uint16_t raw = editor_state & RAW_KEYS;
    editor_state |= RAW_KEYS;
    KeyCode key = next_key();
    editor_state = static_cast<uint16_t>((editor_state & ~RAW_KEYS) | raw);
    return key;
}

// Collects the sequence; its length (0: given up or empty).
int collect_keys(KeyCode* keys) {
    int count = 0;
    bool quoted = false;
    for (;;) {
        KeyCode key = read_raw_key();
        // Tested before the editing keys, so that they can be bound too: KEY_QUOTE, Enter, Enter
        // gives a sequence holding just Enter.
        if (quoted) {
            quoted = false;
        } else if (key == KEY_BACKSPACE) {
            if (count > 0) --count;
            show_sequence(keys, count);
            continue;
        } else if (key == KEY_ENTER) {
            return count;
        } else if (key == KEY_QUOTE) {
            quoted = true;
            continue;
        } else if (key == KEY_ESCAPE) {
            return 0;
        }
        // A key beyond KEY_SEQUENCE_MAX is dropped with a beep, which keeps the writes inside the
        // caller's array; the keys already collected stay.
        if (count < KEY_SEQUENCE_MAX) keys[count++] = key;
        else error_beep();
        show_sequence(keys, count);
    }
}

}  // namespace

uint16_t define_key_command(EditBuffer*, uint16_t) {
    if (key_reader_hooks.idle) key_reader_hooks.idle();
    int cursor_column = 0;
    int cursor_row = 0;
    get_cursor_pos(&cursor_column, &cursor_row);
    uint16_t held = editor_state & STATUS_HELD;
    editor_state |= STATUS_HELD;
    show_label();
    set_cursor_pos(BIND_SEQUENCE_COLUMN < max_column ? BIND_SEQUENCE_COLUMN : max_column, status_row);

    KeyCode keys[KEY_SEQUENCE_MAX];
    int count = collect_keys(keys);
    int chosen = PICK_NONE;
    // With no keys the list is not opened, and chosen stays PICK_NONE.
    if (count > 0)
        chosen = pick_from_list("Bind Key", BIND_LIST_WIDTH, sizeof(NameEntry),
                                static_cast<int>(COMMAND_ROW_COUNT), nullptr, command_rows());
    editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held);

    const char* failure = nullptr;
    if (count > 0 && chosen != PICK_NONE) {
        // Looked up before key_map_bind can change the map; it only selects the wording of a
        // failure.
        bool first_key_bound = key_map_find(keys[0]) != nullptr;
        KeyMapResult result = key_map_bind(keys, count, command_rows()[chosen].code);
        if (result != KEYMAP_OK) failure = first_key_bound ? "changing key binding" : "adding key";
    }
    // The list covered the windows: borders, windows and status line come
    // back; a message is shown last so that they do not cover it.
    editor_state |= STATUS_DIRTY;
    draw_borders();
    mark_windows_dirty();
    draw_status_line();
    if (count == 0 || chosen == PICK_NONE) message_aborted();
    else if (failure != nullptr) error_message(failure);
    set_cursor_pos(cursor_column, cursor_row);
    return RESULT_DONE;
}
