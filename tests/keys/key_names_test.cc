/*
 * Pins the data and lookups that turn key codes and command codes into display names, by comparing
 * them with values spelled out or computed here. The key rows are addressed by absolute index, so
 * adding or moving a row shifts each check after it. The lookup tests then rely on that order,
 * because one code can stand in two rows. The sort test works on the command rows themselves
 * through the returned pointer, not on a copy.
 */
#include "keys/key_names.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/command_codes.hh"

namespace {

// The row checks further down build a std::string from each name, which is undefined for a null
// pointer. ASSERT ends only this test, so a failure here explains a crash there.
TEST(NameTable, EveryRowHasAName) {
    for (size_t i = 0; i < NAME_TABLE_SIZE; ++i)
        ASSERT_NE(name_table[i].name, nullptr) << "row " << i;
}

// The key rows in stored order, checked against the ranges they were laid
// out from.
TEST(NameTable, KeyRowsInStoredOrder) {
    // Ten consecutive rows starting at first_row, with codes rising by 0x100 a row. Row 12 is 10 +
    // 2, so it must be "Shift-F3" with 0x5400 + 0x200 = 0x5600.
    struct Range {
        size_t first_row;
        const char* prefix;
        uint16_t first_code;
    };
    const Range function_keys[] = {
        {0, "F", 0x3B00}, {10, "Shift-F", 0x5400}, {20, "Ctl-F", 0x5E00}, {30, "Alt-F", 0x6800}};
    for (const Range& r : function_keys)
        for (int i = 0; i < 10; ++i) {
            const NameEntry& row = name_table[r.first_row + i];
            EXPECT_EQ(std::string(row.name), r.prefix + std::to_string(i + 1));
            EXPECT_EQ(row.code, r.first_code + 0x100 * i) << row.name;
        }
    // Rows 55 to 80 hold the control characters 1 to 26, so Ctl-C is row 57 with code 3.
    for (int i = 0; i < 26; ++i) {
        const NameEntry& row = name_table[55 + i];
        EXPECT_EQ(std::string(row.name), std::string("Ctl-") + char('A' + i));
        EXPECT_EQ(row.code, 1 + i);
    }
    // These are listed because the high byte is a scan code, which follows the keyboard layout and
    // not the alphabet: Q, W and E are 0x1000, 0x1100 and 0x1200.
    const uint16_t alt_letters[26] = {0x1E00, 0x3000, 0x2E00, 0x2000, 0x1200, 0x2100, 0x2200,
                                      0x2300, 0x1700, 0x2400, 0x2500, 0x2600, 0x3200, 0x3100,
                                      0x1800, 0x1900, 0x1000, 0x1300, 0x1F00, 0x1400, 0x1600,
                                      0x2F00, 0x1100, 0x2D00, 0x1500, 0x2C00};
    for (int i = 0; i < 26; ++i) {
        const NameEntry& row = name_table[81 + i];
        EXPECT_EQ(std::string(row.name), std::string("Alt-") + char('A' + i));
        EXPECT_EQ(row.code, alt_letters[i]);
    }
    for (int i = 0; i < 10; ++i) {
        const NameEntry& row = name_table[107 + i];
        // The digits run 1 to 9 and then 0, as on the keyboard, so the last row, 116, is Alt-0
        // with 0x7800 + 0x900 = 0x8100.
        EXPECT_EQ(std::string(row.name), std::string("Alt-") + char(i < 9 ? '1' + i : '0'));
        EXPECT_EQ(row.code, 0x7800 + 0x100 * i);
    }
    const NameEntry singles[] = {
        {"Home", 0x4700},      {"End", 0x4F00},       {"PgUp", 0x4900},      {"PgDn", 0x5100},
        {"Left", 0x4B00},      {"Right", 0x4D00},     {"Up", 0x4800},        {"Down", 0x5000},
        {"Ctl-Home", 0x7700},  {"Ctl-End", 0x7500},   {"Ctl-PgUp", 0x8400},  {"Ctl-PgDn", 0x7600},
        {"Ctl-Left", 0x7300},  {"Ctl-Right", 0x7400}, {"Ctl-@", 0x0300}};
    // Rows 40 to 54 fill the gap between the function keys and the Ctl letters.
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_STREQ(name_table[40 + i].name, singles[i].name);
        EXPECT_EQ(name_table[40 + i].code, singles[i].code) << singles[i].name;
    }
    const NameEntry tail[] = {
        {"Alt--", 0x8200},  {"Alt-=", 0x8300},  {"Esc", 0x001B},   {"Space-Bar", 0x0020},
        {"Backspace", 0x0008}, {"Ins", 0x5200}, {"Del", 0x5300},   {"Tab", 0x0009},
        {"Back-tab", 0x0F00},  {"Ctl-BS", 0x007F}, {"Ctl--", 0x001F}, {"Ctl-\\", 0x001C},
        {"Ctl-^", 0x001E},  {"Ctl-]", 0x001D},  {"Ctl-PrtSc", 0x7200}};
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_STREQ(name_table[117 + i].name, tail[i].name);
        EXPECT_EQ(name_table[117 + i].code, tail[i].code) << tail[i].name;
    }
}

