// The file selection dialog: the files of a directory that match a mask,
// with its subdirectories, shown in the list picker; the user walks
// through directories and chooses a file, whose full path comes back.
//
// A listing holds, sorted by their first 14 characters with letter case
// ignored (stable, so ties keep byte order):
//   - every subdirectory as "/" and its name, whatever the mask ("/.." for
//     the parent; none at the root);
//   - every other entry whose name matches the mask.
// Names beginning with "." are left out unless the second character is a
// "." too.  There are no drive entries.  Since "/" sorts before digits and
// letters, the directories come first.
//
// Choosing a directory lists it with the mask "*.*"; "/.." goes up one.  A
// directory that cannot be read is reported on the status row and listed
// as its parent entry alone, so the user can go back.  The pattern is made
// absolute (its directory resolved) before the first listing.
//
// The dialog clears STATUS_DIRTY and WINDOW_OUTPUT while it runs and sets
// them again at the end; each listing is shown over the saved screen,
// which is put back afterwards.
#pragma once

#include <cstddef>

// Bytes of the pattern buffer: the longest name a window holds, its NUL
// included.
constexpr size_t FILE_SELECTION_SIZE = 160;

// One listing.  Zero-initialise; free with free_file_listing.
struct FileListing {
    char* texts;         // the entry texts, one after another, each NUL-ended
    const char** items;  // `count` pointers into texts, in display order
    int count;
};

// Builds the listing for `pattern` (a directory part and a mask).
// SCAN_OK, SCAN_NO_DIRECTORY (file_last_error tells why; the listing then
// holds only the parent entry, when there is a parent) or SCAN_NO_MEMORY
// (the listing is empty).
[[nodiscard]] int build_file_listing(const char* pattern, FileListing* listing);
void free_file_listing(FileListing* listing);

// The comparison of the listing's sort: the first 14 characters, letters
// as upper case.  Negative, 0 or positive.
[[nodiscard]] int compare_listing_names(const char* a, const char* b);

// Runs the dialog on `pattern` (FILE_SELECTION_SIZE bytes).  True when a
// file was chosen: `pattern` then holds its full path.  False after Escape,
// or after the error beep when a listing is empty or memory ran out;
// `pattern` may then hold the directory last shown.
[[nodiscard]] bool select_file(char* pattern);
