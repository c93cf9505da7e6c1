/*
 * Checks the key map in memory: the exact default bindings, how a key sequence is looked up, and
 * how bind adds, changes and removes entries. The DefaultMap fixture installs the default map
 * before each test and afterwards checks and clears whatever the test left. The map is global
 * state, a sorted root table whose prefix entries point to unsorted sub-tables, and two prefixes
 * of the default map share one sub-table. Tests that expect a refusal or a failed allocation take
 * a dump_map snapshot first and compare it afterwards, since such a bind must leave the map as it
 * was.
 */
#include "keys/key_map.hh"

#include <gtest/gtest.h>

#include <utility>

#include "keys/key_map_fixture.hh"

namespace {

// Control keys are their character codes, such as 0x0014 for T, the 20th letter. The function, Alt
// and cursor keys below have their code in the high byte and zero in the low byte, so they cannot
// collide with characters.
constexpr KeyCode CtlA = 0x0001, CtlB = 0x0002, CtlS = 0x0013, CtlT = 0x0014, Esc = 0x001B;
constexpr KeyCode AltW = 0x1100, AltF = 0x2100, AltG = 0x2200, AltH = 0x2300, F2 = 0x3C00;
constexpr KeyCode Up = 0x4800, Home = 0x4700, ShiftF1 = 0x5400, ShiftF2 = 0x5500;

// The default root table in installed order: (KeyCode, command).
const std::pair<uint16_t, uint16_t> default_roots[] = {
    {0x0001, 0x0100}, {0x0002, 0x1012}, {0x0004, 0x0100}, {0x0006, 0x1013}, {0x0007, 0x6007},
    {0x0008, 0x2001}, {0x0009, 0x300A}, {0x000B, 0x0100}, {0x000C, 0x102C}, {0x000D, 0x1017},
    {0x000E, 0x3011}, {0x0010, 0x1028}, {0x0011, 0x7000}, {0x0012, 0x0100}, {0x0013, 0x0100},
    {0x0014, 0x0100}, {0x0015, 0x300F}, {0x0017, 0x4004}, {0x0019, 0x2002}, {0x001B, 0x3001},
    {0x0300, 0x0000}, {0x0F00, 0x300B}, {0x1000, 0x5008}, {0x1100, 0x0100}, {0x1200, 0x0100},
    {0x1400, 0x6006}, {0x1500, 0x3003}, {0x1700, 0x4010}, {0x1800, 0x1018}, {0x1900, 0x1019},
    {0x1E00, 0x3014}, {0x1F00, 0x0100}, {0x2000, 0x2002}, {0x2100, 0x0100}, {0x2200, 0x1014},
    {0x2300, 0x500E}, {0x2400, 0x0100}, {0x2500, 0x2003}, {0x2600, 0x400D}, {0x2C00, 0x5007},
    {0x2D00, 0x0100}, {0x2E00, 0x3007}, {0x2F00, 0x3008}, {0x3000, 0x400E}, {0x3100, 0x2004},
    {0x3200, 0x0100}, {0x3B00, 0x102B}, {0x3C00, 0x0100}, {0x3D00, 0x101A}, {0x3E00, 0x101B},
    {0x3F00, 0x7006}, {0x4000, 0x7001}, {0x4100, 0x400B}, {0x4200, 0x400C}, {0x4300, 0x6001},
    {0x4400, 0x6000}, {0x4700, 0x1006}, {0x4800, 0x1002}, {0x4900, 0x1004}, {0x4B00, 0x1001},
    {0x4D00, 0x1000}, {0x4F00, 0x1007}, {0x5000, 0x1003}, {0x5100, 0x1005}, {0x5200, 0x3000},
    {0x5300, 0x2000}, {0x5800, 0x7007}, {0x5900, 0x7002}, {0x5F00, 0x500D}, {0x6200, 0x7009},
    {0x6300, 0x7004}, {0x6700, 0x3013}, {0x6C00, 0x7008}, {0x6D00, 0x7003}, {0x7300, 0x100F},
    {0x7400, 0x100E}, {0x7500, 0x100B}, {0x7600, 0x1009}, {0x7700, 0x100A}, {0x7800, 0x1023},
    {0x7900, 0x1024}, {0x7A00, 0x1025}, {0x7B00, 0x1026}, {0x7C00, 0x1027}, {0x8200, 0x6001},
    {0x8300, 0x6000}, {0x8400, 0x1008},
};

// A prefix key of the default map and what its sub-table must hold, entry by entry.
struct PrefixCase {
    uint16_t prefix;
    std::vector<std::pair<uint16_t, uint16_t>> continuations;  // stored order
};

// The rows for 0x1100 and 0x3C00 are equal because both prefixes point to the same sub-table.
const PrefixCase default_prefixes[] = {
    {0x0001, {{'F', 0x1029}, {'B', 0x102A}}},
    {0x0004, {{'W', 0x6008}, {'T', 0x300C}}},
    {0x000B, {{'B', 0x7010}, {'D', 0x700F}, {'L', 0x700D}, {'S', 0x700E}}},
    {0x0012, {{'F', 0x101C}, {'B', 0x101D}}},
    {0x0013, {{'F', 0x101A}, {'B', 0x101B}, {'H', 0x3012}}},
    {0x0014, {{'D', 0x300D}, {'S', 0x3005}, {'I', 0x3004}, {'C', 0x3006}, {'R', 0x300E}}},
    {0x1100, {{0x4800, 0x6009}, {0x5000, 0x6010}, {0x4D00, 0x6011}, {0x4B00, 0x6012}}},
    {0x1200, {{'1', 0x7006}, {'2', 0x7007}, {'3', 0x7008}, {'4', 0x7009}, {'5', 0x700A}}},
    {0x1F00, {{'V', 0x6005}, {'H', 0x6004}}},
    {0x2100, {{'V', 0x5004}, {'H', 0x5003}, {'N', 0x5005}, {'P', 0x5006}, {'S', 0x5000},
              {'L', 0x5001}, {'I', 0x5002}}},
    {0x2400, {{'1', 0x101E}, {'2', 0x101F}, {'3', 0x1020}, {'4', 0x1021}, {'5', 0x1022},
              {'F', 0x102D}}},
    {0x2D00, {{'Z', 0x5007}, {'Q', 0x5008}, {'N', 0x5009}, {'P', 0x5008}}},
    {0x3200, {{'1', 0x7001}, {'2', 0x7002}, {'3', 0x7003}, {'4', 0x7004}, {'5', 0x7005},
              {'L', 0x700B}, {'S', 0x700C}}},
    {0x3C00, {{0x4800, 0x6009}, {0x5000, 0x6010}, {0x4D00, 0x6011}, {0x4B00, 0x6012}}},
};

TEST_F(DefaultMap, RootTableInInstalledOrder) {
    // Stops the test on a wrong count, because the loop below indexes the root table up to 87
    // entries.
    ASSERT_EQ(key_map_count, 87);
    for (size_t i = 0; i < 87; ++i) {
        EXPECT_EQ(key_map_root[i].key, default_roots[i].first) << i;
        EXPECT_EQ(key_map_root[i].command, default_roots[i].second) << std::hex << default_roots[i].first;
        const KeyMapEntry* found = key_map_find(default_roots[i].first);
        // The search must return the entry in the root table itself, not merely one with an equal
        // key.
        ASSERT_EQ(found, &key_map_root[i]) << std::hex << default_roots[i].first;
    }
    // One entry past the last binding stands the end marker, which ends every walk over the table.
    EXPECT_EQ(key_map_root[87].key, KEY_MAP_END);
    EXPECT_EQ(key_map_root[87].command, 0);
    // Keys below the first entry, in gaps between entries, above the last one (0x8400) and just
    // below the end word.
    for (KeyCode unbound : {0x0000, 0x0003, 0x0061, 0x5400, 0x8500, 0xFFFE})
        EXPECT_EQ(key_map_find(unbound), nullptr) << std::hex << unbound;
}

TEST_F(DefaultMap, PrefixSubTablesInStoredOrder) {
    for (const PrefixCase& p : default_prefixes) {
        const KeyMapEntry* prefix = key_map_find(p.prefix);
        ASSERT_NE(prefix, nullptr);
        ASSERT_EQ(prefix->command, PrefixKey);
        const KeyMapEntry* table = prefix->sub_table;
        for (size_t i = 0; i < p.continuations.size(); ++i) {
            EXPECT_EQ(table[i].key, p.continuations[i].first) << std::hex << p.prefix << " " << i;
            EXPECT_EQ(table[i].command, p.continuations[i].second) << std::hex << p.prefix << " " << i;
            EXPECT_EQ(table[i].sub_table, nullptr);
            EXPECT_EQ(lookup({p.prefix, p.continuations[i].first}), p.continuations[i].second);
        }
        // A sub-table carries no count in memory, so the end marker right after the expected
        // entries is what proves there are no more of them.
        EXPECT_EQ(table[p.continuations.size()].key, KEY_MAP_END) << std::hex << p.prefix;
    }
    // Other tests build on this sharing: changing, extending or removing one of the two prefixes
    // has to treat the common table with care.
    EXPECT_EQ(key_map_find(AltW)->sub_table, key_map_find(F2)->sub_table);
}

// Each case gives a key sequence and the code it must yield. A key that is no continuation of its
// prefix gives KeyNotBound unless the root binds it to Abort, while an unbound first key gives
// itself if it is a character and KeyNotBound if it is a function key.
TEST_F(DefaultMap, LookupLikeTheKeyReader) {
    const std::pair<std::vector<KeyCode>, uint16_t> cases[] = {
        {{CtlS, 'f'}, SearchFwd},        // lower case finds the upper-case entry
        {{CtlS, 'F'}, SearchFwd},
        {{CtlS, Esc}, Abort},            // Esc is bound to Abort at the root
        {{CtlS, 'x'}, KeyNotBound},
        {{CtlS, AltG}, KeyNotBound},     // bound at the root, but not to Abort
        {{CtlT}, PrefixKey},             // a sequence that stops on a prefix
        {{'x'}, 0x0078},                 // unbound character: itself
        {{ShiftF1}, KeyNotBound},        // unbound function key
        {{0x0300}, 0x0000},              // Ctl-@ types the character 0
        {{F2, Up}, WindUp},
        {{0x0008}, DelLastChar},
    };
    for (const auto& [keys, code] : cases) EXPECT_EQ(lookup(keys), code) << std::hex << keys[0];
    // The three lookups yield 0x7010 (through the upper-case 'B'), KeyNotBound and the plain
    // character 0x0078, and each has its own text.
    EXPECT_STREQ(key_binding_text(lookup({0x000B, 'b'})), "KeyBinding");
    EXPECT_STREQ(key_binding_text(lookup({ShiftF1})), "KeyNotBound");
    EXPECT_STREQ(key_binding_text(lookup({'x'})), "Key(s) not bound.");
}

TEST_F(DefaultMap, FindContinuationCaseRule) {
    // A table built by hand, because the default map has no lower-case continuation and none above
    // the ASCII range.
    KeyMapEntry table[] = {{'D', DispTime, nullptr}, {'e', Config, nullptr}, {0x8A, UNDO, nullptr},
                           {KEY_MAP_END, 0, nullptr}};
    EXPECT_EQ(key_map_find_continuation(table, 'd'), &table[0]);
    EXPECT_EQ(key_map_find_continuation(table, 'D'), &table[0]);
    EXPECT_EQ(key_map_find_continuation(table, 'e'), &table[1]);
    EXPECT_EQ(key_map_find_continuation(table, 'E'), nullptr);  // a lower-case entry needs the lower-case key
    EXPECT_EQ(key_map_find_continuation(table, 0x8A), &table[2]);
    EXPECT_EQ(key_map_find_continuation(table, 'z'), nullptr);
}

TEST_F(DefaultMap, PrefixChoicesLine) {
    char line[PREFIX_CHOICES_SIZE];
    const KeyMapEntry* ctl_t = key_map_find(CtlT);
    size_t length = key_map_prefix_choices(CtlT, ctl_t->sub_table, line, sizeof line);
    EXPECT_STREQ(line, "Ctl-T: D=DispTime S=ToggleSound I=ToggleAutoIndent C=ToggleCase R=ToggleRegExp");
    // The returned length leaves out the closing zero.
    EXPECT_EQ(length, strlen(line));

    // Keys and commands without names show "?"; a small buffer cuts the text.
    KeyMapEntry odd[] = {{0x9900, SearchFwd, nullptr}, {'q', 0x3012, nullptr}, {KEY_MAP_END, 0, nullptr}};
    // Neither the prefix 0x9800 nor the key 0x9900 has a name, nor does the command 0x3012; the
    // key 'q' is shown in upper case.
    key_map_prefix_choices(0x9800, odd, line, sizeof line);
    EXPECT_STREQ(line, "?: ?=SearchFwd Q=?");
    char small[8];
    // Eight bytes hold seven characters and the closing zero, and the return value is the length
    // of the cut text, not of the whole line.
    EXPECT_EQ(key_map_prefix_choices(CtlT, ctl_t->sub_table, small, sizeof small), 7u);
    EXPECT_STREQ(small, "Ctl-T: ");
}

TEST_F(DefaultMap, EmptyMapFindsNothing) {
    key_map_clear();
    EXPECT_EQ(key_map_count, 0);
    EXPECT_EQ(key_map_find(CtlA), nullptr);
    EXPECT_EQ(lookup({'a'}), 'a');
    // The first key already settles the result, so the 'F' after it plays no part.
    EXPECT_EQ(lookup({CtlA, 'F'}), CtlA);  // an unbound character is typed
}

TEST_F(DefaultMap, NullCmdOnAnUnboundKeyChangesNothing) {
    std::string before = dump_map();
    // There is nothing to remove, so the call succeeds without first creating the path ShiftF1,
    // 'A', 'B'.
    EXPECT_EQ(bind({ShiftF1, 'A', 'B'}, NullCmd), KEYMAP_OK);
    EXPECT_EQ(dump_map(), before);
}

TEST_F(DefaultMap, NullCmdRemovesTheWholePrefix) {
    // Although the sequence names only 'V', the root entry AltF goes with all seven of its
    // continuations, and the count drops from 87 to 86.
    EXPECT_EQ(bind({AltF, 'V'}, NullCmd), KEYMAP_OK);
    EXPECT_EQ(key_map_count, 86);
    EXPECT_EQ(key_map_find(AltF), nullptr);
    EXPECT_EQ(lookup({AltF, 'S'}), KeyNotBound);
    // AltG and AltH directly follow the removed entry, so they show whether the rest of the table
    // moved down correctly.
    EXPECT_EQ(lookup({AltG}), GotoLine);
    EXPECT_EQ(lookup({AltH}), FileHistoryList);
    EXPECT_EQ(lookup({0x8400}), StartOfFile);  // the last entry moved down too
    EXPECT_TRUE(key_map_check());
}

TEST_F(DefaultMap, RemovingOneSharerKeepsTheSharedTable) {
    // F2 still points to the sub-table that AltW used, so removing AltW must not free it.
    EXPECT_EQ(bind({AltW}, NullCmd), KEYMAP_OK);
    EXPECT_EQ(lookup({F2, Up}), WindUp);
    EXPECT_EQ(lookup({F2, 0x4B00}), WindLeft);
}

TEST_F(DefaultMap, RebindingAPrefixAloneDropsItsContinuations) {
    EXPECT_EQ(bind({CtlT}, DispTime), KEYMAP_OK);
    const KeyMapEntry* e = key_map_find(CtlT);
    EXPECT_EQ(e->command, DispTime);
    EXPECT_EQ(e->sub_table, nullptr);
    // The entry is changed in place: its sub-table goes, but the root keeps its 87 entries.
    EXPECT_EQ(key_map_count, 87);
    EXPECT_EQ(lookup({CtlT, 'S'}), DispTime);  // the second key is no longer read
}

TEST_F(DefaultMap, ChangingASharedContinuationChangesBothPrefixes) {
    // Up is already in the shared table, so its command is overwritten there and F2 sees the
    // change too. A continuation that is not yet in the table gives AltW a table of its own
    // instead, as the next test shows.
    EXPECT_EQ(bind({AltW, Up}, Config), KEYMAP_OK);
    EXPECT_EQ(lookup({AltW, Up}), Config);
    EXPECT_EQ(lookup({F2, Up}), Config);
}

TEST_F(DefaultMap, NewContinuationGivesThePrefixItsOwnTable) {
    // Home is not in the shared table, so the table has to grow. AltW gets a longer copy with Home
    // at its end, and F2 keeps the old table.
    EXPECT_EQ(bind({AltW, Home}, Config), KEYMAP_OK);
    EXPECT_NE(key_map_find(AltW)->sub_table, key_map_find(F2)->sub_table);
    EXPECT_EQ(lookup({AltW, Home}), Config);
    EXPECT_EQ(lookup({F2, Home}), KeyNotBound);
    EXPECT_EQ(lookup({AltW, Up}), WindUp);  // old continuations copied, in order
    EXPECT_EQ(dump_table(key_map_find(AltW)->sub_table),
              "4800=6009 5000=6010 4D00=6011 4B00=6012 4700=3007 ");
    // From now on the two are independent.
    EXPECT_EQ(bind({AltW, Up}, UNDO), KEYMAP_OK);
    EXPECT_EQ(lookup({F2, Up}), WindUp);
    EXPECT_EQ(bind({F2, Up}, Quit), KEYMAP_OK);
    EXPECT_EQ(lookup({AltW, Up}), UNDO);
}

TEST_F(DefaultMap, LowerCaseBindingRewritesTheEntryKey) {
    // The lower-case key finds the entry 'D' by the case rule, and that entry then takes the key
    // as given. From here on only 'd' matches it, because an upper-case key does not find a
    // lower-case entry.
    EXPECT_EQ(bind({CtlT, 'd'}, Config), KEYMAP_OK);
    EXPECT_EQ(key_map_find(CtlT)->sub_table[0].key, 'd');
    EXPECT_EQ(lookup({CtlT, 'd'}), Config);
    EXPECT_EQ(lookup({CtlT, 'D'}), KeyNotBound);
    EXPECT_EQ(lookup({CtlT, 's'}), ToggleSound);  // the others keep their case
}

TEST_F(DefaultMap, ThreeKeySequenceUnderAnExistingPrefix) {
    EXPECT_EQ(bind({AltF, 'X', 'Y'}, Config), KEYMAP_OK);
    EXPECT_EQ(lookup({AltF, 'X', 'Y'}), Config);
    EXPECT_EQ(lookup({AltF, 'x', 'y'}), Config);
    EXPECT_EQ(lookup({AltF, 'X'}), PrefixKey);
    EXPECT_EQ(lookup({AltF, 'X', 'Z'}), KeyNotBound);
    const KeyMapEntry* table = key_map_find(AltF)->sub_table;
    // AltF has seven continuations at 0 to 6, so the new one is appended at index 7 and becomes a
    // prefix with a sub-table that holds only 'Y' (0x59).
    EXPECT_EQ(table[7].key, 'X');
    EXPECT_EQ(dump_table(table[7].sub_table), "0059=3007 ");
    EXPECT_EQ(lookup({AltF, 'S'}), SaveFile);
}

TEST_F(DefaultMap, BindsNewKeysAndSequences) {
    EXPECT_EQ(bind({ShiftF1}, Config), KEYMAP_OK);
    EXPECT_EQ(key_map_count, 88);
    EXPECT_EQ(lookup({ShiftF1}), Config);
    // ShiftF1 (0x5400) belongs between 0x5300 and 0x5800, not at the end of the table.
    EXPECT_TRUE(key_map_check());  // resorted

    EXPECT_EQ(bind({ShiftF2, 'A', 'B', 'C', 'D'}, UNDO), KEYMAP_OK);
    // A sequence of five keys takes one root entry; the other four keys live in nested sub-tables.
    EXPECT_EQ(key_map_count, 89);
    EXPECT_EQ(lookup({ShiftF2, 'a', 'b', 'c', 'd'}), UNDO);
    EXPECT_EQ(lookup({ShiftF2, 'A', 'B'}), PrefixKey);

    // Extending a plain key or a plain continuation makes it a prefix.
    EXPECT_EQ(bind({CtlB, 'X'}, Quit), KEYMAP_OK);
    EXPECT_EQ(lookup({CtlB, 'X'}), Quit);
    EXPECT_EQ(bind({CtlS, 'F', 'X'}, Quit), KEYMAP_OK);
    EXPECT_EQ(lookup({CtlS, 'F', 'X'}), Quit);
    EXPECT_EQ(lookup({CtlS, 'B'}), SearchRev);

    // Binding a continuation that was a prefix to a plain command.
    EXPECT_EQ(bind({CtlS, 'F'}, DispTime), KEYMAP_OK);
    EXPECT_EQ(lookup({CtlS, 'F'}), DispTime);
    // The sub-table with 'X' must be gone, or the entry would be a plain command and a prefix at
    // once.
    EXPECT_EQ(key_map_find_continuation(key_map_find(CtlS)->sub_table, 'F')->sub_table, nullptr);
}

TEST_F(DefaultMap, RefusesInvalidSequences) {
    std::string before = dump_map();
    // A sequence has one to five keys. PrefixKey is refused as a command because it marks entries
    // that own a sub-table, and KEY_MAP_END is refused as a key at any position because it would
    // end a table early.
    EXPECT_EQ(bind({}, Config), KEYMAP_INVALID);
    EXPECT_EQ(bind({1, 2, 3, 4, 5, 6}, Config), KEYMAP_INVALID);
    EXPECT_EQ(bind({ShiftF1}, PrefixKey), KEYMAP_INVALID);
    EXPECT_EQ(bind({ShiftF1, KEY_MAP_END}, Config), KEYMAP_INVALID);
    EXPECT_EQ(dump_map(), before);
    EXPECT_EQ(bind({ShiftF1, 'A', 'B', 'C', 'D'}, Config), KEYMAP_OK);  // five keys are fine
}

TEST_F(DefaultMap, RootTableHoldsAtMost149Entries) {
    // Fills the table from 87 to 149 entries with unbound keys from 0x0020 up. The ASSERT also
    // ends the loop if a bind fails, since the count would then stop growing.
    KeyCode candidate = 0x0020;
    while (key_map_count < KEY_MAP_ROOT_MAX) {
        if (!key_map_find(candidate)) {
            ASSERT_EQ(bind({candidate}, Config), KEYMAP_OK);
        }
        ++candidate;
    }
    while (key_map_find(candidate)) ++candidate;
    std::string before = dump_map();
    EXPECT_EQ(bind({candidate}, Config), KEYMAP_FULL);
    EXPECT_STREQ(key_map_result_text(KEYMAP_FULL), "adding key");
    EXPECT_EQ(dump_map(), before);
    // Keys already in the table can still change.
    EXPECT_EQ(bind({CtlT, 'Q'}, Config), KEYMAP_OK);
    // Removing one entry makes room for exactly the key that was refused before.
    EXPECT_EQ(bind({CtlA}, NullCmd), KEYMAP_OK);
    EXPECT_EQ(bind({candidate}, Config), KEYMAP_OK);
}

// Failing the Nth allocation, for N = 0, 1, ... until the bind succeeds:
// every failure leaves the map exactly as it was.
TEST_F(DefaultMap, FailedAllocationsLeaveTheMapUnchanged) {
    // A sequence to bind and the error expected from it: adding when its first key is new to the
    // root table, changing when that key is already there.
    struct Case {
        std::vector<KeyCode> keys;
        KeyMapResult failure;  // the result when memory runs out
    };
    // The cases cover a new root key, a longer sub-table, a plain key turned into a prefix, a
    // shared table that must be copied, and an entry whose key is rewritten from 'D' to 'd'. In
    // the last one a failure must not leave the new key behind.
    const Case cases[] = {
        {{ShiftF1, 'A', 'B', 'C', 'D'}, KEYMAP_ADD_FAILED},
        {{CtlT, 'Q', 'R', 'S'}, KEYMAP_CHANGE_FAILED},
        {{CtlB, 'X', 'Y'}, KEYMAP_CHANGE_FAILED},
        {{AltW, Home}, KEYMAP_CHANGE_FAILED},
        {{CtlT, 'd', 'X'}, KEYMAP_CHANGE_FAILED},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
        std::string before = dump_map();
        KeyMapResult result = KEYMAP_OK;
        for (int n = 0; n < 10; ++n) {
            memory_faults.alloc_countdown = n;
            result = bind(c.keys, Config);
            // Turned off at once, so that the fault can strike only inside bind.
            memory_faults.alloc_countdown = -1;
            if (result == KEYMAP_OK) break;
            EXPECT_EQ(result, c.failure) << n;
            EXPECT_EQ(dump_map(), before) << n;
            EXPECT_TRUE(key_map_check());
        }
        // The bind must succeed within ten rounds, which also shows that the earlier failures left
        // nothing that blocks a later attempt.
        ASSERT_EQ(result, KEYMAP_OK);
        EXPECT_EQ(lookup(c.keys), Config);
    }
}

TEST_F(DefaultMap, DefaultInstallWithoutMemoryLeavesAnEmptyMap) {
    // The 14 prefixes have 13 different sub-tables, as AltW and F2 share one, and each countdown
    // from 0 to 12 must meet an allocation. Unlike a failed load from a file, a failed install
    // does not keep the old map: it leaves an empty but valid one.
    for (int n = 0; n < 13; ++n) {
        memory_faults.alloc_countdown = n;
        EXPECT_EQ(key_map_install_default(), KEYMAP_NO_MEMORY) << n;
        memory_faults.alloc_countdown = -1;
        EXPECT_EQ(key_map_count, 0);
        EXPECT_TRUE(key_map_check());
    }
}

// Needs no map, so it runs without the fixture. Several results share a phrase, and success has
// none, so a caller must expect a null pointer for KEYMAP_OK.
TEST(KeyMapResultText, Phrases) {
    EXPECT_STREQ(key_map_result_text(KEYMAP_ADD_FAILED), "adding key");
    EXPECT_STREQ(key_map_result_text(KEYMAP_CHANGE_FAILED), "changing key binding");
    EXPECT_STREQ(key_map_result_text(KEYMAP_WRITE_FAILED), "saving key-map");
    EXPECT_STREQ(key_map_result_text(KEYMAP_DAMAGED), "loading key-map");
    EXPECT_STREQ(key_map_result_text(KEYMAP_READ_FAILED), "loading key-map");
    EXPECT_EQ(key_map_result_text(KEYMAP_OK), nullptr);
}

}  // namespace
