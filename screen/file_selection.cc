/*
 * Turns a path-and-mask pattern into a chosen file by listing, picking and rewriting the pattern
 * until a plain file is picked or the dialog ends. The pattern buffer is the only state carried
 * between rounds: picking a directory rewrites it, and the next round builds its listing from it.
 * A listing owns two blocks, the texts and the pointers into them, so a picked entry must be used
 * before its listing is freed. Failed rewrites leave the pattern unchanged, which makes the next
 * round show the same directory again.
 */
#include "screen/file_selection.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/editor_state.hh"
#include "keys/key_names.hh"
#include "keys/key_reader.hh"
#include "screen/list_picker.hh"
#include "screen/status_line.hh"
#include "system/dir_scan.hh"
#include "system/files.hh"
#include "system/files.hh"
#include "system/services.hh"

namespace {

constexpr int SORT_LENGTH = 14;
constexpr int DIALOG_WIDTH = 70;
const char parent_entry[] = "/..";

// Lets ".." through for the parent entry; "." is hidden because its second character is the NUL.
bool hidden(const char* name) { return name[0] == '.' && name[1] != '.'; }

// The directory part of `pattern` as its own string: "/" for the root.
void directory_of(const char* pattern, char* out, size_t size) {
    int length = directory_part_length(pattern);
    if (length > 1) --length;  // without its last "/", but the root keeps it
    snprintf(out, size, "%.*s", length, pattern);
}

// A listing of the parent entry alone (none at the root).
int parent_only(const char* pattern, FileListing* listing) {
    char directory[FILE_SELECTION_SIZE];
    directory_of(pattern, directory, sizeof directory);
    if (strcmp(directory, "/") == 0) return SCAN_NO_DIRECTORY;
    listing->texts = static_cast<char*>(system_alloc(sizeof parent_entry));
    listing->items = static_cast<const char**>(system_alloc(sizeof(char*)));
    // Running out of memory leaves the listing empty under the same result, so select_file sees a
    // count of 0 and ends.
    if (listing->texts == nullptr || listing->items == nullptr) {
        free_file_listing(listing);
        return SCAN_NO_DIRECTORY;
    }
    memcpy(listing->texts, parent_entry, sizeof parent_entry);
    listing->items[0] = listing->texts;
    listing->count = 1;
    return SCAN_NO_DIRECTORY;
}

// Replaces the text after the last "/" of `pattern` with `tail`; false when
// that would not fit (the pattern is then as it was).
bool set_tail(char* pattern, int head_length, const char* tail) {
    // Built in a separate buffer because the head is read from `pattern` itself. A head of 100 and
    // a tail of 60 make 160 characters, which leaves no room for the NUL and is refused.
    char joined[FILE_SELECTION_SIZE];
    int n = snprintf(joined, sizeof joined, "%.*s%s", head_length, pattern, tail);
    if (n < 0 || static_cast<size_t>(n) >= sizeof joined) return false;
    memcpy(pattern, joined, static_cast<size_t>(n) + 1);
    return true;
}

// Makes the pattern absolute with its directory resolved.  False when the
// result does not fit; a directory that does not exist stays as written
// (its listing then says so).
bool make_absolute(char* pattern) {
    char directory[4200];
    int length = directory_part_length(pattern);
    if (pattern[0] != '/') {
        if (!current_directory(directory, sizeof directory)) return false;
        size_t d = strlen(directory);
        // In the root the directory becomes empty here, so the join gives "/a.c" and not "//a.c".
        if (d > 0 && directory[d - 1] == '/') directory[--d] = '\0';
        char joined[4400];
        snprintf(joined, sizeof joined, "%s/%s", directory, pattern);
        if (strlen(joined) >= FILE_SELECTION_SIZE) return false;
        strcpy(pattern, joined);
        // The pattern now starts with the current directory, so the earlier length no longer marks
        // where its mask begins.
        length = directory_part_length(pattern);
    }
    char part[FILE_SELECTION_SIZE];
    snprintf(part, sizeof part, "%.*s", length, pattern);
    char resolved[FILE_SELECTION_SIZE];
    if (!resolve_path(part, resolved, sizeof resolved)) return true;
    char mask[FILE_SELECTION_SIZE];
    snprintf(mask, sizeof mask, "%s", pattern + length);
    char joined[2 * FILE_SELECTION_SIZE + 2];
    snprintf(joined, sizeof joined, "%s%s%s", resolved, strcmp(resolved, "/") == 0 ? "" : "/", mask);
    if (strlen(joined) >= FILE_SELECTION_SIZE) return true;  // keep the longer spelling
    strcpy(pattern, joined);
    return true;
}

}  // namespace

