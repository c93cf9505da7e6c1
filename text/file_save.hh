// Writing a window's line list back to its file.
//
// A save never loses data and keeps the file itself (its mode, owner and
// group, and its other hard links):
//   1. When that keeps all of these (the directory takes a new file, the
//      file has one link, its owner and group can be given to the new
//      file), the new content goes to a temporary file beside the file (in
//      the directory of the file a symbolic link finally points to, so the
//      link stays and its target is replaced), gets the old file's owner,
//      group and permissions, is synced, and only then is renamed over the
//      file, which therefore holds either its old or its new content.  The
//      ".bak" backup is then the old file itself, renamed once the new
//      content is safely on disk; if the final rename fails it is put back.
//   2. Otherwise the file is rewritten in place, and only after a copy of
//      its old content is synced to disk: the backup when backups are on
//      (and it can be made beside the file), else a copy in the settings
//      directory that is removed once the save has succeeded.  A failure
//      half-way puts the old content back from that copy; when even that
//      fails the copy is kept and its name reported.
//   3. Any failure (disk full, I/O error, no permission) is reported on the
//      message line, removes the temporary file and leaves the window
//      CHANGED.
//   4. A READ_ONLY window, one whose over-long lines were split on loading
//      (FORMAT_SPLIT_LINES) and one whose file could not be read
//      (FORMAT_UNREADABLE) are never written.
//
// Format: text lines are joined with the file's own line end (CR LF when it
// was loaded so, else LF) after every line that has a successor and after
// a last line that holds text, so the file ends with a line end and the
// extra empty last line adds nothing.  A BINARY window is the plain
// concatenation of its lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"
#include "text/line_list.hh"

// Results of save_file and save_copy.
enum class SaveResult {
    SAVE_DONE,
    SAVE_FAILED,   // reported; the window stays CHANGED, the file as it was
    SAVE_REFUSED,  // READ_ONLY or split lines; reported, nothing written
};
using enum SaveResult;

// Writes the window's lines to its `file_name` (backups, stripping and
// compression as the settings say) and marks it UNCHANGED with its undo
// history released and what the file now is on disk in `disk_stamp`.  The
// caller copies the shared fields to the sister windows.
[[nodiscard]] SaveResult save_file(EditBuffer* window);

// Writes the window's lines to another file, `name`, as save_file writes
// them; the window (its change state, undo history and stamp) stays as it
// was, since its own file was not written.
[[nodiscard]] SaveResult save_copy(EditBuffer* window, const char* name);

// True when the window's file is on disk not what it was when read or last
// saved (another modification time, size or inode, or it appeared or went);
// false for a window that save_file refuses to write.
[[nodiscard]] bool changed_on_disk(const EditBuffer* window);

// The backup name of the window's file: its extension (the part from the
// last "." of the last name component) replaced by ".bak", or ".bak"
// appended.  Held in a static buffer until the next call.
const char* backup_name(const EditBuffer* window);

// The length of a locked line without its trailing spaces (TABs are text).
[[nodiscard]] uint16_t trimmed_length(const LineRecord* line);
// Writes `text` with its leading spaces compressed: every `width` of them
// become one TAB; the rest of the text is copied unchanged.  `out` needs
// `length` bytes.  A width of 0 copies the text as it is.
[[nodiscard]] size_t compress_leading_spaces(char* out, const char* text, size_t length, int width);

// Writing a file in place of another, never leaving it half-written and
// keeping the file itself, by the rules of save_file: a new temporary file
// beside the file a symbolic link finally names, renamed over it when that
// keeps the file's links, owner and group; else the file rewritten in place
// after a safe copy of its old content (the backup when `backup` is asked
// for, else a copy in the settings directory).  Used for files written
// from outside a window (block files, key maps) and by save_file.  A name
// that stands for a device or a pipe is written directly, since renaming
// over it would put a plain file in its place.
struct ReplacingWrite {
    char target[4096];        // the file that is replaced
    char temporary[4096 + 32];  // "" when writing to the target itself
    char old_copy[4096 + 64];   // in place: the copy holding the old content
    int handle = -1;
    bool existed = false;
    bool in_place = false;
    bool backup = false;        // keep the old content under the backup name
    bool copy_is_backup = false;
    unsigned permissions = 0;
    unsigned group = 0;
};
// Opens the file to write into; false (with file_last_error) when it cannot.
[[nodiscard]] bool replacing_write_begin(ReplacingWrite& write, const char* name, bool backup = false);
// Closes the file and, when `whole`, puts it in place; false (with
// file_last_error) when the file was not replaced.  The old file is then
// as it was and the temporary file is gone; or, when it was being
// rewritten in place, `old_copy` names the copy that holds its old content.
[[nodiscard]] bool replacing_write_finish(ReplacingWrite& write, bool whole);

// Releases a window's undo records after a save (and after an insertion
// of a file, which moves the text under them).  The undo module points it
// at its own release; null leaves the records alone.
extern void (*file_save_release_undo)(EditBuffer* window);
