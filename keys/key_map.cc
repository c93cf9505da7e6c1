/*
 * Turns key sequences into command codes through a fixed, sorted root table and a tree of
 * heap-allocated sub-tables, and builds, edits, saves and loads that tree. Lookups go by binary
 * search in the root and then by linear scan down the sub-tables. The code that changes the map
 * builds new entries first, links them in, and only then releases what was replaced, so that
 * running out of memory leaves a binding untouched. key_map_root and key_map_count are shared by
 * nearly everything here: a change in the number or order of root entries has to go through
 * key_map_install, and the release functions decide what to free by searching the installed map.
 */
#include "keys/key_map.hh"

#include <cassert>
#include <cstring>

#include "core/command_codes.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "text/file_save.hh"

// The end entry in slot 0 together with a count of 0 is a valid empty map, so lookups work before
// anything is installed.
KeyMapEntry key_map_root_table[KEY_MAP_ROOT_SLOTS] = {{KEY_MAP_END, 0, nullptr}};
KeyMapEntry* key_map_root = key_map_root_table;
// Must agree with the position of the end entry before a lookup or a release, because both go by
// this count and do not look for the end entry themselves.
uint16_t key_map_count = 0;

namespace {

// ---------------------------------------------------------------------------
// The built-in default map, in installed order.

struct DefaultKey {
    uint16_t key;
    uint16_t command;
};

// One row of the default root table. A prefix either names its own list in subs and sub_count or
// borrows an earlier row's table through shares; a plain key leaves all three empty.
struct DefaultRoot {
    uint16_t key;
    uint16_t command;           // PrefixKey for a prefix
    const DefaultKey* subs;     // continuations of a prefix
    uint8_t sub_count;
    uint16_t shares;            // non-zero: use the sub-table of this root key
};

// Letters in these lists are upper case because key_map_find_continuation raises the typed key,
// not the stored one: typed 'f' and 'F' both match a stored 'F', while a stored 'f' would not
// match a typed 'F'.
constexpr DefaultKey ctl_a[] = {{'F', AutoSearchFwd}, {'B', AutoSearchRev}};
constexpr DefaultKey ctl_d[] = {{'W', DelWindow}, {'T', InsTime}};
constexpr DefaultKey ctl_k[] = {
    {'B', KeyBinding}, {'D', DefineKey}, {'L', LoadKeyMap}, {'S', SaveKeyMap}};
constexpr DefaultKey ctl_r[] = {{'F', ReplaceFwd}, {'B', ReplaceRev}};
constexpr DefaultKey ctl_s[] = {{'F', SearchFwd}, {'B', SearchRev}, {'H', WordLookup}};
constexpr DefaultKey ctl_t[] = {{'D', DispTime}, {'S', ToggleSound}, {'I', ToggleAutoIndent},
                                {'C', ToggleCase}, {'R', ToggleRegExp}};
// Used by the 0x1100 row directly and by the 0x3C00 row through shares, so both prefixes point at
// one allocated table after the default is installed.
constexpr DefaultKey window_moves[] = {
    {0x4800, WindUp}, {0x5000, WindDn}, {0x4D00, WindRight}, {0x4B00, WindLeft}};
constexpr DefaultKey alt_e[] = {{'1', Play1}, {'2', Play2}, {'3', Play3}, {'4', Play4}, {'5', Play5}};
constexpr DefaultKey alt_s[] = {{'V', SplitVert}, {'H', SplitHorz}};
constexpr DefaultKey alt_f[] = {{'V', ReadVert}, {'H', ReadHorz}, {'N', ReadNext}, {'P', ReadPrev},
                                {'S', SaveFile}, {'L', LoadFile}, {'I', InsFile}};
constexpr DefaultKey alt_j[] = {{'1', GoMark1}, {'2', GoMark2}, {'3', GoMark3},
                                {'4', GoMark4}, {'5', GoMark5}, {'F', C_Function}};
constexpr DefaultKey alt_x[] = {{'Z', SaveAll}, {'Q', SavePrompt}, {'N', SaveNone}, {'P', SavePrompt}};
constexpr DefaultKey alt_m[] = {{'1', RecToggle1}, {'2', RecToggle2}, {'3', RecToggle3},
                                {'4', RecToggle4}, {'5', RecToggle5}, {'L', LoadMacro},
                                {'S', SaveMacro}};

#define KEY(k, c) {k, c, nullptr, 0, 0}
// Takes the length from the array itself, so a continuation can be added to a list without
// touching a count. The argument must be an array, not a pointer, for sizeof to work.
#define PREFIX(k, subs) {k, PrefixKey, subs, sizeof(subs) / sizeof(subs[0]), 0}

constexpr DefaultRoot default_map[] = {
    PREFIX(0x0001, ctl_a),        // Ctl-A
    KEY(0x0002, PrevMatch),       // Ctl-B
    PREFIX(0x0004, ctl_d),        // Ctl-D
    KEY(0x0006, NextMatch),       // Ctl-F
    KEY(0x0007, PickWindow),      // Ctl-G
    KEY(0x0008, DelLastChar),     // Ctl-H, Backspace
    KEY(0x0009, TabForward),      // Ctl-I, Tab
    PREFIX(0x000B, ctl_k),        // Ctl-K
    KEY(0x000C, LastPlace),       // Ctl-L
    KEY(0x000D, NewLine),         // Ctl-M, Enter
    KEY(0x000E, InsLine),         // Ctl-N
    KEY(0x0010, MakeTopLine),     // Ctl-P
    KEY(0x0011, QuoteKey),        // Ctl-Q
    PREFIX(0x0012, ctl_r),        // Ctl-R
    PREFIX(0x0013, ctl_s),        // Ctl-S
    PREFIX(0x0014, ctl_t),        // Ctl-T
    KEY(0x0015, UNDO),            // Ctl-U
    KEY(0x0017, BlockWrt),        // Ctl-W
    KEY(0x0019, DelLine),         // Ctl-Y
    KEY(0x001B, Abort),           // Esc
    KEY(0x0300, 0x0000),          // Ctl-@ types the character 0
    KEY(0x0F00, TabBackward),     // Back-tab
    KEY(0x1000, SavePrompt),      // Alt-Q
    PREFIX(0x1100, window_moves), // Alt-W
    PREFIX(0x1200, alt_e),        // Alt-E
    KEY(0x1400, DOSToggle),       // Alt-T
    KEY(0x1500, BracketMatch),    // Alt-Y
    KEY(0x1700, InsBlock),        // Alt-I
    KEY(0x1800, SkipLeft),        // Alt-O
    KEY(0x1900, SkipRight),       // Alt-P
    KEY(0x1E00, AboutBox),        // Alt-A
    PREFIX(0x1F00, alt_s),        // Alt-S
    KEY(0x2000, DelLine),         // Alt-D
    PREFIX(0x2100, alt_f),        // Alt-F
    KEY(0x2200, GotoLine),        // Alt-G
    KEY(0x2300, FileHistoryList), // Alt-H
    PREFIX(0x2400, alt_j),        // Alt-J
    KEY(0x2500, DelEOL),          // Alt-K
    KEY(0x2600, BlockingLine),    // Alt-L
    KEY(0x2C00, SaveAll),         // Alt-Z
    PREFIX(0x2D00, alt_x),        // Alt-X
    KEY(0x2E00, Config),          // Alt-C
    KEY(0x2F00, DispValues),      // Alt-V
    KEY(0x3000, BlockingBlock),   // Alt-B
    KEY(0x3100, DelNextWord),     // Alt-N
    PREFIX(0x3200, alt_m),        // Alt-M
    KEY(0x3B00, HelpToggle),      // F1
    {0x3C00, PrefixKey, nullptr, 0, 0x1100},  // F2 shares the window moves of Alt-W
    KEY(0x3D00, SearchFwd),       // F3
    KEY(0x3E00, SearchRev),       // F4
    KEY(0x3F00, Play1),           // F5
    KEY(0x4000, RecToggle1),      // F6
    KEY(0x4100, BlockLine),       // F7
    KEY(0x4200, InsLineBlock),    // F8
    KEY(0x4300, PrevScreen),      // F9
    KEY(0x4400, NextScreen),      // F10
    KEY(0x4700, StartOfLine),     // Home
    KEY(0x4800, CsrUp),           // Up
    KEY(0x4900, PageUp),          // PgUp
    KEY(0x4B00, CsrLeft),         // Left
    KEY(0x4D00, CsrRight),        // Right
    KEY(0x4F00, EndOfLine),       // End
    KEY(0x5000, CsrDn),           // Down
    KEY(0x5100, PageDn),          // PgDn
    KEY(0x5200, ToggleIns),       // Ins
    KEY(0x5300, DelCurChar),      // Del
    KEY(0x5800, Play2),           // Shift-F5
    KEY(0x5900, RecToggle2),      // Shift-F6
    KEY(0x5F00, QuickSave),       // Ctl-F2
    KEY(0x6200, Play4),           // Ctl-F5
    KEY(0x6300, RecToggle4),      // Ctl-F6
    KEY(0x6700, InertCtlF10),     // Ctl-F10
    KEY(0x6C00, Play3),           // Alt-F5
    KEY(0x6D00, RecToggle3),      // Alt-F6
    KEY(0x7300, PrevWord),        // Ctl-Left
    KEY(0x7400, NextWord),        // Ctl-Right
    KEY(0x7500, EndOfWindow),     // Ctl-End
    KEY(0x7600, EndOfFile),       // Ctl-PgDn
    KEY(0x7700, StartOfWindow),   // Ctl-Home
    KEY(0x7800, DropMark1),       // Alt-1
    KEY(0x7900, DropMark2),       // Alt-2
    KEY(0x7A00, DropMark3),       // Alt-3
    KEY(0x7B00, DropMark4),       // Alt-4
    KEY(0x7C00, DropMark5),       // Alt-5
    KEY(0x8200, PrevScreen),      // Alt--
    KEY(0x8300, NextScreen),      // Alt-=
    KEY(0x8400, StartOfFile),     // Ctl-PgUp
};

#undef KEY
#undef PREFIX

constexpr size_t DEFAULT_MAP_SIZE = sizeof(default_map) / sizeof(default_map[0]);
// Adding or removing a row means changing this number. It must not exceed KEY_MAP_ROOT_MAX,
// because key_map_install_default writes the end entry at this index.
static_assert(DEFAULT_MAP_SIZE == 87);
// In key order, so installing it sorts nothing.
constexpr bool default_map_ordered() {
    // Writing the bound as i + 1 < size keeps default_map[i + 1] inside the array.
    for (size_t i = 0; i + 1 < DEFAULT_MAP_SIZE; ++i)
        if (default_map[i].key > default_map[i + 1].key) return false;
    return true;
}
static_assert(default_map_ordered());

// Its command word is 0; the end entry of a loaded root table may carry another value, which the
// file code and key_map_bind keep.
constexpr KeyMapEntry END_ENTRY = {KEY_MAP_END, 0, nullptr};

// ---------------------------------------------------------------------------
// Tables and their release.

size_t table_length(const KeyMapEntry* table) {
    // Counts entries without the end entry, so a copy of the table needs at least one slot more
    // than this.
    size_t n = 0;
    while (table[n].key != KEY_MAP_END) ++n;
    return n;
}

// Each slot starts as an end entry, so a table is properly terminated however far it has been
// filled. Callers ask for one slot more than they fill and need not write the end entry, and
// free_tree can walk a half-read table.
KeyMapEntry* allocate_table(size_t slots) {
    auto* table = static_cast<KeyMapEntry*>(system_alloc(slots * sizeof(KeyMapEntry)));
    if (table)
        for (size_t i = 0; i < slots; ++i) table[i] = END_ENTRY;
    return table;
}

// Frees a tree of tables that nothing else points at (a loaded map).
void free_tree(KeyMapEntry* table) {
    // Null is normal here: entries that are not prefixes have no sub-table, and neither does a
    // prefix whose block failed to load.
    if (!table) return;
    for (KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e) free_tree(e->sub_table);
    system_free(table);
}

// Searches below `table` by pointer identity, at any depth; it does not compare `table` itself
// with the target, which is left to map_references. The recursion ends because paths in the map
// are at most KEY_SEQUENCE_MAX keys long.
bool table_reaches(const KeyMapEntry* table, const KeyMapEntry* target) {
    for (const KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e)
        if (e->sub_table && (e->sub_table == target || table_reaches(e->sub_table, target)))
            return true;
    return false;
}

// True when some prefix of the installed map points at `target`.
bool map_references(const KeyMapEntry* target) {
    for (size_t i = 0; i < key_map_count; ++i) {
        const KeyMapEntry* sub = key_map_root[i].sub_table;
        if (sub && (sub == target || table_reaches(sub, target))) return true;
    }
    return false;
}

// A table that has just been cut out of the installed map: freed with the
// tables below it, except those some other prefix still points at.
void release_table(KeyMapEntry* table) {
    // The caller must already have unlinked the table from the map; otherwise the search finds
    // that link and nothing is freed. If another prefix still uses the table, its children are
    // left alone too, since they remain reachable through it.
    if (!table || map_references(table)) return;
    for (KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e) {
        KeyMapEntry* child = e->sub_table;
        // Detaching the child first means that this dying table no longer holds the link, so the
        // recursive call judges the child only by what the installed map still reaches.
        e->sub_table = nullptr;
        release_table(child);
    }
    system_free(table);
}

void release_root_tables() {
    for (size_t i = 0; i < key_map_count; ++i) {
        KeyMapEntry* sub = key_map_root[i].sub_table;
        // Clearing each link before releasing is what frees a shared table exactly once. With the
        // default map, the table of 0x1100 survives its own release because 0x3C00 still points at
        // it, and goes when 0x3C00 is reached.
        key_map_root[i].sub_table = nullptr;
        release_table(sub);
    }
}

// ---------------------------------------------------------------------------
// Building chains of new entries.

KeyMapEntry* build_chain(const KeyCode* keys, int count, uint16_t command);

// Fills `entry` with keys[0] bound to `command` through a chain of new
// two-slot tables for the remaining keys.  False when memory runs out.
bool build_entry(const KeyCode* keys, int count, uint16_t command, KeyMapEntry* entry) {
    // The entry is written even when the chain below it then fails, so callers pass a local entry
    // or one in a table they will discard, not a live one. For keys {A, B, C}, the entry becomes
    // prefix A, pointing at a table holding prefix B, pointing at a table holding C with the
    // command.
    entry->key = keys[0];
    if (count == 1) {
        entry->command = command;
        entry->sub_table = nullptr;
        return true;
    }
    entry->command = PrefixKey;
    entry->sub_table = build_chain(keys + 1, count - 1, command);
    return entry->sub_table != nullptr;
}

KeyMapEntry* build_chain(const KeyCode* keys, int count, uint16_t command) {
    // One slot for the entry and one for the end entry that allocate_table has already put there.
    KeyMapEntry* table = allocate_table(2);
    if (!table) return nullptr;
    if (!build_entry(keys, count, command, &table[0])) {
        // Only this level needs freeing: a deeper level that failed has freed its own table and
        // returned null.
        system_free(table);
        return nullptr;
    }
    return table;
}

// Binds keys[0..count) below the prefix `entry`.  The keys of the entries
// found on the way take the form typed, but only once the bind cannot fail.
bool bind_below(KeyMapEntry* entry, const KeyCode* keys, int count, uint16_t command) {
    // Holds the prefixes passed on the way down. At most four keys arrive here and the last one is
    // not recorded, so no more than three slots are used.
    KeyMapEntry* retyped[KEY_SEQUENCE_MAX];
    KeyCode typed[KEY_SEQUENCE_MAX];
    int retypes = 0;
    auto commit_keys = [&] {
        for (int i = 0; i < retypes; ++i) retyped[i]->key = typed[i];
    };
    for (;;) {
        // The match may be on the upper-case form, so the stored key can differ from the typed
        // one; that is why the typed forms are remembered for commit_keys.
        KeyMapEntry* found = key_map_find_continuation(entry->sub_table, keys[0]);
        if (!found) break;
        // The sequence ends on an existing entry, which is rebound in place. Nothing is allocated,
        // so this case cannot fail; if the entry was a prefix, everything below it is dropped.
        if (count == 1) {
            KeyMapEntry* old = found->sub_table;
            found->key = keys[0];
            found->command = command;
            // Unlinked before release_table runs, since a table that is still linked would count
            // as in use.
            found->sub_table = nullptr;
            commit_keys();
            release_table(old);
            return true;
        }
        // The sequence goes on past an entry that so far ended a binding, so that entry turns into
        // a prefix and its old command is lost.
        if (found->command != PrefixKey) {
            KeyMapEntry built;
            if (!build_entry(keys, count, command, &built)) return false;
            *found = built;
            commit_keys();
            return true;
        }
        // An existing prefix with more keys to come: go one level down. Its key is not changed
        // yet, because a later allocation may still fail.
        retyped[retypes] = found;
        typed[retypes++] = keys[0];
        entry = found;
        ++keys;
        --count;
    }
    // A new continuation: the prefix gets a table one entry larger; other
    // prefixes that shared the old table keep it.
    size_t length = table_length(entry->sub_table);
    // Room for the old entries, the new one and the end entry. Adding a fifth key below 0x1100 in
    // the default map gives length 4 and six slots; 0x3C00 keeps the old table with its four
    // moves.
    KeyMapEntry* table = allocate_table(length + 2);
    if (!table) return false;
    KeyMapEntry built;
    if (!build_entry(keys, count, command, &built)) {
        system_free(table);
        return false;
    }
    // Copies the child pointers as well, so for a moment both tables point at the same children.
    memcpy(table, entry->sub_table, length * sizeof(KeyMapEntry));
    table[length] = built;
    KeyMapEntry* old = entry->sub_table;
    entry->sub_table = table;
    commit_keys();
    // Runs after the new table is linked in, so the children are found through it and survive; the
    // old table itself is freed unless another prefix uses it.
    release_table(old);
    return true;
}

// ---------------------------------------------------------------------------
// The key-map file.

void put_word(uint8_t* bytes, uint16_t word) {
    // Words are stored low byte first whatever the machine's own order: 0x3C00 is written as 00
    // 3C.
    bytes[0] = static_cast<uint8_t>(word & 0xFF);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}

uint16_t get_word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool write_bytes(int handle, const uint8_t* bytes, size_t count) {
    // A short write counts as a failure, as does a negative result.
    return file_write(handle, bytes, count) == static_cast<long>(count);
}

bool write_record(int handle, uint16_t key, uint16_t command) {
    uint8_t bytes[4];
    put_word(bytes, key);
    put_word(bytes + 2, command);
    return write_bytes(handle, bytes, 4);
}

// A block is a count word followed by that many four-byte records, each prefix record directly
// followed by its own block. The prefix 0x1F00 with its two default continuations takes 4 + 2 + 8
// = 14 bytes. A shared table is written once for each prefix that uses it, so after a load those
// prefixes have separate tables.
bool write_block(int handle, const KeyMapEntry* table) {
    uint8_t count[2];
    put_word(count, static_cast<uint16_t>(table_length(table)));
    if (!write_bytes(handle, count, 2)) return false;
    for (const KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e) {
        if (!write_record(handle, e->key, e->command)) return false;
        if (e->command == PrefixKey && !write_block(handle, e->sub_table)) return false;
    }
    return true;
}

// Reads exactly `count` bytes: KEYMAP_OK, KEYMAP_READ_FAILED, or
// KEYMAP_DAMAGED when the file ends first.
KeyMapResult read_bytes(int handle, uint8_t* bytes, size_t count) {
    long got = file_read(handle, bytes, count);
    if (got < 0) return KEYMAP_READ_FAILED;
    return got == static_cast<long>(count) ? KEYMAP_OK : KEYMAP_DAMAGED;
}

KeyMapResult read_record(int handle, KeyMapEntry* entry) {
    uint8_t bytes[4];
    KeyMapResult result = read_bytes(handle, bytes, 4);
    if (result != KEYMAP_OK) return result;
    *entry = {get_word(bytes), get_word(bytes + 2), nullptr};
    return KEYMAP_OK;
}

// Reads the sub-table block of a prefix whose continuations lie `depth`
// keys deep into a new table at `*out`; on failure nothing stays allocated.
KeyMapResult read_block(int handle, int depth, KeyMapEntry** out) {
    *out = nullptr;
    // Refuses a sixth key before anything is read or allocated, which also bounds the recursion on
    // a damaged file.
    if (depth > KEY_SEQUENCE_MAX) return KEYMAP_DAMAGED;
    uint8_t count_bytes[2];
    KeyMapResult result = read_bytes(handle, count_bytes, 2);
    if (result != KEYMAP_OK) return result;
    size_t count = get_word(count_bytes);
    // A count of 0 is accepted and gives a table with only the end entry.
    KeyMapEntry* table = allocate_table(count + 1);
    if (!table) return KEYMAP_NO_MEMORY;
    for (size_t i = 0; i < count && result == KEYMAP_OK; ++i) {
        KeyMapEntry entry;
        result = read_record(handle, &entry);
        if (result != KEYMAP_OK) break;
        // An end key stored here would cut the table short: entries after it could not be found,
        // and free_tree would not reach their sub-tables.
        if (entry.key == KEY_MAP_END) {
            result = KEYMAP_DAMAGED;
            break;
        }
        // Stored before its block is read, so that the sub-table lands in the table and the
        // cleanup below finds the blocks already completed.
        table[i] = entry;
        if (entry.command == PrefixKey) result = read_block(handle, depth + 1, &table[i].sub_table);
    }
    if (result != KEYMAP_OK) {
        free_tree(table);
        return result;
    }
    *out = table;
    return KEYMAP_OK;
}

// Reads root records into `root` until the end record.
KeyMapResult read_root(int handle, KeyMapEntry* root) {
    for (size_t n = 0;; ++n) {
        KeyMapEntry entry;
        KeyMapResult result = read_record(handle, &entry);
        if (result != KEYMAP_OK) return result;
        if (entry.key == KEY_MAP_END) {
            // Keeps the command word of the end record as read, so that a later save writes the
            // same word back.
            root[n] = entry;
            return KEYMAP_OK;
        }
        // Tested after the end record, so a file with exactly 149 entries followed by its end
        // record is accepted and a 150th entry is not.
        if (n == KEY_MAP_ROOT_MAX) return KEYMAP_DAMAGED;
        for (size_t i = 0; i < n; ++i)
            if (root[i].key == entry.key) return KEYMAP_DAMAGED;
        root[n] = entry;
        // Keeps the array terminated after each record, so the caller can free a partly read map
        // by walking to the end entry.
        root[n + 1] = END_ENTRY;
        if (entry.command == PrefixKey) {
            result = read_block(handle, 2, &root[n].sub_table);
            if (result != KEYMAP_OK) return result;
        }
    }
}

// ---------------------------------------------------------------------------
// The invariant checker.

bool table_sound(const KeyMapEntry* table, int depth) {
    for (const KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e) {
        bool prefix = e->command == PrefixKey;
        // Catches both a prefix without a table and a plain command that still has one.
        if (prefix != (e->sub_table != nullptr)) return false;
        // `depth` is the number of keys it takes to reach this table's entries. The root is depth
        // 1, so callers start at 2, and an entry at depth 5 may not be a prefix.
        if (prefix && (depth >= KEY_SEQUENCE_MAX || !table_sound(e->sub_table, depth + 1)))
            return false;
    }
    return true;
}

}  // namespace

