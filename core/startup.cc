#include "core/startup.hh"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_dialog.hh"
#include "config/history_list.hh"
#include "config/settings.hh"
#include "config/toggles.hh"
#include "core/command_codes.hh"
#include "core/console.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/emergency.hh"
#include "core/leaving.hh"
#include "core/recovery.hh"
#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/blocks.hh"
#include "edit/cursor.hh"
#include "edit/deletion.hh"
#include "edit/typing.hh"
#include "edit/undo.hh"
#include "edit/move.hh"
#include "keys/define_key.hh"
#include "keys/key_map.hh"
#include "keys/key_map_commands.hh"
#include "keys/key_reader.hh"
#include "keys/macros.hh"
#include "screen/borders.hh"
#include "screen/file_selection.hh"
#include "screen/help_viewer.hh"
#include "screen/list_picker.hh"
#include "screen/prompts.hh"
#include "screen/render.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "screen/window_commands.hh"
#include "search/plain_search.hh"
#include "search/regex.hh"
#include "search/search_commands.hh"
#include "search/search_method.hh"
#include "search/bracket_match.hh"
#include "search/function_list.hh"
#include "system/dir_scan.hh"
#include "system/files.hh"
#include "system/keyboard.hh"
#include "system/presenter.hh"
#include "system/video.hh"
#include "system/services.hh"
#include "system/signals.hh"
#include "text/file_commands.hh"
#include "text/file_load.hh"
#include "text/file_save.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

void exit_process(int code) { std::exit(code); }

}  // namespace

void (*exit_hook)(int code) = exit_process;
bool editor_ended = false;
int editor_exit_code = 0;
uint16_t about_flag = 0;
char mode_prefix[4] = "-x ";
uint16_t initial_max_row = 0;

