// Prompts on one row: the Yes/No/Cancel answer reader and the one-line
// input editor that every text prompt uses (file names, search and replace
// strings, the line number, the DOS screen's command line, the text items
// of the configuration dialog).
//
// Both read every code through `next_key`, so a playing macro answers them
// as it would the main loop.  While they read, the status row belongs to
// them (STATUS_HELD); afterwards STATUS_HELD is as it was before and
// STATUS_DIRTY is set by line_input so that the status line comes back.
//
// line_input edits a copy of the caller's text in `line_input_copy` and
// writes it back only when the input is accepted.  The field it draws is
// cut at the right edge of the screen (it never continues on the next
// row); the text scrolls sideways inside it.  A paste (PastedText) types
// its text up to its first line end into the field; single-key answers
// take no paste (read_answer beeps and asks again).
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of line_input's options word; its low byte is the visible width.
constexpr uint16_t LINE_INPUT_WIDTH_MASK = 0x00FF;
constexpr uint16_t LINE_INPUT_UPPER_CASE = 0x0100;       // typed letters are upper-cased
constexpr uint16_t LINE_INPUT_DIGITS_ONLY = 0x0200;      // only 0-9 are accepted
constexpr uint16_t LINE_INPUT_END_ON_UP_DOWN = 0x0400;   // CsrUp and CsrDn accept and end
constexpr uint16_t LINE_INPUT_END_ON_DOS_TOGGLE = 0x0800;  // DOSToggle accepts and ends
constexpr uint16_t LINE_INPUT_REPLACE_FIRST = 0x1000;    // the first typed character replaces the text

// The longest text line_input edits (its buffer size may be at most one more).
constexpr int LINE_INPUT_MAX_LENGTH = 160;

// The shared work copy of line_input (161 bytes).  Other code may use it as
// scratch between prompts; line_input overwrites it.
extern char line_input_copy[LINE_INPUT_MAX_LENGTH + 1];

// Reads codes until one is Y, N or C in either case and returns the
// upper-case letter.  Each read runs with STATUS_HELD and NO_SEQUENCES set;
// any other code (Escape too) beeps and is ignored.  The caller shows the
// question first with show_message.
[[nodiscard]] uint16_t read_answer();

// Edits the NUL-terminated `text` (its buffer holds `size` bytes) on `row`
// from `column`, `options` & LINE_INPUT_WIDTH_MASK cells wide, in
// `attribute`.  Returns the code that ended the input: NewLine (0x1017),
// CsrUp or CsrDn (with LINE_INPUT_END_ON_UP_DOWN), DOSToggle (with
// LINE_INPUT_END_ON_DOS_TOGGLE) - the text is then the edited one - or
// Abort (0x3001) with the text as it was.  Returns Abort at once, touching
// nothing, when `size` is below 2 or above LINE_INPUT_MAX_LENGTH + 1.  A
// text without its NUL within `size` bytes is emptied before editing.
[[nodiscard]] uint16_t line_input(int column, int row, char* text, int size, uint16_t options,
                                  uint8_t attribute);

// Reads one code through next_key with STATUS_HELD set (and NO_SEQUENCES
// too unless `follow_prefixes`), keeping the status row as the caller left
// it (its question) so that a change of the screen's size shows it again.
// For the questions that are not read_answer's: the replace question,
// the blocking prompt, "Bound key:".
[[nodiscard]] uint16_t read_under_question(bool follow_prefixes);

// After the screen's size changed while a prompt waits, for the innermost
// one: the question is shown again on the new status row, or the field of
// line_input, when it is on the status row, moves there with the label
// that was left of it, cut at the new right edge, and is drawn again.
// True when it placed the cursor (in the field, or on the row where the
// question had it); false when the cursor is left to the caller, and when
// no prompt waits (nothing is done then).
[[nodiscard]] bool prompts_follow_screen();

// The same, drawing the innermost prompt's row completely (label and all)
// even when it did not move: for a row that something else covered for a
// while, such as the choices line of a prefix key.
[[nodiscard]] bool prompts_show_row_again();

// After a change of the screen's size, for a form whose fields moved with
// it: the innermost prompt's field, when it is one of line_input, moves to
// (column,row) with `width` cells (cut at the right edge) and is drawn
// there with the cursor.  False when the innermost prompt is no field.
[[nodiscard]] bool prompts_move_field(int column, int row, int width);

// The error hook `error_hooks.wait_key`: reads one code through next_key
// with STATUS_HELD and NO_SEQUENCES set, the message kept as a question,
// and throws it away.
void error_wait_key();
