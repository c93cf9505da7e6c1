#include "keys/key_reader.hh"

#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "core/edit_buffer.hh"
#include "core/editor_state.hh"
#include "keys/key_map.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/keyboard.hh"
#include "system/paste_marks.hh"
#include "system/presenter.hh"
#include "system/signals.hh"

uint16_t (*next_key)() = nullptr;
uint16_t quote_pending = 0;
KeyReaderHooks key_reader_hooks;
bool key_reader_stopped = false;

namespace {

constexpr int POLL_PAUSE_MS = 50;

// The prefix whose choices line is shown while its sequence is read (null
// sub-table when none), and how many resizes were seen: a resize shows the
// line again on the new status row.
KeyCode choices_prefix = 0;
const KeyMapEntry* choices_table = nullptr;
unsigned resizes_seen = 0;

// The last paste's text and whether the decoder cut it.
constinit std::string paste_buffer;  // no start-up code writes it
bool paste_was_cut = false;

void show_prefix_choices(KeyCode prefix, const KeyMapEntry* sub_table);

bool key_waiting() { return KEY_STATUS() != 0; }

bool on_console() {
    if (key_reader_hooks.console_shown) return key_reader_hooks.console_shown();
    return current_window == nullptr || (current_window->window_flags & DOS_SCREEN);
}

// The code that ends whichever reader asked, once the program has ended.
uint16_t unwinding_code() {
    if (editor_state & RAW_KEYS) return 0x001B;
    if (editor_state & NO_SEQUENCES) return 'C';
    return Abort;
}

// Looks at the signal flags; true when the program has ended.
bool check_signals() {
    if (key_reader_stopped) return true;
    if (take_resize_event()) {
        ++resizes_seen;
        if (key_reader_hooks.resize) key_reader_hooks.resize();
        if (choices_table != nullptr && !on_console()) show_prefix_choices(choices_prefix, choices_table);
    }
    int signal = hangup_signal();
    if (signal == 0 && !keyboard_input_ended()) return false;
    key_reader_stopped = true;
    if (key_reader_hooks.hangup) key_reader_hooks.hangup(signal);
    return true;
}

void run_idle() {
    if (key_reader_hooks.idle) key_reader_hooks.idle();
}

// Flushes the screen and waits up to the poll pause for a key.
void pause_for_key() {
    if (!on_console()) present();
    else if (key_reader_hooks.console_present) key_reader_hooks.console_present();
    (void)keyboard_wait(POLL_PAUSE_MS);
}

// Waits until a key is waiting, running the idle step between polls.
// False when the program ended meanwhile.
bool wait_for_key() {
    while (!key_waiting()) {
        if (check_signals()) return false;
        run_idle();
        if (key_waiting()) break;
        pause_for_key();
    }
    return !check_signals();
}

// Reads a paste after its start mark, up to its end: every code between is
// text.  Nothing is presented and no idle step runs meanwhile.  A hang-up
// ends it (key_reader_stopped tells).
void collect_paste() {
    paste_buffer.clear();
    paste_was_cut = false;
    for (;;) {
        const uint16_t code = KEY_STATUS();
        if (code == 0) {
            if (check_signals()) return;
            // The end mark was lost on a full queue: the paste is over.
            if (!keyboard_in_paste()) return;
            (void)keyboard_wait(POLL_PAUSE_MS);
            continue;
        }
        (void)IN_KEY();
        if (code == KEY_PASTE_END) return;
        if (code == KEY_PASTE_CUT) {
            paste_was_cut = true;
            return;
        }
        paste_buffer.push_back(static_cast<char>(code & 0xFF));
    }
}

// The choices line of a prefix, drawn as a message is: the whole row
// cleared, the text cut at the screen width.  Drawn whoever holds the row,
// so KeyBinding shows it too.
void show_prefix_choices(KeyCode prefix, const KeyMapEntry* sub_table) {
    char line[PREFIX_CHOICES_SIZE];
    size_t length = key_map_prefix_choices(prefix, sub_table, line, sizeof line);
    FASTPS2(0, status_row, blank_run, screen_width, status_attribute);
    put_clipped(0, status_row, line, static_cast<int>(length), status_attribute);
}

// Reads the rest of a sequence below `table`.
uint16_t descend(KeyMapEntry* table) {
    for (;;) {
        if (!wait_for_key()) return unwinding_code();
        KeyCode k = read_key();
        if (k == PastedText) return PastedText;
        KeyMapEntry* entry = key_map_find_continuation(table, k);
        if (entry != nullptr) {
            if (entry->command == PrefixKey && entry->sub_table != nullptr) {
                table = entry->sub_table;
                continue;
            }
            return entry->command;
        }
        KeyMapEntry* root = key_map_find(k);
        return (root != nullptr && root->command == Abort) ? Abort : KeyNotBound;
    }
}

}  // namespace

