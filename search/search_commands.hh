// The search and replace commands of the cursor group: SearchFwd,
// SearchRev, ReplaceFwd, ReplaceRev, NextMatch, PrevMatch, AutoSearchFwd
// and AutoSearchRev.  They look for settings.search_string line by line
// through the window's line list with the method the regular-expression
// setting chooses (search/search_method.hh), move the cursor onto the
// match and, for a replace, put settings.replace_string in its place.
// Both strings live in the settings record, so the INI file keeps them
// from one run to the next.
//
// Invariants after every command:
//   1. The line list holds its invariants; no line grows beyond
//      line_length_limit() (a replacement that would pass it stops the
//      command with "Line too long" before anything of it is written).
//   2. Every loop makes progress: forward, the next search starts behind
//      the text just found or put in (one character further after an empty
//      match); backward, before the match.  A replace-all ends on every
//      file, whatever the expression matches.
//   3. WINDOW_OUTPUT is as it was before the command, and the sister
//      windows hold the shared fields and a live handle of their own line.
//   4. The replacements of one replace command are one undo record
//      (edit/undo.hh), made before the first of them is written; a
//      replacement whose record cannot be kept is not made.
//   5. A method that stops (a negative find result) or fails to compile
//      ends the command with its message; nothing further is replaced.
//
// Read-only windows: the replace commands do nothing there; the searches
// work.  Binary windows: a replacement must have the match's length (the
// records keep their length); the first match of another length stops the
// command with the reason.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

// The last match: its line and number, its 0-based offset and its length.
struct MatchPosition {
    uint32_t line_number;
    uint16_t offset;
    VmHandle line;
    uint16_t match_length;
};

extern MatchPosition match_position;

// The direction arrows that open the messages naming a direction.
constexpr char ARROW_FORWARD = 0x19;
constexpr char ARROW_BACKWARD = 0x18;

// Carries out one of the eight commands on `window`.  RESULT_DONE, or
// RESULT_NO_MEMORY when a line could not be enlarged for a replacement
// (the replacements made before it stay).  Other codes do nothing.
[[nodiscard]] uint16_t search_command(EditBuffer* window, uint16_t code);

// True for the eight codes search_command carries.
[[nodiscard]] bool is_search_command(uint16_t code);
