#include "text/file_commands.hh"

#include <cstdio>
#include <cstring>

#include "config/history_list.hh"
#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/dispatch.hh"
#include "core/windows.hh"
#include "screen/borders.hh"
#include "screen/file_selection.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "system/glyphs.hh"
#include "system/terminal.hh"
#include "text/file_load.hh"
#include "text/file_save.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

char remembered_pattern[FILE_PROMPT_SIZE] = "*.*";
char name_buffer[FILE_PROMPT_SIZE];

namespace {

void copy_text(char* to, const char* from) { snprintf(to, FILE_PROMPT_SIZE, "%s", from); }

bool has_wild_card(const char* text) { return strpbrk(text, "*?") != nullptr; }

// The prompt's options word: replace on the first key, and a field that
// ends at the row's last column (its width fits the word's low byte).
uint16_t prompt_options() {
    int width = static_cast<int>(screen_width) - FILE_PROMPT_COLUMN;
    if (width < 1) width = 1;
    if (width > LINE_INPUT_WIDTH_MASK) width = LINE_INPUT_WIDTH_MASK;
    return static_cast<uint16_t>(LINE_INPUT_REPLACE_FIRST | width);
}

// The length of the UTF-8 character of two to four bytes at `s`, 0 when
// the bytes there are not one.
size_t utf8_character_length(const unsigned char* s) {
    size_t length = s[0] >= 0xC2 && s[0] <= 0xDF ? 2 : s[0] >= 0xE0 && s[0] <= 0xEF ? 3
                  : s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : 0;
    for (size_t k = 1; k < length; ++k)
        if ((s[k] & 0xC0) != 0x80) return 0;
    if ((s[0] == 0xE0 && s[1] < 0xA0) || (s[0] == 0xED && s[1] >= 0xA0) ||
        (s[0] == 0xF0 && s[1] < 0x90) || (s[0] == 0xF4 && s[1] >= 0x90))
        return 0;  // too long a form, a surrogate, or beyond Unicode
    return length;
}

// A letter typed at the prompt is a glyph byte (on a UTF-8 terminal "ü"
// arrives as 0x81), while the names on disk are spelled in UTF-8.  So each
// glyph byte above 0x7F of the answer becomes its UTF-8 form; bytes that
// already form a UTF-8 character (a name offered from disk and edited)
// stay as they are.  An answer that would not fit stays as typed.
void typed_name_to_utf8(char* text) {
    if (active_terminal == nullptr || !active_terminal->utf8) return;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    char out[FILE_PROMPT_SIZE];
    size_t n = 0;
    for (size_t i = 0; in[i] != 0;) {
        size_t length = in[i] < 0x80 ? 1 : utf8_character_length(in + i);
        const char* bytes = reinterpret_cast<const char*>(in + i);
        if (length == 0) {
            bytes = cp437_utf8(in[i]);
            length = static_cast<size_t>(cp437_utf8_length(in[i]));
            ++i;
        } else {
            i += length;
        }
        if (n + length >= sizeof out) return;
        memcpy(out + n, bytes, length);
        n += length;
    }
    out[n] = '\0';
    memcpy(text, out, n + 1);
}

}  // namespace

void reduce_to_directory_pattern(char* pattern) {
    char* slash = strrchr(pattern, '/');
    char* dot = strrchr(pattern, '.');
    char* file_part = slash ? slash + 1 : pattern;
    char rest[FILE_PROMPT_SIZE];
    if (dot && (!slash || dot > slash)) {
        snprintf(rest, sizeof rest, "*%s", dot);
    } else if (!slash) {
        copy_text(rest, "*.");
    } else {
        // A name without an extension (or a dotted directory): every file
        // of the directory.
        copy_text(rest, "*.*");
    }
    size_t room = FILE_PROMPT_SIZE - static_cast<size_t>(file_part - pattern);
    snprintf(file_part, room, "%s", rest);
}