TEST(KeyName, LooksUpRowsThenCharacters) {
    struct Case {
        uint16_t code;
        const char* name;  // null: no name
    };
    // A row with the exact code is tried first, then a code below 0x100 is named as an upper-cased
    // character. 0x0008 stands in row 62 and again in row 121, so it gives Ctl-H. 0x0061 has no
    // row and becomes "A". 0x8500 has neither a row nor a character.
    const Case cases[] = {
        {0x0008, "Ctl-H"},   // also Backspace; the earlier row wins
        {0x0009, "Ctl-I"},   // also Tab
        {0x000D, "Ctl-M"},   // also Enter
        {0x001B, "Esc"},     {0x0020, "Space-Bar"}, {0x007F, "Ctl-BS"},
        {0x0061, "A"},       {0x0066, "F"},         {0x003B, ";"},
        {0x0041, "A"},       {0x3B00, "F1"},        {0x8100, "Alt-0"},
        {0x0F00, "Back-tab"}, {0x7200, "Ctl-PrtSc"}, {0x0300, "Ctl-@"},
        {0x8500, nullptr},   {0x0100, nullptr},     {0xFFFF, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = key_name(c.code);
        if (c.name) {
            ASSERT_NE(name, nullptr) << std::hex << c.code;
            EXPECT_STREQ(name, c.name) << std::hex << c.code;
        } else {
            EXPECT_EQ(name, nullptr) << std::hex << c.code;
        }
    }
    const char* high = key_name(0x00E9);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(strlen(high), 1u);
    // Plain char may be signed, and then 0xE9 would compare as -23 without the cast.
    EXPECT_EQ(static_cast<uint8_t>(high[0]), 0xE9);
}

TEST(CommandName, NamesAndGaps) {
    // Two codes may share a name, so a name alone does not identify a command.
    EXPECT_STREQ(command_name(0x3011), "InsLine");
    EXPECT_STREQ(command_name(0x400C), "InsLine");
    EXPECT_STREQ(command_name(0x0105), "KeyNotBound");
    EXPECT_STREQ(command_name(0x102D), "C_Function");
    // Gaps must give null and not a neighbour's name. 0x0061 is a character that key_name can
    // name, but it is no command.
    for (uint16_t unnamed : {0x0000, 0x0061, 0x0100, 0x0103, 0x3012, 0x3013, 0x500A, 0x7011,
                             0x7012, 0x8000})
        EXPECT_EQ(command_name(unnamed), nullptr) << std::hex << unnamed;
}

TEST(CommandSort, OrdersByBytesAndKeepsEqualNamesInOrder) {
    sort_command_names();
    NameEntry* rows = command_rows();
    // Byte order puts "BlockWrt" before "BlockingBlock", because 'W' is 0x57 and 'i' is 0x69. A
    // comparison that ignores case would swap them.
    const char* first[] = {"Abort",        "AboutBox", "AutoSearchFwd", "AutoSearchRev",
                           "BlockLine",    "BlockWrt", "BlockingBlock"};
    for (size_t i = 0; i < 7; ++i) EXPECT_STREQ(rows[i].name, first[i]) << i;
    for (size_t i = 1; i < COMMAND_ROW_COUNT; ++i)
        EXPECT_LE(strcmp(rows[i - 1].name, rows[i].name), 0) << rows[i].name;

    // Matches name and code together, since InsLine occurs twice. An absent pair gives
    // COMMAND_ROW_COUNT, one past the last index.
    auto position = [&](const char* name, uint16_t code) {
        for (size_t i = 0; i < COMMAND_ROW_COUNT; ++i)
            if (strcmp(rows[i].name, name) == 0 && rows[i].code == code) return i;
        return COMMAND_ROW_COUNT;
    };
    EXPECT_LT(position("DOSToggle", DOSToggle), position("DefineKey", DefineKey));
    EXPECT_LT(position("C_Function", C_Function), position("Config", Config));
    // Equal names must end up adjacent and in this order, which an unstable sort would not
    // guarantee.
    EXPECT_EQ(position("InsLine", 0x3011) + 1, position("InsLine", 0x400C));
    EXPECT_EQ(rows[COMMAND_ROW_COUNT - 1].name, std::string("WindUp"));

    // Sorting again changes nothing.
    NameEntry before[COMMAND_ROW_COUNT];
    memcpy(before, rows, sizeof before);
    sort_command_names();
    EXPECT_EQ(memcmp(before, rows, sizeof before), 0);
}

TEST(UpperTable, FoldsOnlyLowerCaseLetters) {
    for (unsigned i = 0; i < 256; ++i) {
        // Bytes outside a to z map to themselves, including '{' just after 'z' and everything from
        // 0x80 up.
        unsigned expected = (i >= 'a' && i <= 'z') ? i - 0x20 : i;
        EXPECT_EQ(upper_table[i], expected) << i;
    }
}

TEST(KeyCodeFromBios, KeepsCharacterOrScanCode) {
    struct Case {
        uint16_t bios, key;
    };
    // A nonzero low byte is kept alone and the scan code is dropped, so 0x1E61 gives 0x0061. With
    // a zero low byte the whole word stays, so 0x3B00 is unchanged.
    const Case cases[] = {
        {0x1E61, 0x0061},  // a
        {0x1E41, 0x0041},  // A
        {0x1E01, 0x0001},  // Ctl-A
        {0x0E08, 0x0008},  // Backspace
        {0x2308, 0x0008},  // Ctl-H: the same KeyCode
        {0x1C0D, 0x000D},  // Enter
        {0x0E7F, 0x007F},  // Ctl-Backspace
        {0x3B00, 0x3B00},  // F1
        {0x4800, 0x4800},  // Up
        {0x2D00, 0x2D00},  // Alt-X
        {0x0300, 0x0300},  // Ctl-@
        {0x00E9, 0x00E9},  // a character without a scan code
    };
    for (const Case& c : cases) EXPECT_EQ(key_code_from_bios(c.bios), c.key) << std::hex << c.bios;
}

}  // namespace
