/*
 * Keeps a most-recent-first list of file names and cursor positions directly in the global
 * settings record. Adding an entry and looking one up share the same length limits and exact-name
 * comparison, and positions are narrowed on the way in and widened on the way out. Lookup relies
 * on used entries standing ahead of free ones, so a list loaded from outside has to pass through
 * the repair before it is used.
 */
#include "config/history.hh"

#include <cstring>

#include "config/settings.hh"

namespace {

// A plain cast would keep the low 16 bits: 65536 would become 0, which as a line number marks an
// empty position.
uint16_t clamp16(uint32_t value) { return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value); }

bool is_free(const HistoryEntry& entry) { return entry.name[0] == '\0'; }

// True when `entry` holds exactly `name` (the name fits its field).
bool holds(const HistoryEntry& entry, const char* name, size_t length) {
    // Comparing the terminator too keeps "a.c" from matching "a.cpp".
    return memcmp(entry.name, name, length + 1) == 0;
}

}  // namespace

StoredPosition store_position(const HistoryPosition& position) {
    return StoredPosition{clamp16(position.column), clamp16(position.line_number),
                          clamp16(position.cursor_x), clamp16(position.cursor_y),
                          clamp16(position.line_offset)};
}

HistoryPosition load_position(const StoredPosition& stored) {
    return HistoryPosition{stored.column, stored.line_number, stored.cursor_x, stored.cursor_y,
                           stored.line_offset};
}

// `name` must not point into the list, which is shifted before the name is copied.
void add_to_history(const char* name, const HistoryPosition& position) {
    size_t length = strlen(name);
    if (length == 0 || length >= static_cast<size_t>(HISTORY_NAME_SIZE)) return;
    HistoryEntry* list = settings.history;

    int found = HISTORY_ENTRIES - 1;  // not listed: the oldest entry is overwritten
    for (int i = 0; i < HISTORY_ENTRIES; ++i) {
        if (holds(list[i], name, length)) {
            found = i;
            break;
        }
    }
    // Entries 0 .. found - 1 move down by one place, over entry `found`.
    memmove(&list[1], &list[0], static_cast<size_t>(found) * sizeof(HistoryEntry));

    HistoryEntry& top = list[0];
    // Entry 0 still holds its old bytes here; clearing them also supplies the terminator that the
    // copy below leaves out.
    memset(top.name, 0, sizeof top.name);
    memcpy(top.name, name, length);
    top.position = store_position(position);
}

int history_count() {
    int count = 0;
    for (const HistoryEntry& entry : settings.history)
        if (!is_free(entry)) ++count;
    return count;
}

bool history_position(const char* name, HistoryPosition* position) {
    size_t length = strlen(name);
    if (length == 0 || length >= static_cast<size_t>(HISTORY_NAME_SIZE)) return false;
    for (const HistoryEntry& entry : settings.history) {
        if (is_free(entry)) break;
        if (holds(entry, name, length)) {
            *position = load_position(entry.position);
            return true;
        }
    }
    return false;
}

const char* history_name(int index) {
    if (index < 0 || index >= HISTORY_ENTRIES) return nullptr;
    const HistoryEntry& entry = settings.history[index];
    return is_free(entry) ? nullptr : entry.name;
}

void repair_history(HistoryEntry* list) {
    for (int i = 0; i < HISTORY_ENTRIES; ++i)
        if (memchr(list[i].name, '\0', HISTORY_NAME_SIZE) == nullptr)
            list[i].name[HISTORY_NAME_SIZE - 1] = '\0';

    // An entry goes when it is free or repeats an earlier name (the earlier
    // one is the more recent).  Nothing moves unless some entry that stays
    // lies behind one that goes.
    bool keep[HISTORY_ENTRIES];
    bool change = false;
    for (int i = 0; i < HISTORY_ENTRIES; ++i) {
        keep[i] = !is_free(list[i]);
        for (int j = 0; j < i && keep[i]; ++j)
            if (keep[j] && strcmp(list[j].name, list[i].name) == 0) keep[i] = false;
        // Looking one place back is enough: the first kept entry after any gap has a dropped one
        // just before it.
        if (keep[i] && i > 0 && !keep[i - 1]) change = true;
        // Catches a repeated name at the tail, with no kept entry behind it.
        if (!keep[i] && !is_free(list[i])) change = true;
    }
    if (!change) return;
    int used = 0;
    for (int i = 0; i < HISTORY_ENTRIES; ++i)
        if (keep[i]) {
            // `used` never passes `i`, so no unread entry is overwritten: for A, A, B, entry 2
            // moves to 1 and clearing starts at 2.
            if (i != used) list[used] = list[i];
            ++used;
        }
    memset(&list[used], 0, static_cast<size_t>(HISTORY_ENTRIES - used) * sizeof(HistoryEntry));
}

bool history_is_sound(const HistoryEntry* list) {
    bool seen_free = false;
    for (int i = 0; i < HISTORY_ENTRIES; ++i) {
        // Must come first, since strcmp below needs terminated names.
        if (memchr(list[i].name, '\0', HISTORY_NAME_SIZE) == nullptr) return false;
        if (is_free(list[i])) {
            seen_free = true;
            continue;
        }
        if (seen_free) return false;
        for (int j = 0; j < i; ++j)
            if (strcmp(list[j].name, list[i].name) == 0) return false;
    }
    return true;
}
