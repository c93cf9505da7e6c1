// The command interpreter: runs one command line the user typed (on the
// console screen) or that a command built from the user's settings (the word
// lookup), with the terminal in its normal mode, and waits for it.
//
// The interpreter is COMSPEC when set and not empty, else SHELL, else
// /bin/sh (a name without "/" is looked up along PATH).  It runs as `interpreter -c line` through fork() and execv(): the
// line is the user's own command and running it is the point, so it is
// handed over whole as one argument vector element - never pasted into
// another command string, never through system() - and the interpreter alone
// parses it.  An empty line starts the interpreter itself, interactive.
//
// The command inherits the editor's standard files, which are the terminal;
// a terminal that is not (the test terminal) names a descriptor for its
// output instead (Terminal::command_output) and shows it afterwards.
//
// While the child runs the editor ignores SIGINT and SIGQUIT (Ctl-C and
// Ctl-\ on the now cooked terminal are meant for the command); the child
// starts with every signal at its default action and an empty mask.
#pragma once

// What run_command found.
constexpr int COMMAND_NOT_STARTED = -1;  // no process could be made
constexpr int COMMAND_KILLED_BASE = 128; // status 128 + n: ended by signal n

// The interpreter's path that run_command would use now (points into the
// environment or a constant; valid until the environment changes).
const char* command_interpreter();

// Suspends the real terminal (when open), runs the line, waits for the
// interpreter to end and resumes the terminal; the caller repaints.
// Returns the exit status (0-255, 127 when the interpreter could not be
// executed), 128 + n when signal n ended it, or COMMAND_NOT_STARTED.
// The editor shows no result: the interpreter reports its own failures on
// the console screen.
[[nodiscard]] int run_command(const char* line);
