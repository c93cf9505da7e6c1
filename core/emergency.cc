#include "core/emergency.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/console.hh"
#include "core/recovery.hh"
#include "core/windows.hh"
#include "system/dir_scan.hh"
#include "system/files.hh"
#include "text/line_list.hh"

namespace {

constexpr int MAX_SUFFIX = 1000;     // ".save" ... ".save.999"
constexpr unsigned COPY_MODE = 0600;
constexpr size_t OUT_CHUNK = 16384;

// Creates the first free name of `base` + ".save" [+ ".n"]; the handle, or
// -1 with errno-like file_last_error of the last try.
int create_copy(const char* base, char* name, size_t size) {
    for (int n = 0; n < MAX_SUFFIX; ++n) {
        if (n == 0) snprintf(name, size, "%s.save", base);
        else snprintf(name, size, "%s.save.%d", base, n);
        int handle = file_create_new(name, COPY_MODE);
        if (handle >= 0) return handle;
        // Only a taken name leads to the next number; another suffix would not cure any other
        // error.
        if (file_last_error != EEXIST) return -1;
    }
    return -1;
}

bool write_lines(const EditBuffer* window, int handle) {
    static char out[OUT_CHUNK];
    size_t used = 0;
    bool binary = (window->file_format & FORMAT_BINARY) != 0;
    bool crlf = (window->file_format & FORMAT_CRLF) != 0;
    auto put = [&](const char* bytes, size_t count) {
        while (count > 0) {
            if (used == sizeof out) {
                if (file_write(handle, out, used) != static_cast<long>(used)) return false;
                used = 0;
            }
            size_t part = sizeof out - used < count ? sizeof out - used : count;
            memcpy(out + used, bytes, part);
            used += part;
            bytes += part;
            count -= part;
        }
        return true;
    };
    for (VmHandle h = window->first_line; h != 0;) {
        LineRecord* line = line_lock(h);
        if (line == nullptr) return false;
        VmHandle next = line->next;
        if (!put(line_text(line), line->length)) return false;
        // As a save writes it: a line end after a last line that holds text.
        if (!binary && (next != 0 || line->length > 0) && !put(crlf ? "\r\n" : "\n", crlf ? 2 : 1))
            return false;
        h = next;
    }
    return used == 0 || file_write(handle, out, used) == static_cast<long>(used);
}

}  // namespace

namespace {

// Writes the whole copy into a new file of `handle`; the file is removed
// again when it could not be written in full.
bool fill_copy(const EditBuffer* window, int handle, const char* written) {
    bool ok = write_lines(window, handle) && file_sync(handle) == 0;
    if (file_close(handle) != 0) ok = false;
    if (!ok) (void)file_delete(written);  // a part copy left behind is named by no message
    return ok;
}

}  // namespace

bool write_emergency_copy(const EditBuffer* window, char* written, size_t size) {
    // Beside the file; then, when its directory takes no new file (not
    // writable, every name taken, or full), in the settings directory, the
    // home directory and the temporary directory, in that order.
    int handle = create_copy(window->file_name, written, size);
    if (handle >= 0 && fill_copy(window, handle, written)) return true;
    int error = file_last_error;
    const char* base = window->file_name + directory_part_length(window->file_name);
    const char* temporary = get_env("TMPDIR");
    const char* home = get_env("HOME");
    const char* places[] = {settings_directory(), home, temporary && temporary[0] ? temporary : "/tmp"};
    for (const char* place : places) {
        if (place == nullptr || place[0] == '\0') continue;
        // Only the settings directory is made when missing: it is ours.
        if (place == places[0] && make_directories(place, 0700) != 0) continue;
        size_t n = strlen(place);
        char other[FILE_NAME_SIZE + 4200];
        snprintf(other, sizeof other, "%.4096s%s%s", place, n > 0 && place[n - 1] == '/' ? "" : "/", base);
        handle = create_copy(other, written, size);
        if (handle >= 0 && fill_copy(window, handle, written)) return true;
    }
    file_last_error = error;
    return false;
}

namespace {

struct CopyContext {
    uint32_t done[64];  // file ids already written (sisters share a file)
    int done_count;
    int written;
};

bool copy_one(EditBuffer* w, void* context) {
    auto* c = static_cast<CopyContext*>(context);
    if ((w->window_flags & (DOS_SCREEN | NOT_LOADED)) || w->change_state != CHANGED || w->first_line == 0)
        return true;
    for (int i = 0; i < c->done_count; ++i)
        if (c->done[i] == w->file_id) return true;
    if (c->done_count < static_cast<int>(sizeof c->done / sizeof c->done[0]))
        c->done[c->done_count++] = w->file_id;
    char name[FILE_NAME_SIZE + 4300];
    char line[sizeof name + FILE_NAME_SIZE + 64];
    if (write_emergency_copy(w, name, sizeof name)) {
        ++c->written;
        recovery_forget(w->file_id);  // the ".save" copy holds the text now
        snprintf(line, sizeof line, "\r\nQuorvane: the changes of %s are saved in %s", w->file_name, name);
    } else {
        snprintf(line, sizeof line, "\r\nQuorvane: the changes of %s could not be saved: %s", w->file_name,
                 file_error_text(file_last_error));
    }
    console_text(line);
    return true;
}

}  // namespace

int write_emergency_copies(EditBuffer* start) {
    if (start == nullptr) return 0;
    CopyContext context{};
    for_each_window(start, copy_one, &context);
    // Counts attempts, not successes: failure reports need the closing line break too.
    if (context.done_count > 0) console_text("\r\n");
    return context.written;
}