namespace {

constexpr uint16_t RESIDENT_PAGES = 3;
constexpr int ABOUT_ROWS = 24;
constexpr int ABOUT_COLUMNS = 68;
constexpr int ABOUT_STYLE = 6;
constexpr size_t PROMPT_DIRECTORY_MAX = 160;

const char* const about_lines[] = {
    "Quorvane  Version 2.8",
    "Built " __DATE__,
    "",
    "A full-screen text editor for programmers.",
    "",
    "  Alt-X Z    save every changed file and leave",
    "  Alt-X Q    leave, asking for each changed file",
    "  Alt-X N    leave without saving",
    "  F10, F9    next and previous screen",
    "  Ctl-K B    show the command of a key",
    "  Ctl-Q      take the next key literally",
    "  Esc        cancel a prompt, a list or a prefix key",
    "",
    "The first key clears this box and does its work.",
};

// The text of a fatal exit code, or null.
const char* exit_text(int code) {
    switch (code) {
    case EXIT_NO_FILES: return "No valid files specified, aborted";
    case EXIT_NO_MEMORY: return "*** Not Enough Memory ***";
    case EXIT_NO_HEAP: return "\r\nMemory allocation error";
    default: return nullptr;
    }
}

// A message reaches the terminal at once, except while the terminal shows
// the console: the editor's screen is never painted over it.
void present_message() {
    if (!console_shown()) present();
}

// The critical-error handler's message.  While the console is shown (or
// before any window exists) the status row is not on the terminal, so the
// text goes to the console, where the user sees it before pressing a key.
void show_critical_error(const char* text) {
    const EditBuffer* w = current_window;
    if (w == nullptr || w == dos_screen || (w->window_flags & DOS_SCREEN)) {
        error_beep();
        console_text("\r\n");
        console_text(text);
        return;
    }
    error_message(text);
}

// Waits for the key the critical-error message asks for; on the console the
// next text then starts on a line of its own.
void wait_critical_key() {
    error_wait_key();
    const EditBuffer* w = current_window;
    if (w == nullptr || w == dos_screen || (w->window_flags & DOS_SCREEN)) console_text("\r\n");
}

// The settings reach the screen through these.
int screen_max_row() { return max_row; }
int screen_cursor_row() {
    int column = 0;
    int row = 0;
    get_cursor_pos(&column, &row);
    return row;
}
void screen_clear_row(int row) { FASTPS2(0, row, blank_run, screen_width, 0x07); }
void screen_set_cursor_shape(uint8_t shape) {
    if (shape == 1 || shape == 2) cursor_setting = shape;
}
void screen_set_attributes(uint8_t text, uint8_t block, uint8_t border, uint8_t status) {
    text_attribute = text;
    blocking_attribute = block;
    border_attribute = border;
    status_attribute = status;
}

// Frees every window record and the console record.
void free_windows() {
    std::vector<EditBuffer*> all;
    EditBuffer* start = current_window;
    if (start == nullptr || (start->window_flags & DOS_SCREEN)) start = previous_window;
    if (start != nullptr && start != dos_screen) {
        for_each_window(
            start,
            [](EditBuffer* w, void* context) {
                static_cast<std::vector<EditBuffer*>*>(context)->push_back(w);
                return true;
            },
            &all);
    }
    for (EditBuffer* w : all)
        if (w != dos_screen) free_edit_buffer(w);
    if (dos_screen != nullptr) free_edit_buffer(dos_screen);
    current_window = dos_screen = previous_window = nullptr;
}

// The shutdown of every ending.  The screen's line count cannot have been
// changed on a terminal, so there is no text mode to put back.  The window
// records stay until editor_main returns: a test's exit hook returns into
// readers and handlers that still hold them while they unwind.
void shut_down() {
    config_dialog_end();
    vm_close();
    screen_image = 0;
}

// A window whose file could not be read shows one empty line, read-only,
// so that nothing is ever written over the file it could not read.
void give_empty_lines(EditBuffer* w, bool read_only) {
    uint32_t count = 0;
    VmHandle first = 0;
    VmHandle last = 0;
    if (read_file_lines(&count, &first, &last, w->file_name, true, 0, nullptr) != LOAD_DONE) return;
    w->first_line = w->cur_line = first;
    w->last_line = last;
    w->line_count = count;
    w->line_number = 1;
    if (read_only) w->window_flags |= READ_ONLY;
    // These lines are not the file's: saving them must never replace it
    // (nor a file that could not even be looked up).
    FileInfo info = file_info(w->file_name);
    if (info.exists || info.lookup_failed) w->file_format |= FORMAT_UNREADABLE;
}

// Loads a window's file; load_file's result (LOAD_NO_MEMORY when the
// heap ran out).
LoadResult load_window(EditBuffer* w, bool at_start_up) {
    LoadResult result = load_file(w, at_start_up, w->window_flags & (BINARY | READ_ONLY));
    if (result != LOAD_DONE) {
        // With its empty line the window counts as read; without one (no
        // memory even for that) it is tried again when next current.
        give_empty_lines(w, true);
        if (w->first_line != 0) w->window_flags &= static_cast<uint16_t>(~NOT_LOADED);
    }
    return result;
}

bool is_mode_option(const char* a) {
    return a[0] == '-' && a[1] != '\0' && strchr("RBrb", a[1]) != nullptr;
}

bool is_option_run_member(const char* a) {
    return a[0] == '-' && a[1] != '\0' && strchr("RBPHrbph", a[1]) != nullptr;
}

// The last name skipped at start-up for being longer than a window's name
// can be, "" when none was; shown again once the editor's screen is up.
char skipped_long_name[4400];

// A name too long for the window record is skipped like a bad name, but
// not silently: the file itself may be fine.
void report_long_name(const char* name) {
    char full[4200];
    if (!absolute_file_name(name, full, sizeof full) || strlen(full) < FILE_NAME_SIZE) return;
    snprintf(skipped_long_name, sizeof skipped_long_name, "Name over %d characters, skipped: %s",
             FILE_NAME_SIZE - 1, name);
    if (!settings.quiet_console) {
        console_text(skipped_long_name);
        console_text("\r\n");
    }
}

// Builds one window for `name`; returns it, or null when the name is
// skipped.  `*out_of_memory` is set when no record could be allocated.
EditBuffer* build_window(const char* given, bool* out_of_memory) {
    *out_of_memory = false;
    // A name beginning with "-" (given after "--") must not be read as a
    // mode prefix: "-b.txt" is the file of that name.
    const std::string protected_name = std::string("./") + given;
    const char* name = given[0] == '-' ? protected_name.c_str() : given;
    int check = check_file_name(name);
    if (check == NAME_BAD) {
        report_long_name(name);
        return nullptr;
    }
    EditBuffer* w = new_edit_buffer();
    if (w == nullptr) {
        *out_of_memory = true;
        return nullptr;
    }
    char text[FILE_NAME_SIZE + 8];
    snprintf(text, sizeof text, "%s%s", mode_prefix[1] != 'x' ? mode_prefix : "", name);
    if (!set_file_name(w, text, sizeof text)) {
        free_edit_buffer(w);
        return nullptr;
    }
    if (check == NAME_READ_ONLY) w->window_flags |= READ_ONLY;
    return w;
}

// An INI file that is not a settings record was passed over: say so, and
// under which name it is kept when the settings are written, or that a
// directory in its place keeps the settings from being saved.
void show_damaged_settings_message() {
    if (settings_file_is_directory()) {
        error_message(format_message("%s is a directory: settings are not saved", SETTINGS_FILE));
        return;
    }
    const char* kept = settings_damaged_keep_name();
    if (kept == nullptr) return;
    const char* slash = strrchr(kept, '/');
    error_message(format_message("%s unusable, kept as %s", SETTINGS_FILE, slash ? slash + 1 : kept));
}

// The list that chooses the file when none is named (or -P or -H asked for
// one): the history when -H asked for it, or the setting does and -P did
// not, and it holds an entry; else the file selection dialog on `pattern`
// (the first argument) or "*.*".  The lists are shown on the editor's
// screen over a blank one; the console comes back afterwards.  True with
// the name in `chosen` (FILE_SELECTION_SIZE bytes) and, from the history,
// its saved position in `*position` (line number 0 when none).
bool choose_start_up_file(bool pick, bool history, const char* pattern, char* chosen,
                          SavedPosition* position) {
    *position = SavedPosition{};
    EditBuffer* console = current_window;
    current_window = nullptr;
    console_show(false);
    for (int row = 0; row <= max_row; ++row) FASTPS2(0, row, blank_run, screen_width, 0x07);
    bool from_history = (history || (settings.show_history && !pick)) && history_count() > 0;
    bool ok = false;
    if (from_history) {
        if (const char* name = pick_from_history()) {
            snprintf(chosen, FILE_SELECTION_SIZE, "%s", name);
            HistoryPosition saved{};
            if (history_position(chosen, &saved)) *position = saved_position_from_history(saved);
            ok = true;
        }
    } else {
        char buffer[FILE_SELECTION_SIZE];
        int n = snprintf(buffer, sizeof buffer, "%s", pattern != nullptr ? pattern : "*.*");
        if (n >= 0 && static_cast<size_t>(n) < sizeof buffer && select_file(buffer)) {
            memcpy(chosen, buffer, sizeof buffer);
            ok = true;
        } else if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
            console_text(format_message("\r\nName too long: %.200s", pattern));
        }
    }
    editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
    current_window = console;
    console_show(true);
    return ok;
}

