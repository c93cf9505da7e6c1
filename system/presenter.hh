// The presenter: shows the cell grid (system/video.hh) on the active
// terminal.
//
// It keeps a shadow of what the terminal shows and sends only the cells
// that differ, in screen order, with the shortest cursor moves and the
// fewest colour changes it can find, then the cursor's position and shape.
// A frame is built in one buffer and sent with one write_output call;
// a frame with no change sends nothing at all.
//
// Invariants:
//   1. After a frame is sent, the shadow equals the grid over the part of
//      the grid the terminal can show, and the terminal's pen, cursor and
//      cursor shape are known.
//   2. Anything that may have disturbed the terminal (start, a resize, the
//      shell, a failed write) goes through presenter_invalidate, and the
//      next frame then repaints every cell from a cleared screen.
//   3. Only the sequences listed in presenter.cc are ever sent, so the
//      in-memory test terminal can replay them exactly.
//
// The terminal is kept with auto-wrap off while the editor owns it, and the
// presenter never relies on a wrap: after writing a terminal's last column
// the next move is a carriage return or an absolute one.
#pragma once

#include <string_view>

// Sends the changes since the last frame to active_terminal (nothing when
// there is no terminal or nothing changed).  Cells outside the terminal's
// current size are not sent.
void present();

// Forgets what the terminal shows: the next present() clears the screen and
// repaints every cell, the pen, the cursor and its shape.
void presenter_invalidate();

// Makes the grid the terminal's size (keeping what fits) when they differ.
// Returns true when the size changed (the next frame repaints fully).
bool presenter_follow_terminal();

// The bytes that enter the editor's screen: the alternate screen, normal
// cursor keys, numeric keypad, auto-wrap off, the pen reset and a cleared
// screen.  Static storage.
[[nodiscard]] std::string_view presenter_enter_bytes();

// The bytes that give the terminal back: pen reset, auto-wrap on, the
// default cursor shape, the cursor shown and the main screen.  A constant
// in static storage, so a signal handler may write it with write(2).
[[nodiscard]] std::string_view presenter_leave_bytes();

// Writes presenter_enter_bytes() to active_terminal and invalidates.
// Returns false when the write failed or there is no terminal.
[[nodiscard]] bool presenter_enter();

// Writes presenter_leave_bytes() to active_terminal and invalidates.
// Returns false when the write failed or there is no terminal.
[[nodiscard]] bool presenter_leave();
