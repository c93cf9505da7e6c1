// Typing: characters put into the cursor line, and NewLine, which breaks
// the line at the cursor (with auto-indent when it is on).  The dispatcher
// sends every code below 0x100, NewLine (0x1017) and PastedText here once
// the window is writable; deletion and undo call type_key directly.
//
// A paste is typed literally: each character through the dispatcher as a
// typed key (so the undo recorder sees every one), a line end as a line
// break without auto-indent (in overwrite mode too, so that no pasted line
// is lost over the last one; a binary window's records keep their shape
// and a line end moves as Enter does there), a TAB as the TAB character.
// Nothing is drawn while it is typed; the windows are drawn once after.
// The rest of a line that cannot take more ("Line too long", the end of a
// binary record) is skipped, with the message once, up to its line end.
//
// Modes: insert mode shifts the rest of the line right, overwrite mode
// replaces the character under the cursor and appends only at the end of
// the text.  A binary window is always in overwrite mode (the first typed
// character clears INSERT for good) and its records never grow: typing at
// or beyond a record's end changes nothing.  A cursor beyond the end of a
// text line pads the gap with spaces, in either mode.
//
// Invariants after every call:
//   1. The line list holds the invariants of text/line_list.hh, also when
//      the heap ran out of memory (the buffer is then as before the key).
//   2. Every sister window's cur_line is the line of its line_number
//      (sync_sister_lines), and the shared fields are copied to them.
//   3. A line never holds more than line_length_limit() characters (the
//      most one heap block holds, text/file_load.hh); a key that would
//      pass it is refused with "Line too long".
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "core/windows.hh"
#include "text/file_load.hh"
#include "vm/heap.hh"

// Types `code` (a character below 0x100, NewLine, or PastedText: the key
// reader's paste_text) into the window.
// RESULT_DONE, also for a key that changed nothing (which still marks the
// file CHANGED) and after "Line too long"; RESULT_NO_MEMORY, with the
// buffer untouched, when a line could not be made or grown.
[[nodiscard]] uint16_t type_key(EditBuffer* window, uint16_t code);

// The leading spaces the next line inherits from `line`: n, the count of
// leading spaces up to the line's length and at most `limit`, when the
// character at n exists and is not a space; otherwise 0.
[[nodiscard]] uint16_t indent_width(VmHandle line, uint16_t limit);

// NewLine through the dispatcher as in insert mode, whatever the window's
// mode (a pasted line end, an opened line).  The window, and the undo
// record of the break, keep the window's own mode, so undoing the break
// does not switch the window to insert mode.  The dispatcher's result.
[[nodiscard]] uint16_t new_line_inserting(EditBuffer* window);

// Copies `count` characters of line `from`, from `from_index` on, into
// line `to` at `to_index`; both must have the room.  Works with any number
// of resident pages.  False when a line cannot be brought in.
[[nodiscard]] bool copy_line_text(VmHandle from, uint16_t from_index, VmHandle to, uint16_t to_index,
                                  uint16_t count);

// "Line too long": a line would pass line_length_limit().
void message_line_too_long();
