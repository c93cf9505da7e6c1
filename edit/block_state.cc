/*
 * Defines the shared block state, zeroed so its buffer starts empty.
 */
#include "edit/block_state.hh"

BlockState block_state{};
