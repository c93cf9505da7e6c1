// The two ways a search looks for its text in one line: the plain method
// (quick search through a skip table) and the regular-expression method.
// Both are pure algorithms over byte texts; the search and replace commands
// walk the lines, show the messages and move the cursor on top of them.
//
// Contract shared by both methods:
//   1. prepare (pattern, direction, case_sensitive) is called at every
//      command, with the direction code (0x1013 forward, 0x1012 backward)
//      and the case setting read afresh; it returns a result code below.
//      An empty pattern changes nothing and returns SEARCH_READY: the caller
//      reports "No search string set" before it runs any find.
//   2. find_forward / find_backward (text, n, match_length) search the n
//      bytes and return the 0-based match position with *match_length set,
//      n when there is no match, or a negative value -(result code) when the
//      search was stopped (the caller shows search_message of that code and
//      ends the command).
//   3. A match may be empty (*match_length == 0, from a regular expression
//      such as "a*").  A caller that searches again behind a match (the
//      next match, a replace-all) must then advance by one character itself,
//      or go on to the next line at the end of the text; otherwise it finds
//      the same empty match again and never ends.
//
// The methods keep their prepared state in static records (the skip table,
// the expression space); everything runs on one thread.
#pragma once

#include <cstdint>

// Direction codes handed to prepare.
constexpr uint16_t SEARCH_FORWARD = 0x1013;
constexpr uint16_t SEARCH_BACKWARD = 0x1012;

// Result codes of prepare and, negated, of the finds.
constexpr int SEARCH_READY = 0;           // prepared; finds may run
constexpr int SEARCH_NO_SPACE = 1;        // "No expression space."
constexpr int SEARCH_NULL_IN_CLASS = 2;   // "Null value in C-class."
constexpr int SEARCH_RE_ERROR = 3;        // "RE error."
constexpr int SEARCH_BAD_EXPRESSION = 4;  // a silent compilation failure
constexpr int SEARCH_TOO_COMPLEX = 5;     // "RE too complex.": the step bound was hit

// The three operations of a method (the contract above); callers check
// every result.
struct SearchMethod {
    int (*prepare)(const char* pattern, uint16_t direction, bool case_sensitive);
    int32_t (*find_forward)(const char* text, uint16_t n, uint16_t* match_length);
    int32_t (*find_backward)(const char* text, uint16_t n, uint16_t* match_length);
};

extern const SearchMethod plain_method;
extern const SearchMethod regex_method;

// The method the regular-expression setting chooses now.
[[nodiscard]] const SearchMethod& current_search_method();

// The message text of a result code, for error_message; null for
// SEARCH_READY and for the silent SEARCH_BAD_EXPRESSION.  The texts are
// static.
[[nodiscard]] const char* search_message(int result);
