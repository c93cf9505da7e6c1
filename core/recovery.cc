#include "core/recovery.hh"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/undo.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/dir_scan.hh"
#include "system/files.hh"
#include "system/keyboard.hh"
#include "system/services.hh"
#include "system/terminal.hh"
#include "text/line_list.hh"

namespace {

// A disk error while a copy is written waits for a key, and that wait runs
// the idle step again: the inner pass must not touch the job the outer one
// is writing.
bool in_recovery_idle = false;

constexpr const char* MAGIC = "Quorvane recovery copy\n";
constexpr size_t PATH_SIZE = 4400;
constexpr size_t OUT_SIZE = 65536;
constexpr int SLOT_NONE = -1;  // not chosen yet
constexpr int SLOT_FULL = -2;  // every slot holds a copy kept: this run keeps none
// The third header line, fixed in width so that it is written again in place.
constexpr const char* COUNTS_FORMAT = "format %04x lines %010" PRIu32 " bytes %020" PRIu64 " check %016" PRIx64 "\n";

uint64_t fnv(uint64_t hash, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}
constexpr uint64_t FNV_START = 0xcbf29ce484222325ull;

uint64_t now_ms() { return active_terminal ? active_terminal->clock_ms(active_terminal) : 0; }

// ---- writing a copy ------------------------------------------------------

struct CopyWriter {
    int handle = -1;
    char temp[PATH_SIZE + 8];
    char path[PATH_SIZE];
    long long counts_at = 0;  // where the third header line starts
    uint16_t format = 0;
    uint32_t lines = 0;
    uint64_t bytes = 0;
    uint64_t hash = FNV_START;
    size_t used = 0;
    bool failed = false;
    char out[OUT_SIZE];
};

bool write_all(CopyWriter& c, const void* bytes, size_t n) {
    if (c.failed) return false;
    if (file_write(c.handle, bytes, n) != static_cast<long>(n)) c.failed = true;
    return !c.failed;
}

bool flush(CopyWriter& c) {
    bool ok = c.used == 0 || write_all(c, c.out, c.used);
    c.used = 0;
    return ok;
}

void put(CopyWriter& c, const void* bytes, size_t n) {
    c.hash = fnv(c.hash, bytes, n);
    c.bytes += n;
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0 && !c.failed) {
        if (c.used == OUT_SIZE) (void)flush(c);
        size_t part = OUT_SIZE - c.used < n ? OUT_SIZE - c.used : n;
        memcpy(c.out + c.used, p, part);
        c.used += part;
        p += part;
        n -= part;
    }
}

