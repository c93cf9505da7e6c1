// Entry point.  The two long options answer on standard output without
// touching the terminal; everything else opens the real terminal.  For now
// the terminal shows a plain holding screen until 'q' or Ctl-X.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/real_terminal.hh"
#include "system/signals.hh"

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
    "the names after it.  With no name the file selection list is shown.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the product name and version and exit\n";

bool say(Terminal* terminal, const char* text) {
    return terminal->write_output(terminal, reinterpret_cast<const uint8_t*>(text), strlen(text));
}

void draw_holding_screen(Terminal* terminal) {
    int columns = 0;
    int rows = 0;
    terminal->get_size(terminal, &columns, &rows);
    char size_line[64];
    snprintf(size_line, sizeof size_line, "Terminal: %d x %d\r\n", columns, rows);
    bool ok = say(terminal, "\x1b[H\x1b[2JQuorvane 2.8\r\n\r\n") && say(terminal, size_line) &&
              say(terminal, "Press q or Ctl-X to leave.\r\n");
    (void)ok;  // a failed write shows up as the end of input
}

// The holding screen's loop.  Returns the exit status.
int hold_terminal(Terminal* terminal) {
    draw_holding_screen(terminal);
    uint8_t input[64];
    for (;;) {
        int count = terminal->read_input(terminal, input, sizeof input, -1);
        if (hangup_signal() != 0) return 1;
        if (count < 0) return 1;
        if (take_resize_event()) draw_holding_screen(terminal);
        for (int i = 0; i < count; ++i)
            if (input[i] == 'q' || input[i] == 0x18) return 0;
    }
}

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
    Terminal* terminal = real_terminal_open();
    if (!terminal) {
        fprintf(stderr, "quorvane: no terminal to run in: %s\n", strerror(real_terminal_error()));
        return 1;
    }
    int status = hold_terminal(terminal);
    real_terminal_restore();
    return status;
}