// The start-up macro and the key-map file of the settings.
void load_startup_files() {
    editor_state |= STATUS_HELD;
    (void)dispatch_command(current_window, LoadStartupMacro);
    (void)dispatch_command(current_window, PlayStartupMacro);
    editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
    if (settings.keymap_file[0] == '\0') return;
    char name[4400];
    snprintf(name, sizeof name, "%s", settings.keymap_file);
    if (!file_info(name).exists && strchr(settings.keymap_file, '/') == nullptr) {
        // The INI directory keeps the key maps the editor saves; then PATH.
        // Not found there either, the name stays.
        char saved[sizeof name];
        snprintf(saved, sizeof saved, "%s%s", settings_directory(), settings.keymap_file);
        const char* path = get_env("PATH");
        if (settings_directory()[0] != '\0' && file_info(saved).exists) {
            snprintf(name, sizeof name, "%s", saved);
            path = nullptr;
        }
        while (path != nullptr && *path != '\0') {
            const char* end = strchr(path, ':');
            size_t length = end ? static_cast<size_t>(end - path) : strlen(path);
            char candidate[sizeof name];
            snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(length), path,
                     settings.keymap_file);
            if (length > 0 && file_info(candidate).exists) {
                snprintf(name, sizeof name, "%s", candidate);
                break;
            }
            path = end ? end + 1 : nullptr;
        }
    }
    int handle = open_aux_file(name, false);
    if (handle < 0) return;
    KeyMapResult result = key_map_read_file(handle);
    (void)file_close(handle);  // read only: the bytes are in, a failed close loses nothing
    if (result == KEYMAP_OK) {
        show_message("Key-map loaded.");
    } else if (const char* text = key_map_result_text(result)) {
        error_message(text);
    }
}

