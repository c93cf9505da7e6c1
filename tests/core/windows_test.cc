#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/window_layout.hh"
#include "core/windows.hh"
#include "screen/screen_output.hh"

namespace {

// Builds `screens` screens with one window each, linked in a ring, the
// first one current.
class WindowsTest : public ::testing::Test {
protected:
    void build(int screens) {
        for (int i = 0; i < screens; ++i) {
            EditBuffer* w = new_edit_buffer();
            ASSERT_NE(w, nullptr);
            w->file_id = static_cast<uint16_t>(2 + i);
            snprintf(w->file_name, sizeof w->file_name, "/f%d", i);
            if (!all.empty()) {
                EditBuffer* last = all.back();
                w->next_screen = last->next_screen;
                w->prev_screen = last;
                last->next_screen->prev_screen = w;
                last->next_screen = w;
            }
            all.push_back(w);
        }
        current_window = all[0];
    }
    // Adds a window to `window`'s screen right after it, on `file_id`.
    EditBuffer* split(EditBuffer* window, uint16_t file_id) {
        EditBuffer* w = new_edit_buffer();
        w->file_id = file_id;
        w->next_screen = window->next_screen;
        w->prev_screen = window->prev_screen;
        insert_window_after(window, w);
        window->window_count++;
        relink_screen(window);  // as the dispatcher does after the command
        all.push_back(w);
        return w;
    }
    void TearDown() override {
        for (EditBuffer* w : all) free_edit_buffer(w);
        current_window = nullptr;
    }
    std::vector<EditBuffer*> all;
};

TEST_F(WindowsTest, NewRecordIsDefaultedAndSelfLinked) {
    build(1);
    EditBuffer* w = all[0];
    EXPECT_EQ(w->next_window, w);
    EXPECT_EQ(w->prev_screen, w);
    EXPECT_EQ(w->column, 1);
    EXPECT_EQ(w->line_number, 1u);
    EXPECT_EQ(w->win_right, max_column);
    EXPECT_EQ(w->win_bottom, max_row - 1);
    EXPECT_EQ(w->win_height, text_rows);
    EXPECT_EQ(w->window_count, 1);
    EXPECT_EQ(w->change_state, UNCHANGED);
}

// A terminal of one row has no text row: a new window (a Read into a new
// screen) keeps row 0 as a resize does, never a bottom above its top.
TEST_F(WindowsTest, NewRecordOnAOneRowScreenStaysOnTheScreen) {
    const uint16_t rows = max_row, width = screen_width, last = max_column, text = text_rows;
    max_row = text_rows = status_row = 0;
    screen_width = 11;
    max_column = 10;
    build(1);
    EditBuffer* w = all[0];
    EXPECT_EQ(w->win_top, 0);
    EXPECT_EQ(w->win_bottom, 0);
    EXPECT_EQ(w->win_height, 1);
    EXPECT_EQ(w->win_right, 10);
    max_row = status_row = rows;
    text_rows = text;
    screen_width = width;
    max_column = last;
}

TEST_F(WindowsTest, SplittingTwiceGivesThreeInEveryWindowAfterRelink) {
    build(2);
    EditBuffer* a = all[0];
    EditBuffer* b = split(a, a->file_id);
    EditBuffer* c = split(b, a->file_id);
    relink_screen(a);
    for (EditBuffer* w : {a, b, c}) EXPECT_EQ(w->window_count, 3);
    EXPECT_EQ(a->next_window, b);
    EXPECT_EQ(b->next_window, c);
    EXPECT_EQ(c->next_window, a);
    EXPECT_EQ(a->prev_window, c);
    // The other screen now points back at `a` from both sides.
    EXPECT_EQ(all[1]->next_screen, a);
    EXPECT_EQ(all[1]->prev_screen, a);
    // Relinking from `c` makes it the representative.
    relink_screen(c);
    EXPECT_EQ(all[1]->next_screen, c);
}

// A screen linked in after a window that is not its screen's first leaves
// the ring whole on its own, before any command relinks it: every window of
// both neighbouring screens names the new screen.
TEST_F(WindowsTest, InsertedScreenIsWholeWithoutARelink) {
    for (int screens : {1, 3}) {
        SCOPED_TRACE(screens);
        build(screens);
        EditBuffer* a = all[0];
        EditBuffer* b = split(a, a->file_id);
        split(b, a->file_id);
        if (screens > 1) split(all[1], all[1]->file_id);
        for (EditBuffer* w : all) w->window_flags |= NOT_LOADED;
        relink_screen(b);
        current_window = b;
        EditBuffer* next = b->next_screen;  // b itself when it is the only screen

        EditBuffer* added = new_edit_buffer();
        ASSERT_NE(added, nullptr);
        added->file_id = 9;
        added->window_flags |= NOT_LOADED;
        all.push_back(added);
        insert_screen_after(b, added);

        const char* broken = windows_check();
        EXPECT_EQ(broken, nullptr) << broken;
        EXPECT_EQ(added->prev_screen, b);
        EXPECT_EQ(added->next_screen, next);
        for (EditBuffer* w : windows_of(a)) EXPECT_EQ(w->next_screen, added);
        for (EditBuffer* w : windows_of(next)) EXPECT_EQ(w->prev_screen, added);
        TearDown();
        all.clear();
    }
}

TEST_F(WindowsTest, SisterSyncShiftsOnlyViewsBelowTheChange) {
    build(1);
    EditBuffer* a = all[0];
    EditBuffer* below = split(a, a->file_id);
    EditBuffer* above = split(a, a->file_id);
    EditBuffer* other = split(a, 99);
    relink_screen(a);
    a->line_number = 10;
    a->cur_line = 0x10002;
    a->first_line = 0x20002;
    a->line_count = 50;
    a->change_state = CHANGED;
    below->line_number = 30;  // view starts at 30 - (cursor_y - win_top)
    below->cursor_y = 5;
    above->line_number = 12;  // view starts at 8, above line 10
    above->cursor_y = 4;
    other->line_number = 30;
    sync_sister_windows(a, 1);
    EXPECT_EQ(below->line_number, 31u);
    EXPECT_EQ(above->line_number, 12u);
    EXPECT_EQ(other->line_number, 30u);
    for (EditBuffer* w : {below, above}) {
        EXPECT_EQ(w->first_line, 0x20002u);
        EXPECT_EQ(w->line_count, 50u);
        EXPECT_EQ(w->change_state, CHANGED);
        EXPECT_TRUE(w->window_flags & REDRAW);
    }
    EXPECT_EQ(other->line_count, 0u);
    EXPECT_FALSE(other->window_flags & REDRAW);
}

TEST_F(WindowsTest, SisterSyncReachesOtherScreensAndCopiesTheCurrentLine) {
    build(3);
    EditBuffer* a = all[0];
    EditBuffer* c = all[2];
    c->file_id = a->file_id;
    c->window_flags |= NOT_LOADED;
    a->line_number = 4;
    c->line_number = 4;
    a->cur_line = 0x30004;
    sync_sister_windows(a, 0);
    EXPECT_EQ(c->cur_line, 0x30004u);
    EXPECT_FALSE(c->window_flags & NOT_LOADED);
    EXPECT_FALSE(all[1]->window_flags & REDRAW);
}

TEST_F(WindowsTest, NamesAreComparedExactlyAndWindowsCounted) {
    build(3);
    strcpy(all[2]->file_name, "/f0");
    strcpy(all[1]->file_name, "/F0");
    EXPECT_EQ(find_window_by_name(all[0]), all[2]);
    strcpy(all[2]->file_name, "/f2");
    EXPECT_EQ(find_window_by_name(all[0]), nullptr);
    split(all[1], all[0]->file_id);
    relink_screen(all[1]);
    EXPECT_EQ(count_file_windows(all[0]->file_id), 2);
    EXPECT_EQ(count_file_windows(all[2]->file_id), 1);
}

TEST_F(WindowsTest, MarkWindowsDirtyCoversTheCurrentScreenOnly) {
    build(2);
    split(all[0], 7);
    relink_screen(all[0]);
    mark_windows_dirty();
    EXPECT_TRUE(all[0]->window_flags & REDRAW);
    EXPECT_TRUE(all[2]->window_flags & REDRAW);
    EXPECT_FALSE(all[1]->window_flags & REDRAW);
}

TEST_F(WindowsTest, WalksReachEveryScreenOfALongRing) {
    // A wild card can open thousands of files, one screen each.  A sister
    // on the screen just before the window's own (the last one a walk
    // visits) must still be found, kept in step and counted.
    const int screens = 2600;
    build(screens);
    EditBuffer* a = all[0];
    EditBuffer* far = all[screens - 1];
    far->file_id = a->file_id;
    std::strcpy(far->file_name, a->file_name);
    a->first_line = 0x40004;
    a->line_count = 77;
    sync_sister_windows(a, 0);
    EXPECT_EQ(far->first_line, 0x40004u);
    EXPECT_EQ(far->line_count, 77u);
    EXPECT_EQ(find_window_by_name(a), far);
    EXPECT_EQ(count_file_windows(a->file_id), 2);
}

}  // namespace