uint16_t ask_file_name(char* text, bool use_text, uint16_t* bits) {
    if (remembered_pattern[0] == '\0') copy_text(remembered_pattern, "*.*");
    char answer[FILE_PROMPT_SIZE];
    copy_text(answer, use_text ? text : remembered_pattern);
    char offered[FILE_PROMPT_SIZE];
    copy_text(offered, answer);
    *bits = 0;

    show_message("File:");
    uint16_t ended = line_input(FILE_PROMPT_COLUMN, status_row, answer, sizeof answer,
                                prompt_options(), status_attribute);
    bool accepted = ended == NewLine;
    if (accepted && critical_error_flag) {
        critical_error_flag = 0;
        accepted = false;
    }
    if (accepted) {
        // An offered name taken as it stands is the name on disk already.
        bool typed = strcmp(answer, offered) != 0;
        *bits = parse_mode_prefixes(answer);
        if (typed) typed_name_to_utf8(answer);
        if (answer[0] == '\0' || answer[0] == ' ') copy_text(answer, "*.*");
        // A wild-card answer is a question: the file selection dialog
        // gives the name, or nothing when it is left without a choice.
        static_assert(sizeof answer >= FILE_SELECTION_SIZE);
        if (has_wild_card(answer) && !select_file(answer)) accepted = false;
        if (!use_text) copy_text(remembered_pattern, answer);
    }
    if (accepted) {
        copy_text(text, answer);
    } else {
        *bits = 0;
        message_aborted();
    }
    if (use_text) copy_text(remembered_pattern, text);
    reduce_to_directory_pattern(remembered_pattern);
    return accepted ? NewLine : Abort;
}

uint16_t insert_file(EditBuffer* window) {
    if (window->window_flags & READ_ONLY) return RESULT_DONE;
    uint16_t bits = 0;
    if (ask_file_name(name_buffer, false, &bits) != NewLine) return RESULT_DONE;
    FileInfo info = file_info(name_buffer);
    if (!info.exists) {
        error_message("File Not Found");
        return RESULT_DONE;
    }
    if (info.is_device) {
        // Read as text, a device never ends (or reads a disk whole).
        error_message(format_message("Not a regular file: %s", name_buffer));
        return RESULT_DONE;
    }

    // Read under its absolute name, so that its tab width comes from its
    // extension as it would for a window on it ("../x.c" included).
    char name[FILE_NAME_SIZE];
    if (!absolute_file_name(name_buffer, name, sizeof name)) copy_text(name, name_buffer);

    uint32_t count = 0;
    VmHandle first = 0, last = 0;
    uint16_t format = 0;
    LoadResult result = read_file_lines(&count, &first, &last, name, false, 0, &format);
    if (result == LOAD_NO_MEMORY) return RESULT_NO_MEMORY;
    if (result != LOAD_DONE) {
        // The reason first: a long name runs under the status fields.
        error_message(format_message("error reading file (%s): %s.", file_error_text(file_last_error),
                                     name));
        critical_error_flag = 0;  // reported
        return RESULT_DONE;
    }
    if (format & FORMAT_SPLIT_LINES) {
        // Pieces of an over-long line would be saved as lines of their own.
        // The reason first: a long name runs under the status fields.
        line_free_list_from_last(last);
        error_message(format_message("Not inserted (lines over %u characters): %s",
                                     static_cast<unsigned>(line_length_limit()), name));
        return RESULT_DONE;
    }
    if (first == last) {
        line_free_list(first);
        show_message("File is Empty");
        return RESULT_DONE;
    }

    // Drop the empty line that reading adds after the file's lines, then
    // splice first..tail in before the cursor line.  Either step that
    // cannot be made gives up the lines read and leaves the file as it was.
    const LineRecord* empty = line_lock(last);
    const VmHandle tail = empty != nullptr ? empty->prev : 0;
    if (tail == 0 || !line_unlink(last)) {
        line_free_list_from_last(last);
        return RESULT_NO_MEMORY;
    }
    vm_free(last);
    uint32_t inserted = count - 1;
    if (!line_splice_before(window->cur_line, first, tail)) {
        // By count: the chain's last link may name the cursor line now.
        for (uint32_t i = 0; i < inserted && first != 0; ++i) {
            const LineRecord* line = line_lock(first);
            const VmHandle next = line != nullptr ? line->next : 0;
            vm_free(first);
            first = next;
        }
        return RESULT_NO_MEMORY;
    }
    if (window->line_number == 1) window->first_line = first;

    window->cur_line = first;
    window->line_count += inserted;
    window->change_state = CHANGED;
    window->window_flags |= REDRAW;
    sync_sister_lines(window, static_cast<int32_t>(inserted));
    // The insertion is not recorded, and it moves the text under the undo
    // records: replaying them would change the wrong lines, so they go.
    if (file_save_release_undo) file_save_release_undo(window);
    show_message("File Inserted");
    return RESULT_DONE;
}

