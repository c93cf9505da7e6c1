#include "text/file_load.hh"

#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "system/presenter.hh"
#include "text/line_list.hh"

// On a page of its own: a small file read into it touches the fewest pages.
alignas(4096) char file_buffer[FILE_BUFFER_SIZE];
char expansion_buffer[EXPANSION_BUFFER_SIZE];
LineReader line_reader;

namespace {

// Room for a name being made absolute; longer names are refused.
constexpr size_t NAME_ROOM = 4096;
// Room for a message naming a file.
constexpr size_t MESSAGE_ROOM = 512;

// A report made on the console at start-up, kept until the editor's screen
// is up and it can be shown on the message line too.
char start_up_message[MESSAGE_ROOM];

namespace {

// A read long enough to be seen shows the share read so far after its
// loading message, as it changes, so a large file never leaves the screen
// frozen: on the console at start-up, on the status line later.
constexpr long long PROGRESS_MIN_BYTES = 8ll << 20;

struct LoadProgress {
    long long total = 0;  // the file's size; 0 while no progress is shown
    long long done = 0;
    int shown = -1;       // the percentage last shown
    bool on_console = false;
    const char* text = nullptr;  // the loading message, without line end
};
LoadProgress progress;

void show_progress() {
    char line[MESSAGE_ROOM + 16];
    if (progress.on_console) {
        snprintf(line, sizeof line, "\r%s %3d%%", progress.text, progress.shown);
        if (console_write) console_write(line);
    } else {
        snprintf(line, sizeof line, "%s %3d%%", progress.text, progress.shown);
        show_message(line);
        present();
    }
}

void note_progress(long n) {
    if (progress.total == 0 || n <= 0) return;
    progress.done += n;
    long long percent = progress.done * 100 / progress.total;
    int p = static_cast<int>(percent > 100 ? 100 : percent);
    if (p == progress.shown) return;
    progress.shown = p;
    show_progress();
}

}  // namespace

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of a mode prefix at the front of `text` and the bits it sets:
// "-B " or "-R ", or "-BR "/"-RB " (either case).  Never passes the text's end.
size_t mode_prefix(const char* text, uint16_t* bits) {
    uint16_t found = 0;
    if (text[0] != '-') return 0;
    char first = upper(text[1]);
    if (first != 'B' && first != 'R') return 0;
    found |= first == 'B' ? BINARY : READ_ONLY;
    size_t skip = 2;
    char second = upper(text[2]);
    if (second == 'B' || second == 'R') {
        found |= second == 'B' ? BINARY : READ_ONLY;
        skip = 3;
    }
    if (text[skip] != '\0') ++skip;  // the space
    if (bits) *bits = found;
    return skip;
}

bool append(char* out, size_t size, const char* text) {
    size_t have = strlen(out);
    size_t add = strlen(text);
    if (have + add >= size) return false;
    memcpy(out + have, text, add + 1);
    return true;
}

// Makes `name` absolute: a relative name's directory part is resolved; one
// that cannot be (it does not exist) stays in the name as it was given,
// under the current directory, so the name never comes to mean another file.
bool absolute_name(const char* name, char* out, size_t size) {
    size_t n = strlen(name);
    if (name[0] == '/') {
        if (n >= size) return false;
        memcpy(out, name, n + 1);
        return true;
    }
    char directory[NAME_ROOM];
    const char* file_part = name;
    size_t cut = 0;
    for (size_t i = n; i-- > 1;)
        if (name[i] == '/') {
            cut = i;
            break;
        }
    bool resolved = false;
    if (cut > 0) {
        if (cut >= sizeof directory) return false;
        char part[NAME_ROOM];
        memcpy(part, name, cut);
        part[cut] = '\0';
        resolved = resolve_path(part, directory, sizeof directory);
        if (!resolved) {
            if (!current_directory(directory, sizeof directory) ||
                !append(directory, sizeof directory, part))
                return false;
            resolved = true;
        }
        file_part = name + cut + 1;
    }
    if (!resolved && !current_directory(directory, sizeof directory)) return false;
    size_t d = strlen(directory);
    if (d == 0 || directory[d - 1] != '/') {
        if (!append(directory, sizeof directory, "/")) return false;
    }
    out[0] = '\0';
    return append(out, size, directory) && append(out, size, file_part);
}

void report(const char* text, bool to_console) {
    if (to_console) {
        snprintf(start_up_message, sizeof start_up_message, "%s", text);
        if (console_write && !settings.quiet_console) {
            console_write(text);
            console_write("\r\n");
        }
    } else {
        error_message(text);
    }
}

// Builds a line list piece by piece; lines too long for a heap line are
// split at the limit.
struct ListBuilder {
    VmHandle first = 0;
    VmHandle tail = 0;
    uint32_t lines = 0;
    uint16_t limit = 0;
    size_t pending = 0;  // bytes of the line being built in expansion_buffer
    bool split = false;

