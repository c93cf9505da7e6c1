// Emergency copies: when the editor is told to end from outside (SIGHUP,
// SIGTERM, SIGQUIT, or its terminal went away) no edit may be lost.  Every
// changed file is written to a new file beside it, named after it with
// ".save" appended (".save.1", ".save.2" ... when that name exists); when
// its own directory takes none (not writable, every name taken, or full)
// the copy goes to the INI directory, then $HOME, then $TMPDIR (or /tmp),
// under the file's base name.  The original file is never touched, an
// existing file is never overwritten (exclusive create), and the copies
// get mode 0600: they hold the user's text.
//
// Sister windows share one file, which is written once.  The console (the
// terminal's main screen) then says which copies were written.
#pragma once

#include <cstddef>

#include "core/edit_buffer.hh"

// Writes the copy of one window's file; true when written, and the copy's
// name in `written` (at least FILE_NAME_SIZE + 16 bytes).
[[nodiscard]] bool write_emergency_copy(const EditBuffer* window, char* written, size_t size);

// Writes the copies of every changed file of the rings that `start` belongs
// to and reports each on the console.  Returns the number written.
[[nodiscard]] int write_emergency_copies(EditBuffer* start);
