#include "screen/help_viewer.hh"

#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "text/file_load.hh"
#include "text/line_list.hh"

#ifndef QUORVANE_DATA_DIR
#define QUORVANE_DATA_DIR "/usr/local/share/quorvane"
#endif

uint32_t help_top_line = 1;
bool help_search_program_dirs = false;

void reset_help_viewer() { help_top_line = 1; }

namespace {

constexpr size_t PATH_ROOM = 4096;

// A file that can be shown: it exists and is neither a directory nor a
// device, pipe or socket.
bool is_plain_file(const char* path) {
    const FileInfo info = file_info(path);
    return info.exists && !info.is_directory && !info.is_special;
}

// `directory` (with or without its trailing "/") joined with `name` into
// `out`; true when that is a plain file and the path fits.
bool try_in(const char* directory, size_t directory_length, const char* name, char* out,
            size_t size) {
    if (directory_length == 0) return false;
    const char* separator = directory[directory_length - 1] == '/' ? "" : "/";
    const int n = snprintf(out, size, "%.*s%s%s", static_cast<int>(directory_length), directory,
                           separator, name);
    return n > 0 && static_cast<size_t>(n) < size && is_plain_file(out);
}

// Each directory of the PATH list in turn.  Empty entries (the current
// directory) were covered by the name itself.
bool try_path_list(const char* name, char* out, size_t size) {
    const char* list = get_env("PATH");
    if (list == nullptr) return false;
    for (const char* p = list;;) {
        const char* end = strchr(p, ':');
        const size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
        if (try_in(p, length, name, out, size)) return true;
        if (end == nullptr) return false;
        p = end + 1;
    }
}

bool try_program_dirs(const char* name, char* out, size_t size) {
    char directory[PATH_ROOM];
    if (program_directory(directory, sizeof directory)) {
        if (try_in(directory, strlen(directory), name, out, size)) return true;
        char shared[PATH_ROOM];
        const int n = snprintf(shared, sizeof shared, "%s../share/quorvane", directory);
        if (n > 0 && static_cast<size_t>(n) < sizeof shared &&
            try_in(shared, strlen(shared), name, out, size))
            return true;
    }
    return try_in(QUORVANE_DATA_DIR, strlen(QUORVANE_DATA_DIR), name, out, size);
}

// Runs a movement command on the help window, which is current while the
// viewer runs.
void move(uint16_t code) { (void)dispatch_command(current_window, code); }

// The view moves on every key: the cursor is put on the edge row first, so
// that the command scrolls the text rather than moving the cursor in it.
void page_help(uint16_t code) {
    EditBuffer* w = current_window;
    switch (code) {
    case CsrUp:
    case PageUp:
        move(StartOfWindow);
        move(w->line_number > 2 ? code : StartOfFile);
        break;
    case CsrDn:
        move(EndOfWindow);
        if (w->line_number + 1 < w->line_count) move(CsrDn);
        break;
    case PageDn:
        // A page further only while more than a screen's worth of lines
        // follows; else the last page.
        move(EndOfWindow);
        move(w->line_number + static_cast<uint32_t>(max_row) + 1 < w->line_count ? PageDn
                                                                                : EndOfFile);
        break;
    default:
        error_beep();
        break;
    }
}

}  // namespace

bool find_help_file(const char* name, char* out, size_t size) {
    if (name == nullptr || name[0] == '\0') return false;
    const int n = snprintf(out, size, "%s", name);
    if (n > 0 && static_cast<size_t>(n) < size && is_plain_file(out)) return true;
    if (name[0] != '/') {
        if (try_path_list(name, out, size)) return true;
        if (help_search_program_dirs && try_program_dirs(name, out, size)) return true;
    }
    if (size > 0) out[0] = '\0';
    return false;
}

int show_help(EditBuffer* window) {
    if (window == nullptr || window == dos_screen || (window->window_flags & DOS_SCREEN)) return 1;
    char path[PATH_ROOM];
    char absolute[FILE_NAME_SIZE];
    if (!find_help_file(settings.help_file, path, sizeof path) ||
        !absolute_file_name(path, absolute, sizeof absolute)) {
        error_message("Help file not found");
        return 1;
    }

    EditBuffer* help = new_edit_buffer();
    if (help == nullptr) return 0;
    memcpy(help->file_name, absolute, sizeof absolute);
    help->window_flags |= READ_ONLY;
    help->file_id = next_file_id++;
    if (next_file_id < 2) next_file_id = 2;  // 0 belongs to the console record
    const uint8_t owner = vm_heap.current_owner;
    vm_set_owner(static_cast<uint8_t>(help->file_id));
    const LoadResult loaded = load_file(help, false, 0);
    vm_set_owner(owner);
    if (loaded != LOAD_DONE) {
        free_edit_buffer(help);
        // A file that could not be read has been reported by the load.
        return loaded == LOAD_NO_MEMORY ? 0 : 1;
    }
    if (help->line_count <= 2) {
        line_free_list(help->first_line);
        free_edit_buffer(help);
        error_message("Help file not found");
        return 1;
    }

    cursor_off();

    // A screen of its own, right after the current window's screen.
    insert_screen_after(window, help);

    // The remembered top line, as far as the file now reaches.
    uint32_t number = 1;
    help->cur_line = line_walk_to(help->first_line, &number, help_top_line);
    help->line_number = number;

    // Frozen only once the help is current: the move to it takes the
    // window's cursor from the terminal's, which a frozen cursor does not
    // tell.
    (void)dispatch_command(window, NextScreen);
    editor_state |= CURSOR_FROZEN;
    show_message(HELP_PROMPT);
    editor_state |= STATUS_HELD;

    for (;;) {
        const uint16_t code = read_under_question(true);
        // A hang-up ended the program while the viewer waited: nothing of
        // the editor is left to restore.
        if (key_reader_stopped) return 1;
        if (code == Abort) break;
        page_help(code);
    }

    EditBuffer* shown = current_window;
    help_top_line = shown->line_number - (shown->cursor_y - shown->win_top);
    editor_state = static_cast<uint16_t>(editor_state & ~(CURSOR_FROZEN | STATUS_HELD));
    editor_state |= STATUS_DIRTY;
    cursor_on();
    (void)dispatch_command(shown, DelWindow);
    return 1;
}
