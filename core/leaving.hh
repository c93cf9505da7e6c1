// Leaving the program: SaveAll, SavePrompt, SaveNone and the unnamed 0x500A
// (as SaveAll).  The console screen is shown again; every window is
// recorded in the file history (the current one last, so it becomes the
// most recent entry); changed files are saved, skipped or asked about, one
// console line each, and a file shown in several windows is handled once.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// Leaves through the exit command `code`; returns RESULT_QUIT.
[[nodiscard]] uint16_t leave_program(EditBuffer* window, uint16_t code);

// The handler of group 0x5000: the leaving commands here, every other code
// through file_command (text/file_commands.hh).
uint16_t file_group_command(EditBuffer* window, uint16_t code);