    // Appends `n` bytes as a new line; false when out of memory.
    bool emit(const char* text, size_t n) {
        size_t capacity = n;
        if (capacity > limit) capacity = limit;
        VmHandle h = line_alloc(0, static_cast<uint16_t>(capacity));
        if (h == 0) return false;
        LineRecord* line = line_lock(h);
        if (line == nullptr) {
            vm_free(h);
            return false;
        }
        line->length = static_cast<uint16_t>(n);
        memcpy(line_text(line), text, n);
        if (!line_insert_after(tail, h)) {
            vm_free(h);
            return false;
        }
        if (first == 0) first = h;
        tail = h;
        ++lines;
        return true;
    }
    bool emit_pending() {
        bool ok = emit(expansion_buffer, pending);
        pending = 0;
        return ok;
    }
    // Adds one character to the line being built.
    bool put(char c) {
        if (pending == limit) {
            if (!emit_pending()) return false;
            split = true;
        }
        expansion_buffer[pending++] = c;
        return true;
    }
    bool put_text(const char* text, size_t n, int tab_width) {
        size_t i = 0;
        while (i < n) {
            if (text[i] == '\t' && tab_width > 0) {
                for (int k = 0; k < tab_width; ++k)
                    if (!put(' ')) return false;
                ++i;
                continue;
            }
            // The run up to the next TAB that expands, copied in pieces that
            // fit the line being built.
            size_t end = n;
            if (tab_width > 0) {
                if (const void* tab = memchr(text + i, '\t', n - i))
                    end = static_cast<size_t>(static_cast<const char*>(tab) - text);
            }
            while (i < end) {
                if (pending == limit) {
                    if (!emit_pending()) return false;
                    split = true;
                }
                size_t part = limit - pending < end - i ? limit - pending : end - i;
                memcpy(expansion_buffer + pending, text + i, part);
                pending += part;
                i += part;
            }
        }
        return true;
    }
};

// A Makefile's TABs are syntax: its name is Makefile, makefile or
// GNUmakefile, or ends in ".mk".
bool is_makefile(const char* name) {
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    size_t n = strlen(base);
    return strcmp(base, "Makefile") == 0 || strcmp(base, "makefile") == 0 ||
           strcmp(base, "GNUmakefile") == 0 || (n > 3 && strcmp(base + n - 3, ".mk") == 0);
}

// Reads a text file into the builder; LOAD_DONE, LOAD_FAILED or
// LOAD_NO_MEMORY.
LoadResult read_text(ListBuilder& builder, int file, int tab_width, uint16_t* format) {
    size_t n = 0;
    bool first = true;
    bool open_line = false;  // a line has pieces but no end yet
    while (const char* piece = read_text_line(first, &n, file)) {
        first = false;
        if (memchr(piece, '\0', n) != nullptr) *format |= FORMAT_NUL_BYTES;
        if (!builder.put_text(piece, n, tab_width)) return LOAD_NO_MEMORY;
        open_line = line_reader.continues;
        if (!open_line && !builder.emit_pending()) return LOAD_NO_MEMORY;
    }
    if (line_reader.failed) return LOAD_FAILED;
    if (open_line && !builder.emit_pending()) return LOAD_NO_MEMORY;
    if (line_reader.first_was_crlf) *format |= FORMAT_CRLF;
    return LOAD_DONE;
}

// Reads fixed-length records; LOAD_DONE, LOAD_FAILED or LOAD_NO_MEMORY.
LoadResult read_binary(ListBuilder& builder, int file) {
    size_t record = settings.record_length ? settings.record_length : 80;
    if (record > FILE_BUFFER_SIZE) record = FILE_BUFFER_SIZE;
    if (record > builder.limit) record = builder.limit;
    for (;;) {
        long n = file_read(file, file_buffer, record);
        if (n < 0) return LOAD_FAILED;
        note_progress(n);
        if (n == 0) return LOAD_DONE;
        if (!builder.emit(file_buffer, static_cast<size_t>(n))) return LOAD_NO_MEMORY;
    }
}

}  // namespace

