// The few cursor steps that typing and deletion take between their edits:
// one column right or left, one line down, back to column 1, and the
// remembered last place.  Each follows the movement primitive's rules
// exactly (the cursor stays inside the window rectangle; a move that would
// leave it puts the cursor on the edge and marks the window REDRAW), so
// an edit scrolls the view the way the same key would.
//
// Invariant kept: line_offset = column - 1 after every step.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// Carries out CsrRight, CsrLeft, CsrDn or StartOfLine on the window; any
// other code does nothing.  CsrRight, CsrLeft and StartOfLine also store
// the position as the last place, as those keys do.
void cursor_step(EditBuffer* window, uint16_t code);

// Copies the cursor (column, line number, cursor_x, cursor_y, line
// offset) into `positions[slot]`.
void remember_position(EditBuffer* window, int slot);
