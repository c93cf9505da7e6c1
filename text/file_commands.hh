// The file commands of group 0x5000: the "File:" prompt they share, reading
// a file into a split window or a new screen, inserting a file into the
// text, and the two save commands.
//
// Routing: the leaving commands (SaveAll, SavePrompt, SaveNone and the
// unnamed 0x500A) are carried out by core/leaving, whose group handler
// takes them before it hands every other code of the group to
// file_command; file_command itself does nothing for them.  FileHistoryList
// belongs to the file history (config/history_list.hh).
//
// The prompt: ask_file_name offers the remembered pattern ("*.*" at first)
// or a caller's text, and afterwards reduces what was answered to a pattern
// for the answer's directory ("/src/main.c" is offered next time as
// "/src/*.c").  An answer with "*" or "?" opens the file selection dialog
// (screen/file_selection.hh) on it, and so does an empty answer, which
// stands for "*.*"; leaving the dialog without a choice abandons the
// prompt ("Command aborted").
//
// Invariants:
//   1. Every command returns RESULT_DONE, or RESULT_NO_MEMORY (not
//      reported; the dispatcher reports it) after releasing what it built.
//   2. A window created here is linked into a ring only once its file is
//      read (or shared); a failure leaves the rings and counts as they were.
//   3. The window's name survives SaveFile: a copy under another name is
//      written and the window keeps its own name, change state and undo
//      history (its own file was not written).
//   4. A save over the window's own file that changed on disk since it
//      was read or last saved asks "%s changed on disk. Overwrite? (Y)es,
//      (N)o" first; N leaves the file and the window as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"

// Bytes of the prompt's text and of the buffers it fills: the longest
// absolute name a window holds (159 characters).
constexpr size_t FILE_PROMPT_SIZE = FILE_NAME_SIZE;

// The prompt's column on the status row, after "File:".  The field runs
// from there to the row's last column (at most 255 cells, the widest field
// line_input takes), so the cursor never leaves the screen.
constexpr int FILE_PROMPT_COLUMN = 7;

// The text the prompt offers when a command brings no name of its own.
extern char remembered_pattern[FILE_PROMPT_SIZE];

// Receives the answer for InsFile and the Read commands.
extern char name_buffer[FILE_PROMPT_SIZE];

// Shows "File:" and edits a name on the status row (the first typed
// character replaces the offered text).  `text` holds FILE_PROMPT_SIZE
// bytes; with `use_text` its own content is offered, else the remembered
// pattern.  Returns NewLine with the answer in `text` (mode prefixes
// removed, their BINARY/READ_ONLY bits in `bits`; a wild-card answer is
// replaced by the name chosen in the file selection dialog), or Abort after
// "Command aborted" with `text` untouched: Esc, a disk error during the
// prompt, or the dialog left without a choice.  Either way the remembered pattern then becomes the
// directory pattern of the answer (or of `text` when `use_text`).
[[nodiscard]] uint16_t ask_file_name(char* text, bool use_text, uint16_t* bits);

// Rewrites a name into the pattern of its directory: the last component
// becomes "*" and its extension ("*.c"), "*." for a bare name without a
// directory, and "*.*" for a component without an extension under a
// directory.  `pattern` holds FILE_PROMPT_SIZE bytes.
void reduce_to_directory_pattern(char* pattern);

// The group handler for every code of 0x5000 to 0x5FFF but the leaving
// ones (which return RESULT_DONE untouched); unknown codes do nothing.
[[nodiscard]] uint16_t file_command(EditBuffer* window, uint16_t code);

// InsFile: the named file's lines go in before the cursor line; "File Not
// Found", "File is Empty" or "File Inserted".  Nothing in a READ_ONLY window.
[[nodiscard]] uint16_t insert_file(EditBuffer* window);

// ReadHorz, ReadVert: splits the window and shows the named file in the
// new lower or right half, which becomes current.  "Cannot be split
// further" when the window is too small; "Buffer exists elsewhere" when the
// file is open already (the new window then shares its lines).
[[nodiscard]] uint16_t read_into_split(EditBuffer* window, uint16_t code);

// ReadNext, ReadPrev: the named file in a new screen linked after (before)
// the window's screen, which then becomes the current screen.
[[nodiscard]] uint16_t read_into_new_screen(EditBuffer* window, uint16_t code);

// QuickSave: "Saving <name>" and the save of a CHANGED window, else "No
// Changes".  A failed save keeps its error message on the row.
[[nodiscard]] uint16_t quick_save(EditBuffer* window);

// SaveFile: asks for a name (the window's own offered); saves under it when
// the window is CHANGED or the name is another one, else "No Changes"; "Read
// only or bad file name" for an unusable target.  The window keeps its
// name; only a save under it marks the window UNCHANGED.  Nothing in a
// READ_ONLY window.
[[nodiscard]] uint16_t save_file_command(EditBuffer* window);
