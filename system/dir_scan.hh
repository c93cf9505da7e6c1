// Directory scanning with wild cards, matched by the editor itself.
//
// Wild cards: "?" stands for one character, "*" for any run of characters
// (also none, also dots).  As on the old systems a mask ending in ".*" also
// matches the name without that part, so "*.*" matches every name, with or
// without a dot, and "notes.*" matches "notes" too.  Matching is
// case-sensitive, as POSIX names are: "*.C" does not match "main.c".  Names
// beginning with "." (hidden ones) match like any other; the entry says that
// it is hidden and callers that hide such names skip it.
//
// A scan (find-first / find-next) reads one directory whole at find-first,
// keeps the matching entries sorted in byte order (as a shell sorts a glob;
// a directory's own order means nothing on POSIX), and hands them out one by
// one.  The entry names live in the scan until dir_scan_close.
//
// Invariants:
//   1. After find-first returned anything, dir_scan_close releases the scan
//      (it is safe on a zeroed or already closed scan).
//   2. Entries come out in strictly increasing byte order.
//   3. ".." is not listed for the root directory (it has no parent).
#pragma once

#include <cstddef>
#include <cstdint>

// Results.
constexpr int SCAN_OK = 0;
constexpr int SCAN_NO_MORE = 1;       // nothing (more) matches
constexpr int SCAN_NO_DIRECTORY = -1; // the directory cannot be read; file_last_error
constexpr int SCAN_NO_MEMORY = -2;

// Scan flags.
constexpr int SCAN_ALL_DIRECTORIES = 1; // list directories whatever the mask

// One entry as the scan hands it out; `name` lives until dir_scan_close.
struct DirEntry {
    const char* name;
    bool is_directory;  // a directory, or a link to one
    bool hidden;        // the name begins with "."
};

// A scan's state.  Zero-initialise before the first find-first.
struct DirScan {
    char* names;        // the names, each ended by a NUL, one after another
    uint32_t* offsets;  // start of each entry's name in `names`
    uint8_t* kinds;     // bit 0: directory
    int count;          // entries
    int next;           // the entry find-next hands out next
};

// True when `text` holds "*" or "?".
bool has_wild_cards(const char* text);

// True when `name` matches the wild-card `mask` (no directory part).
[[nodiscard]] bool wild_match(const char* mask, const char* name);

// The length of the directory part of a path: up to and including its last
// "/" (0 when it has none).
int directory_part_length(const char* path);

// Reads the directory of `pattern` (its directory part, or the current
// directory when it has none) and collects the entries whose names match
// the mask after the directory part.  On SCAN_OK `*found` is the first
// entry; SCAN_NO_MORE when nothing matched; negative on failure.
[[nodiscard]] int dir_find_first(DirScan* scan, const char* pattern, int flags, DirEntry* found);
// The next entry: SCAN_OK, or SCAN_NO_MORE after the last.
[[nodiscard]] int dir_find_next(DirScan* scan, DirEntry* found);
// Releases the scan's memory and zeroes it.
void dir_scan_close(DirScan* scan);

// A growing list of names (each its own block); zero-initialise it.
struct NameList {
    char** names;
    int count;
    int capacity;
};

// Expands one command-line argument onto the end of `list`: an argument
// without wild cards is appended as it is; a pattern gives its matching
// files in byte order, each as the pattern's directory part followed by the
// name, with directories skipped silently (a pattern that matched only
// directories appends nothing); a pattern that matches nothing at all (or
// whose directory cannot be read) is appended literally, once.
// Returns SCAN_OK or SCAN_NO_MEMORY (the list then keeps what it had).
[[nodiscard]] int expand_argument(const char* argument, NameList* list);
// Appends a copy of `name`; SCAN_OK or SCAN_NO_MEMORY.
[[nodiscard]] int name_list_add(NameList* list, const char* name, int length);
void name_list_free(NameList* list);