const char* key_map_result_text(KeyMapResult result) {
    switch (result) {
    case KEYMAP_FULL:
    case KEYMAP_ADD_FAILED:
        return "adding key";
    case KEYMAP_CHANGE_FAILED:
    case KEYMAP_INVALID:
        return "changing key binding";
    case KEYMAP_WRITE_FAILED:
        return "saving key-map";
    case KEYMAP_READ_FAILED:
    case KEYMAP_DAMAGED:
    case KEYMAP_NO_MEMORY:
        return "loading key-map";
    default:
        return nullptr;
    }
}

// Entries may change slots here, so pointers to root entries obtained earlier must not be used
// afterwards.
void key_map_install(KeyMapEntry* root) {
    size_t count = 0;
    while (count < KEY_MAP_ROOT_MAX && root[count].key != KEY_MAP_END) ++count;
    assert(root[count].key == KEY_MAP_END);
    key_map_root = root;
    key_map_count = static_cast<uint16_t>(count);
    // Selection sort: the first entry with the smallest remaining key moves
    // into each position in turn.  A table in order already (the default
    // map is) would come out as it went in: only checked then.
    bool ordered = true;
    for (size_t i = 0; i + 1 < count && ordered; ++i) ordered = root[i].key <= root[i + 1].key;
    for (size_t i = 0; i + 1 < count && !ordered; ++i) {
        size_t smallest = i;
        for (size_t j = i + 1; j < count; ++j)
            if (root[j].key < root[smallest].key) smallest = j;
        KeyMapEntry moving = root[smallest];
        root[smallest] = root[i];
        root[i] = moving;
    }
    sort_command_names();
}

