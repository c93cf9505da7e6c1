/*
 * Defines the two shared state words, both starting at zero.
 */
#include "core/editor_state.hh"

uint16_t editor_state = 0;
uint16_t critical_error_flag = 0;