uint16_t read_into_split(EditBuffer* window, uint16_t code) {
    bool vertical = code == ReadVert;
    auto too_small = [&] {
        return vertical ? window->win_width <= min_split_width + 1 : window->win_height <= min_split_height + 1;
    };
    if (too_small()) {
        error_message("Cannot be split further");
        return RESULT_DONE;
    }
    uint16_t bits = 0;
    if (ask_file_name(name_buffer, false, &bits) != NewLine) return RESULT_DONE;
    // The terminal may have shrunk while the name was asked for.
    if (too_small()) {
        error_message("Cannot be split further");
        return RESULT_DONE;
    }
    int check = check_file_name(name_buffer);
    if (check == NAME_BAD) {
        error_message("Bad file name");
        return RESULT_DONE;
    }
    if (report_missing_directory(name_buffer)) return RESULT_DONE;

    EditBuffer* added = new_edit_buffer();
    if (added == nullptr) return RESULT_NO_MEMORY;
    // The new window is a copy of this one, its modes (read-only, binary,
    // insert) and marks included, with the modes the answer asked for added.
    *added = *window;
    added->window_flags &= static_cast<uint16_t>(~NOT_LOADED);
    added->window_flags |= static_cast<uint16_t>(bits | REDRAW);
    if (bits & BINARY) added->window_flags &= static_cast<uint16_t>(~INSERT);
    if (!set_file_name(added, name_buffer, sizeof name_buffer)) {
        free_edit_buffer(added);
        error_message("Bad file name");
        return RESULT_DONE;
    }
    if (check == NAME_READ_ONLY) added->window_flags |= READ_ONLY;

    bool shared = false;
    LoadResult loaded;
    if (EditBuffer* sister = find_window_by_name(added)) {
        loaded = share_file(added, sister);
        shared = true;
    } else {
        added->line_count = 0;
        added->file_id = next_file_id++;
        if (next_file_id < 2) next_file_id = 2;  // 0 belongs to the console record
        added->change_state = UNCHANGED;
        added->undo_records = 0;
        added->undo_capacity = 0;
        added->undo_count = 0;
        added->file_format = 0;
        added->first_line = added->cur_line = added->last_line = 0;
        loaded = load_with_owner(added);
    }
    if (loaded != LOAD_DONE) {
        free_edit_buffer(added);
        return loaded == LOAD_NO_MEMORY ? RESULT_NO_MEMORY : RESULT_DONE;
    }

    added->line_number = 1;
    added->column = 1;
    added->line_offset = 0;
    insert_window_after(window, added);
    window->window_count++;
    window->window_flags |= REDRAW;
    added->window_count = window->window_count;

    split_rectangle(window, added, vertical);
    // The file read shows from its start, the cursor at the top left.
    added->cursor_x = added->win_left;
    added->cursor_y = added->win_top;

    current_window = added;
    draw_borders();
    // After the borders, which redraw the status row.
    if (shared) {
        show_message("Buffer exists elsewhere");
    } else if (const char* reason = read_only_reason(added)) {
        show_message(reason);
    }
    return RESULT_DONE;
}