void key_map_clear() {
    // Must come before slot 0 is overwritten, as the first entry's sub-table would otherwise be
    // lost.
    release_root_tables();
    key_map_root[0] = END_ENTRY;
    key_map_install(key_map_root);
}

KeyMapResult key_map_install_default() {
    key_map_clear();
    KeyMapEntry* root = key_map_root;
    for (size_t i = 0; i < DEFAULT_MAP_SIZE; ++i) {
        // The installed count stays 0 while the rows are filled in, so lookups do not see a
        // half-built map.
        const DefaultRoot& d = default_map[i];
        root[i] = {d.key, d.command, nullptr};
        if (d.command != PrefixKey) continue;
        if (d.shares) {
            // Looks only at rows already built, so the row named in shares must come earlier in
            // default_map.
            for (size_t j = 0; j < i; ++j)
                if (root[j].key == d.shares) root[i].sub_table = root[j].sub_table;
            assert(root[i].sub_table);
            continue;
        }
        KeyMapEntry* table = allocate_table(d.sub_count + 1u);
        if (!table) {
            // Undo what was built; shared tables are freed once.
            key_map_count = static_cast<uint16_t>(i);
            release_root_tables();
            key_map_clear();
            return KEYMAP_NO_MEMORY;
        }
        for (size_t k = 0; k < d.sub_count; ++k) table[k] = {d.subs[k].key, d.subs[k].command, nullptr};
        root[i].sub_table = table;
    }
    root[DEFAULT_MAP_SIZE] = END_ENTRY;
    key_map_install(root);
    return KEYMAP_OK;
}

