// The in-memory test terminal: a Terminal (system/terminal.hh) for tests.
//
// Input is a queue of raw bytes that the test pushes; read_input never
// blocks.  Output is replayed by the terminal interpreter that the
// whole-program benchmark uses too (system/vt_screen) onto the terminal's
// own screens (main and alternate), so a test reads back the cells, the
// attributes and the cursor exactly as a user would see them.  The test
// terminal answers no query; what the interpreter does not act on (a query
// among them) is counted in test_terminal_unknown().
//
// Cells are read back as CP437 bytes (a UTF-8 glyph is mapped back through
// the CP437 table) and PC attributes (ANSI colours mapped back; the default
// colours read as light grey on black, 0x07).
//
// Ownership: test_terminal_open returns a terminal that the test owns and
// ends with test_terminal_close; it becomes active_terminal on open and
// active_terminal is cleared again on close when it is still this one.
//
// Commands: a command run through system/command writes into an unnamed
// file with empty input; its output is then replayed onto the screen shown
// (the main one, where the console lives), each LF as CR LF.
//
// Time: the clock starts at 0 and moves only when the test sets or
// advances it, or when read_input finds no input and "waits" out its
// timeout (the clock then advances by the timeout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/terminal.hh"

struct TestTerminalState;

struct TestTerminal {
    Terminal terminal;          // the seam record; first, so callbacks find the rest
    TestTerminalState* state;   // everything else
};

// Opens a terminal of the given size (each at least 1) and makes it active.
[[nodiscard]] TestTerminal* test_terminal_open(int columns, int rows, bool utf8);
void test_terminal_close(TestTerminal* t);

// --- input ---------------------------------------------------------------
void test_terminal_push(TestTerminal* t, const void* bytes, size_t count);
void test_terminal_push(TestTerminal* t, std::string_view bytes);
// After this, read_input returns -1 once the queue is empty.
void test_terminal_close_input(TestTerminal* t);
// Bytes pushed and not yet read.
[[nodiscard]] size_t test_terminal_pending_input(TestTerminal* t);
// Called by read_input whenever it finds the queue empty, before it gives
// up; the hook may push input, resize, close the input or look at the
// screen.  Null removes it.
void test_terminal_set_input_hook(TestTerminal* t, void (*hook)(TestTerminal*, void*), void* context);

// --- clock and size ------------------------------------------------------
void test_terminal_set_clock(TestTerminal* t, uint64_t ms);
void test_terminal_advance_clock(TestTerminal* t, uint64_t ms);
// Changes the size get_size reports; both screens keep what fits.  Calls
// the resize hook when one is set and the size changed.
void test_terminal_resize(TestTerminal* t, int columns, int rows);
void test_terminal_set_resize_hook(TestTerminal* t, void (*hook)(TestTerminal*, void*), void* context);
// True once after each size change (for a test that polls instead of
// using the hook).
[[nodiscard]] bool test_terminal_take_resize(TestTerminal* t);

// --- output --------------------------------------------------------------
// Makes the next `count` write_output calls fail (nothing is applied).
void test_terminal_fail_writes(TestTerminal* t, int count);

// The visible screen (the alternate one while it is active).
[[nodiscard]] std::string test_terminal_row(TestTerminal* t, int row);  // CP437 bytes
[[nodiscard]] uint8_t test_terminal_char(TestTerminal* t, int column, int row);
[[nodiscard]] uint8_t test_terminal_attr(TestTerminal* t, int column, int row);
void test_terminal_cursor(TestTerminal* t, int* column, int* row);
[[nodiscard]] bool test_terminal_cursor_visible(TestTerminal* t);
// The last DECSCUSR parameter (0 when none was sent).
[[nodiscard]] int test_terminal_cursor_style(TestTerminal* t);
[[nodiscard]] bool test_terminal_alternate_screen(TestTerminal* t);
[[nodiscard]] bool test_terminal_autowrap(TestTerminal* t);
[[nodiscard]] bool test_terminal_application_cursor_keys(TestTerminal* t);

[[nodiscard]] uint64_t test_terminal_bytes_sent(TestTerminal* t);   // all bytes written
[[nodiscard]] uint64_t test_terminal_writes(TestTerminal* t);       // write_output calls
[[nodiscard]] std::string test_terminal_last_write(TestTerminal* t);
// Everything written since open or the last test_terminal_clear_output.
[[nodiscard]] const std::string& test_terminal_output(TestTerminal* t);
void test_terminal_clear_output(TestTerminal* t);
[[nodiscard]] int test_terminal_bells(TestTerminal* t);
// Lines scrolled off the top by a line feed or a wrap at the bottom.
[[nodiscard]] int test_terminal_scrolls(TestTerminal* t);
// Sequences, controls and glyphs the interpreter did not understand.
[[nodiscard]] int test_terminal_unknown(TestTerminal* t);
