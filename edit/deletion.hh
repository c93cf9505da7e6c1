// The deletion commands (group 0x2000): the character under or left of the
// cursor, the cursor line, the rest of the line, and the next word.  The
// dispatcher sends them here only for a writable, non-binary window.
//
//   DelCurChar   0x2000  the character under the cursor; at or beyond the
//                        end of a line, the next line is joined at the
//                        cursor (the gap filled with blanks)
//   DelLastChar  0x2001  the character left of the cursor; in column 1 the
//                        line is joined to the one above
//   DelLine      0x2002  the cursor line (the last line is only emptied)
//   DelEOL       0x2003  from the cursor to the end of the line
//   DelNextWord  0x2004  the rest of the word under the cursor, then the
//                        gap up to the next word, line ends included
//
// A word character here is any byte above 0x20 (cursor moves count only
// letters and digits); blanks, tabs, control bytes and line ends are gaps.
// DelNextWord deletes one character at a time through dispatch_command, so
// undo records every step.
//
// Invariants after every command:
//   1. The line list holds its invariants; a join that runs out of memory,
//      or that would make a line longer than line_length_limit() ("Line too
//      long"), leaves both lines as they were.
//   2. The file is CHANGED (even when nothing was deleted), the sister
//      windows hold the shared fields and their own lines, every window of
//      the screen is marked REDRAW, and the position is the last place.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// Carries out one deletion command; other codes of the group do nothing
// (but still end like a command).  RESULT_DONE, or RESULT_NO_MEMORY when a
// join could not grow the line above.
[[nodiscard]] uint16_t delete_command(EditBuffer* window, uint16_t code);
