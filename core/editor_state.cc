/*
 * Holds the shared flag word; starting at zero leaves WINDOW_OUTPUT off.
 */
#include "core/editor_state.hh"

uint16_t editor_state = 0;
