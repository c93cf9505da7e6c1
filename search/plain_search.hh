// The plain search method: quick search with a skip table of 256 shifts,
// forward (leftmost match) or backward (rightmost match) through one text.
// Characters are equal when their folds are equal: the byte itself when
// the search is case-sensitive, its upper_table entry otherwise.
//
// Invariants after plain_prepare:
//   1. plain_pattern holds the first plain_length bytes of the pattern
//      (at most PLAIN_PATTERN_LIMIT), folded as the finds compare them.
//   2. skip_table is built for skip_direction: forward, the entry of a
//      character is L-1-i for its last index i in the pattern; backward, i
//      for its first index; L for a character not in the pattern.
//   3. A find reads only text[0..n-1]: the character behind (or before) the
//      window is read only when the window does not already end (start) at
//      the last (first) text character.
// A find in the other direction than the one prepared rebuilds the table
// first, so both finds are always right.  An empty pattern never matches.
#pragma once

#include <cstdint>

constexpr uint16_t PLAIN_PATTERN_LIMIT = 159;  // longest pattern kept; longer ones are cut

extern uint16_t skip_table[256];
extern uint8_t plain_pattern[PLAIN_PATTERN_LIMIT];
extern uint16_t plain_length;
extern uint16_t skip_direction;

// Remembers the pattern and the case rule and builds skip_table for the
// direction (0x1013 forward, anything else backward).  Always SEARCH_READY.
[[nodiscard]] int plain_prepare(const char* pattern, uint16_t direction, bool case_sensitive);

// The leftmost match lying wholly within the n bytes, or n; *match_length
// is the pattern length.
[[nodiscard]] int32_t plain_find_forward(const char* text, uint16_t n, uint16_t* match_length);

// The rightmost match lying wholly within the n bytes, or n.
[[nodiscard]] int32_t plain_find_backward(const char* text, uint16_t n, uint16_t* match_length);