// The group 0x3000: UNDO and AboutBox belong to the spine, BracketMatch to
// the search module, the rest to the toggle module.
uint16_t toggle_group_command(EditBuffer* window, uint16_t code) {
    if (code == UNDO) return undo_command(window);
    if (code == BracketMatch) return match_bracket(window);
    if (code == AboutBox) {
        about_flag = 1;
        show_about_box();
        return RESULT_DONE;
    }
    return toggle_command(window, code);
}

// The search codes the cursor group hands on: C_Function to the function
// list, the rest to the search and replace commands.
uint16_t search_group_command(EditBuffer* window, uint16_t code) {
    return code == C_Function ? c_function_list(window) : search_command(window, code);
}

}  // namespace

void install_command_handlers() {
    reset_command_handlers();
    command_handlers.typing = type_key;
    command_handlers.cursor = cursor_command;
    command_handlers.search = search_group_command;
    command_handlers.deletion = delete_command;
    command_handlers.toggles = toggle_group_command;
    command_handlers.blocks = block_command;
    command_handlers.files = file_group_command;
    command_handlers.windows = window_command;
    command_handlers.macros = macro_command;
    command_handlers.define_key = define_key_command;
    command_handlers.undo_before = undo_before;
    command_handlers.undo_after = undo_after;
}

void fatal_exit(int code) {
    if (editor_ended) return;
    editor_ended = true;
    editor_exit_code = code;
    if (code == EXIT_NORMAL) {
        // Every change was saved or dropped on purpose.
        recovery_remove_all();
        (void)write_settings();  // leaving: the settings are in force, the next start has its defaults
    } else if (const char* text = exit_text(code)) {
        console_show(true);
        console_text("\r\n");
        console_text(text);
        console_text("\r\n");
    }
    console_show(true);
    // The shell's prompt comes next: never on the end of the editor's last line.
    console_end_line();
    shut_down();
    exit_hook(code);
}