LoadResult load_with_owner(EditBuffer* window) {
    uint8_t owner = vm_heap.current_owner;
    vm_set_owner(static_cast<uint8_t>(window->file_id));
    LoadResult loaded = load_file(window, false, window->window_flags);
    vm_set_owner(owner);
    return loaded;
}

LoadResult share_file(EditBuffer* window, EditBuffer* sister) {
    if (sister->window_flags & NOT_LOADED) {
        LoadResult loaded = load_with_owner(sister);
        if (loaded != LOAD_DONE) return loaded;
    }
    share_lines_of_keeping_modes(window, sister);
    return LOAD_DONE;
}

void share_lines_of_keeping_modes(EditBuffer* window, const EditBuffer* sister) {
    uint16_t modes = window->window_flags & (READ_ONLY | BINARY);
    window->window_flags = static_cast<uint16_t>(sister->window_flags | REDRAW | modes);
    copy_shared_fields(window, sister);
    window->cur_line = sister->first_line;
    window->file_id = sister->file_id;
    if (modes & BINARY) window->window_flags &= static_cast<uint16_t>(~INSERT);
}

uint16_t line_length_limit() { return line_capacity_limit(); }

bool absolute_file_name(const char* name, char* out, size_t size) {
    return absolute_name(name, out, size);
}

bool report_missing_directory(const char* text) {
    const char* name = text + mode_prefix(text, nullptr);
    const char* slash = strrchr(name, '/');
    if (slash == nullptr || slash == name) return false;
    char directory[NAME_ROOM];
    snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - name), name);
    FileInfo info = file_info(directory);
    // A directory that cannot be looked up is left to the reading, which
    // says why.
    if (info.lookup_failed || (info.exists && info.is_directory)) return false;
    error_message(format_message("Directory does not exist: %s", directory));
    return true;
}

int check_file_name(const char* text) {
    const char* name = text + mode_prefix(text, nullptr);
    size_t n = strlen(name);
    if (n == 0 || name[n - 1] == '/') return NAME_BAD;
    char full[NAME_ROOM];
    if (!absolute_name(name, full, sizeof full) || strlen(full) >= FILE_NAME_SIZE) return NAME_BAD;
    FileInfo info = file_info(full);
    // A name that cannot be looked up (a directory the user may not
    // search, a loop of links) may well name a file: never a new one.
    if (!info.exists) return info.lookup_failed ? NAME_READ_ONLY : NAME_NEW;
    if (info.is_directory) return NAME_BAD;
    return info.writable ? NAME_WRITABLE : NAME_READ_ONLY;
}

bool set_file_name(EditBuffer* window, char* text, size_t text_size) {
    uint16_t bits = 0;
    const char* name = text + mode_prefix(text, &bits);
    char full[NAME_ROOM];
    if (!absolute_name(name, full, sizeof full)) return false;
    size_t n = strlen(full);
    if (n >= FILE_NAME_SIZE) return false;
    window->window_flags |= bits;
    if (bits & BINARY) window->window_flags &= static_cast<uint16_t>(~INSERT);
    memcpy(window->file_name, full, n + 1);
    if (n < text_size) memcpy(text, full, n + 1);
    return true;
}

uint16_t parse_mode_prefixes(char* text) {
    uint16_t bits = 0;
    bool again = true;
    while (again) {
        again = false;
        size_t n = strlen(text);
        for (size_t i = 0; i < n; ++i) {
            if (text[i] != '-' || i + 1 >= n || !strchr("BRbr", text[i + 1])) continue;
            bool spaced = (i + 2 < n && text[i + 2] == ' ') || (i + 3 < n && text[i + 3] == ' ');
            if (!spaced) continue;
            size_t j = i;
            for (; j < n && text[j] != ' '; ++j) {
                char c = upper(text[j]);
                if (c == 'B') bits |= BINARY;
                if (c == 'R') bits |= READ_ONLY;
            }
            while (j < n && text[j] == ' ') ++j;
            memmove(text, text + j, n - j + 1);
            again = true;
            break;
        }
    }
    return bits;
}

