#include "config/toggles.hh"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/typing.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "screen/window_commands.hh"
#include "text/line_list.hh"

CommandHandler config_dialog_command = nullptr;

namespace {

constexpr int DEFAULT_TAB_WIDTH = 4;
constexpr int VALUE_COLUMN = 32;  // the character value on the status row
constexpr int VALUE_CELLS = 8;
constexpr size_t LOOKUP_WORD_MAX = 40;

// Insert or overwrite: a low tone leaving insert mode, a higher one
// entering it; insert mode belongs to each window.
uint16_t toggle_insert(EditBuffer* window) {
    if (sound_on) tone((window->window_flags & INSERT) ? 100 : 200, 100);
    window->window_flags ^= INSERT;
    sync_sister_windows(window, 0);
    return RESULT_DONE;
}

uint16_t toggle_setting(uint8_t* field, const char* label) {
    *field = *field ? 0 : 1;
    show_message(format_message("%s%s", label, *field ? "ON " : "OFF"));
    return RESULT_DONE;
}

// The cursor line's text from the cursor on is copied into `out` (the byte
// under the cursor first); false when the cursor is beyond the line's end.
bool byte_at_cursor(const EditBuffer* w, uint8_t* out) {
    if (w->cur_line == 0) return false;
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr || w->line_offset >= line->length) return false;
    *out = static_cast<uint8_t>(line_text(line)[w->line_offset]);
    return true;
}

uint16_t display_value(EditBuffer* w) {
    if (w->window_flags & (NOT_LOADED | DOS_SCREEN)) return RESULT_DONE;
    // A prompt or list owns the row meanwhile.
    if (editor_state & STATUS_HELD) return RESULT_DONE;
    char text[32] = "        ";
    uint8_t c = 0;
    if (byte_at_cursor(w, &c)) {
        char hex[8];
        snprintf(hex, sizeof hex, "%x", c);
        snprintf(text, sizeof text, "%dD %sH   ", c, hex);
    }
    put_clipped(VALUE_COLUMN, status_row, text, VALUE_CELLS, status_attribute);
    editor_state |= STATUS_DIRTY;
    return RESULT_DONE;
}

// Sends `code` `count` times; stops at the first step that ran out of memory.
uint16_t repeat(EditBuffer* w, uint16_t code, int count) {
    for (int i = 0; i < count; ++i)
        if (dispatch_command(w, code) == RESULT_NO_MEMORY) return RESULT_NO_MEMORY;
    return RESULT_DONE;
}

bool read_only_inserting(const EditBuffer* w) {
    return (w->window_flags & READ_ONLY) && (w->window_flags & INSERT);
}

uint16_t tab_forward(EditBuffer* w) {
    if (read_only_inserting(w)) return RESULT_DONE;
    const int steps = tab_forward_steps(w->line_offset, tab_width_for(w->file_name));
    return repeat(w, (w->window_flags & INSERT) ? uint16_t{' '} : CsrRight, steps);
}

uint16_t tab_backward(EditBuffer* w) {
    if (read_only_inserting(w) || w->line_offset == 0) return RESULT_DONE;
    const int steps = tab_backward_steps(w->line_offset, tab_width_for(w->file_name));
    return repeat(w, (w->window_flags & INSERT) ? DelLastChar : CsrLeft, steps);
}

void current_time_stamp(char* out, size_t size) {
    LocalTime now;
    (void)local_time(&now);
    time_stamp_text(now, out, size);
}

uint16_t insert_time(EditBuffer* w) {
    if (w->window_flags & READ_ONLY) return RESULT_DONE;
    char stamp[32];
    current_time_stamp(stamp, sizeof stamp);
    for (const char* p = stamp; *p; ++p)
        if (dispatch_command(w, static_cast<uint8_t>(*p)) == RESULT_NO_MEMORY) return RESULT_NO_MEMORY;
    return RESULT_DONE;
}

uint16_t display_time() {
    char stamp[32];
    current_time_stamp(stamp, sizeof stamp);
    show_message(stamp);
    return RESULT_DONE;
}

