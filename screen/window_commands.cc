#include "screen/window_commands.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_reader.hh"
#include "screen/borders.hh"
#include "screen/list_picker.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/command.hh"
#include "system/files.hh"
#include "system/video.hh"
#include "text/file_save.hh"
#include "text/line_list.hh"

void (*window_file_closing)(EditBuffer* window, bool release) = nullptr;

namespace {

// ---- moving between screens and windows ----------------------------------

uint16_t change_screen(EditBuffer* window, uint16_t code) {
    EditBuffer* target = code == NextScreen ? window->next_screen : window->prev_screen;
    if (target == nullptr || target == window) return RESULT_DONE;
    switch_window(window, target);
    editor_state |= STATUS_DIRTY;
    draw_status_line();
    return RESULT_DONE;
}

// A window laid out beyond the screen's edge (a terminal too small for the
// tiling) is not shown and cannot be moved to.
bool on_screen(const EditBuffer* w) { return w->win_left <= max_column && w->win_top < max_row; }

bool qualifies(const EditBuffer* w, const EditBuffer* other, uint16_t code) {
    if (!on_screen(other)) return false;
    const bool column_in = other->win_left <= w->cursor_x && w->cursor_x <= other->win_right;
    const bool row_in = other->win_top <= w->cursor_y && w->cursor_y <= other->win_bottom;
    switch (code) {
    case WindUp:
        return column_in && (other->win_bottom + 2 == w->win_top ||
                             (w->win_top == 0 && other->win_bottom + 1 == max_row));
    case WindDn:
        return column_in && (w->win_bottom + 2 == other->win_top ||
                             (w->win_bottom + 1 == max_row && other->win_top == 0));
    case WindRight:
        return row_in && (w->win_right + 2 == other->win_left ||
                          (w->win_right == max_column && other->win_left == 0));
    default:  // WindLeft
        return row_in && (other->win_right + 2 == w->win_left ||
                          (w->win_left == 0 && other->win_right == max_column));
    }
}

uint16_t move_to_neighbour(EditBuffer* window, uint16_t code) {
    if (window->window_count > 1) {
        EditBuffer* other = window->next_window;
        for (int i = 1; i < window->window_count; ++i, other = other->next_window) {
            if (qualifies(window, other, code)) {
                current_window = other;
                break;
            }
        }
    }
    editor_state |= STATUS_DIRTY;
    draw_status_line();
    return RESULT_DONE;
}

// ---- splitting --------------------------------------------------------------

uint16_t split_window(EditBuffer* window, bool vertical) {

    if (vertical ? window->win_width <= min_split_width + 1 : window->win_height <= min_split_height + 1) {
        error_message("Cannot be split further");
        return RESULT_DONE;
    }
    EditBuffer* added = new_edit_buffer();
    if (added == nullptr) return RESULT_NO_MEMORY;
    // The new window shows the same file at the same place, positions and
    // plan included (a resize splits the shared plan as this split did).
    *added = *window;
    insert_window_after(window, added);
    window->window_count++;
    added->window_count = window->window_count;
    window->window_flags |= REDRAW;
    added->window_flags |= REDRAW;
    split_rectangle(window, added, vertical);
    // The new window keeps the old view: the cursor at the same place
    // within it, as far as the window reaches.
    const int x = added->cursor_x + (added->win_left - window->win_left);
    const int y = added->cursor_y + (added->win_top - window->win_top);
    added->cursor_x = static_cast<uint16_t>(std::min<int>(x, added->win_right));
    added->cursor_y = static_cast<uint16_t>(std::min<int>(y, added->win_bottom));
    current_window = added;
    draw_borders();
    return RESULT_DONE;
}

// ---- closing ----------------------------------------------------------------

bool collect(EditBuffer* w, void* context) {
    static_cast<std::vector<EditBuffer*>*>(context)->push_back(w);
    return true;
}

// No window and no global may keep `gone`: those that name it as their
// neighbouring screen's representative get `heir` (a window of the same
// screen) instead.
void forget_window(EditBuffer* gone, EditBuffer* heir) {
    if (current_window == gone) current_window = heir;
    std::vector<EditBuffer*> all;
    for_each_window(current_window, collect, &all);
    for (EditBuffer* w : all) {
        if (w->next_screen == gone) w->next_screen = heir;
        if (w->prev_screen == gone) w->prev_screen = heir;
    }
    if (previous_window == gone) previous_window = heir;
}

// The save question of a file's last window.  False when the window must
// stay: the user cancelled, or the save failed (the failure is reported
// and the edits are kept).
bool saved_or_left(EditBuffer* window) {
    if (window->change_state != CHANGED) return true;
    show_message(format_message("Save %s? (Y)es, (N)o, (C)ancel", window->file_name));
    const uint16_t answer = read_answer();
    draw_status_line();
    if (answer == 'C') return false;
    if (answer != 'Y') return true;
    show_message("Saving...");
    if (save_file(window) != SAVE_DONE) return false;
    sync_sister_windows(window, 0);
    return true;
}

uint16_t delete_window(EditBuffer* window) {
    const bool only_screen = in_screen(window, window->next_screen);
    const bool last_on_file = count_file_windows(window->file_id) < 2;
    if (last_on_file && !(window->window_flags & NOT_LOADED)) {
        if (!saved_or_left(window)) return RESULT_DONE;
        const bool release = !(only_screen && window->window_count == 1);
        if (window_file_closing) window_file_closing(window, release);
        if (release) {
            line_free_list(window->first_line);
            window->first_line = window->last_line = window->cur_line = 0;
            window->line_count = 0;
        }
    }
    if (window->window_count > 1) {
        EditBuffer* next = window->next_window;
        give_window_area_away(window);
        EditBuffer* prev = window->prev_window;
        prev->next_window = next;
        next->prev_window = prev;
        const uint16_t count = static_cast<uint16_t>(window->window_count - 1);
        EditBuffer* w = next;
        for (int i = 0; i < count; ++i, w = w->next_window) w->window_count = count;
        forget_window(window, next);
        free_edit_buffer(window);
        relink_screen(next);
        draw_borders();
        mark_windows_dirty();
        return RESULT_DONE;
    }
    if (only_screen) {
        error_message("Cannot delete last window");
        return RESULT_DONE;
    }
    const uint16_t moved = dispatch_command(window, PrevScreen);
    // Out of the ring of screens: the neighbours on either side close up.
    EditBuffer* before = window->prev_screen;
    EditBuffer* after = window->next_screen;
    for (EditBuffer* w : windows_of(before)) w->next_screen = after;
    for (EditBuffer* w : windows_of(after)) w->prev_screen = before;
    forget_window(window, current_window != window ? current_window : before);
    free_edit_buffer(window);
    return moved;
}

// ---- the console screen -----------------------------------------------------

// The grid row the command line is edited on; the console shows the grid
// only through dos_line_present.
constexpr int DOS_ROW = 0;
constexpr int DOS_BUFFER_SIZE = 120;
constexpr int DOS_FIELD_MIN = 20;
constexpr uint8_t DOS_ATTRIBUTE = 0x07;

char dos_history[DOS_HISTORY_LINES][DOS_HISTORY_SIZE];
int dos_index = 0;

// The terminal line as last sent, and the cells of the grid row that make
// it (the prompt and the field).
struct ConsoleLine {
    bool active = false;
    int end = 0;           // cells of the grid row shown
    std::string full_prompt;  // the prompt as built, before cutting to the row
    std::string prompt;    // the prompt as shown
    std::string shown;     // what the terminal line holds, "" after a command
    int shown_cursor = -1;
};
constinit ConsoleLine console_line;  // no start-up code writes it

// Rewrites the terminal's current line with the grid row when it changed:
// back to its start, the cells, back again and the cells up to the cursor,
// so that only carriage returns and text are sent.
void dos_line_present() {
    if (!console_line.active || console_write == nullptr) return;
    const int end = std::min<int>(console_line.end, std::min<int>(video_columns, screen_width - 1));
    std::string text;
    for (int c = 0; c < end; ++c) {
        char ch = static_cast<char>(video_char(static_cast<int64_t>(DOS_ROW) * video_columns + c));
        // Console text passes line ends and stops at a NUL: such bytes of a
        // typed line are shown as blanks.
        if (ch == '\0' || ch == '\r' || ch == '\n') ch = ' ';
        text += ch;
    }
    int column = 0, row = 0;
    get_cursor_pos(&column, &row);
    column = std::clamp(column, 0, end);
    if (text == console_line.shown && column == console_line.shown_cursor) return;
    const std::string out = "\r" + text + "\r" + text.substr(0, static_cast<size_t>(column));
    console_write(out.c_str());
    console_line.shown = text;
    console_line.shown_cursor = column;
}

// Puts the prompt on the grid row for the screen's width and returns the
// width of the field after it.  The last column stays free, so the
// terminal line never wraps; a long prompt gives way to a field of
// DOS_FIELD_MIN cells, showing its end.
int lay_out_command_line() {
    std::string prompt = console_line.full_prompt;
    const int room = std::max<int>(screen_width - 1, 1);
    const int field_min = std::min(DOS_FIELD_MIN, room);
    if (static_cast<int>(prompt.size()) > room - field_min)
        prompt = prompt.substr(prompt.size() - static_cast<size_t>(room - field_min));
    int width = room - static_cast<int>(prompt.size());
    width = std::min({width, DOS_BUFFER_SIZE, static_cast<int>(LINE_INPUT_WIDTH_MASK)});
    FASTPS2(0, DOS_ROW, blank_run, screen_width, DOS_ATTRIBUTE);
    FASTPS2(0, DOS_ROW, prompt.data(), static_cast<int>(prompt.size()), DOS_ATTRIBUTE);
    console_line.end = static_cast<int>(prompt.size()) + width;
    console_line.prompt = prompt;
    return width;
}

// Edits the current history line after the prompt; the code that ended
// the input.
uint16_t edit_command_line() {
    char directory[4200];
    if (!current_directory(directory, sizeof directory)) directory[0] = '\0';
    size_t length = strlen(directory);
    if (length > 1 && directory[length - 1] == '/') directory[--length] = '\0';
    console_line.full_prompt.clear();
    if (!settings.quiet_console) console_line.full_prompt = std::string("(Quorvane 2.6) ") + directory + "> ";
    const int width = lay_out_command_line();
    console_line.active = true;
    const uint16_t options =
        static_cast<uint16_t>(width | LINE_INPUT_END_ON_UP_DOWN | LINE_INPUT_END_ON_DOS_TOGGLE);
    const uint16_t code = line_input(static_cast<int>(console_line.prompt.size()), DOS_ROW,
                                     dos_history[dos_index], DOS_BUFFER_SIZE, options, DOS_ATTRIBUTE);
    dos_line_present();  // the line as accepted stays on the terminal
    console_line.active = false;
    return code;
}

uint16_t dos_screen_command(EditBuffer* window) {
    previous_window = window;
    switch_window(window, dos_screen);
    void (*saved_present)() = key_reader_hooks.console_present;
    key_reader_hooks.console_present = dos_line_present;
    console_line = ConsoleLine{};
    for (;;) {
        const uint16_t code = edit_command_line();
        if (code == Abort || code == DOSToggle || key_reader_stopped) break;
        if (code == CsrUp) {
            dos_index = (dos_index + DOS_HISTORY_LINES - 1) % DOS_HISTORY_LINES;
            continue;
        }
        if (code == CsrDn) {
            dos_index = (dos_index + 1) % DOS_HISTORY_LINES;
            continue;
        }
        // The whole command stays in the transcript, not only the part the
        // field showed (the terminal wraps a long one); the next prompt
        // starts a line of its own below the output.
        run_on_console("\r", console_line.prompt + dos_history[dos_index], dos_history[dos_index]);
        console_line.shown.clear();
        dos_index = (dos_index + 1) % DOS_HISTORY_LINES;
        dos_history[dos_index][0] = '\0';
    }
    key_reader_hooks.console_present = saved_present;
    EditBuffer* back = previous_window != nullptr ? previous_window : window;
    switch_window(dos_screen, back);
    editor_state |= STATUS_DIRTY;
    draw_status_line();
    return RESULT_DONE;
}

// PickWindow: every window of every screen, from the screen after the
// current one round to the current one, sorted by short name in byte order;
// the chosen one becomes current.
constexpr int PICK_WINDOW_LIMIT = 200;
constexpr int PICK_WINDOW_WIDTH = 50;

const char* short_name_of(const EditBuffer* w) {
    const char* slash = strrchr(w->file_name, '/');
    return slash ? slash + 1 : w->file_name;
}

uint16_t pick_window(EditBuffer* window) {
    // Files not read yet are read first, as the idle step does.
    if (key_reader_hooks.idle) key_reader_hooks.idle();
    struct Entry {
        const char* text;
        EditBuffer* window;
    };
    std::vector<Entry> entries;
    for_each_window(
        window,
        [](EditBuffer* w, void* context) {
            auto* list = static_cast<std::vector<Entry>*>(context);
            if (!(w->window_flags & DOS_SCREEN)) list->push_back({short_name_of(w), w});
            return list->size() < PICK_WINDOW_LIMIT;
        },
        &entries);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return strcmp(a.text, b.text) < 0; });
    std::vector<const char*> long_texts;
    for (const Entry& e : entries) long_texts.push_back(e.window->file_name);
    int chosen = pick_over_screen("Press RETURN on file to GOTO", "Goto Edit Buffer", PICK_WINDOW_WIDTH, sizeof(Entry),
                                  static_cast<int>(entries.size()), long_texts.data(), entries.data());
    if (chosen != PICK_NONE && entries[static_cast<size_t>(chosen)].window != window)
        switch_window(window, entries[static_cast<size_t>(chosen)].window);
    draw_status_line();
    return RESULT_DONE;
}

}  // namespace

