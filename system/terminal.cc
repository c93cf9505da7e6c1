#include "system/terminal.hh"

Terminal* active_terminal = nullptr;