void reset_editor_globals() {
    // The spine and the dispatcher.
    editor_ended = false;
    editor_exit_code = 0;
    about_flag = 0;
    strcpy(mode_prefix, "-x ");
    initial_max_row = 0;
    editor_state = 0;
    critical_error_flag = 0;
    reset_command_handlers();
    commands_under_way = 0;
    command_result = RESULT_DONE;
    current_window = dos_screen = previous_window = nullptr;
    next_file_id = 2;
    screen_image = 0;
    // The upward hooks, as the program is loaded.
    error_hooks = ErrorHooks{};
    console_write = nullptr;
    line_list_sync_sisters = nullptr;
    file_save_release_undo = undo_clear;
    borders_draw_status_line = draw_status_line;
    settings_screen = SettingsScreenHooks{};
    key_reader_hooks = KeyReaderHooks{};
    next_key = nullptr;
    message_present = nullptr;
    forget_message();
    window_file_closing = nullptr;
    // The key reader, the keyboard and the signal flags.
    key_reader_stopped = false;
    quote_pending = 0;
    keyboard_reset();
    (void)take_resize_event();
    clear_hangup();
    // The settings and what mirrors them.
    set_default_settings(settings);
    sound_on = true;
    mono_screen = false;
    text_attribute = settings.text_attribute;
    blocking_attribute = settings.block_attribute;
    border_attribute = settings.border_attribute;
    status_attribute = settings.status_attribute;
    // What the commands remember between uses.
    reset_dos_history();
    block_state_reset();
    recovery_reset();
    strcpy(remembered_pattern, "*.*");
    // Zero already in a fresh process, where clearing them would only fault
    // in pages of zeros.
    static bool buffers_used = false;
    if (buffers_used) {
        block_write_name[0] = '\0';
        memset(name_buffer, 0, sizeof name_buffer);
        memset(line_input_copy, 0, sizeof line_input_copy);
        memset(message_buffer, 0, sizeof message_buffer);
    }
    buffers_used = true;
    match_position = MatchPosition{};
    regex_ready = false;
    regex_found = false;
    plain_length = 0;
    skip_direction = SEARCH_FORWARD;
    line_reader = LineReader{};
    file_last_error = 0;
    console_reset();
    video_clear();
}

bool initialise(const char*) {
    reset_editor_globals();
    (void)settings_file_name();  // no place for the INI file: reading finds none, writing reports it
    detect_display();
    error_hooks.show_error = show_critical_error;
    error_hooks.wait_key = wait_critical_key;
    console_write = console_text;
    message_present = present_message;
    line_list_sync_sisters = sync_sister_windows;
    settings_screen.max_row = screen_max_row;
    settings_screen.cursor_row = screen_cursor_row;
    settings_screen.clear_row = screen_clear_row;
    settings_screen.set_text_mode = set_text_mode;
    settings_screen.resize_windows = resize_windows;
    settings_screen.set_cursor_shape = screen_set_cursor_shape;
    settings_screen.set_attributes = screen_set_attributes;
    key_reader_hooks.idle = idle_step;
    key_reader_hooks.resize = terminal_resized;
    key_reader_hooks.hangup = hang_up;
    key_reader_hooks.console_shown = console_shown;
    window_file_closing = close_file_records;
    reset_help_viewer();
    install_command_handlers();
    macros_reset();

    console_show(true);
    if (key_map_install_default() != KEYMAP_OK) {
        fatal_exit(EXIT_NO_MEMORY);
        return false;
    }
    next_key = keyboard_next_key;

    config_dialog_command = [](EditBuffer*, uint16_t) { return config_command(); };
    config_dialog_start();
    compute_screen_metrics();
    initial_max_row = max_row;
    (void)read_settings();  // a missing or unusable file leaves the defaults

    const char* tries[4] = {settings.swap_path[0] ? settings.swap_path : nullptr, nullptr,
                            get_env("TMPDIR"), "/tmp"};
    bool opened = false;
    for (const char* directory : tries) {
        if (vm_open(directory, vm_error_callback, 0, RESIDENT_PAGES) == VM_OPEN_OK) {
            opened = true;
            break;
        }
    }
    if (!opened) {
        fatal_exit(EXIT_NO_HEAP);
        return false;
    }
    (void)add_fatal_cleanup(vm_emergency_unlink);

    compute_screen_metrics();
    vm_set_owner(1);
    screen_image = vm_alloc(SCREEN_IMAGE_BYTES);
    auto* cells = static_cast<uint8_t*>(screen_image ? vm_lock(screen_image) : nullptr);
    if (cells == nullptr) {
        fatal_exit(EXIT_NO_MEMORY);
        return false;
    }
    for (size_t i = 0; i < SCREEN_IMAGE_BYTES; i += 2) {
        cells[i] = 0x20;
        cells[i + 1] = 0x07;
    }
    return true;
}