size_t expand_tabs(char* out, size_t out_size, const char* in, size_t length, int width) {
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        if (in[i] == '\t') {
            for (int k = 0; k < width && written < out_size; ++k) out[written++] = ' ';
        } else if (written < out_size) {
            out[written++] = in[i];
        }
        if (written == out_size) break;
    }
    return written;
}

namespace {

void fill_reader(int file, size_t at) {
    LineReader& r = line_reader;
    if (r.at_end) {  // asking again would only read nothing
        r.last_read = 0;
        r.data_end = at;
        return;
    }
    long n = file_read(file, file_buffer + at, FILE_BUFFER_SIZE - at);
    if (n < 0) {
        r.failed = true;
        r.last_read = 0;
        return;
    }
    r.last_read = n;
    r.at_end = static_cast<size_t>(n) < FILE_BUFFER_SIZE - at;
    note_progress(n);
    r.data_end = at + static_cast<size_t>(n);
    if (n > 0) r.saw_bytes = true;
}

}  // namespace

const char* read_text_line(bool first, size_t* length, int file) {
    LineReader& r = line_reader;
    if (first) {
        r = LineReader{};
        fill_reader(file, 0);
    }
    if (r.failed) return nullptr;
    size_t start = r.scan;
    size_t searched = start;  // bytes before this hold no LF
    const char* lf = nullptr;
    for (;;) {
        lf = static_cast<const char*>(memchr(file_buffer + searched, '\n', r.data_end - searched));
        if (lf || r.last_read == 0) break;
        // No line end in the buffer: move the line's start to the front and
        // read more behind it.
        if (start > 0) {
            memmove(file_buffer, file_buffer + start, r.data_end - start);
            r.data_end -= start;
            start = 0;
        }
        searched = r.data_end;
        if (r.data_end == FILE_BUFFER_SIZE) break;
        fill_reader(file, r.data_end);
        if (r.failed) return nullptr;
    }
    if (lf) {
        size_t end = static_cast<size_t>(lf - file_buffer);
        size_t n = end - start;
        bool crlf = n > 0 && file_buffer[end - 1] == '\r';
        if (crlf) --n;
        if (!r.saw_line_end) {
            r.saw_line_end = true;
            r.first_was_crlf = crlf;
        }
        r.scan = end + 1;
        r.continues = false;
        r.line_ended = true;
        *length = n;
        return file_buffer + start;
    }
    if (r.data_end == FILE_BUFFER_SIZE && r.last_read != 0) {
        // A line longer than the buffer: hand out what is here and keep a
        // final CR back, since an LF may follow it in the next chunk.
        size_t n = r.data_end - start;
        if (file_buffer[r.data_end - 1] == '\r') --n;
        r.scan = start + n;
        r.continues = true;
        r.line_ended = false;
        *length = n;
        return file_buffer + start;
    }
    if (r.data_end > start) {
        // The last line, without a line end; a CR at the very end of the
        // file is dropped as one before an LF would be.
        size_t n = r.data_end - start;
        if (file_buffer[r.data_end - 1] == '\r') --n;
        r.scan = r.data_end;
        r.continues = false;
        r.line_ended = false;
        *length = n;
        return file_buffer + start;
    }
    return nullptr;
}

LoadResult read_file_lines(uint32_t* count, VmHandle* first, VmHandle* last, const char* name,
                           bool create_empty, uint16_t bits, uint16_t* format) {
    *first = *last = 0;
    uint16_t found = 0;
    VmHandle empty = line_alloc(0, 0);
    if (empty == 0) return LOAD_NO_MEMORY;
    if (create_empty) {
        *first = *last = empty;
        *count += 1;
        if (format) *format = (bits & BINARY) ? FORMAT_BINARY : 0;
        return LOAD_DONE;
    }
    int file = file_open(name, FILE_READ);
    if (file < 0) {
        line_free_list(empty);
        return LOAD_FAILED;
    }
    ListBuilder builder;
    builder.limit = line_length_limit();
    LoadResult result;
    if (bits & BINARY) {
        result = read_binary(builder, file);
        found |= FORMAT_BINARY;
    } else {
        int width = 0;
        if (settings.expand_tabs && !is_makefile(name)) {
            width = tab_width_for(name);
            if (width == 0) width = 4;  // a width of 0 would delete the TABs
        }
        result = read_text(builder, file, width, &found);
    }
    int error = file_last_error;
    (void)file_close(file);  // read only: the lines are in, a failed close loses nothing
    file_last_error = error;
    if (result != LOAD_DONE) {
        line_free_list_from_last(builder.tail);
        line_free_list(empty);
        return result;
    }
    if (builder.split) found |= FORMAT_SPLIT_LINES;
    if (!line_insert_after(builder.tail, empty)) {
        line_free_list_from_last(builder.tail);
        vm_free(empty);
        return LOAD_NO_MEMORY;
    }
    *first = builder.first ? builder.first : empty;
    *last = empty;
    *count += builder.lines + 1;
    if (format) *format = found;
    return LOAD_DONE;
}

