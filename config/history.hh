// The file history: the last 20 files that were open when the editor ended
// or when their last window closed, each with the cursor position it had.
// The list lives inside the settings record (settings.hh) and so in the INI
// file; this module owns its layout and the plain list operations.  The
// picker and the FileHistoryList command are built on top of these.
//
// Invariants of `settings.history`:
//   1. Used entries (non-empty name) come first, free ones after them.
//   2. Every name is NUL-terminated within its 160 bytes; the bytes behind
//      the terminator are zero for every entry written here.
//   3. A name appears at most once; the most recent use is entry 0.
// A list read from a file is brought to these by repair_history.
//
// Known limit: the file keeps positions in 16 bits.  The editor counts
// lines and columns in 32 bits, so a position is clamped to 65535 when it
// is stored (never wrapped): a cursor beyond line 65535 comes back at line
// 65535.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int HISTORY_ENTRIES = 20;     // entries in the list
constexpr int HISTORY_NAME_SIZE = 160;  // bytes of a name, terminator included

// A cursor position as the INI file keeps it: five little-endian u16
// values, in this order, 10 bytes.
struct StoredPosition {
    uint16_t column;       // column in the line
    uint16_t line_number;  // 1-based line; 0 marks an empty position
    uint16_t cursor_x;     // cursor column in the window
    uint16_t cursor_y;     // cursor row in the window
    uint16_t line_offset;  // offset of the first shown column
};
static_assert(sizeof(StoredPosition) == 10);

// One history entry as the INI file keeps it, 170 bytes.
struct HistoryEntry {
    char name[HISTORY_NAME_SIZE];  // absolute file name; empty: a free entry
    StoredPosition position;       // where the cursor was
};
static_assert(sizeof(HistoryEntry) == 170);
static_assert(offsetof(HistoryEntry, position) == 160);

// A cursor position as the editor's windows hold it (the same five values
// as a window's saved position, in full width).  Callers copy their saved
// position into this form and back.
struct HistoryPosition {
    uint32_t column;
    uint32_t line_number;
    uint32_t cursor_x;
    uint32_t cursor_y;
    uint32_t line_offset;
};

// The stored form of a position: each value clamped to 0..65535.
StoredPosition store_position(const HistoryPosition& position);
// The full-width form of a stored position.
HistoryPosition load_position(const StoredPosition& stored);

// Records `name` with `position` as entry 0.  A name already listed moves
// up from its place (the entries above it shift down by one); a new name
// pushes every entry down by one and the oldest (entry 19) is lost.  An
// empty name, and one too long for the 160-byte field, is not recorded: a
// cut name would name some other file.
void add_to_history(const char* name, const HistoryPosition& position);

// The number of used entries.
[[nodiscard]] int history_count();

// The saved position of the first entry named `name`, looked for among the
// leading used entries.  False (and `*position` untouched) when not listed.
[[nodiscard]] bool history_position(const char* name, HistoryPosition* position);

// The name of entry `index`, or null when the index is outside the list or
// the entry is free.  The pointer lives in the settings record and holds
// until the next change of the list.
[[nodiscard]] const char* history_name(int index);

// Makes a list read from a file keep invariants 1 to 3: every name ends
// within its field, a repeated name is dropped (the earlier, more recent
// entry stays), and the used entries close up ahead of the free ones in
// their order (the freed entries become all zero).  A list that already
// keeps them is left byte for byte as it is.
void repair_history(HistoryEntry* list);

// Checks invariants 1 to 3 (tests call it after every step).
[[nodiscard]] bool history_is_sound(const HistoryEntry* list);