bool parse_command_line(int count, char** arguments) {
    dos_screen = new_edit_buffer();
    if (dos_screen == nullptr) {
        fatal_exit(EXIT_NO_MEMORY);
        return false;
    }
    current_window = dos_screen;
    dos_screen->window_flags = DOS_SCREEN;

    int first = 0;
    bool pick = false;
    bool history = false;
    for (; first < count && is_option_run_member(arguments[first]); ++first) {
        for (const char* p = arguments[first]; *p; ++p) {
            char c = static_cast<char>(upper_table[static_cast<uint8_t>(*p)]);
            if (c == 'P') pick = true;
            else if (c == 'H') history = true;
            else if (c == 'B' || c == 'R') mode_prefix[1] = c;
        }
    }
    // A list chooses the one file when none is named, or one was asked for.
    bool from_lists = pick || history || first == count;
    char chosen[FILE_SELECTION_SIZE] = "";
    SavedPosition chosen_position{};
    bool have_chosen = from_lists && choose_start_up_file(pick, history, first < count ? arguments[first] : nullptr,
                                                          chosen, &chosen_position);
    if (editor_ended) return false;

    editor_state |= STATUS_DIRTY | WINDOW_OUTPUT;
    int counted = 0;
    skipped_long_name[0] = '\0';
    EditBuffer* last = dos_screen;
    bool names_only = false;  // after "--" every word is a file name
    // The chosen name is the only argument, taken as it is (a file's name
    // may hold "*" or "?").
    int arguments_left = from_lists ? (have_chosen ? 1 : 0) : count - first;
    for (int a = 0; a < arguments_left; ++a) {
        const char* argument = from_lists ? chosen : arguments[first + a];
        if (!from_lists && !names_only && strcmp(argument, "--") == 0) {
            names_only = true;
            continue;
        }
        if (!from_lists && !names_only && is_mode_option(argument)) {
            mode_prefix[1] = static_cast<char>(upper_table[static_cast<uint8_t>(argument[1])]);
            continue;
        }
        NameList names{};
        int expanded = from_lists ? name_list_add(&names, argument, static_cast<int>(strlen(argument)))
                                  : expand_argument(argument, &names);
        if (expanded != SCAN_OK) {
            name_list_free(&names);
            if (counted == 0) {
                fatal_exit(EXIT_NO_MEMORY);
                return false;
            }
            message_no_memory();
            continue;
        }
        for (int n = 0; n < names.count; ++n) {
            bool no_memory = false;
            EditBuffer* w = build_window(names.names[n], &no_memory);
            if (no_memory) {
                if (counted == 0) {
                    name_list_free(&names);
                    fatal_exit(EXIT_NO_MEMORY);
                    return false;
                }
                message_no_memory();
                break;  // the rest of this argument's matches are dropped
            }
            if (w == nullptr) continue;
            ++counted;
            insert_screen_after(last, w);
            last = w;
            if (EditBuffer* sister = find_window_by_name(w)) {
                // A file named twice is one file in two windows: they share
                // its lines, so that neither save overwrites the other's
                // edits.  Not read yet, both wait; the first one visited
                // reads it and hands the lines on.
                share_lines_of_keeping_modes(w, sister);
                w->line_offset = 0;
                w->column = 1;
                w->line_number = 1;
                continue;
            }
            w->file_id = next_file_id++;
            vm_set_owner(static_cast<uint8_t>(w->file_id & 0xFF));
            // A file chosen from the history returns to where it was, once.
            if (settings.restore_position && chosen_position.line_number != 0) {
                w->positions[POSITION_LAST_PLACE] = chosen_position;
                chosen_position = SavedPosition{};
            }
            if (counted == 1) {
                if (load_window(w, true) == LOAD_NO_MEMORY) {
                    name_list_free(&names);
                    fatal_exit(EXIT_NO_MEMORY);
                    return false;
                }
                restore_position(w, POSITION_LAST_PLACE);
            } else {
                w->window_flags |= NOT_LOADED;
            }
        }
        name_list_free(&names);
    }
    if (counted == 0) {
        fatal_exit(EXIT_NO_FILES);
        return false;
    }

    current_window = dos_screen->next_screen;
    dos_screen->prev_screen->next_screen = dos_screen->next_screen;
    dos_screen->next_screen->prev_screen = dos_screen->prev_screen;
    dos_screen->next_screen = dos_screen->prev_screen = dos_screen;

    if (!settings.quiet_console) {
        char directory[4200];
        if (!current_directory(directory, sizeof directory)) directory[0] = '\0';
        size_t length = strlen(directory);
        if (length > 1 && directory[length - 1] == '/') directory[--length] = '\0';
        char prompt[PROMPT_DIRECTORY_MAX + 40];
        snprintf(prompt, sizeof prompt, "\r\n(Quorvane 2.6) %.*s> ", static_cast<int>(PROMPT_DIRECTORY_MAX),
                 directory);
        console_text_followed(prompt);  // the editor's first screen comes next
    }
    switch_window(dos_screen, current_window);
    draw_status_line();
    // Why the first file opened read-only or empty was told on the console,
    // which the editor's screen now hides: tell it again here.
    show_start_up_load_message();
    show_damaged_settings_message();
    if (skipped_long_name[0] != '\0') error_message(skipped_long_name);
    previous_window = current_window;
    return !editor_ended;
}