KeyCode read_key() {
    for (;;) {
        const uint16_t bios = IN_KEY();
        if (bios == KEY_PASTE_START) {
            collect_paste();
            return PastedText;
        }
        // An end mark without its start (the start was lost) is no key.
        if (bios == KEY_PASTE_END || bios == KEY_PASTE_CUT) continue;
        return key_code_from_bios(bios);
    }
}

const char* paste_text() { return paste_buffer.data(); }
size_t paste_length() { return paste_buffer.size(); }
bool paste_cut() { return paste_was_cut; }

void set_paste_text(const char* text, size_t length) {
    paste_buffer.assign(text, length);
    paste_was_cut = false;
}

uint16_t keyboard_next_key() {
    if (key_reader_stopped) return unwinding_code();
    if (!key_waiting() && !on_console()) draw_position_fields();
    if (!wait_for_key()) return unwinding_code();
    draw_status_line();
    KeyCode k = read_key();
    if (k == PastedText) {
        // A hang-up may have come while the paste was read; a quote is
        // spent on it.
        quote_pending = 0;
        if (key_reader_stopped) return unwinding_code();
        if (key_reader_hooks.record) {
            const uint16_t recorded = key_reader_hooks.record(k);
            if (!(editor_state & RAW_KEYS)) return recorded;
        }
        return k;
    }
    if (editor_state & RAW_KEYS) {
        if (key_reader_hooks.record) (void)key_reader_hooks.record(k);
        return k;
    }
    if (quote_pending) {
        quote_pending = 0;
        return k;
    }
    uint16_t c;
    KeyMapEntry* entry = key_map_find(k);
    if (entry != nullptr && entry->command == PrefixKey && entry->sub_table != nullptr &&
        !(editor_state & NO_SEQUENCES)) {
        // A row held by a prompt is put back as it was; a free one gets the
        // status line again.
        uint16_t held = editor_state & STATUS_HELD;
        std::vector<uint8_t> row;
        if (held) {
            row.resize(2u * screen_width);
            save_cells(0, status_row, row.data(), screen_width);
        }
        const unsigned resizes_before = resizes_seen;
        show_prefix_choices(k, entry->sub_table);
        editor_state |= STATUS_HELD;
        const KeyCode outer_prefix = choices_prefix;
        const KeyMapEntry* outer_table = choices_table;
        choices_prefix = k;
        choices_table = entry->sub_table;
        c = descend(entry->sub_table);
        choices_prefix = outer_prefix;
        choices_table = outer_table;
        editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held | STATUS_DIRTY);
        if (held && resizes_seen == resizes_before) {
            int cells = static_cast<int>(row.size() / 2);
            restore_cells(0, status_row, row.data(), cells < screen_width ? cells : screen_width);
        } else if (held && !on_console()) {
            // The row saved before the resize belongs to the old screen: the
            // prompt draws itself again.
            (void)prompts_show_row_again();
        }
        draw_status_line();
    } else if (entry != nullptr) {
        c = entry->command;
    } else {
        c = k < 0x0100 ? k : KeyNotBound;
    }
    if (c == QuoteKey && !key_reader_stopped) {
        quote_pending = 1;
        c = keyboard_next_key();
    }
    if (key_reader_stopped) return unwinding_code();
    if (key_reader_hooks.record) c = key_reader_hooks.record(c);
    return c;
}
