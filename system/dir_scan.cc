/*
 * Reads a directory completely, keeps the names that fit a mask, sorts them and hands them out one
 * by one. dir_find_first releases what the scan held, fills one shared name buffer with parallel
 * arrays of offsets and kinds, and ends by calling dir_find_next for the first entry. A DirScan
 * must therefore be initialized before its first use, and closed after its last. expand_argument
 * drives such a scan to turn a wild-card argument into paths in a NameList, which owns its own
 * copies.
 */
#include "system/dir_scan.hh"

#include <dirent.h>
#include <stdlib.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "system/files.hh"
#include "system/services.hh"

namespace {

constexpr uint8_t KIND_DIRECTORY = 1;

// Plain glob matching of "*" and "?" over the whole name; `*` backtracks to
// the most recent star only, which is enough for these two wild cards.
bool glob_match(const char* mask, size_t mask_length, const char* name) {
    size_t m = 0;
    size_t n = 0;
    size_t star = SIZE_MAX;
    size_t star_name = 0;
    size_t name_length = strlen(name);
    while (n < name_length) {
        if (m < mask_length && (mask[m] == '?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask_length && mask[m] == '*') {
            star = m++;
            star_name = n;
        } else if (star != SIZE_MAX) {
            // Let the last star take one more character and retry behind it. With "a*c" and
            // "abcc", the star first takes "b"; the mask then ends at the first "c" with a
            // character left over, so the star takes "bc" and the last "c" matches.
            m = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (m < mask_length && mask[m] == '*') ++m;
    // The name is used up here, so what is left of the mask may only have been stars: "ab*"
    // accepts "ab", "ab?" does not.
    return m == mask_length;
}

// Appends one name with its terminator. Entries are kept as offsets because growing the buffer may
// move it, which would break stored pointers. The count rises last, so a failure leaves the
// earlier entries intact for dir_scan_close to release.
bool add_entry(DirScan* scan, int* capacity, size_t* names_used, size_t* names_size,
               const char* name, uint8_t kind) {
    size_t length = strlen(name) + 1;
    if (*names_used + length > *names_size) {
        // The extra 1024 bytes matter for the first block: a 5-letter name needs 6 bytes and gets
        // 1030, since doubling zero gives nothing.
        size_t size = std::max(*names_size * 2, *names_used + length + 1024);
        void* grown = system_resize(scan->names, size);
        if (!grown) return false;
        scan->names = static_cast<char*>(grown);
        *names_size = size;
    }
    if (scan->count == *capacity) {
        int more = *capacity ? *capacity * 2 : 64;
        void* offsets = system_resize(scan->offsets, sizeof(uint32_t) * static_cast<size_t>(more));
        if (!offsets) return false;
        // Stored before kinds is resized, because the old block may already be gone. If the second
        // resize fails, the scan still owns both arrays and capacity keeps its old value.
        scan->offsets = static_cast<uint32_t*>(offsets);
        void* kinds = system_resize(scan->kinds, static_cast<size_t>(more));
        if (!kinds) return false;
        scan->kinds = static_cast<uint8_t*>(kinds);
        *capacity = more;
    }
    memcpy(scan->names + *names_used, name, length);
    scan->offsets[scan->count] = static_cast<uint32_t>(*names_used);
    scan->kinds[scan->count] = kind;
    *names_used += length;
    ++scan->count;
    return true;
}

bool is_directory_entry(int directory_fd, const struct dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    // Some file systems report no type, and a link's type says nothing of its target; both need
    // the stat below. It follows links, so a link to a directory counts as one, while a dangling
    // link fails and does not.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat info;
    return fstatat(directory_fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The parent of the root directory is the root itself, so device and inode agree. If either stat
// fails the answer is false and ".." stays in the listing.
bool is_root(int directory_fd) {
    struct stat self;
    struct stat parent;
    return fstat(directory_fd, &self) == 0 && fstatat(directory_fd, "..", &parent, 0) == 0 &&
           self.st_dev == parent.st_dev && self.st_ino == parent.st_ino;
}

// Sorts the entries by name in byte order (strcmp compares unsigned bytes).
bool sort_entries(DirScan* scan) {
    int count = scan->count;
    if (count < 2) return true;
    void* block = system_alloc(sizeof(int) * static_cast<size_t>(count));
    if (!block) return false;
    int* order = static_cast<int*>(block);
    // The sort moves indexes, not names, so offsets and kinds can be rearranged alike afterwards.
    // Names "b", "a" at offsets 0 and 2 give the order 1, 0 and the offsets 2, 0.
    for (int i = 0; i < count; ++i) order[i] = i;
    const char* names = scan->names;
    const uint32_t* offsets = scan->offsets;
    std::sort(order, order + count, [names, offsets](int a, int b) {
        return strcmp(names + offsets[a], names + offsets[b]) < 0;
    });
    void* offsets_block = system_alloc(sizeof(uint32_t) * static_cast<size_t>(count));
    void* kinds_block = system_alloc(static_cast<size_t>(count));
    // Both new arrays must exist before the old ones are freed; on failure the scan remains whole,
    // though unsorted.
    if (!offsets_block || !kinds_block) {
        system_free(offsets_block);
        system_free(kinds_block);
        system_free(block);
        return false;
    }
    uint32_t* sorted_offsets = static_cast<uint32_t*>(offsets_block);
    uint8_t* sorted_kinds = static_cast<uint8_t*>(kinds_block);
    for (int i = 0; i < count; ++i) {
        sorted_offsets[i] = scan->offsets[order[i]];
        sorted_kinds[i] = scan->kinds[order[i]];
    }
    system_free(scan->offsets);
    system_free(scan->kinds);
    system_free(block);
    scan->offsets = sorted_offsets;
    scan->kinds = sorted_kinds;
    return true;
}

// The name handed out points into the scan's buffer, so it is valid only until the scan is closed
// or started again. The caller must have checked that next is below count.
void hand_out(DirScan* scan, DirEntry* found) {
    int i = scan->next++;
    found->name = scan->names + scan->offsets[i];
    found->is_directory = (scan->kinds[i] & KIND_DIRECTORY) != 0;
    found->hidden = found->name[0] == '.';
}

}  // namespace

bool has_wild_cards(const char* text) { return strpbrk(text, "*?") != nullptr; }

// With "*.*" the name "Makefile" fails the first try for want of a dot, then matches the shortened
// mask "*".
bool wild_match(const char* mask, const char* name) {
    size_t length = strlen(mask);
    if (glob_match(mask, length, name)) return true;
    // "name.*" also matches "name": the extension may be missing.
    return length >= 2 && mask[length - 2] == '.' && mask[length - 1] == '*' &&
           glob_match(mask, length - 2, name);
}

// The slash is counted: "src/a*.c" gives 4 and "a*.c" gives 0. Callers can thus use the result as
// the mask's start and put a name directly behind the prefix.
int directory_part_length(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? static_cast<int>(slash - path) + 1 : 0;
}

int dir_find_first(DirScan* scan, const char* pattern, int flags, DirEntry* found) {
    dir_scan_close(scan);
    int directory_length = directory_part_length(pattern);
    const char* mask = pattern + directory_length;

    // The directory part as its own string ("/" stays "/", "" is ".").
    char small[256];
    char* directory = small;
    // Two spare bytes cover "." with its terminator when the length is 0. A directory part of 254
    // bytes still fits the local buffer; 255 goes to the heap.
    if (directory_length + 2 > static_cast<int>(sizeof small)) {
        directory = static_cast<char*>(system_alloc(static_cast<size_t>(directory_length) + 2));
        if (!directory) return SCAN_NO_MEMORY;
    }
    if (directory_length == 0) {
        strcpy(directory, ".");
    } else {
        memcpy(directory, pattern, static_cast<size_t>(directory_length));
        directory[directory_length] = '\0';
    }
    int directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory != small) system_free(directory);
    if (directory_fd < 0) {
        file_last_error = errno;
        return SCAN_NO_DIRECTORY;
    }
    DIR* stream = fdopendir(directory_fd);
    if (!stream) {
        file_last_error = errno;
        // Only a failed fdopendir leaves the descriptor to be closed here. After success the
        // stream owns it, and closedir closes it.
        close(directory_fd);
        return SCAN_NO_DIRECTORY;
    }
    bool root = is_root(directory_fd);

    int capacity = 0;
    size_t names_used = 0;
    size_t names_size = 0;
    int result = SCAN_OK;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        struct dirent* entry = readdir(stream);
        if (!entry) {
            if (errno != 0) {
                file_last_error = errno;
                result = SCAN_NO_DIRECTORY;
            }
            break;
        }
        const char* name = entry->d_name;
        if (root && strcmp(name, "..") == 0) continue;
        bool matches = wild_match(mask, name);
        // The type is looked up only for entries that may be kept, which spares a stat for the
        // rest. Under SCAN_ALL_DIRECTORIES the mask "*.txt" keeps a directory "src" but drops a
        // file "a.c".
        bool directory_entry = (matches || (flags & SCAN_ALL_DIRECTORIES)) &&
                               is_directory_entry(directory_fd, entry);
        if (!matches && !(directory_entry && (flags & SCAN_ALL_DIRECTORIES))) continue;
        if (!add_entry(scan, &capacity, &names_used, &names_size, name,
                       directory_entry ? KIND_DIRECTORY : 0)) {
            result = SCAN_NO_MEMORY;
            break;
        }
    }
    closedir(stream);
    if (result == SCAN_OK && !sort_entries(scan)) result = SCAN_NO_MEMORY;
    // A listing that broke off is discarded whole, so callers never see part of a directory.
    if (result != SCAN_OK) {
        dir_scan_close(scan);
        return result;
    }
    return dir_find_next(scan, found);
}

int dir_find_next(DirScan* scan, DirEntry* found) {
    if (scan->next >= scan->count) return SCAN_NO_MORE;
    hand_out(scan, found);
    return SCAN_OK;
}

void dir_scan_close(DirScan* scan) {
    system_free(scan->names);
    system_free(scan->offsets);
    system_free(scan->kinds);
    *scan = DirScan{};
}

// Copies exactly length bytes and adds the terminator, so name need not end there. The count rises
// only after the copy succeeded; a failure leaves the listed names unchanged.
int name_list_add(NameList* list, const char* name, int length) {
    if (list->count == list->capacity) {
        int more = list->capacity ? list->capacity * 2 : 16;
        void* grown = system_resize(list->names, sizeof(char*) * static_cast<size_t>(more));
        if (!grown) return SCAN_NO_MEMORY;
        list->names = static_cast<char**>(grown);
        list->capacity = more;
    }
    char* copy = static_cast<char*>(system_alloc(static_cast<size_t>(length) + 1));
    if (!copy) return SCAN_NO_MEMORY;
    memcpy(copy, name, static_cast<size_t>(length));
    copy[length] = '\0';
    list->names[list->count++] = copy;
    return SCAN_OK;
}

void name_list_free(NameList* list) {
    for (int i = 0; i < list->count; ++i) system_free(list->names[i]);
    system_free(list->names);
    *list = NameList{};
}

int expand_argument(const char* argument, NameList* list) {
    int argument_length = static_cast<int>(strlen(argument));
    int directory_length = directory_part_length(argument);
    if (!has_wild_cards(argument + directory_length))
        return name_list_add(list, argument, argument_length);

    DirScan scan{};
    DirEntry entry;
    int found = dir_find_first(&scan, argument, 0, &entry);
    if (found == SCAN_NO_MEMORY) return SCAN_NO_MEMORY;
    // No match and an unreadable directory both keep the argument as typed. Neither leaves blocks
    // in the scan, so no close is needed.
    if (found != SCAN_OK) return name_list_add(list, argument, argument_length);

    int first_new = list->count;
    int result = SCAN_OK;
    char small[512];
    do {
        // In a do-while loop, continue goes to the condition, which fetches the next entry.
        if (entry.is_directory) continue;
        int name_length = static_cast<int>(strlen(entry.name));
        int total = directory_length + name_length;
        char* full = small;
        if (total + 1 > static_cast<int>(sizeof small)) {
            full = static_cast<char*>(system_alloc(static_cast<size_t>(total) + 1));
            if (!full) {
                result = SCAN_NO_MEMORY;
                break;
            }
        }
        memcpy(full, argument, static_cast<size_t>(directory_length));
        memcpy(full + directory_length, entry.name, static_cast<size_t>(name_length));
        result = name_list_add(list, full, total);
        if (full != small) system_free(full);
    } while (result == SCAN_OK && dir_find_next(&scan, &entry) == SCAN_OK);
    dir_scan_close(&scan);
    if (result != SCAN_OK) {
        // Keep the list as it was before this argument.
        while (list->count > first_new) system_free(list->names[--list->count]);
    }
    return result;
}