void put_line(CopyWriter& c, const char* text, uint16_t length) {
    uint8_t size[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    put(c, size, 2);
    put(c, text, length);
    ++c.lines;
}

// A copy abandoned half-way (see keep_copy_for_later).
constexpr long long TRIM_BYTES = 16ll << 20;
int stale_handle = -1;
char stale_temp[PATH_SIZE + 8];

// The directory of the copy `path` (up to its last "/") into `directory`;
// false when the name has none.
bool copy_directory_of(const char* path, char (&directory)[PATH_SIZE]) {
    snprintf(directory, sizeof directory, "%s", path);
    char* slash = strrchr(directory, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    return true;
}

// The directory of `path`, made private when missing.
bool make_copy_directory(const char* path) {
    char directory[PATH_SIZE];
    return copy_directory_of(path, directory) && own_private_directory(directory) == 0;
}

// Opens the temporary file beside `path` and writes the header.
bool begin_copy(CopyWriter& c, const char* path, const char* file_name, uint16_t format) {
    c = CopyWriter{};
    snprintf(c.path, sizeof c.path, "%s", path);
    snprintf(c.temp, sizeof c.temp, "%s.tmp", path);
    c.format = format;
    if (!make_copy_directory(path)) return false;
    if (stale_handle >= 0 && strcmp(stale_temp, c.temp) == 0) {
        // Written over from the start; cut to its new length at the end.
        c.handle = stale_handle;
        stale_handle = -1;
        if (file_seek(c.handle, 0) != 0) c.failed = true;
    } else {
        c.handle = file_create_new(c.temp, 0600);
    }
    if (c.handle < 0 && file_last_error == EEXIST) {
        // Left by a run that died while writing: ours, in our directory.
        (void)file_delete(c.temp);
        c.handle = file_create_new(c.temp, 0600);
    }
    if (c.handle < 0) return false;
    char head[PATH_SIZE + 64];
    int n = snprintf(head, sizeof head, "%sfile %s\n", MAGIC, file_name);
    c.counts_at = n;
    n += snprintf(head + n, sizeof head - static_cast<size_t>(n), COUNTS_FORMAT, 0u, uint32_t{0}, uint64_t{0},
                  uint64_t{0});
    return write_all(c, head, static_cast<size_t>(n));
}

void abandon_copy(CopyWriter& c) {
    if (c.handle < 0) return;
    (void)file_close(c.handle);  // the copy is given up and removed
    c.handle = -1;
    (void)file_delete(c.temp);
}

// A copy abandoned half-way stays open: the next copy of the same file
// writes over it, since removing a large file holds the editor up (a
// tenth of a second for 300 MB).  One for another file is cut down a
// slice per idle step before it is removed.

void remove_stale_temp() {
    if (stale_handle < 0) return;
    (void)file_close(stale_handle);  // a copy given up, removed next
    stale_handle = -1;
    (void)file_delete(stale_temp);
}

void keep_copy_for_later(CopyWriter& c) {
    if (c.handle < 0) return;
    remove_stale_temp();
    stale_handle = c.handle;
    c.handle = -1;
    snprintf(stale_temp, sizeof stale_temp, "%s", c.temp);
}

// Cuts a slice off the end of the stale file, and removes it once small.
void trim_stale_temp() {
    long long size = file_info(stale_temp).size;
    if (size <= TRIM_BYTES) {
        remove_stale_temp();
        return;
    }
    if (file_seek(stale_handle, size - TRIM_BYTES) < 0 || file_truncate_here(stale_handle) != 0)
        remove_stale_temp();
}

// Writes the counts, syncs, and renames the copy into place.
bool finish_copy(CopyWriter& c) {
    char counts[96];
    int n = snprintf(counts, sizeof counts, COUNTS_FORMAT, static_cast<unsigned>(c.format), c.lines, c.bytes,
                     c.hash);
    bool ok = flush(c) && file_truncate_here(c.handle) == 0 && file_seek(c.handle, c.counts_at) == c.counts_at &&
              write_all(c, counts, static_cast<size_t>(n)) && file_sync(c.handle) == 0;
    if (file_close(c.handle) != 0) ok = false;
    c.handle = -1;
    if (ok && file_rename(c.temp, c.path) == 0) return true;
    int error = file_last_error;
    (void)file_delete(c.temp);
    file_last_error = error;
    return false;
}

// ---- reading a copy ------------------------------------------------------

struct CopyReader {
    int handle;
    long long consumed = 0;  // bytes taken so far
    size_t at = 0;
    size_t end = 0;
    bool failed = false;
    char buffer[OUT_SIZE];
};

// Reads exactly n bytes; false at the end of the file or on an error.
bool take(CopyReader& r, void* into, size_t n) {
    auto* p = static_cast<char*>(into);
    while (n > 0) {
        if (r.at == r.end) {
            long got = file_read(r.handle, r.buffer, sizeof r.buffer);
            if (got <= 0) {
                if (got < 0) r.failed = true;
                return false;
            }
            r.at = 0;
            r.end = static_cast<size_t>(got);
        }
        size_t part = r.end - r.at < n ? r.end - r.at : n;
        memcpy(p, r.buffer + r.at, part);
        r.at += part;
        r.consumed += static_cast<long long>(part);
        p += part;
        n -= part;
    }
    return true;
}

bool take_line(CopyReader& r, char* line, size_t size) {
    for (size_t n = 0; n + 1 < size; ++n) {
        if (!take(r, line + n, 1)) return false;
        if (line[n] == '\n') {
            line[n] = '\0';
            return true;
        }
    }
    return false;
}

struct CopyHeader {
    char file_name[PATH_SIZE];
    unsigned format;
    uint32_t lines;
    uint64_t bytes;
    uint64_t hash;
};

bool read_header(CopyReader& r, CopyHeader* h) {
    char line[PATH_SIZE + 16];
    if (!take_line(r, line, sizeof line) || strcmp(line, "Quorvane recovery copy") != 0) return false;
    if (!take_line(r, line, sizeof line) || strncmp(line, "file /", 6) != 0) return false;
    size_t n = strlen(line + 5);
    if (n >= sizeof h->file_name) return false;
    memcpy(h->file_name, line + 5, n + 1);
    if (!take_line(r, line, sizeof line)) return false;
    return sscanf(line, "format %4x lines %10" SCNu32 " bytes %20" SCNu64 " check %16" SCNx64, &h->format,
                  &h->lines, &h->bytes, &h->hash) == 4 &&
           h->lines > 0;
}

// Results of read_body.
constexpr int BODY_DAMAGED = 0;
constexpr int BODY_NO_MEMORY = 1;
constexpr int BODY_DONE = 2;

// Reads the lines after the header; every count and the hash must agree
// and nothing may follow.  With `first` and `last` the lines are kept as a
// new chain (none of them when the copy fails); without, they are only
// checked, and BODY_NO_MEMORY cannot come.
int read_body(CopyReader& r, const CopyHeader& h, VmHandle* first, VmHandle* last) {
    const bool keep = first != nullptr;
    VmHandle head = 0, tail = 0;
    uint64_t hash = FNV_START;
    uint64_t bytes = 0;
    int result = BODY_DONE;
    static char text[65536];  // the longest line a two-byte length gives
    for (uint32_t i = 0; i < h.lines; ++i) {
        uint8_t size[2];
        if (!take(r, size, 2)) {
            result = BODY_DAMAGED;
            break;
        }
        uint16_t length = static_cast<uint16_t>(size[0] | size[1] << 8);
        if (length > line_capacity_limit() || !take(r, text, length)) {
            result = BODY_DAMAGED;
            break;
        }
        hash = fnv(fnv(hash, size, 2), text, length);
        bytes += 2u + length;
        if (!keep) continue;
        VmHandle x = line_alloc(0, length);
        LineRecord* line = x ? line_lock(x) : nullptr;
        if (line == nullptr) {
            if (x) vm_free(x);
            result = BODY_NO_MEMORY;
            break;
        }
        memcpy(line_text(line), text, length);
        line->length = length;
        if (!line_insert_after(tail, x)) {
            vm_free(x);
            result = BODY_NO_MEMORY;
            break;
        }
        if (head == 0) head = x;
        tail = x;
    }
    char extra;
    if (result == BODY_DONE && (bytes != h.bytes || hash != h.hash || take(r, &extra, 1) || r.failed))
        result = BODY_DAMAGED;
    if (result != BODY_DONE) {
        line_free_list(head);
        head = tail = 0;
    }
    if (keep) {
        *first = head;
        *last = tail;
    }
    return result;
}

// ---- the files of this run -----------------------------------------------

struct Entry {
    uint32_t file_id;
    int slot;              // the copy this run writes (SLOT_NONE, SLOT_FULL)
    bool offered;          // the copies of an earlier run were asked about
    bool have_copy;        // the copy on disk holds the text as last written
    bool dirty;            // edited since the copy was written
    bool need_pause;       // a copy was abandoned: the next one waits for a pause
    bool reported;         // a failure to write was reported
    uint64_t first_edit;   // the first edit since the copy (ms)
    uint64_t last_edit;    // the last one
    uint32_t copied_lines; // line_count and undo_count when it was written
    uint16_t copied_undo;
    char path[PATH_SIZE];  // the copy's name once the slot is chosen
};

std::vector<Entry> entries;
CopyWriter* job = nullptr;  // the copy being written, in slices
uint32_t job_file = 0;
VmHandle job_next = 0;      // the next line to write
uint64_t job_written_at = 0;  // when its last line was written
bool asking = false;

Entry* find_entry(uint32_t file_id) {
    for (Entry& e : entries)
        if (e.file_id == file_id) return &e;
    return nullptr;
}

Entry& entry_for(uint32_t file_id) {
    if (Entry* e = find_entry(file_id)) return *e;
    entries.push_back(Entry{});
    entries.back().file_id = file_id;
    entries.back().slot = SLOT_NONE;
    return entries.back();
}

bool is_file_window(const EditBuffer* w) {
    return w != nullptr && w != dos_screen && !(w->window_flags & (DOS_SCREEN | NOT_LOADED)) && w->first_line != 0;
}

void abandon_job() {
    if (job == nullptr) return;
    keep_copy_for_later(*job);
    delete job;
    job = nullptr;
    if (Entry* e = find_entry(job_file)) e->need_pause = true;
    job_file = 0;
    job_next = 0;
}

void remove_copy(Entry& e) {
    if (job != nullptr && job_file == e.file_id) abandon_job();
    if (e.have_copy) (void)file_delete(e.path);
    e.have_copy = false;
    e.dirty = false;
    e.first_edit = e.last_edit = 0;
}

// True when the directory that would hold the copy `path` does not exist.
bool copies_directory_missing(const char* path) {
    char directory[PATH_SIZE];
    if (!copy_directory_of(path, directory)) return false;
    FileInfo info = file_info(directory);
    return !info.exists && !info.lookup_failed;
}

// Gives the file's copies slot `slot` at `path`.
void claim_slot(Entry& e, int slot, const char* path) {
    e.slot = slot;
    snprintf(e.path, sizeof e.path, "%s", path);
}

// Picks the slot for a file whose earlier copies were not looked at: the
// first without a copy.
void choose_slot(Entry& e, const EditBuffer* w) {
    for (int slot = 0; slot < RECOVERY_SLOTS; ++slot) {
        char path[PATH_SIZE];
        if (!recovery_copy_name(w->file_name, slot, path, sizeof path)) break;
        FileInfo info = file_info(path);
        if (!info.exists && !info.lookup_failed) {
            claim_slot(e, slot, path);
            return;
        }
    }
    e.slot = SLOT_FULL;
}

struct Seen {
    std::vector<EditBuffer*> windows;  // one window per file
};

bool collect(EditBuffer* w, void* context) {
    auto* seen = static_cast<Seen*>(context);
    if (!is_file_window(w)) return true;
    for (EditBuffer* other : seen->windows)
        if (other->file_id == w->file_id) return true;
    seen->windows.push_back(w);
    return true;
}

EditBuffer* ring_start() {
    EditBuffer* start = current_window;
    if (start == nullptr || start == dos_screen || (start->window_flags & DOS_SCREEN)) start = previous_window;
    if (start == nullptr || start == dos_screen || (start->window_flags & DOS_SCREEN)) return nullptr;
    return start;
}

void report_failure(Entry& e, const char* file_name) {
    if (e.reported) return;
    e.reported = true;
    error_message(format_message("Recovery copy of %s not written (%s)",
                                 file_name + directory_part_length(file_name), file_error_text(file_last_error)));
}

// Writes the next slice of the job; finishes it when the last line is out.
void run_slice(EditBuffer* w) {
    Entry* e = find_entry(job_file);
    const uint64_t deadline = now_ms() + RECOVERY_SLICE_MS;
    const uint64_t bytes_before = job->bytes;
    unsigned n = 0;
    uint64_t checked = bytes_before;
    bool more = job_next != 0;  // lines are left to write
    while (job_next != 0 && !job->failed) {
        LineRecord* line = line_lock(job_next);
        if (line == nullptr) {
            job->failed = true;
            file_last_error = ENOMEM;
            break;
        }
        VmHandle next = line->next;
        put_line(*job, line_text(line), line->length);
        job_next = next;
        // Every 256 lines or 256 KB: time, room and a waiting key end it.
        if ((++n & 255) != 0 && job->bytes - checked < (256u << 10)) continue;
        checked = job->bytes;
        if (job->bytes - bytes_before >= RECOVERY_SLICE_BYTES || now_ms() >= deadline || KEY_STATUS() != 0)
            break;
    }
    // What a slice wrote goes to the disk meanwhile; a large copy is synced
    // RECOVERY_SYNC_DELAY_MS after its last slice, when little is left for
    // the sync to wait for, so that it does not hold keys up.
    if (more && !job->failed && (job_next != 0 || job->bytes > RECOVERY_SYNC_AT_ONCE_BYTES)) {
        if (flush(*job)) file_start_writeback(job->handle, 0, 0);
        if (job_next == 0) job_written_at = now_ms();
        if (!job->failed) return;
    }
    if (!more && !job->failed && job->bytes > RECOVERY_SYNC_AT_ONCE_BYTES &&
        now_ms() - job_written_at < RECOVERY_SYNC_DELAY_MS)
        return;
    bool ok = !job->failed && finish_copy(*job);
    if (!ok) abandon_copy(*job);
    delete job;
    job = nullptr;
    job_file = 0;
    if (e == nullptr) return;
    if (!ok) {
        e->need_pause = true;
        e->last_edit = now_ms();  // tried again after the next pause
        report_failure(*e, w->file_name);
        return;
    }
    e->have_copy = true;
    e->dirty = false;
    e->need_pause = false;
    e->reported = false;
    e->first_edit = e->last_edit = 0;
    e->copied_lines = w->line_count;
    e->copied_undo = w->undo_count;
}

void start_job(Entry& e, EditBuffer* w) {
    if (e.slot == SLOT_NONE) choose_slot(e, w);
    if (e.slot == SLOT_FULL) {
        e.dirty = false;
        return;
    }
    if (stale_handle >= 0 && !(strncmp(stale_temp, e.path, strlen(e.path)) == 0 &&
                               strcmp(stale_temp + strlen(e.path), ".tmp") == 0)) {
        trim_stale_temp();  // the job starts when it is gone
        return;
    }
    job = new CopyWriter;
    if (!begin_copy(*job, e.path, w->file_name, w->file_format)) {
        abandon_copy(*job);
        delete job;
        job = nullptr;
        e.need_pause = true;
        e.last_edit = now_ms();  // tried again after the next pause
        report_failure(e, w->file_name);
        return;
    }
    job_file = e.file_id;
    job_next = w->first_line;
    run_slice(w);
}

// ---- the question --------------------------------------------------------

constexpr uint16_t ANSWER_KEEP = 'K';

// The question in full when the row takes it; on a narrower row the
// choices must stay in sight: the name's last part, then the short form.
uint16_t ask(const EditBuffer* w) {
    const char* name = w->file_name;
    const char* base = name + directory_part_length(name);
    const char* text = format_message(
        "%s has unsaved changes from a run that ended without saving: (R)ecover, (D)elete, (K)eep", name);
    if (static_cast<int>(strlen(text)) > screen_width)
        text = format_message("%s has unsaved changes: (R)ecover, (D)elete, (K)eep", base);
    show_message(text);
    for (;;) {
        uint16_t code = read_under_question(false);
        if (key_reader_stopped) return ANSWER_KEEP;
        if (code < 0x100 && code >= 'a' && code <= 'z') code = static_cast<uint16_t>(code - 'a' + 'A');
        if (code == 'R' || code == 'D' || code == 'K') return code;
        error_beep();
    }
}

struct TakeLines {
    uint32_t file_id;
    VmHandle first;
};

bool put_cursor_on_first(EditBuffer* w, void* context) {
    auto* take_lines = static_cast<TakeLines*>(context);
    if (w->file_id != take_lines->file_id) return true;
    w->cur_line = take_lines->first;
    w->line_number = 1;
    w->line_offset = 0;
    w->column = 1;
    w->cursor_x = w->win_left;
    w->cursor_y = w->win_top;
    w->window_flags |= REDRAW;
    return true;
}

// Makes the copy's lines the window's text, CHANGED; the file stays as it is.
void take_copy_lines(EditBuffer* w, VmHandle first, VmHandle last, uint32_t count, uint16_t format) {
    VmHandle old = w->first_line;
    undo_clear(w);
    w->first_line = first;
    w->last_line = last;
    w->line_count = count;
    w->change_state = CHANGED;
    w->file_format = static_cast<uint16_t>(format | (w->file_format & FORMAT_UNREADABLE));
    TakeLines take_lines{w->file_id, first};
    for_each_window(w, put_cursor_on_first, &take_lines);  // w's own too
    sync_sister_windows(w, 0);
    line_free_list(old);
    editor_state |= STATUS_DIRTY;
}

const char* base_name(const EditBuffer* w) { return w->file_name + directory_part_length(w->file_name); }

// Asks about one copy; true when it was taken.
bool offer_copy(EditBuffer* w, Entry& e, int slot, const char* path) {
    FileInfo info = file_info(path);
    if (!info.exists && !info.lookup_failed) {
        if (e.slot == SLOT_NONE) claim_slot(e, slot, path);
        return false;
    }
    FileStamp copy_stamp{};
    int handle = file_open_own(path, &copy_stamp);
    if (handle == OPEN_NOT_OWN) {
        error_message(format_message("Recovery copy of %s is not the user's own: kept", base_name(w)));
        return false;
    }
    if (handle < 0) {
        if (file_last_error == ENOENT) {
            if (e.slot == SLOT_NONE) claim_slot(e, slot, path);
        } else {
            error_message(format_message("Recovery copy of %s cannot be read (%s): kept", base_name(w),
                                         file_error_text(file_last_error)));
        }
        return false;
    }
    auto* reader = new CopyReader;
    reader->handle = handle;
    CopyHeader header{};
    bool taken = false;
    long long body_at = 0;
    bool whole = read_header(*reader, &header);
    bool ours = whole && strcmp(header.file_name, w->file_name) == 0;
    // Only a copy newer than its file (or of a file that is gone) is
    // offered; an older one is left alone unread.
    FileStamp file = file_stamp(w->file_name);
    bool newer = !file.exists || copy_stamp.modified_seconds > file.modified_seconds ||
                 (copy_stamp.modified_seconds == file.modified_seconds &&
                  copy_stamp.modified_nanoseconds > file.modified_nanoseconds);
    if (ours && !newer) ours = false;
    if (ours) {
        body_at = reader->consumed;
        whole = read_body(*reader, header, nullptr, nullptr) == BODY_DONE;
        // Read again from the start of the lines when they are taken.
        reader->at = reader->end = 0;
        reader->consumed = body_at;
        if (whole && file_seek(handle, body_at) != body_at) whole = false;
    }
    if (!whole) {
        error_message(format_message("Recovery copy of %s is damaged: kept", base_name(w)));
    } else if (ours) {
        uint16_t answer = ask(w);
        if (answer == 'D') {
            (void)file_delete(path);
            if (e.slot == SLOT_NONE) claim_slot(e, slot, path);
        } else if (answer == 'R') {
            vm_set_owner(static_cast<uint8_t>(w->file_id & 0xFF));
            VmHandle first = 0, last = 0;
            int result = read_body(*reader, header, &first, &last);
            if (result == BODY_DONE) {
                take_copy_lines(w, first, last, header.lines, static_cast<uint16_t>(header.format));
                claim_slot(e, slot, path);
                e.have_copy = true;
                e.copied_lines = w->line_count;
                e.copied_undo = w->undo_count;
                taken = true;
                draw_status_line();
            } else if (result == BODY_NO_MEMORY) {
                error_message(format_message("Not enough memory to recover %s: copy kept", base_name(w)));
            } else {
                error_message(format_message("Recovery copy of %s is damaged: kept", base_name(w)));
            }
        } else {
            draw_status_line();
        }
    }
    (void)file_close(handle);  // read only: nothing of the copy is lost
    delete reader;
    return taken;
}

// Offers the copies of every slot in turn.  Kept out of recovery_offer:
// its buffers are needed only when the copies' directory exists.
[[gnu::noinline]] void offer_each_slot(EditBuffer* w, uint32_t file_id) {
    asking = true;
    for (int slot = 0; slot < RECOVERY_SLOTS && !key_reader_stopped; ++slot) {
        char path[PATH_SIZE];
        if (!recovery_copy_name(w->file_name, slot, path, sizeof path)) break;
        Entry* now = find_entry(file_id);
        if (now == nullptr) break;
        (void)offer_copy(w, *now, slot, path);
    }
    asking = false;
}

}  // namespace

bool recovery_copy_name(const char* file_name, int slot, char* out, size_t size) {
    const char* directory = settings_directory();
    if (directory == nullptr || directory[0] == '\0') return false;
    const char* base = file_name + directory_part_length(file_name);
    uint64_t hash = fnv(FNV_START, file_name, strlen(file_name));
    size_t n = strlen(directory);
    int written;
    if (slot == 0)
        written = snprintf(out, size, "%s%srecovery-%u/%.64s.%016" PRIx64, directory,
                           directory[n - 1] == '/' ? "" : "/", current_user(), base, hash);
    else
        written = snprintf(out, size, "%s%srecovery-%u/%.64s.%016" PRIx64 ".%d", directory,
                           directory[n - 1] == '/' ? "" : "/", current_user(), base, hash, slot);
    return written > 0 && static_cast<size_t>(written) < size;
}

bool recovery_write_lines(const char* path, const char* file_name, uint16_t format, const char* const* lines,
                          const uint16_t* lengths, uint32_t count) {
    auto* c = new CopyWriter;
    bool ok = begin_copy(*c, path, file_name, format);
    for (uint32_t i = 0; ok && i < count; ++i) put_line(*c, lines[i], lengths[i]);
    ok = ok && !c->failed && finish_copy(*c);
    if (!ok) abandon_copy(*c);
    delete c;
    return ok;
}

void recovery_reset() {
    in_recovery_idle = false;
    remove_stale_temp();
    if (job != nullptr) {
        abandon_copy(*job);
        delete job;
        job = nullptr;
    }
    job_file = 0;
    job_next = 0;
    entries.clear();
    asking = false;
}

void recovery_note_command(uint16_t code) {
    // The cursor group moves, marks and looks, but for NewLine and the
    // replace commands: those change text like any other group, so a copy
    // being written from the lines before them is given up.
    const bool changes_text = code != NullCmd && ((code & COMMAND_GROUP_MASK) != 0x1000 || code == NewLine ||
                                                  code == ReplaceFwd || code == ReplaceRev);
    if (!changes_text) return;
    abandon_job();
    EditBuffer* w = current_window;
    if (!is_file_window(w) || w->change_state != CHANGED) return;
    Entry& e = entry_for(w->file_id);
    uint64_t now = now_ms();
    if (!e.dirty) e.first_edit = now;
    e.dirty = true;
    e.last_edit = now;
}

namespace {
void recovery_idle_pass();
}  // namespace

void recovery_idle() {
    if (commands_under_way != 0 || asking || in_recovery_idle) return;
    in_recovery_idle = true;
    recovery_idle_pass();
    in_recovery_idle = false;
}

namespace {
void recovery_idle_pass() {
    EditBuffer* start = ring_start();
    if (start == nullptr) return;
    Seen seen;
    for_each_window(start, collect, &seen);
    const uint64_t now = now_ms();
    // Files gone or no longer changed lose their copies.
    for (size_t i = 0; i < entries.size();) {
        Entry& e = entries[i];
        EditBuffer* w = nullptr;
        for (EditBuffer* candidate : seen.windows)
            if (candidate->file_id == e.file_id) w = candidate;
        if (w == nullptr) {
            remove_copy(e);
            entries.erase(entries.begin() + static_cast<long>(i));
            continue;
        }
        if (w->change_state != CHANGED) {
            remove_copy(e);
        } else if (!e.dirty && (!e.have_copy || e.copied_lines != w->line_count || e.copied_undo != w->undo_count)) {
            // Changed where no command of the main loop told (a block moved
            // out of it from another window, a change made before start).
            e.dirty = true;
            e.first_edit = e.last_edit = now;
        }
        ++i;
    }
    for (EditBuffer* w : seen.windows)
        if (w->change_state == CHANGED && find_entry(w->file_id) == nullptr) {
            Entry& e = entry_for(w->file_id);
            e.dirty = true;
            e.first_edit = e.last_edit = now;
        }
    if (job != nullptr) {
        for (EditBuffer* w : seen.windows)
            if (w->file_id == job_file) {
                run_slice(w);
                return;
            }
        abandon_job();
        return;
    }
    for (Entry& e : entries) {
        if (!e.dirty) continue;
        bool paused = now - e.last_edit >= RECOVERY_PAUSE_MS;
        bool overdue = !e.need_pause && now - e.first_edit >= RECOVERY_EVERY_MS;
        if (!paused && !overdue) continue;
        for (EditBuffer* w : seen.windows)
            if (w->file_id == e.file_id) {
                start_job(e, w);
                return;
            }
    }
}
}  // namespace

void recovery_offer(EditBuffer* w) {
    if (!is_file_window(w) || commands_under_way != 0 || asking || key_reader_stopped) return;
    Entry& e = entry_for(w->file_id);
    if (e.offered) return;
    e.offered = true;
    const uint32_t file_id = w->file_id;
    char first[PATH_SIZE];
    if (!recovery_copy_name(w->file_name, 0, first, sizeof first)) {
        // No settings directory (nor a name that fits): no copies at all.
        e.slot = SLOT_FULL;
        return;
    }
    if (copies_directory_missing(first)) {
        // The usual case, told by one lookup: no copy in any slot.
        claim_slot(e, 0, first);
        return;
    }
    offer_each_slot(w, file_id);
    if (Entry* now = find_entry(file_id); now != nullptr && now->slot == SLOT_NONE) {
        // Every slot holds a copy that was kept (or cannot be looked at).
        now->slot = SLOT_FULL;
        error_message(format_message("No room for a recovery copy of %s", w->file_name));
    }
}

void recovery_forget(uint32_t file_id) {
    if (Entry* e = find_entry(file_id)) remove_copy(*e);
}

void recovery_remove_all() {
    for (Entry& e : entries) remove_copy(e);
    remove_stale_temp();
    entries.clear();
}