LoadResult load_file(EditBuffer* window, bool at_start_up, uint16_t bits) {
    FileInfo info = file_info(window->file_name);
    // A name that cannot be looked up is a file that cannot be read.
    bool exists = info.exists || info.lookup_failed;
    // Taken before reading: a change made while the file is read shows too.
    FileStamp read_stamp = info.stamp;
    char message[MESSAGE_ROOM];
    snprintf(message, sizeof message, "(Quorvane 2.6) %s\xCD\xCD\xCD\xCD\x10 %s %s",
             exists ? "Reading " : "New \xCD\xCD\xCD\xCD", window->file_name,
             at_start_up ? "\r\n" : "");
    // The status line shows the message without the product tag.
    const size_t tag = strlen("(Quorvane 2.6) ");
    long long size = info.exists && !info.is_device ? info.size : 0;
    bool console = at_start_up && console_write && !settings.quiet_console;
    progress = LoadProgress{};
    if (size >= PROGRESS_MIN_BYTES && (console || !at_start_up)) {
        // The line end waits until the share read is no longer shown.
        if (at_start_up) message[strlen(message) - 2] = '\0';
        progress.total = size;
        progress.on_console = at_start_up;
        progress.text = at_start_up ? message : message + tag;
    }
    if (at_start_up) {
        start_up_message[0] = '\0';
        if (console) console_write(message);
    } else {
        show_message(message + tag);
    }
    if (info.is_device) {
        // Read as text, a device never ends (or reads a disk whole).
        snprintf(message, sizeof message, "Not a regular file: %s", window->file_name);
        report(message, at_start_up);
        return LOAD_FAILED;
    }
    VmHandle first = 0, last = 0;
    uint32_t count = window->line_count;
    uint16_t format = 0;
    LoadResult result = LOAD_FAILED;
    if (info.lookup_failed) {
        file_last_error = info.error;
    } else {
        result = read_file_lines(&count, &first, &last, window->file_name, !exists, bits, &format);
    }
    if (progress.total != 0 && progress.on_console) console_write("\r\n");
    progress = LoadProgress{};
    if (result == LOAD_NO_MEMORY) return LOAD_NO_MEMORY;
    if (result != LOAD_DONE) {
        // The reason first: a long name runs under the status fields.
        snprintf(message, sizeof message, "error reading file (%s): %s.",
                 file_error_text(file_last_error), window->file_name);
        report(message, at_start_up);
        // The disk error is reported here; left set, it would abort the
        // next file prompt the user answers.
        critical_error_flag = 0;
        return LOAD_FAILED;
    }
    // Read only now: a window whose read failed stays named but not read,
    // never marked read without lines (the read may wait for a key on a
    // disk error, and the checks of a wait see the window).
    window->window_flags &= static_cast<uint16_t>(~NOT_LOADED);
    window->line_count = count;
    window->first_line = window->cur_line = first;
    window->last_line = last;
    window->file_format = format;
    window->disk_stamp = read_stamp;
    if (const char* reason = read_only_reason(window)) {
        window->window_flags |= READ_ONLY;
        if (at_start_up) {
            report(reason, true);
        } else {
            show_message(reason);
        }
    }
    return LOAD_DONE;
}

const char* read_only_reason(const EditBuffer* window) {
    if (window->file_format & FORMAT_SPLIT_LINES) return split_lines_reason();
    // Saving such a file as text could not give its bytes back.
    if (window->file_format & FORMAT_NUL_BYTES) return "File holds NUL bytes: read only; -B edits records";
    return nullptr;
}

