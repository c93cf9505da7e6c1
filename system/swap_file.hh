// What the paged heap needs from the system for its swap file beyond the
// file services: the instance number that keeps the swap files of editors
// running at the same time apart, and a removal that works from a signal
// handler or an exit handler.
//
// The registered path lives in a static array, so removing the file needs
// no allocation and no lock: `swap_file_emergency_unlink` is
// async-signal-safe.  Only the process that registered the file removes it,
// so a child that exits after fork leaves the parent's file alone.
#pragma once

#include <cstddef>

// The process id: differs between copies of the editor running at once.
[[nodiscard]] unsigned process_instance();

// Remembers `path` as the live swap file of this process; false when it
// does not fit (nothing is remembered then).
[[nodiscard]] bool swap_file_register(const char* path);
// Forgets the live swap file (after it was closed and deleted normally).
void swap_file_forget();
// Removes the remembered file and forgets it.  Async-signal-safe.
void swap_file_emergency_unlink();
// Writes "path: reason" as a line of its own to the error output.  On a
// terminal the line ends in CR LF: the terminal may already be in raw mode,
// where a lone LF would leave the next line starting under the end of this one.
void swap_file_report(const char* path, const char* reason);
// The room for a path, terminator included.
constexpr size_t SWAP_PATH_ROOM = 4096;
