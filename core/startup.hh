// The program's spine: start-up in a fixed order, the command line turned
// into a ring of screens (one window per file), the about box, the idle
// step, the main loop, and the two doors out: the leaving commands (which
// end in fatal_exit(0)) and fatal_exit with a message and an exit code.
//
// Start-up order (initialise, then parse_command_line):
//   1. error hooks, key map, next_key, state word, file ids
//   2. settings defaults, the INI file and its application
//   3. the paged heap (four swap directories tried), its fatal cleanup
//   4. screen metrics, the screen image
//   5. the console record, the option run, one window per file name (only
//      the first file read), the pseudo prompt, the switch to the first
//      window, the start-up macro and key map
//
// Ending: fatal_exit shuts down (the heap and its swap file) and calls
// `exit_hook`, which is std::exit for the program.  A test replaces the
// hook so that the editor returns instead: fatal_exit then sets
// `editor_ended`, the key reader gives only codes that end every reader,
// and each caller on the way out returns at once.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// The console texts of the fatal exits.
constexpr int EXIT_NORMAL = 0;     // after a leaving command; the INI file is written
constexpr int EXIT_NO_FILES = 1;   // "No valid files specified, aborted"
constexpr int EXIT_NO_MEMORY = 2;  // "*** Not Enough Memory ***"
constexpr int EXIT_NO_HEAP = 4;    // "\r\nMemory allocation error"
// A hang-up ends with 128 + the signal's number (129 when the terminal
// went away without a signal).
constexpr int EXIT_HANGUP_BASE = 128;

// The last step of every ending; std::exit unless a test replaced it.
extern void (*exit_hook)(int code);
// Set by fatal_exit; the exit code it was given.
extern bool editor_ended;
extern int editor_exit_code;

// Globals of the spine.
extern uint16_t about_flag;       // 1 while the about box covers the screen
extern char mode_prefix[4];       // "-x ": B or R once a mode option was seen
extern uint16_t initial_max_row;  // the screen's last row as found at start

// Runs the whole editor: start-up, the main loop, the end.  Returns the
// exit code (only when exit_hook returns, as in tests).
int editor_main(int argc, char** argv);

// Puts every global of the editor back to its value when the program is
// loaded: the state word, the windows, the hooks, the settings at their
// defaults, what the commands remember.  Start-up begins with it and the
// tests run it before every test, so no test sees what another left behind.
// The heap, the terminal, the key map, `exit_hook` and the fault injection
// belong to their owners (a test sets faults before start-up) and are not
// touched.
void reset_editor_globals();

// Puts the handler of every command group that exists in the dispatcher's
// table (`command_handlers`, after reset_command_handlers): the one place
// that knows them all, called by start-up, the benchmarks and the test
// fixtures that run the editor's commands together.
void install_command_handlers();

// The start-up sequence.  False when it ended in fatal_exit.  The program's
// path is not needed: the INI file's place comes from the environment.
[[nodiscard]] bool initialise(const char* program_path);

// Builds the windows from the arguments after the program name.  False
// when it ended in fatal_exit.
[[nodiscard]] bool parse_command_line(int count, char** arguments);
// Finishes start-up after parse_command_line: the first idle step, the
// start-up macro and key-map files, the cursor.
void finish_start_up();

// Prints the code's console text, shuts down and ends through exit_hook.
// Code 0 writes the INI file first.  Only the first call acts.
void fatal_exit(int code);

// Draws the about box over the current screen.
void show_about_box();

// Run by the key reader while no key is waiting (and once at the end of
// start-up): reads a window's file when it first becomes current, keeps
// the status row and the windows drawn, and strips trailing spaces from
// the cursor line when that setting is on.
void idle_step();

// Reads codes through next_key and dispatches them until a leaving command.
void main_loop();

// What the key reader calls on a resize of the terminal and on a hang-up.
void terminal_resized();
void hang_up(int signal);