KeyMapEntry* key_map_find(KeyCode key) {
    // The range still to be searched is low up to but not including high; an empty map skips the
    // loop. With the 87 default entries the first probe is index 43, key 0x3000.
    size_t low = 0, high = key_map_count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        uint16_t k = key_map_root[middle].key;
        if (k == key) return &key_map_root[middle];
        if (k < key) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

KeyMapEntry* key_map_find_continuation(KeyMapEntry* sub_table, KeyCode key) {
    // The first match in table order wins. The 0x80 test comes first so that larger key codes are
    // not used as an index into upper_table.
    for (KeyMapEntry* e = sub_table; e->key != KEY_MAP_END; ++e)
        if ((key < 0x80 && upper_table[key] == e->key) || key == e->key) return e;
    return nullptr;
}

size_t key_map_prefix_choices(KeyCode prefix, const KeyMapEntry* sub_table, char* buffer,
                              size_t size) {
    // Without room for the terminator nothing may be written at all.
    if (size == 0) return 0;
    size_t length = 0;
    // Stops one byte short of `size` to keep room for the terminator: a size of 5 gives at most
    // four characters. Later calls then add nothing, so the line is simply cut off.
    auto append = [&](const char* text) {
        if (!text) text = "?";
        while (*text && length + 1 < size) buffer[length++] = *text++;
    };
    append(key_name(prefix));
    append(": ");
    for (const KeyMapEntry* e = sub_table; e->key != KEY_MAP_END; ++e) {
        if (e != sub_table) append(" ");
        append(key_name(e->key));
        append("=");
        append(command_name(e->command));
    }
    buffer[length] = '\0';
    return length;
}

KeyMapResult key_map_bind(const KeyCode* keys, int count, uint16_t command) {
    // PrefixKey is refused as a command because it would make an entry that claims a sub-table
    // without having one.
    if (count < 1 || count > KEY_SEQUENCE_MAX || command == PrefixKey) return KEYMAP_INVALID;
    for (int i = 0; i < count; ++i)
        if (keys[i] == KEY_MAP_END) return KEYMAP_INVALID;

    KeyMapEntry* entry = key_map_find(keys[0]);
    if (!entry) {
        // Removing a key that is not bound counts as success.
        if (command == NullCmd) return KEYMAP_OK;
        if (key_map_count >= KEY_MAP_ROOT_MAX) return KEYMAP_FULL;
        KeyMapEntry built;
        if (!build_entry(keys, count, command, &built)) return KEYMAP_ADD_FAILED;
        // The new entry takes the end slot; the end word moves one slot on.
        uint16_t end_word = key_map_root[key_map_count].command;
        key_map_root[key_map_count] = built;
        // When the table holds 148 entries this writes slot 149, the last one, which is why a bind
        // at 149 entries is refused above.
        key_map_root[key_map_count + 1] = {KEY_MAP_END, end_word, nullptr};
        key_map_install(key_map_root);
        return KEYMAP_OK;
    }
    if (command == NullCmd) {
        KeyMapEntry* old = entry->sub_table;
        KeyMapEntry* end = key_map_root + key_map_count;
        // Closes the gap by moving each later entry down one slot; the last step copies the end
        // entry, with its command word.
        for (KeyMapEntry* e = entry; e < end; ++e) e[0] = e[1];
        // Recounts before the release, so that map_references does not walk past the new end of
        // the map.
        key_map_install(key_map_root);
        release_table(old);
        return KEYMAP_OK;
    }
    // Replaces the whole root entry, either because the sequence is this single key or because the
    // key was a plain command and now has to become a prefix.
    if (count == 1 || entry->command != PrefixKey) {
        KeyMapEntry built;
        if (!build_entry(keys, count, command, &built)) return KEYMAP_CHANGE_FAILED;
        KeyMapEntry* old = entry->sub_table;
        *entry = built;
        release_table(old);
        return KEYMAP_OK;
    }
    // The first key is an existing prefix and more keys follow, so the rest is bound in its
    // sub-table.
    return bind_below(entry, keys + 1, count - 1, command) ? KEYMAP_OK : KEYMAP_CHANGE_FAILED;
}

uint16_t key_map_lookup(const KeyCode* keys, int count) {
    if (count < 1) return KeyNotBound;
    const KeyMapEntry* entry = key_map_find(keys[0]);
    // With no root entry for it, 'x' gives 0x0078, its own code, while an unbound 0x0400 gives
    // KeyNotBound.
    if (!entry) return keys[0] < 0x0100 ? keys[0] : KeyNotBound;
    // In the default map, 0x0013 alone stops here as PrefixKey, 0x0013 then 'f' gives SearchFwd,
    // and 0x0013 then 0x001B gives Abort, because no continuation matches and the root binds that
    // key to Abort.
    for (int i = 1; entry->command == PrefixKey; ++i) {
        if (i == count) return PrefixKey;
        entry = key_map_find_continuation(entry->sub_table, keys[i]);
        if (!entry) {
            const KeyMapEntry* root = key_map_find(keys[i]);
            return root && root->command == Abort ? Abort : KeyNotBound;
        }
    }
    return entry->command;
}

const char* key_binding_text(uint16_t code) {
    const char* name = command_name(code);
    return name ? name : "Key(s) not bound.";
}

KeyMapResult key_map_write_file(int handle) {
    for (size_t i = 0; i < key_map_count; ++i) {
        const KeyMapEntry& e = key_map_root[i];
        if (!write_record(handle, e.key, e.command)) return KEYMAP_WRITE_FAILED;
        if (e.command == PrefixKey && !write_block(handle, e.sub_table)) return KEYMAP_WRITE_FAILED;
    }
    if (!write_record(handle, KEY_MAP_END, key_map_root[key_map_count].command))
        return KEYMAP_WRITE_FAILED;
    return KEYMAP_OK;
}

KeyMapResult key_map_read_file(int handle) {
    // The file is read into a separate root array, so the installed map is not touched until the
    // whole file has been accepted.
    auto* staged = static_cast<KeyMapEntry*>(system_alloc(KEY_MAP_ROOT_SLOTS * sizeof(KeyMapEntry)));
    if (!staged) return KEYMAP_NO_MEMORY;
    for (size_t i = 0; i < KEY_MAP_ROOT_SLOTS; ++i) staged[i] = END_ENTRY;
    KeyMapResult result = read_root(handle, staged);
    if (result == KEYMAP_OK) {
        release_root_tables();
        // Moves the sub-table pointers into the installed root, which owns them from here on; only
        // the staging array itself is freed below. The old tables had to be released first, while
        // their pointers were still in the root.
        memcpy(key_map_root, staged, KEY_MAP_ROOT_SLOTS * sizeof(KeyMapEntry));
        key_map_install(key_map_root);
    } else {
        // These tables were never linked into the installed map and each block has its own table,
        // so they are freed directly, without a search for other users.
        for (size_t i = 0; staged[i].key != KEY_MAP_END; ++i) free_tree(staged[i].sub_table);
    }
    system_free(staged);
    return result;
}

KeyMapResult key_map_read(const char* path) {
    int handle = file_open(path, FILE_READ);
    if (handle < 0) return KEYMAP_OPEN_FAILED;
    KeyMapResult result = key_map_read_file(handle);
    (void)file_close(handle);  // read only: the bytes are in, a failed close loses nothing
    return result;
}

KeyMapResult key_map_write(const char* path) {
    // Written beside the file and renamed over it only when whole, so a
    // failure leaves the old map; no other file is ever written through.
    static ReplacingWrite replacing;
    if (!replacing_write_begin(replacing, path)) return KEYMAP_OPEN_FAILED;
    KeyMapResult result = key_map_write_file(replacing.handle);
    // The finish call is made after a failed write too, with false to say that the file is not
    // whole. The second test keeps the first failure as the result.
    if (!replacing_write_finish(replacing, result == KEYMAP_OK) && result == KEYMAP_OK)
        result = KEYMAP_WRITE_FAILED;
    return result;
}

bool key_map_check() {
    if (key_map_count > KEY_MAP_ROOT_MAX) return false;
    if (key_map_root[key_map_count].key != KEY_MAP_END) return false;
    for (size_t i = 0; i < key_map_count; ++i) {
        const KeyMapEntry& e = key_map_root[i];
        if (e.key == KEY_MAP_END) return false;
        // Equal neighbours fail as well, so this covers both the order and the absence of
        // duplicates that the binary search relies on.
        if (i > 0 && key_map_root[i - 1].key >= e.key) return false;
        bool prefix = e.command == PrefixKey;
        if (prefix != (e.sub_table != nullptr)) return false;
        if (prefix && !table_sound(e.sub_table, 2)) return false;
    }
    return true;
}