void finish_start_up() {
    idle_step();
    load_startup_files();
    cursor_on();
}

void show_about_box() {
    // A screen smaller than the box gets a box cut to it, never one that
    // runs on into the next rows.
    int rows = text_rows < ABOUT_ROWS ? text_rows : ABOUT_ROWS;
    int columns = screen_width < ABOUT_COLUMNS ? screen_width : ABOUT_COLUMNS;
    int left = (screen_width - columns) / 2;
    int top = (text_rows - rows) / 2;
    if (rows < 3 || columns < 3) return;
    fill_rect(left, top, rows, columns, ' ', blocking_attribute);
    draw_box(left, top, rows, columns, ABOUT_STYLE, border_attribute, nullptr);
    int row = top + 2;
    int room = columns - 6;
    for (const char* line : about_lines) {
        if (row >= top + rows - 1 || room <= 0) break;
        put_clipped(left + 4, row, line, static_cast<int>(strlen(line)), blocking_attribute, left + 3 + room);
        ++row;
    }
}

namespace {

// Reads the current window's file when it is current for the first time.
void load_current_window() {
    EditBuffer* w = current_window;
    if (w == nullptr || w == dos_screen || (w->window_flags & DOS_SCREEN)) return;
    if (!(w->window_flags & NOT_LOADED)) return;
    vm_set_owner(static_cast<uint8_t>(w->file_id & 0xFF));
    // The loading message was presented while the file was read; the
    // status line takes its place at once.  A reason the load gave (a read
    // error, split lines) stays until the next key.
    editor_state |= STATUS_DIRTY;
    LoadResult result = load_window(w, false);
    if (result == LOAD_NO_MEMORY) message_no_memory();
    else if (result == LOAD_DONE && !(w->file_format & FORMAT_SPLIT_LINES)) draw_status_line();
    w->window_flags |= REDRAW;
    sync_sister_windows(w, 0);
    set_cursor_pos(w->cursor_x, w->cursor_y);
}

}  // namespace

