// The dispatcher: the one road from a command code to the handler of its
// group.  The main loop, macros and handlers that build their work out of
// other commands all call dispatch_command, so the read-only and binary
// guards, the undo recorder and the out-of-memory report apply uniformly.
//
// The group handlers are reached through `command_handlers`, one entry per
// group (and one each for typing, the key binder and the binding display).
// The entries of groups whose commands are not built yet (toggles other
// than AboutBox, macros) hold a handler that does nothing and returns
// RESULT_DONE; `install_command_handlers` (core/startup) puts the handlers
// of the modules that exist in their entries, for start-up, the benchmarks
// and the test fixtures alike.  The cursor group reaches the search
// commands through the `search` entry, so edit/ never includes search/.  The undo recorder's two steps are entries too: until
// undo exists they record nothing and report RESULT_DONE.
//
// Invariants:
//   1. dispatch_command keeps no state between calls and may be re-entered
//      from inside a handler; every nested call runs all its steps.
//   2. Every entry of `command_handlers` is a callable function (never null).
//   3. The out-of-memory report is shown at most once per call, after the
//      handler and the undo recorder's after step.
#pragma once

#include <cstdint>

#include "core/command_codes.hh"
#include "core/edit_buffer.hh"

// A handler gets the window and the code and returns RESULT_NO_MEMORY,
// RESULT_QUIT or RESULT_DONE.
using CommandHandler = uint16_t (*)(EditBuffer* window, uint16_t code);

struct CommandHandlers {
    CommandHandler typing;       // characters below 0x0100 and NewLine
    CommandHandler cursor;       // group 0x1000
    CommandHandler deletion;     // group 0x2000 (after the guards)
    CommandHandler toggles;      // group 0x3000, also the Dec/Hex display
    CommandHandler blocks;       // group 0x4000
    CommandHandler files;        // group 0x5000 (leaving included)
    CommandHandler windows;      // group 0x6000
    CommandHandler macros;       // group 0x7000 but DefineKey and KeyBinding
    CommandHandler define_key;   // DefineKey 0x700F
    CommandHandler key_binding;  // KeyBinding 0x7010
    CommandHandler undo_before;  // the undo recorder before a command
    CommandHandler undo_after;   // and after it (called only when before gave RESULT_DONE)
    CommandHandler search;       // the search codes of group 0x1000 and C_Function, handed on by `cursor`
};

extern CommandHandlers command_handlers;

// Commands under way: dispatch_command calls not yet returned (0 while
// the main loop waits for a key).  A command that waits for keys (a
// question, a prompt, block marking) holds positions in the cursor line,
// so the idle step changes no line while this is not 0.
extern int commands_under_way;

// The handler of codes that belong to a command group not built yet: does
// nothing and returns RESULT_DONE.
[[nodiscard]] uint16_t command_not_built(EditBuffer* window, uint16_t code);

// Puts every entry back to its first value: the handlers built here
// (KeyBinding) and command_not_built elsewhere.  Start-up then installs
// the handlers of the modules that exist (the leaving commands, AboutBox).
void reset_command_handlers();

// Runs one command on `window` (normally current_window; a handler may make
// another window current, and the steps after it use current_window).
// Returns the handler's result: RESULT_QUIT only for the leaving commands,
// RESULT_NO_MEMORY after the report, else RESULT_DONE.
[[nodiscard]] uint16_t dispatch_command(EditBuffer* window, uint16_t code);

// The result of the command whose undo after step runs now (set just
// before that step), so that the recorder can drop the record of a command
// that failed before changing anything.
extern uint16_t command_result;

// The read-only question: "File is READ ONLY, change to READ/WRITE (Y,N)?"
// and, on Y, the file made writable and READ_ONLY cleared.  True when the
// window may now be changed.  When the file's permission cannot be changed
// (the user does not own it) the window stays read-only and "Changing file
// attribute" with the reason stays on the message line until the next key.
[[nodiscard]] bool ask_read_write(EditBuffer* window);

// KeyBinding: reads one key or key sequence through next_key and shows the
// command it gives ("Bound key:" and the name, or "Key(s) not bound.").
[[nodiscard]] uint16_t key_binding_command(EditBuffer* window, uint16_t code);
