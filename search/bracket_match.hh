// BracketMatch: finds the partner of the bracket under the cursor, shows
// it with the cursor on it and its cell highlighted, and then either stays
// there (Escape) or goes back to where it started (any other key, which
// does nothing else).
//
// Four pairs: "(" ")", "[" "]", "{" "}", "<" ">".  Only the nesting of the
// bracket's own pair counts; other brackets, strings and comments are not
// looked at.  A closer searches backwards, an opener forwards, starting
// next to the cursor, across lines, every byte of every line examined.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"
#include "vm/heap.hh"

// The openers and the closers, as the refusal names them.
constexpr const char* BRACKET_OPENERS = "{<[(";
constexpr const char* BRACKET_CLOSERS = ")]>}";

// Where a search starts: the bracket's line, its number and its offset.
struct BracketPlace {
    VmHandle line;
    uint32_t line_number;
    uint16_t offset;
};

// Results of find_bracket_partner.
constexpr int BRACKET_FOUND = 0;
constexpr int BRACKET_NO_MATCH = 1;
constexpr int BRACKET_NOT_A_BRACKET = 2;
constexpr int BRACKET_LINE_FAILED = 3;  // a line could not be brought in

// The partner of the bracket at `from` in a file of `line_count` lines:
// BRACKET_FOUND with its place in *found, or one of the other results.
[[nodiscard]] int find_bracket_partner(BracketPlace from, uint32_t line_count, BracketPlace* found);

// Carries out BracketMatch on `window`: RESULT_DONE, or RESULT_NO_MEMORY
// when a line could not be brought in.
[[nodiscard]] uint16_t match_bracket(EditBuffer* window);
