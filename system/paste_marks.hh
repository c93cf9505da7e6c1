// The codes that bracket a paste among the keyboard's BIOS codes: scan
// codes no key has, character byte 0.  The key decoder gives them, the key
// reader reads the text between them (key_decoder.hh, keyboard.hh).
#pragma once

#include <cstdint>

constexpr uint16_t KEY_PASTE_START = 0xFD00;  // pasted text follows
constexpr uint16_t KEY_PASTE_END = 0xFE00;    // the paste is complete
constexpr uint16_t KEY_PASTE_CUT = 0xFF00;    // the paste passed the limit and was cut
