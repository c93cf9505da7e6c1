// The key map: a trie that turns sequences of one to five keys into command
// codes, the built-in default map, binding, and the key-map file.
//
// Layout: a fixed root table of 150 slots holds up to 149 entries in
// ascending key order followed by an end entry (key 0xFFFF), searched by
// binary search.  An entry whose command is PrefixKey owns (or shares) a
// sub-table of the keys that may follow it: a separately allocated array
// ending with an end entry, kept in the order its entries were made and
// searched linearly.  Several prefixes may point at one sub-table (Alt-W
// and F2 share the window moves in the default map); changing an entry in
// place changes it for all of them.
//
// Invariants (checked by `key_map_check`):
//   1. `key_map_count` <= 149; `key_map_root[key_map_count]` is the end entry.
//   2. Root keys are strictly ascending (unsigned) and never 0xFFFF.
//   3. An entry has a sub-table exactly when its command is PrefixKey.
//   4. Paths are at most five keys long: entries five keys deep are never
//      prefixes.
//
// Ownership: sub-tables come from system_alloc and belong to the map; a
// table that drops out of the map (replaced, removed, or the whole map
// replaced by a load) is freed once no prefix points at it any more.
// Pointers returned by the find functions live until the next change of
// the map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keys/key_names.hh"

struct KeyMapEntry {
    uint16_t key;            // a KeyCode; KEY_MAP_END marks the end of a table
    uint16_t command;        // the bound command, or PrefixKey
    KeyMapEntry* sub_table;  // continuations of a prefix; null otherwise
};

constexpr uint16_t KEY_MAP_END = 0xFFFF;
constexpr size_t KEY_MAP_ROOT_SLOTS = 150;
constexpr size_t KEY_MAP_ROOT_MAX = KEY_MAP_ROOT_SLOTS - 1;  // entries, without the end
constexpr int KEY_SEQUENCE_MAX = 5;
// Size of the buffer the prefix choices line is built in.
constexpr size_t PREFIX_CHOICES_SIZE = 134;

// Results of binding and of the key-map file operations.  The comment gives
// the text the caller shows with error_message.
enum class KeyMapResult {
    KEYMAP_OK,
    KEYMAP_FULL,           // "adding key": the root table holds 149 entries
    KEYMAP_ADD_FAILED,     // "adding key": no memory for a new first key
    KEYMAP_CHANGE_FAILED,  // "changing key binding": no memory
    KEYMAP_INVALID,        // not a sequence of 1 to 5 keys, or PrefixKey as command
    KEYMAP_OPEN_FAILED,    // the file could not be opened or created
    KEYMAP_WRITE_FAILED,   // "saving key-map"
    KEYMAP_READ_FAILED,    // "loading key-map": the file could not be read
    KEYMAP_DAMAGED,        // "loading key-map": truncated or invalid content
    KEYMAP_NO_MEMORY,      // "loading key-map" (for a load): no memory for tables
};
using enum KeyMapResult;

// The message-line phrase for a failure result, or null for KEYMAP_OK and
// KEYMAP_OPEN_FAILED (the opener reports its own failures).
[[nodiscard]] const char* key_map_result_text(KeyMapResult result);

// The installed root table, its entry count, and the fixed storage that
// every map of the editor lives in.
extern KeyMapEntry key_map_root_table[KEY_MAP_ROOT_SLOTS];
extern KeyMapEntry* key_map_root;
extern uint16_t key_map_count;

// Installs a root array of 150 slots (it must stay alive while installed):
// counts its entries up to the end entry, sorts them by key, then sorts the
// command names of the name table.
void key_map_install(KeyMapEntry* root);

// Replaces the current map with the built-in default (87 root entries) and
// installs it.  KEYMAP_OK, or KEYMAP_NO_MEMORY with an empty map.
[[nodiscard]] KeyMapResult key_map_install_default();

// Frees every sub-table and leaves an empty installed map.
void key_map_clear();

// The root entry for `key`, or null.
[[nodiscard]] KeyMapEntry* key_map_find(KeyCode key);

// The entry of `sub_table` that `key` selects, or null: an entry matches
// when its key equals `key`, or when `key` is below 0x80 and its upper-case
// form equals the entry's key (so "f" finds "F", but "F" never finds "f").
[[nodiscard]] KeyMapEntry* key_map_find_continuation(KeyMapEntry* sub_table, KeyCode key);

// Builds the choices line of a prefix into `buffer` (NUL-terminated, cut to
// fit `size`): "<prefix name>: K=Command K=Command ...", "?" for a name that
// does not exist.  Returns the length written.
size_t key_map_prefix_choices(KeyCode prefix, const KeyMapEntry* sub_table, char* buffer,
                              size_t size);

// Binds `keys[0..count)` to `command`; NullCmd removes the whole first key
// with everything below it.  KEYMAP_OK, KEYMAP_FULL, KEYMAP_ADD_FAILED (the
// first key was new), KEYMAP_CHANGE_FAILED (it was bound) or KEYMAP_INVALID.
// A failed bind leaves the map exactly as it was.
[[nodiscard]] KeyMapResult key_map_bind(const KeyCode* keys, int count, uint16_t command);

// The code the key reader produces for the sequence: a character key that
// no root entry holds gives itself, any other unbound first key KeyNotBound;
// a key that no continuation matches gives Abort when the root table binds
// it to Abort, else KeyNotBound; a sequence that stops on a prefix gives
// PrefixKey.  Keys after the end of a binding are not used.
[[nodiscard]] uint16_t key_map_lookup(const KeyCode* keys, int count);

// What KeyBinding shows for a code: its command name, or "Key(s) not bound.".
[[nodiscard]] const char* key_binding_text(uint16_t code);

// Writes the map in the key-map file format to an open file: every root
// record in key order, each prefix followed by its sub-table block (depth
// first), then the end record.  KEYMAP_OK or KEYMAP_WRITE_FAILED.
[[nodiscard]] KeyMapResult key_map_write_file(int handle);

// Reads a key-map file from an open file into a fresh map and installs it
// only when the whole file up to its end record is sound; otherwise the
// current map stays as it was.  KEYMAP_OK, KEYMAP_READ_FAILED,
// KEYMAP_DAMAGED (short file, more than 149 root records, a repeated root
// key, an end key inside a sub-table, or a path longer than five keys) or
// KEYMAP_NO_MEMORY.  Bytes after the end record are not read.
[[nodiscard]] KeyMapResult key_map_read_file(int handle);

// The same by name.  Writing goes to a new temporary file beside `path`
// (beside the file a link names) that replaces it only when complete, so a
// failed save leaves the old file and no other file is written through.
// KEYMAP_OPEN_FAILED when the file cannot be opened or created.
[[nodiscard]] KeyMapResult key_map_write(const char* path);
[[nodiscard]] KeyMapResult key_map_read(const char* path);

// Checks the invariants above; for tests and debugging.
[[nodiscard]] bool key_map_check();
