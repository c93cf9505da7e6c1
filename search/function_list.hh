// C_Function: the list of the C functions and macros of the current file
// (search/function_scan.hh), sorted by name, offered in the "Goto
// Function" list; the chosen entry's line becomes the window's top line.
//
// The line of an entry is the number of line ends the scanner had passed
// when the entry was completed: for a header whose "{" stands alone on the
// next line that is the header's line, for a header with its "{" (or a
// macro) on the line the line above it; line 0 means line 1.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// At most this many names are offered (the first ones in sorted order).
constexpr int FUNCTION_LIST_OFFERED = 200;
// The width of the list.
constexpr int FUNCTION_LIST_WIDTH = 50;

// Carries out C_Function on `window`.  Always RESULT_DONE: a list that
// cannot be built is reported as "Not enough memory to build function
// list" and changes nothing; Escape in the list leaves the cursor.
[[nodiscard]] uint16_t c_function_list(EditBuffer* window);