namespace {

void place(EditBuffer* w, int left, int top, int right, int bottom) {
    w->win_left = static_cast<uint16_t>(left);
    w->win_top = static_cast<uint16_t>(top);
    w->win_right = static_cast<uint16_t>(right);
    w->win_bottom = static_cast<uint16_t>(bottom);
    w->win_width = static_cast<uint16_t>(right - left + 1);
    w->win_height = static_cast<uint16_t>(bottom - top + 1);
    w->cursor_x = w->win_left;
    w->cursor_y = w->win_top;
}

// Windows around a middle one like the blades of a pinwheel: no split makes
// this, and no side of the middle window is closed by its neighbours.
// Closing it stacks the others, so the area is still covered completely.
TEST_F(WindowsTest, AreaOfAWindowNoNeighbourCanCloseGoesToTheOthersStacked) {
    build(1);
    EditBuffer* a = all[0];
    EditBuffer* b = split(a, a->file_id);
    EditBuffer* c = split(b, a->file_id);
    EditBuffer* d = split(c, a->file_id);
    EditBuffer* e = split(d, a->file_id);
    place(a, 0, 0, 49, 9);
    place(b, 51, 0, 79, 15);
    place(c, 30, 17, 79, 23);
    place(d, 0, 11, 28, 23);
    place(e, 30, 11, 49, 15);
    give_window_area_away(e);
    std::vector<LayoutRect> left;
    for (EditBuffer* w : {a, b, c, d}) {
        left.push_back({w->win_left, w->win_top, w->win_right, w->win_bottom});
        EXPECT_EQ(w->win_width, screen_width);
        EXPECT_GE(w->cursor_y, w->win_top);
        EXPECT_LE(w->cursor_y, w->win_bottom);
    }
    EXPECT_TRUE(tiling_valid(left.data(), 4, screen_width, text_rows));
    EXPECT_EQ(a->win_top, 0);
    EXPECT_LT(a->win_bottom, b->win_top);
    EXPECT_LT(c->win_bottom, d->win_top);
    EXPECT_EQ(d->win_bottom, text_rows - 1);
}

}  // namespace

