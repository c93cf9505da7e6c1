// Line lists built from strings, for the tests and the benchmarks: the one
// place that makes a line record by hand and links it.  Plain functions
// over the heap that is open (no test framework), so a benchmark can use
// them too; each reports a refusal of the heap and leaves the test or the
// benchmark to decide what that means.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/file_load.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

// A list being built: its ends and its line count.
struct BuiltLines {
    VmHandle first = 0;
    VmHandle last = 0;
    uint32_t count = 0;
};

// How much room a built line gets: its text and `spare` characters more, at
// most the line length limit; an empty line gets `empty` characters.
struct LineRoom {
    uint16_t spare = LINE_SPARE;
    uint16_t empty = LINE_SPARE;
};

inline uint16_t line_room(size_t length, LineRoom room = {}) {
    if (length == 0) return room.empty;
    return static_cast<uint16_t>(std::min<size_t>(length + room.spare, line_length_limit()));
}

// A new unlinked line holding `length` bytes of `text` with room for
// `capacity`; 0 when the heap refused it.
inline VmHandle new_line(const char* text, uint16_t length, uint16_t capacity) {
    const VmHandle h = line_alloc(0, capacity);
    LineRecord* line = line_lock(h);
    if (line == nullptr) return 0;
    line->length = length;
    if (length != 0) std::memcpy(line_text(line), text, length);
    return h;
}
inline VmHandle new_line(const std::string& text, uint16_t capacity) {
    return new_line(text.data(), static_cast<uint16_t>(text.size()), capacity);
}
inline VmHandle new_line(const std::string& text, LineRoom room = {}) {
    return new_line(text, line_room(text.size(), room));
}

// Links a new line after the last one of `list`.  The handle, or 0 when the
// heap refused the line or its link (the list is then as it was).
inline VmHandle append_line(BuiltLines* list, const char* text, uint16_t length, uint16_t capacity) {
    const VmHandle h = new_line(text, length, capacity);
    if (h == 0 || !line_insert_after(list->last, h)) return 0;
    if (list->first == 0) list->first = h;
    list->last = h;
    ++list->count;
    return h;
}

// Appends `texts` to `list`, line i with room `capacities[i]` when given,
// else as `room` says.  False at the first line the heap refused.
inline bool append_lines(BuiltLines* list, const std::vector<std::string>& texts, LineRoom room = {},
                         const std::vector<uint16_t>& capacities = {}) {
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const uint16_t capacity = i < capacities.size() ? capacities[i] : line_room(t.size(), room);
        if (append_line(list, t.data(), static_cast<uint16_t>(t.size()), capacity) == 0) return false;
    }
    return true;
}
