/*
 * Checks the list of recently used file names and the position kept with each: newest first, no
 * name twice, a fixed number of entries. The tests work on the history inside the global settings
 * record, which the fixture resets around each test, so each one starts with an empty list.
 * Entries mostly go in through a helper that checks the list after every step; the repair test
 * writes broken entries straight into the record instead. Results are read back through the lookup
 * functions and, where layout matters, as raw bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/history.hh"
#include "config/settings.hh"
#include "config/settings_fixture.hh"

namespace {

using HistoryTest = SettingsTest;

// Only the line number varies, so a test can tell by it which position was stored.
HistoryPosition at_line(uint32_t line) { return HistoryPosition{2, line, 2, 5, 0}; }

// Adds an entry and checks the list's invariants after the step.
void add(const char* name, const HistoryPosition& position) {
    add_to_history(name, position);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(history_is_sound(settings.history)) << "after adding " << name;
}

std::string name_of(int i) { return "/f/" + std::to_string(i); }

// The names in list order, up to the first free entry.
std::vector<std::string> names() {
    std::vector<std::string> out;
    // Relies on a null name for the first free entry and for the index past the last one, so a
    // full list ends the loop too.
    for (int i = 0; const char* n = history_name(i); ++i) out.push_back(n);
    return out;
}

}  // namespace

TEST_F(HistoryTest, NewNamesGoOnTopAndTheOldestFallsOff) {
    EXPECT_EQ(history_count(), 0);
    EXPECT_EQ(history_name(0), nullptr);
    // One name more than the 20 entries hold: 21 ends up in front, 2 at the back, and 1 is pushed
    // out.
    for (int i = 1; i <= 21; ++i) add(name_of(i).c_str(), at_line(static_cast<uint32_t>(i)));
    EXPECT_EQ(history_count(), 20);
    auto list = names();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), name_of(21));
    EXPECT_EQ(list.back(), name_of(2));  // name 1 was lost
    HistoryPosition p{};
    EXPECT_FALSE(history_position(name_of(1).c_str(), &p));
    ASSERT_TRUE(history_position(name_of(2).c_str(), &p));
    EXPECT_EQ(p.line_number, 2u);
}

TEST_F(HistoryTest, AListedNameMovesUpWithItsNewPosition) {
    for (int i = 1; i <= 20; ++i) add(name_of(i).c_str(), at_line(static_cast<uint32_t>(i)));
    // Now entry 0 is /f/20 and entry 19 is /f/1; move /f/5 (entry 15) up.
    add(name_of(5).c_str(), at_line(500));
    auto list = names();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0], name_of(5));
    std::vector<std::string> rest(list.begin() + 1, list.end());
    std::vector<std::string> expected;
    // The other 19 names must keep their order, 20 down to 1 without 5.
    for (int i = 20; i >= 1; --i)
        if (i != 5) expected.push_back(name_of(i));
    EXPECT_EQ(rest, expected);
    HistoryPosition p{};
    ASSERT_TRUE(history_position(name_of(5).c_str(), &p));
    EXPECT_EQ(p.line_number, 500u);

    // Entry 0 again: nothing moves, the position is updated.
    add(name_of(5).c_str(), at_line(9));
    // The earlier snapshot still matches, so re-adding the top name neither moves nor duplicates
    // anything.
    EXPECT_EQ(names(), list);
    ASSERT_TRUE(history_position(name_of(5).c_str(), &p));
    EXPECT_EQ(p.line_number, 9u);
}

TEST_F(HistoryTest, NamesCompareByteForByte) {
    add("/src/Main.c", at_line(1));
    add("/src/main.c", at_line(2));
    EXPECT_EQ(history_count(), 2);
    HistoryPosition p{};
    EXPECT_FALSE(history_position("/src/MAIN.C", &p));
    EXPECT_FALSE(history_position("/src/main", &p));  // a prefix is not the name
    ASSERT_TRUE(history_position("/src/Main.c", &p));
    EXPECT_EQ(p.line_number, 1u);
}

TEST_F(HistoryTest, NamesThatDoNotFitAreNotRecorded) {
    add("", at_line(1));
    EXPECT_EQ(history_count(), 0);
    // The longest name that fits, leaving one byte for the terminator.
    std::string longest(HISTORY_NAME_SIZE - 1, 'a');
    longest[0] = '/';
    add(longest.c_str(), at_line(1));
    add((longest + "b").c_str(), at_line(2));  // would be cut to the name above
    EXPECT_EQ(history_count(), 1);
    HistoryPosition p{};
    ASSERT_TRUE(history_position(longest.c_str(), &p));
    EXPECT_EQ(p.line_number, 1u);
    // The stored name has only zeros behind it.
    EXPECT_EQ(settings.history[0].name[HISTORY_NAME_SIZE - 1], '\0');
}

TEST_F(HistoryTest, PositionsAreClampedNeverWrapped) {
    // Stored fields are 16 bits wide. Wrapping would turn 70000 into 4464 and 65536 into 0; 65535
    // is the largest value that fits unchanged.
    add("/big.txt", HistoryPosition{70000, 600000, 65535, 65536, 0xFFFFFFFF});
    const StoredPosition& s = settings.history[0].position;
    EXPECT_EQ(s.column, 0xFFFF);
    EXPECT_EQ(s.line_number, 0xFFFF);
    EXPECT_EQ(s.cursor_x, 0xFFFF);
    EXPECT_EQ(s.cursor_y, 0xFFFF);
    EXPECT_EQ(s.line_offset, 0xFFFF);

    // The new name goes on top, so the raw bytes read below at the start of the history belong to
    // this entry.
    add("/small.txt", HistoryPosition{1, 2, 3, 4, 5});
    HistoryPosition p{};
    ASSERT_TRUE(history_position("/small.txt", &p));
    EXPECT_EQ(p.column, 1u);
    EXPECT_EQ(p.line_number, 2u);
    EXPECT_EQ(p.cursor_x, 3u);
    EXPECT_EQ(p.cursor_y, 4u);
    EXPECT_EQ(p.line_offset, 5u);
    // Byte layout inside the record: name, then five little-endian words.
    const auto* raw = reinterpret_cast<const uint8_t*>(&settings) + 0x516;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw)), "/small.txt");
    // The values 1 to 5 in field order, each with its low byte first; they follow the 160 bytes of
    // the name.
    const uint8_t expected[10] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    EXPECT_EQ(memcmp(raw + 160, expected, 10), 0);
}

TEST_F(HistoryTest, HistoryNameBounds) {
    add("/a", at_line(1));
    EXPECT_STREQ(history_name(0), "/a");
    EXPECT_EQ(history_name(1), nullptr);
    // Indexes outside the array must give null, not read beyond its ends.
    EXPECT_EQ(history_name(-1), nullptr);
    EXPECT_EQ(history_name(HISTORY_ENTRIES), nullptr);
}

TEST_F(HistoryTest, RepairLeavesAGoodListAloneAndClosesGaps) {
    add("/b", at_line(2));
    add("/a", at_line(1));
    settings.history[5].position.column = 7;  // odd bytes in a free entry, but no gap
    HistoryEntry before[HISTORY_ENTRIES];
    memcpy(before, settings.history, sizeof before);
    repair_history(settings.history);
    // The whole array is compared, so even the odd byte in free entry 5 must survive when nothing
    // needs repair.
    EXPECT_EQ(memcmp(before, settings.history, sizeof before), 0);

    // Builds a list with several faults at once: entries 0 and 2 are gaps, 3 has no terminator, 4
    // has a position but no name, and 6 repeats 1.
    memset(settings.history, 0, sizeof settings.history);
    strcpy(settings.history[1].name, "/x");
    memset(settings.history[3].name, 'y', HISTORY_NAME_SIZE);  // unterminated
    settings.history[4].position.line_number = 3;              // free entry with bytes
    strcpy(settings.history[6].name, "/x");                    // repeats entry 1
    settings.history[6].position.line_number = 99;
    EXPECT_FALSE(history_is_sound(settings.history));
    repair_history(settings.history);
    EXPECT_TRUE(history_is_sound(settings.history));
    EXPECT_EQ(history_count(), 2);
    HistoryPosition p{};
    ASSERT_TRUE(history_position("/x", &p));
    EXPECT_EQ(p.line_number, 0u);  // the earlier entry stayed
    EXPECT_STREQ(history_name(0), "/x");
    // The last y gave way to the terminator, and the entry moved up from 3 to 1.
    EXPECT_EQ(strlen(history_name(1)), static_cast<size_t>(HISTORY_NAME_SIZE - 1));
    // Everything behind the two survivors is zero in full, including the stray position of entry
    // 4.
    for (int i = 2; i < HISTORY_ENTRIES; ++i) {
        const auto* e = reinterpret_cast<const uint8_t*>(&settings.history[i]);
        for (size_t b = 0; b < sizeof(HistoryEntry); ++b) ASSERT_EQ(e[b], 0) << "entry " << i;
    }
}
