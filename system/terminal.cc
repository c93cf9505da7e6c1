/*
 * Holds the active-terminal pointer and sends the bell through it.
 */
#include "system/terminal.hh"

Terminal* active_terminal = nullptr;

void terminal_bell() {
    static const uint8_t bell = 0x07;
    if (active_terminal) active_terminal->write_output(active_terminal, &bell, 1);
}
