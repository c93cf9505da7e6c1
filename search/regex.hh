// The regular-expression search method: classic line-editor expressions
// compiled into a 256-byte byte program, run by a greedy backtracking
// matcher against one text at a time.
//
// Program layout (expression_space):
//   byte 0      1 when the expression is anchored at the start, else 0
//   byte 1...   elements (opcode, operands), ending with RE_END
// Invariants:
//   1. The matcher runs the program only after a successful compilation;
//      a failed one leaves no runnable program (regex_ready false), so a
//      find then returns -SEARCH_BAD_EXPRESSION without reading the text.
//   2. A compiled program always ends with RE_END inside the 256 bytes,
//      holds only the opcodes below, group numbers 0..8, and refers back
//      only to groups closed before the reference.
//   3. A find reads only text[0..n-1]; the n-th position and any NUL byte
//      count as the end of the text.
//   4. The matcher's recursion is one level per starred element (at most
//      127), never per character; its work is bounded by a step budget
//      (regex_step_budget) per find call.  A find that exhausts the budget
//      returns -SEARCH_TOO_COMPLEX ("RE too complex."), and the caller
//      stops the command there.
//
// Syntax decisions beyond the classic rules (each avoids a broken program):
//   - `*` or `+` right after `\(` fails with SEARCH_RE_ERROR ("RE error.").
//   - `\k` needs group k itself closed before it (not just k groups).
//   - `+` after a starred element or after another `+` changes nothing;
//     `*` after `+` turns the element into a plain starred one.
//   - A raw newline in the pattern fails silently; a lone trailing
//     backslash stands for itself.
//   - A class member of 0x80 or above counts by its low seven bits, as the
//     matcher tests text characters.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t EXPRESSION_SPACE_SIZE = 256;
constexpr int REGEX_GROUPS = 9;

// Opcodes; RE_STAR is added to the four repeatable ones.
constexpr uint8_t RE_STAR = 1;
constexpr uint8_t RE_CHAR = 2;      // 1 operand: the character
constexpr uint8_t RE_ANY = 4;
constexpr uint8_t RE_CLASS = 6;     // 16 operands: bitmap of the 128 seven-bit codes
constexpr uint8_t RE_EOL = 10;
constexpr uint8_t RE_OPEN = 12;     // 1 operand: group number
constexpr uint8_t RE_CLOSE = 14;    // 1 operand: group number
constexpr uint8_t RE_BACKREF = 16;  // 1 operand: group number
constexpr uint8_t RE_END = 22;

// Step budget of one find: REGEX_STEP_FLOOR + REGEX_STEPS_PER_BYTE * n.
// A step is one element run, one repetition of a starred element, or one
// position tried when backing off a starred run.
constexpr uint64_t REGEX_STEP_FLOOR = 1u << 20;
constexpr uint64_t REGEX_STEPS_PER_BYTE = 1u << 11;
[[nodiscard]] constexpr uint64_t regex_step_budget(uint16_t n) {
    return REGEX_STEP_FLOOR + REGEX_STEPS_PER_BYTE * n;
}

extern uint8_t expression_space[EXPRESSION_SPACE_SIZE];
extern bool regex_ready;  // the program in expression_space may run

// Positions of the last successful find (offsets in its text).
extern uint16_t group_start[REGEX_GROUPS];
extern uint16_t group_end[REGEX_GROUPS];
extern uint16_t match_start;
extern uint16_t match_end;

// Whether the last find matched.  It tells an empty match at position n
// (from "$" or "a*" at the end of the text), which the find returns as n
// like no match at all, from none: a line walk takes n as no match and goes
// on to the next line, while a replace of "$" may look here.
extern bool regex_found;

// Steps the last find spent (for tests and measurements).
extern uint64_t regex_steps_used;

// Compiles the NUL-terminated pattern; the direction is ignored and the
// case rule is kept for the finds.  SEARCH_READY, or SEARCH_NO_SPACE,
// SEARCH_NULL_IN_CLASS, SEARCH_RE_ERROR, SEARCH_BAD_EXPRESSION.  An empty
// pattern keeps the previous program (and its readiness) and returns
// SEARCH_READY.
[[nodiscard]] int regex_prepare(const char* pattern, uint16_t direction, bool case_sensitive);

// The leftmost match starting within the n bytes or at their end:
// its position with *match_length = match_end - match_start (at most n),
// or n when there is none, or -SEARCH_BAD_EXPRESSION (no program),
// -SEARCH_TOO_COMPLEX (budget spent), -SEARCH_RE_ERROR (an opcode the
// matcher does not know: only a hand-written program can hold one).
// Serves as both find_forward and find_backward.
[[nodiscard]] int32_t regex_find(const char* text, uint16_t n, uint16_t* match_length);