void run_on_console(const char* start, std::string shown, const char* command) {
    if (console_write) {
        for (char& c : shown)
            if (c == '\r' || c == '\n') c = ' ';
        console_write((start + shown + "\r\n").c_str());
    }
    if (run_command(command) == COMMAND_NOT_STARTED && console_write)
        console_write("The command interpreter could not be started");
    if (console_write) console_write("\r\n");
}

bool dos_screen_follow_screen() {
    if (!console_line.active) return false;
    const int width = lay_out_command_line();
    if (!prompts_move_field(static_cast<int>(console_line.prompt.size()), DOS_ROW, width)) return false;
    // The terminal's line is written again whole at the next wait.
    console_line.shown_cursor = -1;
    return true;
}

void reset_dos_history() {
    memset(dos_history, 0, sizeof dos_history);
    dos_index = 0;
    console_line = ConsoleLine{};
}

uint16_t window_command(EditBuffer* window, uint16_t code) {
    if (window == nullptr || (window->window_flags & DOS_SCREEN)) return RESULT_DONE;
    // The other windows on this file see its latest lines first.
    sync_sister_windows(window, 0);
    switch (code) {
    case NextScreen:
    case PrevScreen: return change_screen(window, code);
    case SplitHorz: return split_window(window, false);
    case SplitVert: return split_window(window, true);
    case WindUp:
    case WindDn:
    case WindRight:
    case WindLeft: return move_to_neighbour(window, code);
    case DelWindow: return delete_window(window);
    case PickWindow: return pick_window(window);
    case DOSToggle: return dos_screen_command(window);
    default: return RESULT_DONE;
    }
}
