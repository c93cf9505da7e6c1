// Entry point.  The two long options answer on standard output without
// touching the terminal; everything else opens the real terminal and runs
// the editor, which ends the process itself (exit codes 0, 1, 2, 4, or 128
// and a signal's number after a hang-up).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/startup.hh"
#include "screen/help_viewer.hh"
#include "system/presenter.hh"
#include "system/real_terminal.hh"

namespace {

const char version_text[] = "Quorvane 2.8\n";

const char help_text[] =
    "Usage: quorvane [-P] [-H] [-B] [-R] [file | pattern | -B | -R] ...\n"
    "A full-screen text editor for programmers.\n"
    "\n"
    "Options (only at the front; letters may be combined, as in -BR):\n"
    "  -P  choose the file from the file selection list\n"
    "  -H  choose the file from the history of recently edited files\n"
    "  -B  open the files that follow as binary files (fixed-length records)\n"
    "  -R  open the files that follow read-only\n"
    "\n"
    "Files: each name opens one screen; a pattern with * and ? (quoted, so\n"
    "that the shell leaves it alone) opens every matching file, in name\n"
    "order; \"*.*\" matches every name.  -B or -R between names applies to\n"
    "the names after it.  \"--\" ends the options: every word after it is a\n"
    "file name, so \"quorvane -- -name\" (or \"quorvane ./-name\") opens a file\n"
    "whose name begins with \"-\".\n"
    "\n"
    "Without a file name the editor offers the history of recently edited\n"
    "files or the file selection dialog of the current directory (-P: of\n"
    "the pattern after it); leaving the list with Esc ends with \"No valid\n"
    "files specified, aborted\" (exit code 1).\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the product name and version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs(version_text, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(help_text, stdout);
        return 0;
    }
    // The presenter's own sequences, so the terminal is left and entered
    // the way the presenter expects (auto-wrap off while the editor owns it).
    std::string enter(presenter_enter_bytes());
    std::string leave(presenter_leave_bytes());
    (void)real_terminal_set_sequences(enter.c_str(), leave.c_str());
    // The console (the main screen) shows the loading first; the editor's
    // own screen comes after it.
    Terminal* terminal = real_terminal_open(false);
    if (!terminal) {
        fprintf(stderr, "quorvane: no terminal to run in: %s\n", strerror(real_terminal_error()));
        return 1;
    }
    // The shipped help file: beside the program, or where it was installed.
    help_search_program_dirs = true;
    return editor_main(argc, argv);
}
