// The toggle and utility commands of group 0x3000: the switches of insert
// mode and of four settings, the character value, tab movement, the time
// stamp, opening an empty line and the word lookup.  Several are built out
// of other commands sent through dispatch_command, so they meet the same
// read-only guards and undo recording as typed keys.
//
// UNDO and AboutBox belong to the editor's spine, which takes them before
// it hands the group here; Config is handed to `config_dialog_command` (the
// configuration dialog) when that is set; BracketMatch and the unnamed
// codes do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dispatch.hh"
#include "core/edit_buffer.hh"
#include "system/services.hh"

// The handler of Config, when the configuration dialog exists.
extern CommandHandler config_dialog_command;

// The group's handler: RESULT_DONE, or RESULT_NO_MEMORY when a dispatched
// step ran out of memory (the dispatcher reports it).
[[nodiscard]] uint16_t toggle_command(EditBuffer* window, uint16_t code);

// The time stamp "MM/DD/YY - HH:MM:SS" (19 characters) into `out` (at least
// 20 bytes).
void time_stamp_text(const LocalTime& time, char* out, size_t size);

// How many spaces (or cursor moves) TabForward and TabBackward make at
// `offset` with tab width `width` (0 taken as the default width 4).
[[nodiscard]] int tab_forward_steps(int offset, int width);
[[nodiscard]] int tab_backward_steps(int offset, int width);

// The shell text of the word lookup for the reference file and the word:
// "View " and both quoted for the interpreter, so that a word from the text
// is only ever an argument.
[[nodiscard]] bool word_lookup_command(const char* reference, const char* word, char* out, size_t size);
