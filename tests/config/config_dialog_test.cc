// The dialog's containers and its choice items, without a screen: the
// array keeps its elements when it grows, the cursor stays within one past
// the last, and a choice item takes its value from the setting or puts the
// first choice there when none matches.
#include <gtest/gtest.h>

#include "config/config_dialog.hh"
#include "config/xarray.hh"

namespace {

TEST(xArray, GrowingByAHundredKeepsEveryElement) {
    xArray<int> array(2);
    for (int i = 0; i < 250; ++i) array.add(i * 3);
    ASSERT_EQ(array.size(), 250);
    for (uint16_t i = 0; i < 250; ++i) EXPECT_EQ(array[i], i * 3);
}

TEST(xIterator, MovesWithinTheArrayAndOnePastTheLast) {
    xArray<int> array(4);
    xIterator<int> empty_cursor(array);
    EXPECT_TRUE(empty_cursor.at_end());
    EXPECT_EQ(empty_cursor.current(), nullptr);
    for (int i = 1; i <= 3; ++i) array.add(i);
    xIterator<int> cursor(array);
    EXPECT_TRUE(cursor.at_first());
    cursor.previous();  // never below the first
    EXPECT_EQ(cursor.index(), 0);
    cursor.to_last();
    EXPECT_EQ(*cursor.current(), 3);
    cursor.next();
    EXPECT_TRUE(cursor.at_end());
    cursor.next();  // never beyond one past the last
    EXPECT_EQ(cursor.index(), 3);
    EXPECT_EQ(cursor.current(), nullptr);
    cursor.restart();
    EXPECT_EQ(*cursor.current(), 1);
}

TEST(cEnum, RefreshFindsTheSettingOrStoresTheFirstChoice) {
    struct Case {
        uint8_t setting;
        uint8_t stored;
        const char* shown;
    };
    const Case cases[] = {
        {50, 50, "50 lines"},
        {25, 25, "25 lines"},
        {43, 25, "25 lines"},  // no choice has 43: the first is stored
        {0, 25, "25 lines"},
    };
    for (const Case& c : cases) {
        uint8_t setting = c.setting;
        cResolutionEnum item(3, "Resolution", "", &setting);
        EXPECT_EQ(setting, c.stored) << int{c.setting};
        ASSERT_NE(item.name_cursor->current(), nullptr);
        EXPECT_STREQ(*item.name_cursor->current(), c.shown) << int{c.setting};
        EXPECT_EQ(item.name_cursor->index(), item.value_cursor->index());
    }
}

TEST(cConfiguration, ItemsSitOnTheirRowsAndColourPairsAreCompanions) {
    Settings record{};
    set_default_settings(record);
    cConfiguration dialog(&record);
    ASSERT_EQ(dialog.items->size(), 29);
    const int rows[] = {3,  4,  6,  7,  9,  10, 12, 13, 15, 16, 17, 18, 19, 20, 21,
                        22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 37};
    for (uint16_t i = 0; i < 29; ++i) {
        EXPECT_EQ((*dialog.items)[i]->label_row, rows[i]) << i;
        EXPECT_EQ((*dialog.items)[i]->value_row, rows[i]) << i;
    }
    for (uint16_t i = 0; i < 8; i += 2) {
        EXPECT_EQ((*dialog.items)[i]->companion, (*dialog.items)[i + 1]);
        EXPECT_EQ((*dialog.items)[i + 1]->companion, (*dialog.items)[i]);
    }
    EXPECT_EQ((*dialog.items)[8]->companion, nullptr);
    EXPECT_EQ(*dialog.current->current(), (*dialog.items)[0]);
}

}  // namespace