int compare_listing_names(const char* a, const char* b) {
    for (int i = 0; i < SORT_LENGTH; ++i) {
        // The "/" before a directory counts as one of the 14 characters, so only 13 of its name
        // are compared.
        int x = upper_table[static_cast<uint8_t>(a[i])];
        int y = upper_table[static_cast<uint8_t>(b[i])];
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

void free_file_listing(FileListing* listing) {
    system_free(listing->texts);
    system_free(static_cast<void*>(listing->items));
    *listing = FileListing{};
}

int build_file_listing(const char* pattern, FileListing* listing) {
    free_file_listing(listing);
    DirScan scan{};
    DirEntry entry;
    int found = dir_find_first(&scan, pattern, SCAN_ALL_DIRECTORIES, &entry);
    if (found == SCAN_NO_MEMORY) return SCAN_NO_MEMORY;
    if (found == SCAN_NO_DIRECTORY) return parent_only(pattern, listing);
    if (found != SCAN_OK) return SCAN_OK;  // nothing at all: an empty listing

    // Sizes first, then the texts.
    size_t bytes = 0;
    int count = 0;
    do {
        // In a do-while, `continue` goes to the condition, so the scan still moves on past a
        // hidden name.
        if (hidden(entry.name)) continue;
        // Two extra bytes cover the NUL and a possible "/": directory "src" uses all 5, file "a.c"
        // only 4 of its 5.
        bytes += strlen(entry.name) + 2;
        ++count;
    } while (dir_find_next(&scan, &entry) == SCAN_OK);
    if (count == 0) {
        dir_scan_close(&scan);
        return SCAN_OK;
    }
    listing->texts = static_cast<char*>(system_alloc(bytes));
    listing->items = static_cast<const char**>(system_alloc(sizeof(char*) * static_cast<size_t>(count)));
    if (listing->texts == nullptr || listing->items == nullptr) {
        dir_scan_close(&scan);
        free_file_listing(listing);
        return SCAN_NO_MEMORY;
    }
    char* out = listing->texts;
    // Rewinds the scan for the second pass. Both passes must skip the same names, since the two
    // blocks are sized by the first.
    scan.next = 0;
    while (dir_find_next(&scan, &entry) == SCAN_OK) {
        if (hidden(entry.name)) continue;
        listing->items[listing->count++] = out;
        if (entry.is_directory) *out++ = '/';
        size_t length = strlen(entry.name) + 1;
        memcpy(out, entry.name, length);
        out += length;
    }
    dir_scan_close(&scan);
    // Only the pointers move; the texts stay in scan order.
    std::stable_sort(listing->items, listing->items + listing->count,
                     [](const char* a, const char* b) { return compare_listing_names(a, b) < 0; });
    return SCAN_OK;
}

bool select_file(char* pattern) {
    if (key_reader_hooks.idle) key_reader_hooks.idle();
    editor_state = static_cast<uint16_t>(editor_state & ~(STATUS_DIRTY | WINDOW_OUTPUT));
    if (!make_absolute(pattern)) {
        error_message("Name too long");
        editor_state |= STATUS_DIRTY | WINDOW_OUTPUT;
        return false;
    }

    bool chosen = false;
    FileListing listing{};
    for (;;) {
        int built = build_file_listing(pattern, &listing);
        if (built == SCAN_NO_DIRECTORY) {
            char directory[FILE_SELECTION_SIZE];
            directory_of(pattern, directory, sizeof directory);
            error_message(format_message("Cannot read %s: %s", directory, file_error_text(file_last_error)));
        }
        // Reached with nothing to show: no entries, no memory, or an unreadable directory without
        // a parent entry.
        if (listing.count == 0) {
            error_beep();
            break;
        }
        // Not pick_over_screen: the hold ends before the screen is put
        // back, so windows drawn again there bring their status line.
        picker_save_screen();
        // Remembers whether the status line was already held, so that an outer hold survives this
        // one.
        uint16_t held = editor_state & STATUS_HELD;
        editor_state |= STATUS_HELD;
        int index = pick_from_list("File Selection", DIALOG_WIDTH, sizeof(char*), listing.count, nullptr,
                                   listing.items);
        editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held);
        picker_restore_screen();
        if (index == PICK_NONE) break;

        const char* item = listing.items[index];
        int head = directory_part_length(pattern);  // up to and including the last "/"
        bool fits;
        // A file name cannot contain "/", so a leading one marks a directory.
        if (item[0] == '/') {
            if (strcmp(item, parent_entry) == 0) {
                // Up one: the head loses its last component.
                int up = head - 1;
                while (up > 0 && pattern[up - 1] != '/') --up;
                fits = set_tail(pattern, up > 0 ? up - 1 : 0, "/*.*");
            } else {
                // A name too long for this buffer is cut to 167 characters, still more than the
                // pattern can hold, so set_tail refuses it and no shortened name is listed.
                char tail[FILE_SELECTION_SIZE + 8];
                snprintf(tail, sizeof tail, "%s/*.*", item + 1);
                fits = set_tail(pattern, head, tail);
            }
            if (!fits) error_message("Name too long");
            free_file_listing(&listing);
            continue;
        }
        // The file name replaces the mask, which turns the pattern into the full path.
        if (set_tail(pattern, head, item)) {
            chosen = true;
            break;
        }
        error_message("Name too long");
        free_file_listing(&listing);
    }
    free_file_listing(&listing);
    editor_state |= STATUS_DIRTY | WINDOW_OUTPUT;
    return chosen;
}
