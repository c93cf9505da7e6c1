#include "text/file_save.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/editor_state.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"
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
        // A line end after every line that has a successor and after a last
        // line that holds text: the file ends with a line end, and the empty
        // last line that loading adds adds nothing.
        if (!binary && (next != 0 || n > 0)) out.put(crlf ? "\r\n" : "\n", crlf ? 2 : 1);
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

namespace {

// Refuses windows whose lines are not the file's to write; true when the
// window may be written.
bool may_write(const EditBuffer* window) {
    char message[MESSAGE_ROOM];
    if (window->window_flags & READ_ONLY) {
        snprintf(message, sizeof message, "File is READ ONLY, %s not saved.", window->file_name);
        error_message(message);
        return false;
    }
    if (window->file_format & FORMAT_SPLIT_LINES) {
        error_message("Lines too long were split on reading: saving refused");
        return false;
    }
    if (window->file_format & FORMAT_UNREADABLE) {
        // Its lines are not the file's: writing them would destroy the file.
        snprintf(message, sizeof message, "%s could not be read: saving refused", window->file_name);
        error_message(message);
        return false;
    }
    return true;
}

// Writes the window's lines to `name`; SAVE_DONE, or SAVE_FAILED after the
// report.  `stamp` receives what the file is on disk afterwards.
SaveResult write_window(EditBuffer* window, const char* name, FileStamp* stamp) {
    // The file a symbolic link finally names is the one replaced.
    char target[NAME_ROOM];
    if (!resolve_write_target(name, target, sizeof target)) {
        report_failure(name, file_last_error);
        return SAVE_FAILED;
    }
    // A save refuses a device or a pipe, which replacing_write_begin would
    // open and write directly; it refuses a directory and a file the user
    // may not write as every replacing write does.
    if (FileInfo old = file_info(target); old.exists && old.is_special) {
        char message[MESSAGE_ROOM];
        snprintf(message, sizeof message, "Not saved (not a regular file): %s", name);
        error_message(message);
        return SAVE_FAILED;
    }

    static ReplacingWrite write;
    if (!replacing_write_begin(write, target, settings.make_backup != 0)) {
        report_failure(name, file_last_error);
        return SAVE_FAILED;
    }
    Output out{write.handle};
    bool whole = write_lines(window, out);
    if (!replacing_write_finish(write, whole)) {
        if (write.old_copy[0] != '\0') {
            // Rewritten in place and stopped half-way: the file may hold
            // part of the new text; the copy holds all of the old.
            char message[MESSAGE_ROOM + NAME_ROOM];
            snprintf(message, sizeof message, "Not saved (%s); the old text is in %s",
                     file_error_text(file_last_error), write.old_copy);
            error_message(message);
            critical_error_flag = 0;
        } else {
            report_failure(name, file_last_error);
        }
        return SAVE_FAILED;
    }
    if (stamp) *stamp = file_stamp(target);
    return SAVE_DONE;
}

}  // namespace

SaveResult save_file(EditBuffer* window) {
    if (!may_write(window)) return SAVE_REFUSED;
    FileStamp stamp{};
    if (write_window(window, window->file_name, &stamp) != SAVE_DONE) return SAVE_FAILED;
    if (file_save_release_undo) file_save_release_undo(window);
    window->change_state = UNCHANGED;
    window->disk_stamp = stamp;
    return SAVE_DONE;
}

SaveResult save_copy(EditBuffer* window, const char* name) {
    if (!may_write(window)) return SAVE_REFUSED;
    return write_window(window, name, nullptr);
}

bool changed_on_disk(const EditBuffer* window) {
    // A window that is never written has no file to overwrite.
    if ((window->window_flags & READ_ONLY) || (window->file_format & (FORMAT_SPLIT_LINES | FORMAT_UNREADABLE)))
        return false;
    return !same_file_stamp(window->disk_stamp, file_stamp(window->file_name));
}

namespace {

constexpr unsigned COPY_MODE = 0600;
// Names tried for the copy of the old content before giving up.
constexpr int COPY_TRIES = 100;

// Copies the rest of the open file `from` into `to`; false after a failed
// read or write.
bool copy_between(int from, int to) {
    static char chunk[65536];
    for (;;) {
        long n = file_read(from, chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) return true;
        if (file_write(to, chunk, static_cast<size_t>(n)) != n) return false;
    }
}

// Copies the open file `from` (read from its start) into a new file made
// exclusively as `name` with `mode`; true when the whole copy is on disk.
// The new file is removed again when it could not be written in full.
bool copy_into_new_file(int from, const char* name, unsigned mode) {
    int to = file_create_new(name, mode);
    if (to < 0) return false;
    bool ok = file_seek(from, 0) == 0 && copy_between(from, to);
    if (ok && file_sync(to) != 0) ok = false;
    int error = file_last_error;
    if (file_close(to) != 0) {
        if (ok) error = file_last_error;
        ok = false;
    }
    if (!ok) {
        (void)file_delete(name);
        file_last_error = error;
    }
    return ok && file_seek(from, 0) == 0;
}

// A safe copy of the old content of `write.target`, read through the open
// `write.handle`: the backup beside it when `backup` is asked for (and can
// be made), else a copy in the settings directory.  True with its name in
// write.old_copy.
bool copy_old_content(ReplacingWrite& write, bool backup) {
    char name[NAME_ROOM];
    if (backup && backup_of(write.target, name, sizeof name) && strcmp(name, write.target) != 0) {
        // Never made through a name someone else put there (a link).
        (void)file_delete(name);
        if (copy_into_new_file(write.handle, name, COPY_MODE)) {
            // The file's own permissions, but the group's only when the
            // backup is in the file's group: another group must not gain
            // what the file kept from it.
            unsigned mode = write.permissions & 0777;
            if (file_info(name).group != write.group) mode &= 0700;
            (void)file_set_permissions(name, mode);
            snprintf(write.old_copy, sizeof write.old_copy, "%s", name);
            write.copy_is_backup = true;
            return true;
        }
    }
    const char* directory = settings_directory();
    if (directory[0] == '\0' || make_directories(directory, 0700) != 0) {
        if (file_last_error == 0) file_last_error = ENOENT;
        return false;
    }
    const char* base = strrchr(write.target, '/');
    base = base ? base + 1 : write.target;
    for (int k = 0; k < COPY_TRIES; ++k) {
        if (k == 0) snprintf(write.old_copy, sizeof write.old_copy, "%s%s.old", directory, base);
        else snprintf(write.old_copy, sizeof write.old_copy, "%s%s.old.%d", directory, base, k);
        if (copy_into_new_file(write.handle, write.old_copy, COPY_MODE)) return true;
        if (file_last_error != EEXIST) break;
    }
    write.old_copy[0] = '\0';
    return false;
}

// Writes the content of the file `copy` over the open file `to` from its
// start; true when all of it is back on disk.
bool restore_from_copy(int to, const char* copy) {
    int from = file_open(copy, FILE_READ);
    if (from < 0) return false;
    bool ok = file_seek(to, 0) == 0 && copy_between(from, to) && file_truncate_here(to) == 0 &&
              file_sync(to) == 0;
    (void)file_close(from);
    return ok;
}

// Gives the new temporary file the old file's owner and group; false when
// they cannot be given (the file is then rewritten in place).
bool give_owner(int handle, const FileInfo& old) {
    unsigned owner = 0, group = 0;
    if (!file_owner_of(handle, &owner, &group)) return false;
    if (owner == old.owner && group == old.group) return true;
    return file_set_owner(handle, old.owner, old.group) == 0;
}

}  // namespace

