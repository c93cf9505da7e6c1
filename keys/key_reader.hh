// The single source of input codes.  Every reader (the main loop, prompts,
// lists, the replace question, the key binder) calls through `next_key`, so
// a playing macro can answer prompts as well as give commands.
#pragma once

#include <cstdint>

// Returns the next code: a command code, a character below 0x0100,
// PrefixKey under NO_SEQUENCES, or an untranslated KeyCode under RAW_KEYS
// or after QuoteKey.  Points at keyboard_next_key normally and at the macro
// player while a macro plays.
extern uint16_t (*next_key)();
