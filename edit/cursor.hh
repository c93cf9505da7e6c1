// The cursor and navigation command group (codes 0x1000 to 0x1FFF): cursor
// and page movement, word movement, jumps to the ends of the file and the
// window, the goto-line prompt, the five marks, the last place and making
// the cursor line the window's top line.  Every move goes through move_to
// (edit/move.hh).
//
// Saved positions of a window (EditBuffer::positions):
//   0     scratch: a word move that finds no word returns through it;
//   1     the last place, taken after every horizontal move and by typing,
//         deletion and bracket matching; LastPlace returns to it;
//   2-6   marks 1 to 5.
//
// A word is a run of the letters A-Z, a-z and the digits 0-9; every other
// byte, the underscore included, separates words.  The word moves are
// built from the group's own single steps (called directly, not through
// the dispatcher), so the last place follows them as they go.
//
// The search codes belong to the search module (search/search_commands.hh)
// and are routed to it from here, HelpToggle to the help viewer
// (screen/help_viewer.hh), C_Function to the function list
// (search/function_list.hh).
// NewLine (0x1017) never arrives here: the dispatcher sends it to typing.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// The longest number the goto-line prompt takes: ten digits, every 32-bit
// line number.
constexpr int GOTO_LINE_DIGITS = 10;

// Carries out one command of the group on `window` and returns
// RESULT_DONE for every code but a replacement that ran out of memory
// (RESULT_NO_MEMORY); commands that cannot move (CsrUp on line 1,
// PageDn in a file no longer than the window) and codes without a command
// do nothing, silently.
[[nodiscard]] uint16_t cursor_command(EditBuffer* window, uint16_t code);
