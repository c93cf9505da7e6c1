/*
 * Exercises window layout and console switching against a terminal simulated in memory. The
 * fixture builds a ring of two windows plus a separate console record, and the tests work through
 * the globals current_window, editor_state and screen_image. Resize tests change the terminal size
 * first and then call resize_windows, checking rectangles, cursors and border cells. Switch tests
 * pass from console to window and back, checking that the console's text survives in the heap
 * block behind screen_image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/console.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "screen/screen_output.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "vm/heap.hh"

namespace {

// A screen of two windows side by side (left 0-39, right 41-79 with the
// border at 40) on a test terminal, plus the console record.
class WindowSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        term = test_terminal_open(80, 25, true);
        // Must come before the buffers are made, because new_edit_buffer takes its default
        // rectangle from these metrics.
        compute_screen_metrics();
        ASSERT_EQ(vm_open(nullptr, nullptr, 0, 3), VM_OPEN_OK);
        screen_image = vm_alloc(SCREEN_IMAGE_BYTES);
        ASSERT_NE(screen_image, 0u);
        left = new_edit_buffer();
        right = new_edit_buffer();
        dos_screen = new_edit_buffer();
        dos_screen->window_flags = DOS_SCREEN;
        left->win_right = 39;
        left->win_width = 40;
        // Only the left edge and width change: the right edge keeps its default of 79, and 41 + 39
        // - 1 = 79.
        right->win_left = 41;
        right->win_width = 39;
        insert_window_after(left, right);
        // Set on one window only; relink_screen carries the count to the other.
        left->window_count = 2;
        relink_screen(left);
        right->cursor_x = 50;
        right->cursor_y = 23;
        current_window = left;
        editor_state = WINDOW_OUTPUT;
    }
    void TearDown() override {
        for (EditBuffer* w : {left, right, dos_screen}) free_edit_buffer(w);
        current_window = dos_screen = previous_window = nullptr;
        // The handle belongs to the heap closed next, so it must not outlive it into another test.
        screen_image = 0;
        vm_close();
        console_show(false);
        test_terminal_close(term);
        video_resize(80, 25);
        compute_screen_metrics();
    }
    TestTerminal* term = nullptr;
    EditBuffer* left = nullptr;
    EditBuffer* right = nullptr;
};

TEST_F(WindowSwitchTest, WiderAndTallerTerminalKeepsWidthsAndStretchesTheEdges) {
    test_terminal_resize(term, 120, 50);
    resize_windows();
    EXPECT_EQ(max_column, 119);
    EXPECT_EQ(left->win_left, 0);
    EXPECT_EQ(left->win_right, 39);
    EXPECT_EQ(left->win_width, 40);
    EXPECT_EQ(right->win_left, 41);
    // The last window takes all the added columns: 119 - 41 + 1 = 79.
    EXPECT_EQ(right->win_right, 119);
    EXPECT_EQ(right->win_width, 79);
    for (EditBuffer* w : {left, right}) {
        // Of 50 rows, row 49 is the status line, so text ends at row 48.
        EXPECT_EQ(w->win_bottom, 48);
        EXPECT_EQ(w->win_height, 49);
        EXPECT_TRUE(w->window_flags & REDRAW);
    }
    // The borders were drawn at the new height.
    EXPECT_EQ(video_char(47 * 120 + 40), 0xBA);
}

// The rectangles of both windows, in order.
std::vector<int> rectangles(const EditBuffer* a, const EditBuffer* b) {
    return {a->win_left, a->win_top, a->win_right, a->win_bottom,
            b->win_left, b->win_top, b->win_right, b->win_bottom};
}

TEST_F(WindowSwitchTest, SmallerTerminalSqueezesTheRightWindowAndGrowingBackRestoresBoth) {
    test_terminal_resize(term, 30, 10);
    resize_windows();
    // The right window shrinks to one column; the left one gives way.
    EXPECT_EQ(rectangles(left, right), (std::vector<int>{0, 0, 27, 8, 29, 0, 29, 8}));
    // 28 columns, one border and one column fill the 30.
    EXPECT_EQ(left->win_width, 28);
    EXPECT_EQ(right->win_width, 1);
    // The cursor was at column 50, row 23, and is pulled to the window's last cell.
    EXPECT_EQ(right->cursor_x, 29);
    EXPECT_EQ(right->cursor_y, 8);
    EXPECT_EQ(video_char(5 * 30 + 28), 0xBA);
    // Smaller than the two windows and their border: the current one takes
    // the screen, the other lies beyond its edge.
    test_terminal_resize(term, 2, 4);
    // Two windows and a border need at least three columns, and here there are two.
    resize_windows();
    EXPECT_EQ(left->win_left, 0);
    EXPECT_EQ(left->win_right, 1);
    EXPECT_GT(right->win_left, 1);
    EXPECT_EQ(video_char(0 * 2 + 1), ' ');
    test_terminal_resize(term, 80, 25);
    resize_windows();
    // The left window had shrunk to 28 and then 2 columns, so its old width can't be worked out
    // from its latest rectangle alone.
    EXPECT_EQ(rectangles(left, right), (std::vector<int>{0, 0, 39, 23, 41, 0, 79, 23}));
    EXPECT_EQ(left->win_width, 40);
    EXPECT_EQ(right->win_width, 39);
}

TEST_F(WindowSwitchTest, ConsoleAndBackKeepsTheScreenImage) {
    FASTPS(0, 0, "(Quorvane 2.6) /home> ", 0x07);
    current_window = dos_screen;
    console_show(true);
    switch_window(dos_screen, left);
    EXPECT_FALSE(console_shown());
    EXPECT_TRUE(test_terminal_alternate_screen(term));
    EXPECT_TRUE(editor_state & STATUS_DIRTY);
    // Overwrites the start of the prompt, so the row read back below can match only if the saved
    // image was restored.
    FASTPS(0, 0, "window text", 0x17);
    left->cursor_x = 3;
    set_cursor_pos(3, 0);
    switch_window(left, dos_screen);
    EXPECT_EQ(current_window, dos_screen);
    EXPECT_TRUE(console_shown());
    EXPECT_FALSE(test_terminal_alternate_screen(term));
    std::string row;
    for (int c = 0; c < 22; ++c) row += static_cast<char>(video_char(c));
    EXPECT_EQ(row, "(Quorvane 2.6) /home> ");
    EXPECT_EQ(left->cursor_x, 3);  // the window's cursor was kept
    switch_window(dos_screen, right);
    EXPECT_EQ(current_window, right);
    EXPECT_EQ(video_cursor_column, 50);
    EXPECT_EQ(video_cursor_row, 23);
    // The console's text had replaced the windows, so the window not being entered needs
    // repainting too.
    EXPECT_TRUE(left->window_flags & REDRAW);
}

TEST_F(WindowSwitchTest, ImageNeverOverrunsOnALargeTerminal) {
    test_terminal_resize(term, 300, 100);
    compute_screen_metrics();
    // Guards the premise: if the screen fitted the block, the switches below would prove nothing
    // about overruns.
    EXPECT_GT(screen_image_size, SCREEN_IMAGE_BYTES);
    current_window = dos_screen;
    switch_window(dos_screen, left);
    switch_window(left, dos_screen);
    EXPECT_EQ(vm_check(), nullptr);
}

}  // namespace
