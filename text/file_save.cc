#include "text/file_save.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/editor_state.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "text/file_load.hh"
#include "text/line_list.hh"

void (*file_save_release_undo)(EditBuffer* window) = nullptr;

namespace {

constexpr size_t NAME_ROOM = 4096;
constexpr size_t MESSAGE_ROOM = 512;
// Temporary names tried beside the file before giving up.
constexpr int TEMPORARY_TRIES = 100;

// The backup name of `name` into `out`; false when it does not fit.
bool backup_of(const char* name, char* out, size_t size) {
    size_t n = strlen(name);
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(name, '.');
    size_t keep = (dot && (!slash || dot > slash)) ? static_cast<size_t>(dot - name) : n;
    if (keep + 5 > size) return false;
    memcpy(out, name, keep);
    memcpy(out + keep, ".bak", 5);
    return true;
}

// Collects output in file_buffer and writes it out when full.
struct Output {
    int file;
    size_t used = 0;
    bool failed = false;

    void flush() {
        if (failed || used == 0) return;
        if (file_write(file, file_buffer, used) != static_cast<long>(used)) failed = true;
        used = 0;
    }
    void put(const char* bytes, size_t n) {
        while (n > 0 && !failed) {
            size_t room = FILE_BUFFER_SIZE - used;
            size_t take = n < room ? n : room;
            memcpy(file_buffer + used, bytes, take);
            used += take;
            bytes += take;
            n -= take;
            if (used == FILE_BUFFER_SIZE) flush();
        }
    }
};

// Writes every line of the window; false after a failed write or a line
// that could not be brought in.
bool write_lines(EditBuffer* window, Output& out) {
    bool binary = (window->file_format & FORMAT_BINARY) != 0;
    bool strip = !binary && settings.strip_trailing;
    bool compress = !binary && settings.compress_tabs;
    int width = compress ? tab_width_for(window->file_name) : 0;
    bool crlf = (window->file_format & FORMAT_CRLF) != 0;

    for (VmHandle h = window->first_line; h != 0 && !out.failed;) {
        LineRecord* line = line_lock(h);
        if (line == nullptr) return false;
        uint16_t n = line->length;
        if (strip) line->length = n = trimmed_length(line);
        VmHandle next = line->next;
        // The bytes are copied out before any other lock.
        if (compress) {
            size_t m = compress_leading_spaces(expansion_buffer, line_text(line), n, width);
            out.put(expansion_buffer, m);
        } else {
            out.put(line_text(line), n);
        }
        // A line end after every line that has a successor: the extra empty
        // last line adds nothing, and a file without a final line end gains one.
        if (!binary && next != 0) out.put(crlf ? "\r\n" : "\n", crlf ? 2 : 1);
        h = next;
    }
    out.flush();
    return !out.failed;
}

// A new temporary file beside `target`, never made through an existing name
// or link: its handle, or -1.  An existing file's copy starts private and
// gets that file's permissions when whole.
int create_temporary(const char* target, bool existed, char* temporary, size_t size) {
    int file = -1;
    for (int k = 0; k < TEMPORARY_TRIES && file < 0; ++k) {
        snprintf(temporary, size, "%s.%d.qvtmp", target, k);
        file = file_create_new(temporary, existed ? 0600 : 0666);
        if (file < 0 && file_last_error != EEXIST) break;
    }
    return file;
}

// The reason comes first: on a narrow status row the fields drawn at its
// right end cover the end of a long message.
void report_failure(const char* name, int error) {
    char message[MESSAGE_ROOM];
    snprintf(message, sizeof message, "Not saved (%s): %s",
             error == ENOENT ? "Directory does not exist" : file_error_text(error), name);
    error_message(message);
    // The disk error is reported here; left set, it would abort the next
    // file prompt the user answers.
    critical_error_flag = 0;
}

}  // namespace