// windows_check finds each broken ring invariant, rectangle and cursor: three
// screens, the first split in two, every window not loaded yet (so only the
// rings and rectangles are checked).
TEST(WindowsCheck, FindsEachBrokenInvariant) {
    using Windows = std::vector<EditBuffer*>;
    struct Case {
        void (*damage)(Windows& a);
        const char* report;  // part of what the checker says; null: intact
    };
    const Case cases[] = {
        {[](Windows&) {}, nullptr},
        {[](Windows& a) { a[1]->window_count = 2; }, "the window ring is shorter than window_count"},
        {[](Windows& a) { a[3]->window_count = 3; }, "window_count differs within a screen"},
        {[](Windows& a) { a[3]->prev_window = a[3]; }, "next_window's prev_window is another window"},
        {[](Windows& a) { a[3]->next_screen = a[2]; }, "the windows of a screen name different screens"},
        {[](Windows& a) { a[1]->prev_screen = a[1]; }, "prev_screen does not name the screen before"},
        {[](Windows& a) { a[2]->cursor_x = static_cast<uint16_t>(a[2]->win_right + 1); },
         "/f2: the cursor is outside the rectangle"},
        {[](Windows& a) { a[1]->win_width = 5; }, "win_width or win_height is not the rectangle's size"},
        {[](Windows& a) { a[1]->win_bottom = static_cast<uint16_t>(max_row); a[1]->win_height++; },
         "the rectangle is off the screen"},
        {[](Windows& a) { dos_screen->next_screen = a[0]; }, "dos_screen is linked into a ring"},
    };
    for (const Case& c : cases) {
        Windows a;
        for (int i = 0; i < 3; ++i) {
            EditBuffer* w = new_edit_buffer();
            ASSERT_NE(w, nullptr);
            w->file_id = static_cast<uint32_t>(2 + i);
            snprintf(w->file_name, sizeof w->file_name, "/f%d", i);
            if (!a.empty()) {
                w->next_screen = a.back()->next_screen;
                w->prev_screen = a.back();
                a.back()->next_screen->prev_screen = w;
                a.back()->next_screen = w;
            }
            a.push_back(w);
        }
        EditBuffer* sister = new_edit_buffer();
        ASSERT_NE(sister, nullptr);
        sister->file_id = 2;
        snprintf(sister->file_name, sizeof sister->file_name, "/f0");
        sister->next_screen = a[0]->next_screen;
        sister->prev_screen = a[0]->prev_screen;
        insert_window_after(a[0], sister);
        a[0]->window_count = 2;
        relink_screen(a[0]);
        a.push_back(sister);
        for (EditBuffer* w : a) w->window_flags |= NOT_LOADED;
        dos_screen = new_edit_buffer();
        ASSERT_NE(dos_screen, nullptr);
        dos_screen->window_flags = DOS_SCREEN;
        current_window = a[0];

        c.damage(a);
        const char* report = windows_check();
        if (c.report == nullptr) EXPECT_EQ(report, nullptr) << report;
        else EXPECT_NE(std::string(report ? report : "").find(c.report), std::string::npos)
                 << "wanted " << c.report << ", got " << (report ? report : "null");

        for (EditBuffer* w : a) free_edit_buffer(w);
        free_edit_buffer(dos_screen);
        dos_screen = current_window = nullptr;
    }
}
