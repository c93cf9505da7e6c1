// The C function scanner: reads a file's lines as C source and collects
// the names of the functions it defines and of the macros that "#define"
// names at the start of a line.  It does not parse C.  A small tokenizer
// turns the characters into tokens, and a state machine over the tokens
// recognises, at brace depth 0, a word followed by a parenthesised list
// that is itself followed by something other than ";" or ",".
//
// Tokens: a word (letters, digits, "_"), "," ";" "(" ")" "{" "}", "#" as
// the first character of its line, a line end, the end of the file.
// Strings, character constants (a backslash inside skips the next
// character), "/* */" and "//" comments (the latter with its line end) and
// the character after a backslash are skipped.
//
// The collector:
//
//          word            "("                ")" at depth 0
//   IDLE ------> NAME -------------> PARAMS ----------------> AFTER
//    |  \         | other -> IDLE                              |  "," ";" -> IDLE
//    |   \ "{"                                                 |  "{" -> record, BODY
//    |    `-----> BODY <---------------------------------------'  other -> record, IDLE
//    |             "}" at depth 0 -> IDLE
//    | "#"
//    `---> HASH --"define"--> DEFINE --any token: record it--> SKIPLINE
//           `-- other ----------------------------------------> SKIPLINE
//                                                 line end -> IDLE
// A line end keeps NAME and AFTER as they are.  An entry records the name
// and the number of line ends passed when the token that completed it was
// read, so the recorded number is the number of the line above that token.
//
// Invariants:
//   1. Every byte value is read as a character; nothing in the text can
//      make the scan read outside a line or fail to end.
//   2. The result does not depend on how the text is split into the
//      scanner's fast skips: it is exactly what the character-by-character
//      tokenizer above gives.
//   3. A failed scan (no memory, a line that cannot be brought in) leaves
//      no list behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/heap.hh"

// The longest name kept; a longer one is cut to its first 61 characters.
constexpr int FUNCTION_NAME_MAX = 61;
// Names compare over their first 60 characters, letter case ignored.
constexpr int FUNCTION_SORT_LENGTH = 60;

// One collected name.  `text` points at `name` once the list is finished
// (function_list_finish), so the entries are records for the list picker.
struct FunctionEntry {
    const char* text;
    uint32_t line;                        // line ends passed before the entry's last token
    char name[FUNCTION_NAME_MAX + 1];
};

struct FunctionList {
    FunctionEntry* entries;  // system memory, null when empty
    uint32_t count;
    uint32_t capacity;
};

// Where the scanner gets its lines: fetch gives the next line's text and
// length (valid until the next fetch) and returns one of these.
constexpr int LINE_FETCHED = 0;
constexpr int LINE_NONE = 1;    // no further line: the end of the file
constexpr int LINE_FAILED = 2;  // the line could not be brought in
struct LineSource {
    void* context;
    int (*fetch)(void* context, const char** text, uint16_t* length);
};

// Results of scan_functions.
constexpr int SCAN_OK = 0;
constexpr int SCAN_NO_MEMORY = 1;   // the list could not grow
constexpr int SCAN_LINE_FAILED = 2;  // a line could not be brought in

// Scans every line the source gives into `list` (which must be empty, all
// fields zero).  On SCAN_OK the list holds the names in the order of the
// file, not yet finished; on a failure it is released and empty.
[[nodiscard]] int scan_functions(LineSource source, FunctionList* list);

// The scan of a line list from `first_line` on, through the heap (in
// search/function_list.cc, so that the scanner itself needs no heap).
[[nodiscard]] int scan_function_lines(VmHandle first_line, FunctionList* list);

// Sorts the names (their first 60 characters without regard to letter
// case; equal names keep the order of the file) and points every entry's
// text at its name.
void function_list_finish(FunctionList* list);

// Frees the entries; the list is empty afterwards.
void function_list_release(FunctionList* list);
