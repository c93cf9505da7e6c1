#include "keys/key_reader.hh"

uint16_t (*next_key)() = nullptr;