uint16_t read_into_new_screen(EditBuffer* window, uint16_t code) {
    uint16_t bits = 0;
    if (ask_file_name(name_buffer, false, &bits) != NewLine) return RESULT_DONE;
    LoadResult result = LOAD_FAILED;
    EditBuffer* added = open_file_in_new_window(name_buffer, bits, &result);
    if (added == nullptr) return result == LOAD_NO_MEMORY ? RESULT_NO_MEMORY : RESULT_DONE;
    insert_screen_after(code == ReadNext ? window : window->prev_screen, added);
    uint16_t moved = dispatch_command(window, code == ReadNext ? NextScreen : PrevScreen);
    // The new screen's status line has covered the loading's report.
    if (const char* reason = read_only_reason(added)) show_message(reason);
    return moved;
}

namespace {

// Before a save over the window's own file: when the file changed on disk
// since it was read or last saved, asks whether to overwrite it.  True
// when the save may go on; after N the window stays as it is.
bool may_overwrite(EditBuffer* window) {
    if (!changed_on_disk(window)) return true;
    show_message(format_message("%s changed on disk. Overwrite? (Y)es, (N)o", window->file_name));
    if (read_answer() == 'Y') return true;
    message_aborted();
    return false;
}

// Saves the window over its own file and shows the result.
void save_own_file(EditBuffer* window) {
    if (!may_overwrite(window)) return;
    show_message(format_message("Saving %s", window->file_name));
    if (save_file(window) == SAVE_DONE) {
        sync_sister_windows(window, 0);
        draw_status_line();
    }
}

}  // namespace

uint16_t quick_save(EditBuffer* window) {
    if (window->change_state != CHANGED) {
        error_message("No Changes");
        return RESULT_DONE;
    }
    save_own_file(window);
    return RESULT_DONE;
}

uint16_t save_file_command(EditBuffer* window) {
    if (window->window_flags & READ_ONLY) return RESULT_DONE;
    uint16_t bits = 0;
    char answer[FILE_PROMPT_SIZE];
    copy_text(answer, window->file_name);
    if (ask_file_name(answer, true, &bits) != NewLine) return RESULT_DONE;
    // The answer made absolute, so that the window's own name typed
    // another way is still its own name.
    static EditBuffer target;
    target = EditBuffer{};
    int check = check_file_name(answer);
    if (check != NAME_BAD && check != NAME_READ_ONLY && report_missing_directory(answer)) {
        // Reported: the copy is written nowhere else.
    } else if (check == NAME_BAD || check == NAME_READ_ONLY || !set_file_name(&target, answer, sizeof answer)) {
        error_message("Read only or bad file name");
    } else if (strcmp(target.file_name, window->file_name) == 0) {
        if (window->change_state == CHANGED) save_own_file(window);
        else error_message("No Changes");
    } else {
        // A copy under another name: the window's own file is not written,
        // so its change state and undo history stay as they were.
        show_message(format_message("Saving %s", target.file_name));
        if (save_copy(window, target.file_name) == SAVE_DONE) draw_status_line();
    }
    return RESULT_DONE;
}

uint16_t file_command(EditBuffer* window, uint16_t code) {
    switch (code) {
    case SaveFile: return save_file_command(window);
    case InsFile: return insert_file(window);
    case ReadHorz:
    case ReadVert: return read_into_split(window, code);
    case ReadNext:
    case ReadPrev: return read_into_new_screen(window, code);
    case QuickSave: return quick_save(window);
    case FileHistoryList: return file_history_list(window);
    // LoadFile, the leaving codes (routed to core/leaving before this),
    // 0x500B and 0x500C.
    default: return RESULT_DONE;
    }
}
