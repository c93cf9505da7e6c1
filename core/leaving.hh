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
[[nodiscard]] uint16_t file_group_command(EditBuffer* window, uint16_t code);

// The last window on a file closes (window_file_closing): the file and the
// window's position go into the history; with `release` its undo records
// and the block lines copied from it are freed too (the caller frees its
// lines).  Block lines stay when another open file shares the heap pages'
// owner tag, since they might be that file's.
void close_file_records(EditBuffer* window, bool release);
