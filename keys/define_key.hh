// DefineKey: "Bind key(s):" on the status row collects a sequence of one to
// five keys, untranslated (Backspace drops the last, Enter ends, Esc gives
// up, Ctl-Q takes the next key literally, even one of these four); the
// sequence is shown as key names joined by " + ".  The "Bind Key" list of
// the 110 command names, in name order, then gives the command the
// sequence is bound to.  The binding works at once; "adding key" or
// "changing key binding" when it could not be made (a full root table, no
// memory), and the map is then as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"
#include "keys/key_names.hh"

// Where the sequence starts on the status row, after the label.
constexpr int BIND_SEQUENCE_COLUMN = 14;

// DefineKey (0x700F); always RESULT_DONE.
[[nodiscard]] uint16_t define_key_command(EditBuffer* window, uint16_t code);
