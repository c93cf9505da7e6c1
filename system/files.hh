// File services: the POSIX calls the editor needs, behind result codes.
// Every file the editor touches (edited files, the INI, key maps, macros,
// the swap file) goes through these, so tests can inject faults in one place.
//
// Result contract: functions returning int give 0 or a count on success and
// a negative value on failure, with `file_last_error` holding the errno of
// the failure (and `file_error_text` its text).  I/O errors that the user
// should see at once (EIO and the like) also pass through the critical-error
// handler before the call reports its failure.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int FILE_READ   = 0;  // open for reading
constexpr int FILE_UPDATE = 1;  // open for reading and writing

// Opens an existing file.  Returns a handle >= 0 or -1.
[[nodiscard]] int file_open(const char* path, int mode);
// Opens an existing regular file of exactly `size` bytes for writing over
// its bytes in place (no truncation; a symbolic link is followed).  -1
// when it cannot be opened or is no such file (EINVAL).
[[nodiscard]] int file_open_to_overwrite(const char* path, long long size);
// Creates a new file; fails when the name exists (also as a dangling
// symbolic link).  `permissions` as for open(2).
[[nodiscard]] int file_create_new(const char* path, unsigned permissions);
// Creates or truncates a file.
[[nodiscard]] int file_create(const char* path, unsigned permissions);
// Reads up to `count` bytes; returns the count read (0 at the end) or -1.
[[nodiscard]] long file_read(int handle, void* buffer, size_t count);
// Writes all `count` bytes; returns the count written (short on a full
// disk) or -1.
[[nodiscard]] long file_write(int handle, const void* buffer, size_t count);
// Moves to `offset` from the start; returns the new position or -1.
[[nodiscard]] long long file_seek(int handle, long long offset);
// Flushes the file's data to the disk; 0 or -1.
[[nodiscard]] int file_sync(int handle);
// Closes the handle; 0 or -1 (a failed close can mean lost writes).
[[nodiscard]] int file_close(int handle);
// Deletes a file; 0 or -1.
[[nodiscard]] int file_delete(const char* path);
// Renames, replacing an existing `to`; 0 or -1.
[[nodiscard]] int file_rename(const char* from, const char* to);

// What identifies a file's content on disk: a file that was replaced,
// written or resized since differs.  `exists` false for a missing name.
struct FileStamp {
    bool exists;
    unsigned long long device;
    unsigned long long inode;
    long long size;
    long long modified_seconds;
    long modified_nanoseconds;
};

// What a name refers to.
struct FileInfo {
    bool exists;
    bool is_directory;
    bool writable;        // the permission bits give the user write access
    unsigned permissions; // st_mode & 07777
    long long size;
    bool is_special;      // a device, pipe or socket: neither a file nor a directory
    bool lookup_failed;   // not found for another reason than a missing name (a loop, no access)
    bool is_device;       // a character or block device
    int error;            // the errno of a failed lookup, 0 when it succeeded
    unsigned owner;       // user and group ids
    unsigned group;
    unsigned long links;  // hard links
    FileStamp stamp;      // what identifies its content, from the same lookup
};
FileInfo file_info(const char* path);
// Adds the write permission that applies to the user (the owner's bit when
// the user owns the file or is root, else the group's when the user is in
// its group, else the others'); 0 or -1 (EPERM when the user does not own
// the file).
[[nodiscard]] int file_make_writable(const char* path);

FileStamp file_stamp(const char* path);
[[nodiscard]] bool same_file_stamp(const FileStamp& a, const FileStamp& b);

// Gives an open file the owner and group ids; 0 or -1.
[[nodiscard]] int file_set_owner(int handle, unsigned owner, unsigned group);
// The owner and group of an open file; false when they cannot be read.
[[nodiscard]] bool file_owner_of(int handle, unsigned* owner, unsigned* group);
// Cuts an open file at its current position; 0 or -1.
[[nodiscard]] int file_truncate_here(int handle);
// Sets the permission bits; 0 or -1.
[[nodiscard]] int file_set_permissions(const char* path, unsigned permissions);

// Creates a directory and every missing parent, each new one with
// `permissions`.  0 when the directory exists afterwards, -1 otherwise
// (also when some part of the path is not a directory).
[[nodiscard]] int make_directories(const char* path, unsigned permissions);
// The name that `path` finally refers to, following symbolic links, into
// `buffer`; false when the name does not exist or does not fit.
[[nodiscard]] bool resolve_path(const char* path, char* buffer, size_t size);
// The file a write to `path` should replace: as resolve_path, and for a
// name that does not exist yet the end of its chain of symbolic links (a
// link to a file still to be made names that file).  False, with
// file_last_error set, for a loop of links or a name that does not fit.
[[nodiscard]] bool resolve_write_target(const char* path, char* buffer, size_t size);

// The current directory with a trailing "/", into `buffer`; false when it
// cannot be read or does not fit.
[[nodiscard]] bool current_directory(char* buffer, size_t size);
// An environment variable's value, or null.
const char* get_env(const char* name);
// The directory of the running program's executable, with a trailing "/",
// into `buffer`; false when the system cannot tell or it does not fit.
[[nodiscard]] bool program_directory(char* buffer, size_t size);

// The errno of the last failed call and its text.
extern int file_last_error;
const char* file_error_text(int error);

// Fault injection for tests: when `countdown` reaches 0 the next call of the
// chosen kind fails with `error` (ENOSPC for writes gives a short write).
struct FileFaults {
    int write_countdown = -1;   // writes before one fails; -1 never
    int read_countdown = -1;
    int open_countdown = -1;
    int close_countdown = -1;   // closes before one fails (the handle is closed all the same)
    int error = 0;
    bool persistent = false;  // once a countdown fired, every later call of its kind fails
};
extern FileFaults file_faults;

// The effective user id of the editor.
[[nodiscard]] unsigned current_user();
// Opens for reading a file that must be the user's own: never through a
// symbolic link, a regular file owned by current_user().  Returns a handle
// >= 0 with the file's stamp in `*stamp`; -1 when it cannot be opened
// (ENOENT: there is none); OPEN_NOT_OWN when the name is a link, not a
// regular file, or another user's (nothing left open).
constexpr int OPEN_NOT_OWN = -2;
[[nodiscard]] int file_open_own(const char* path, FileStamp* stamp);
// Makes sure `path` is a directory of the user's own, private (0700), not
// a symbolic link: created with its parents when missing.  0 or -1.
[[nodiscard]] int own_private_directory(const char* path);
// Starts writing `length` bytes from `offset` of an open file to the disk
// (length 0: up to its end) without waiting for them, so that a later
// file_sync has little left to wait for.  Best effort: nothing to report.
void file_start_writeback(int handle, long long offset, long long length);