const char* split_lines_reason() {
    // Short enough to stand in front of the status fields.
    static char reason[64];
    snprintf(reason, sizeof reason, "Lines over %u characters were split: read only",
             static_cast<unsigned>(line_length_limit()));
    return reason;
}

void show_start_up_load_message() {
    if (start_up_message[0] == '\0') return;
    error_message(start_up_message);
    start_up_message[0] = '\0';
}

EditBuffer* open_file_in_new_window(const char* text, uint16_t bits, LoadResult* result) {
    LoadResult ignored;
    LoadResult& outcome = result ? *result : ignored;
    outcome = LOAD_FAILED;
    int check = check_file_name(text);
    if (check == NAME_BAD) {
        error_message("Bad file name");
        return nullptr;
    }
    if (report_missing_directory(text)) return nullptr;
    EditBuffer* window = new_edit_buffer();
    if (window == nullptr) {
        outcome = LOAD_NO_MEMORY;
        return nullptr;
    }
    window->window_flags |= bits;
    // Binary windows start in overwrite mode, also when the mode came from
    // the prompt rather than from a prefix of the name.
    if (bits & BINARY) window->window_flags &= static_cast<uint16_t>(~INSERT);
    char name[NAME_ROOM];
    snprintf(name, sizeof name, "%s", text);
    if (!set_file_name(window, name, sizeof name)) {
        free_edit_buffer(window);
        error_message("Bad file name");
        return nullptr;
    }
    if (check == NAME_READ_ONLY) window->window_flags |= READ_ONLY;

    if (EditBuffer* sister = find_window_by_name(window)) {
        // A window named but not read yet is read now, so that both windows
        // share one list and one file id.
        LoadResult loaded = share_file(window, sister);
        if (loaded != LOAD_DONE) {
            free_edit_buffer(window);
            outcome = loaded;
            return nullptr;
        }
        window->line_offset = 0;
        window->column = 1;
        window->line_number = 1;
        outcome = LOAD_DONE;
        return window;
    }

    window->file_id = next_file_id++;
    if (next_file_id < 2) next_file_id = 2;  // 0 belongs to the console record
    LoadResult loaded = load_with_owner(window);
    outcome = loaded;
    if (loaded != LOAD_DONE) {
        free_edit_buffer(window);
        return nullptr;
    }
    return window;
}

bool aux_file_may_open(const char* name, bool for_writing) {
    if (critical_error_flag) {
        critical_error_flag = 0;
        return false;
    }
    char message[MESSAGE_ROOM];
    FileInfo info = file_info(name);
    if (info.lookup_failed) {
        error_message("opening file.");
        return false;
    }
    if (!info.exists && !for_writing) {
        snprintf(message, sizeof message, "File: \"%s\" not found.", name);
        show_message(message);
        return false;
    }
    if (info.exists) {
        if (info.is_directory) {
            snprintf(message, sizeof message, "File \"%s\" is a DIRECTORY.", name);
            error_message(message);
            return false;
        }
        if (for_writing) {
            uint16_t answer;
            if (!info.writable) {
                snprintf(message, sizeof message, "File \"%s\" is READ-ONLY overwrite? (Y)es (N)o :",
                         name);
                show_message(message);
                answer = read_answer();
                if (answer == 'Y' && file_make_writable(name) != 0)
                    error_message("Changing file attribute");
            } else {
                snprintf(message, sizeof message, "Overwrite file: \"%s\" ? (Y)es (N)o  :", name);
                FASTPS(0, status_row, message, status_attribute);
                answer = read_answer();
                editor_state |= STATUS_DIRTY;
            }
            if (answer != 'Y') {
                message_aborted();
                return false;
            }
        }
    }
    return true;
}

int open_aux_file(const char* name, bool for_writing) {
    if (!aux_file_may_open(name, for_writing)) return -1;
    char message[MESSAGE_ROOM];
    int file = for_writing ? file_create(name, 0666) : file_open(name, FILE_READ);
    if (file < 0) {
        snprintf(message, sizeof message, "error opening file: %s.", name);
        error_message(message);
        critical_error_flag = 0;  // reported
    }
    return file;
}