void idle_step() {
    EditBuffer* w = current_window;
    if (w == nullptr || w == dos_screen || (w->window_flags & DOS_SCREEN)) {
        recovery_idle();  // also while the console is shown
        return;
    }
    load_current_window();
    // A copy left by a run that died is asked about before anything else
    // happens on the window.
    recovery_offer(w);
    draw_lock_indicators();
    redraw_windows();
    // Trailing spaces of a binary record are data.  A command waiting for
    // a key may stand on them (a replace question on a match at the line's
    // end): only the main loop's wait strips.
    if (settings.strip_trailing && w->cur_line != 0 && !(w->window_flags & BINARY) && commands_under_way == 0) {
        if (LineRecord* line = line_lock(w->cur_line)) {
            const char* text = line_text(line);
            uint16_t n = line->length;
            while (n > 0 && text[n - 1] == ' ') --n;
            line->length = n;
        }
    }
    recovery_idle();
}

void main_loop() {
    about_flag = 1;
    show_about_box();
    for (;;) {
        uint16_t code = next_key();
        if (editor_ended) return;
        if (about_flag) {
            about_flag = 0;
            // The box may lie over every window of the screen and the
            // borders between them: all of it is drawn again.
            if (code != AboutBox) {
                mark_windows_dirty();
                draw_borders();
            }
        }
        // Keys typed ahead reach a screen before the idle step has run on
        // it: its file is read first, so that they act on its lines.
        load_current_window();
        recovery_offer(current_window);
        if (editor_ended) return;
        if (dispatch_command(current_window, code) == RESULT_QUIT) {
            fatal_exit(EXIT_NORMAL);
            return;
        }
        if (editor_ended) return;
        recovery_note_command(code);
    }
}

void terminal_resized() {
    // A message waits for the next key on the new status row too.
    const bool message_shown = message_on_status_row();
    (void)presenter_follow_terminal();
    resize_windows();
    blocking_follow_screen();
    presenter_invalidate();
    if (current_window == nullptr || (current_window->window_flags & DOS_SCREEN)) {
        (void)dos_screen_follow_screen();
        (void)picker_follow_screen();  // a list at start-up
        return;
    }
    editor_state |= STATUS_DIRTY;
    if (about_flag) {
        // The box stays over the refitted windows until the first key.
        redraw_windows();
        show_about_box();
    }
    if (message_shown) {
        // With the fields over it, as the key reader's wait draws them.
        show_message_again();
        draw_lock_indicators();
        draw_position_fields();
    } else {
        draw_status_line();
    }
    (void)picker_follow_screen();
    (void)config_follow_screen();
}

void hang_up(int signal) {
    EditBuffer* start = current_window;
    if (start == nullptr || (start->window_flags & DOS_SCREEN)) start = previous_window;
    console_show(true);
    (void)write_emergency_copies(start);
    char text[80];
    if (signal != 0) snprintf(text, sizeof text, "\r\nQuorvane ended by signal %d\r\n", signal);
    else snprintf(text, sizeof text, "\r\nQuorvane ended: the terminal went away\r\n");
    console_text(text);
    fatal_exit(EXIT_HANGUP_BASE + (signal != 0 ? signal : 1));
}

int editor_main(int argc, char** argv) {
    // The last steps run after parse_command_line has returned, off the
    // stack its buffers took.
    if (initialise(argc > 0 ? argv[0] : "quorvane") &&
        parse_command_line(argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0))) {
        finish_start_up();
        if (!editor_ended) main_loop();
    }
    // Only a test's exit hook comes back here: everything has unwound.
    key_reader_hooks.console_shown = nullptr;
    free_windows();
    macros_reset();
    key_map_clear();
    return editor_exit_code;
}