uint16_t trimmed_length(const LineRecord* line) {
    const char* text = reinterpret_cast<const char*>(line) + LINE_TEXT_OFFSET;
    uint16_t n = line->length;
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

size_t compress_leading_spaces(char* out, const char* text, size_t length, int width) {
    if (width <= 0) {
        memcpy(out, text, length);
        return length;
    }
    size_t written = 0;
    size_t i = 0;
    int spaces = 0;
    for (; i < length && text[i] == ' '; ++i) {
        if (++spaces == width) {
            out[written++] = '\t';
            spaces = 0;
        }
    }
    for (int k = 0; k < spaces; ++k) out[written++] = ' ';
    memcpy(out + written, text + i, length - i);
    return written + (length - i);
}

const char* backup_name(const EditBuffer* window) {
    static char name[FILE_NAME_SIZE];
    if (!backup_of(window->file_name, name, sizeof name)) {
        // Too long for the buffer: the name is cut, never overrun.
        snprintf(name, sizeof name, "%s", window->file_name);
        size_t n = strlen(name);
        if (n >= 4) memcpy(name + n - 4, ".bak", 5);
    }
    return name;
}

int save_file(EditBuffer* window) {
    char message[MESSAGE_ROOM];
    if (window->window_flags & READ_ONLY) {
        snprintf(message, sizeof message, "File is READ ONLY, %s not saved.", window->file_name);
        error_message(message);
        return SAVE_REFUSED;
    }
    if (window->file_format & FORMAT_SPLIT_LINES) {
        error_message("Lines too long were split on reading: saving refused");
        return SAVE_REFUSED;
    }
    if (window->file_format & FORMAT_UNREADABLE) {
        // Its lines are not the file's: writing them would destroy the file.
        snprintf(message, sizeof message, "%s could not be read: saving refused", window->file_name);
        error_message(message);
        return SAVE_REFUSED;
    }

    // The file a symbolic link finally names is the one replaced.
    char target[NAME_ROOM];
    if (!resolve_write_target(window->file_name, target, sizeof target)) {
        report_failure(window->file_name, file_last_error);
        return SAVE_FAILED;
    }
    FileInfo old = file_info(target);
    if (old.exists && old.is_directory) {
        report_failure(window->file_name, EISDIR);
        return SAVE_FAILED;
    }
    if (old.exists && old.is_special) {
        // Renaming over a device or a pipe would replace it with a file.
        snprintf(message, sizeof message, "Not saved (not a regular file): %s", window->file_name);
        error_message(message);
        return SAVE_FAILED;
    }
    if (old.exists && !old.writable) {
        report_failure(window->file_name, EACCES);
        return SAVE_FAILED;
    }

    char temporary[NAME_ROOM + 32];
    int file = create_temporary(target, old.exists, temporary, sizeof temporary);
    if (file < 0) {
        report_failure(window->file_name, file_last_error);
        return SAVE_FAILED;
    }

    Output out{file};
    bool whole = write_lines(window, out);
    int error = file_last_error;
    if (whole && file_sync(file) != 0) {
        whole = false;
        error = file_last_error;
    }
    if (file_close(file) != 0 && whole) {
        whole = false;
        error = file_last_error;
    }
    if (whole && old.exists && file_set_permissions(temporary, old.permissions) != 0) {
        whole = false;
        error = file_last_error;
    }
    if (!whole) {
        file_delete(temporary);
        report_failure(window->file_name, error);
        return SAVE_FAILED;
    }

    // The backup is the old file itself, moved aside only now.
    char backup[NAME_ROOM];
    bool backed_up = false;
    // A file whose own name is its backup name ("notes.bak") keeps no
    // backup: deleting that name would delete the file itself.
    if (old.exists && settings.make_backup && backup_of(target, backup, sizeof backup) &&
        strcmp(backup, target) != 0) {
        (void)file_delete(backup);
        backed_up = file_rename(target, backup) == 0;
    }
    if (file_rename(temporary, target) != 0) {
        error = file_last_error;
        if (backed_up) (void)file_rename(backup, target);
        file_delete(temporary);
        report_failure(window->file_name, error);
        return SAVE_FAILED;
    }

    if (file_save_release_undo) file_save_release_undo(window);
    window->change_state = UNCHANGED;
    return SAVE_DONE;
}

bool replacing_write_begin(ReplacingWrite& write, const char* name) {
    write.handle = -1;
    write.temporary[0] = '\0';
    if (!resolve_write_target(name, write.target, sizeof write.target)) return false;
    FileInfo old = file_info(write.target);
    write.existed = old.exists;
    write.permissions = old.permissions;
    if (old.exists && old.is_directory) {
        file_last_error = EISDIR;
        return false;
    }
    if (old.exists && old.is_special) {
        write.handle = file_create(write.target, 0666);
        return write.handle >= 0;
    }
    write.handle = create_temporary(write.target, old.exists, write.temporary, sizeof write.temporary);
    if (write.handle < 0) write.temporary[0] = '\0';
    return write.handle >= 0;
}

bool replacing_write_finish(ReplacingWrite& write, bool whole) {
    int error = file_last_error;
    if (write.temporary[0] != '\0' && whole && file_sync(write.handle) != 0) {
        whole = false;
        error = file_last_error;
    }
    if (file_close(write.handle) != 0 && whole) {
        whole = false;
        error = file_last_error;
    }
    write.handle = -1;
    if (write.temporary[0] == '\0') {
        file_last_error = error;
        return whole;
    }
    if (whole && write.existed && file_set_permissions(write.temporary, write.permissions) != 0) {
        whole = false;
        error = file_last_error;
    }
    if (whole && file_rename(write.temporary, write.target) != 0) {
        whole = false;
        error = file_last_error;
    }
    if (!whole) file_delete(write.temporary);
    write.temporary[0] = '\0';
    file_last_error = error;
    return whole;
}
