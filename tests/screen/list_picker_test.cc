// The list picker on its own: the long texts on the status row, the beeps
// of keys without a meaning, the cursor put back, and the entries of a
// record array with a stride.
#include <gtest/gtest.h>

#include "screen/list_picker.hh"
#include "screen/status_row_fixture.hh"

namespace {

using namespace status_row_test;

class ListPickerTest : public StatusRowTest {};

TEST_F(ListPickerTest, LongTextsFollowTheHighlightOnTheStatusRow) {
    const char* names[] = {"one", "two", "three"};
    const char* const long_texts[] = {"/dir/one", "/dir/two", "/dir/three"};
    set_cursor_pos(7, 9);
    editor_state = STATUS_HELD;
    script = {CsrDn, CsrDn, CsrDn, NewLine};
    EXPECT_EQ(pick_from_list("Goto Edit Buffer", 50, sizeof(char*), 3, long_texts, names), 2);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].row.substr(0, 9), "/dir/one ");
    EXPECT_EQ(reads[1].row.substr(0, 9), "/dir/two ");
    EXPECT_EQ(reads[3].row.substr(0, 11), "/dir/three ");  // CsrDn on the last entry stays
    for (const Read& r : reads) EXPECT_TRUE(r.state & STATUS_HELD);
    for (const Read& r : reads) EXPECT_FALSE(r.state & WINDOW_OUTPUT);
    EXPECT_EQ(video_cursor_column, 7);
    EXPECT_EQ(video_cursor_row, 9);
    EXPECT_TRUE(editor_state & STATUS_HELD);
}

TEST_F(ListPickerTest, KeysWithoutAMeaningBeepAndChangeNothing) {
    const char* names[] = {"alpha", "beta"};
    script = {DelLastChar, 'x', SearchFwd, 'B', Abort};
    int before = bells();
    EXPECT_EQ(pick_from_list("List", 50, sizeof(char*), 2, nullptr, names), PICK_NONE);
    EXPECT_EQ(bells() - before, 3);
    // "B" found "beta" on row 1 of the list (screen row 4).
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[4].cursor_row, 4);
    EXPECT_EQ(reads[4].cursor_column, 16);  // the text starts at 15; after the prefix "B"
}

TEST_F(ListPickerTest, RecordsAStrideApartAndNothingToList) {
    struct Row {
        const char* text;
        int value;
        double padding;
    } rows[] = {{"first", 1, 0}, {"second", 2, 0}};
    script = {'S', NewLine};
    EXPECT_EQ(pick_from_list("Rows", 25, sizeof(Row), 2, nullptr, rows), 1);
    EXPECT_EQ(pick_from_list("Rows", 25, sizeof(Row), 0, nullptr, rows), PICK_NONE);
}

}  // namespace