bool replacing_write_begin(ReplacingWrite& write, const char* name, bool backup) {
    write.handle = -1;
    write.temporary[0] = '\0';
    write.old_copy[0] = '\0';
    write.in_place = false;
    write.copy_is_backup = false;
    write.backup = backup;
    if (!resolve_write_target(name, write.target, sizeof write.target)) return false;
    FileInfo old = file_info(write.target);
    write.existed = old.exists;
    write.permissions = old.permissions;
    write.group = old.group;
    if (old.exists && old.is_directory) {
        file_last_error = EISDIR;
        return false;
    }
    if (old.exists && old.is_special) {
        write.handle = file_create(write.target, 0666);
        return write.handle >= 0;
    }
    // A rename would replace a file that the user may not write.
    if (old.exists && !old.writable) {
        file_last_error = EACCES;
        return false;
    }
    // A new file beside the old one, renamed over it, when that keeps the
    // file itself: its other hard links, its owner and group.
    if (!old.exists || old.links == 1) {
        write.handle = create_temporary(write.target, old.exists, write.temporary, sizeof write.temporary);
        if (write.handle >= 0 && (!old.exists || give_owner(write.handle, old))) return true;
        int error = file_last_error;
        bool made = write.handle >= 0;  // made, but the owner cannot be given
        if (made) {
            (void)file_close(write.handle);
            (void)file_delete(write.temporary);
        }
        write.handle = -1;
        write.temporary[0] = '\0';
        // Only a directory closed to the user is a reason to write in place;
        // a read-only file system or a full disk refuses that as well.
        if (!old.exists || (!made && error != EACCES && error != EPERM)) {
            file_last_error = error;
            return false;
        }
    }
    // Otherwise (a directory the user cannot write, hard links, an owner
    // the user cannot give) the file is rewritten in place, once a copy of
    // its old content is safely on disk.
    write.handle = file_open(write.target, FILE_UPDATE);
    if (write.handle < 0) return false;
    if (!copy_old_content(write, backup)) {
        int error = file_last_error;
        (void)file_close(write.handle);
        write.handle = -1;
        file_last_error = error;
        return false;
    }
    write.in_place = true;
    return true;
}

bool replacing_write_finish(ReplacingWrite& write, bool whole) {
    int error = file_last_error;
    if (write.in_place) {
        if (whole && file_truncate_here(write.handle) != 0) {
            whole = false;
            error = file_last_error;
        }
        if (whole && file_sync(write.handle) != 0) {
            whole = false;
            error = file_last_error;
        }
        // Stopped half-way: the old content is put back from its copy when
        // that can be done; else the copy keeps it and is named.
        bool restored = !whole && restore_from_copy(write.handle, write.old_copy);
        if (file_close(write.handle) != 0 && whole) {
            whole = false;
            error = file_last_error;
        }
        write.handle = -1;
        write.in_place = false;
        if (whole || restored) {
            // The old content is no longer needed but as the backup.
            if (!write.copy_is_backup) (void)file_delete(write.old_copy);
            write.old_copy[0] = '\0';
        }
        file_last_error = error;
        return whole;
    }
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
    // The backup is the old file itself, moved aside only now.  A file
    // whose own name is its backup name ("notes.bak") keeps no backup:
    // deleting that name would delete the file itself.
    char backup[NAME_ROOM];
    bool backed_up = false;
    if (whole && write.existed && write.backup && backup_of(write.target, backup, sizeof backup) &&
        strcmp(backup, write.target) != 0) {
        (void)file_delete(backup);
        backed_up = file_rename(write.target, backup) == 0;
    }
    if (whole && file_rename(write.temporary, write.target) != 0) {
        whole = false;
        error = file_last_error;
        if (backed_up) (void)file_rename(backup, write.target);
    }
    if (!whole) (void)file_delete(write.temporary);  // the failure is reported already
    write.temporary[0] = '\0';
    file_last_error = error;
    return whole;
}