// An empty line above the current one, the cursor on it, built out of
// ordinary commands so that guards and undo apply to each step.
uint16_t open_line_above(EditBuffer* window) {
    const uint32_t lines = window->line_count;
    uint16_t result = dispatch_command(window, StartOfLine);
    if (result != RESULT_DONE) return result;
    result = new_line_inserting(window);
    if (result != RESULT_DONE) return result;
    // No line was opened (the read-only question answered N, or a binary
    // window, whose records NewLine never splits): the cursor stays on
    // its own line instead of going up to the one before.
    if (window->line_count == lines) return RESULT_DONE;
    return dispatch_command(window, CsrUp);
}

// The word at the cursor: back to just after the previous space (or the
// line's start), forward to a space, "(" or the line's end, at most 40
// characters.  False when the cursor is beyond the end or on a space.
bool word_at_cursor(const EditBuffer* w, char* out) {
    if (w->cur_line == 0) return false;
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr || w->line_offset >= line->length) return false;
    const char* text = line_text(line);
    if (text[w->line_offset] == ' ') return false;
    size_t start = w->line_offset;
    while (start > 0 && text[start - 1] != ' ') --start;
    size_t n = 0;
    while (start + n < line->length && n < LOOKUP_WORD_MAX && text[start + n] != ' ' && text[start + n] != '(') {
        out[n] = text[start + n];
        ++n;
    }
    out[n] = '\0';
    return true;
}

// The lookup runs on the console screen, as a command of the shell screen
// does, and the editor's screen comes back when it ends.
uint16_t word_lookup(EditBuffer* w) {
    char word[LOOKUP_WORD_MAX + 1];
    if (!word_at_cursor(w, word)) {
        error_message("Move cursor to text first");
        return RESULT_DONE;
    }
    char command[1024];
    if (!word_lookup_command(settings.reference_file, word, command, sizeof command)) return RESULT_DONE;
    show_message("Please wait...");
    previous_window = w;
    switch_window(w, dos_screen);
    // After the console's prompt, as if typed there.
    run_on_console("", command, command);
    switch_window(dos_screen, w);
    editor_state |= STATUS_DIRTY;
    draw_status_line();
    return RESULT_DONE;
}

// Appends `text` to `out` as one single-quoted shell word.
void append_quoted(std::string& out, const char* text) {
    out += '\'';
    for (const char* p = text; *p; ++p) {
        if (*p == '\'') out += "'\\''";
        else out += *p;
    }
    out += '\'';
}

}  // namespace

void time_stamp_text(const LocalTime& t, char* out, size_t size) {
    snprintf(out, size, "%02d/%02d/%02d - %02d:%02d:%02d", t.month % 100, t.day % 100, t.year % 100,
             t.hour % 100, t.minute % 100, t.second % 100);
}

int tab_forward_steps(int offset, int width) {
    const int n = width > 0 ? width : DEFAULT_TAB_WIDTH;
    return offset < n ? n - offset : n - offset % n;
}

int tab_backward_steps(int offset, int width) {
    const int n = width > 0 ? width : DEFAULT_TAB_WIDTH;
    if (offset < n) return offset;
    const int rest = offset % n;
    return rest == 0 ? n : rest;
}

bool word_lookup_command(const char* reference, const char* word, char* out, size_t size) {
    std::string line = "View ";
    append_quoted(line, reference);
    line += ' ';
    append_quoted(line, word);
    if (line.size() + 1 > size) return false;
    memcpy(out, line.c_str(), line.size() + 1);
    return true;
}

uint16_t toggle_command(EditBuffer* window, uint16_t code) {
    if (window == nullptr || (window->window_flags & DOS_SCREEN)) return RESULT_DONE;
    switch (code) {
    case ToggleIns: return toggle_insert(window);
    case ToggleAutoIndent: return toggle_setting(&settings.auto_indent, "Auto indent ");
    case ToggleSound: {
        const uint16_t result = toggle_setting(&settings.sound, "Sound ");
        sound_on = settings.sound != 0;
        return result;
    }
    case ToggleCase: return toggle_setting(&settings.case_sensitive, "Case sensitive ");
    case ToggleRegExp: return toggle_setting(&settings.regular_expressions, "Regular expression ");
    case Config: return config_dialog_command ? config_dialog_command(window, code) : RESULT_DONE;
    case DispValues: return display_value(window);
    case TabForward: return tab_forward(window);
    case TabBackward: return tab_backward(window);
    case InsTime: return insert_time(window);
    case DispTime: return display_time();
    case InsLine: return open_line_above(window);
    case WordLookup: return word_lookup(window);
    default: return RESULT_DONE;
    }
}
