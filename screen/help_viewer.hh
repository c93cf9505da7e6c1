// The help viewer (HelpToggle): the help file named by the settings shown
// read-only in a full-screen window of its own, paged with the cursor keys
// and left with Escape.  The viewer is built from the editor's own parts: the
// file is loaded into a new window linked as a screen after the current
// one, moved with the ordinary movement commands through the dispatcher and
// closed with DelWindow, so the previous screen comes back as it was.
//
// Invariants:
//   1. The help window exists only while show_help runs.
//   2. The line shown at the top of the view when the viewer is left is
//      remembered for the whole run (help_top_line), so the next opening
//      shows the same page.
//   3. While the viewer runs, the status row holds its prompt
//      (STATUS_HELD) and the terminal's cursor is hidden and frozen
//      (CURSOR_FROZEN); both are given back before the window closes.
//
// Where the help file is found: the setting's name when a file of that name
// exists (relative names from the current directory); else, for a relative
// name, in each directory of PATH; else, when help_search_program_dirs is
// on, beside the program's executable (the build tree holds a copy there),
// in ../share/quorvane from it (an installed tree that was moved) and in the
// data directory the build was configured to install into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"

// The status row while the help is shown.
constexpr char HELP_PROMPT[] = "ESC to exit    PgUp    PgDn    \x18    \x19";

// The line number shown on the top row when the viewer was last left; 1 at
// start.
extern uint32_t help_top_line;

// Whether the lookup goes on to the program's own directories after PATH.
// The program turns it on; in-process tests leave it off, so that only the
// files a test provides are found.
extern bool help_search_program_dirs;

// Puts the help top line back to 1 (start-up).
void reset_help_viewer();

// Finds the help file `name` as described above; the path found goes into
// `out` (`size` bytes).  False when there is none (or it does not fit).
[[nodiscard]] bool find_help_file(const char* name, char* out, size_t size);

// Shows the help file until Escape.  1 when it was shown, when "Help file
// not found" was reported (no file, or one of at most two lines) and when
// the file could not be read (reported by the load); 0 when there was no
// memory for the window or the text (the caller reports it).
[[nodiscard]] int show_help(EditBuffer* window);
