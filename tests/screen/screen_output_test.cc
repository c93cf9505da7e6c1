/*
 * Exercises the drawing primitives directly on the in-memory cell grid and checks the result cell
 * by cell. The fixture sizes and blanks the grid, recomputes the screen metrics and clears the
 * state word; a test then draws and reads characters and attributes back by linear cell index.
 * Grid, metrics, state word and cursor setting are globals shared by the tests, so whatever a test
 * changes has to be put back. After a change of size the metrics hold old values until
 * compute_screen_metrics runs, which is why it follows each resize here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/editor_state.hh"
#include "screen/screen_output.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"

namespace {

// An 80 x 25 blank grid with its metrics, no terminal, the state word clear.
class ScreenOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { use_size(80, 25); }
    void TearDown() override {
        editor_state = 0;
        use_size(80, 25);
    }
    // Resizing comes first because both the clearing and the metrics work from the new size.
    // Clearing the state word keeps a flag such as CURSOR_FROZEN from leaking into the next test.
    static void use_size(int columns, int rows) {
        video_resize(columns, rows);
        video_clear();
        compute_screen_metrics();
        editor_state = 0;
    }
    // Row text of the grid (CP437 bytes), columns [from, to).
    static std::string text(int row, int from = 0, int to = -1) {
        // The right edge is looked up at call time, since tests change the width; a default
        // argument of 80 would be wrong on a 300-column grid.
        if (to < 0) to = video_columns;
        std::string s;
        for (int c = from; c < to; ++c) s += static_cast<char>(video_char(static_cast<int64_t>(row) * video_columns + c));
        return s;
    }
    static uint8_t attr(int column, int row) { return video_attr(static_cast<int64_t>(row) * video_columns + column); }
    static uint8_t ch(int column, int row) { return video_char(static_cast<int64_t>(row) * video_columns + column); }
};

TEST_F(ScreenOutputTest, MetricsFollowTheScreen) {
    struct Case { int columns, rows; uint16_t max_row; uint32_t image; uint16_t split_w, split_h; };
    // The image size is columns * rows * 2 bytes with rows counted as at least 25: 300 x 100 gives
    // 60000, while 80 x 10 still gives 80 * 25 * 2 = 4000. The last row is the status row, so its
    // index is also the number of text rows.
    const Case cases[] = {
        {80, 25, 24, 4000, 20, 6},   {80, 43, 42, 6880, 20, 6},  {80, 50, 49, 8000, 20, 6},
        {300, 100, 99, 60000, 20, 6}, {132, 60, 59, 15840, 22, 6}, {80, 10, 9, 4000, 20, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        use_size(c.columns, c.rows);
        EXPECT_EQ(screen_width, c.columns);
        EXPECT_EQ(max_column, c.columns - 1);
        EXPECT_EQ(max_row, c.max_row);
        EXPECT_EQ(status_row, c.max_row);
        EXPECT_EQ(text_rows, c.max_row);
        EXPECT_EQ(screen_image_size, c.image);
        EXPECT_EQ(min_split_width, c.split_w);
        EXPECT_EQ(min_split_height, c.split_h);
        EXPECT_GE(blank_run_length, 160);
        EXPECT_GE(blank_run_length, c.columns);
        // Building the string with an explicit length checks each byte of the run without relying
        // on a terminator.
        EXPECT_EQ(std::string(blank_run, blank_run_length), std::string(blank_run_length, ' '));
    }
    // Too small for a divisor: the split limits keep their old values.
    use_size(132, 60);
    // The 132-column size just before set the split width to 22, which differs from the 20 of the
    // usual sizes, so finding 22 here shows the old value was kept and not computed afresh.
    use_size(19, 6);
    EXPECT_EQ(min_split_width, 22);
    EXPECT_EQ(min_split_height, 6);
    EXPECT_EQ(screen_image_size, 25u * 19 * 2);
    use_size(1, 1);
    EXPECT_EQ(screen_image_size, 50u);
}

TEST_F(ScreenOutputTest, MetricsAndTextModeFollowTheTerminal) {
    TestTerminal* term = test_terminal_open(100, 30, true);
    set_text_mode(50);  // a terminal cannot change its line count
    EXPECT_EQ(video_columns, 100);
    EXPECT_EQ(video_rows, 30);
    compute_screen_metrics();
    EXPECT_EQ(screen_width, 100);
    EXPECT_EQ(max_row, 29);
    test_terminal_resize(term, 200, 40);
    compute_screen_metrics();
    EXPECT_EQ(screen_width, 200);
    EXPECT_EQ(status_row, 39);
    EXPECT_GE(blank_run_length, 200);
    // The checks above are EXPECTs, which carry on after a failure, so the terminal is closed even
    // when one of them fails.
    test_terminal_close(term);
}

TEST_F(ScreenOutputTest, FastWritersAddressCellsLinearly) {
    // On 80 columns the run starts at cell 78 and covers cells 78 to 81, so "cd" lands in columns
    // 0 and 1 of row 1.
    FASTPS(78, 0, "abcd", 0x1E);  // continues on the next row
    EXPECT_EQ(text(0, 78), "ab");
    EXPECT_EQ(text(1, 0, 3), "cd ");
    EXPECT_EQ(attr(1, 1), 0x1E);
    EXPECT_EQ(attr(2, 1), 0x07);
    FASTPS(0, 3, "", 0x70);
    EXPECT_EQ(attr(0, 3), 0x07);

    const char with_nul[] = {'x', '\0', 'y'};
    // The length is passed explicitly, so the zero byte is drawn as a cell of its own and does not
    // end the run; a count of 0 draws nothing.
    FASTPS2(5, 4, with_nul, 3, 0x47);
    EXPECT_EQ(text(4, 5, 8), std::string(with_nul, 3));
    FASTPS2(5, 5, "zzz", 0, 0x47);
    EXPECT_EQ(text(5, 5, 8), "   ");

    // Changes attributes only: columns 5 and 6 get the new one, column 7 keeps 0x47 and the
    // characters stay.
    FASTPA(5, 4, 2, 0x13);
    EXPECT_EQ(text(4, 5, 8), std::string(with_nul, 3));
    EXPECT_EQ(attr(5, 4), 0x13);
    EXPECT_EQ(attr(6, 4), 0x13);
    EXPECT_EQ(attr(7, 4), 0x47);

    // The counterpart of FASTPA: characters change, attributes stay.
    FASTPT2(6, 4, "QR", 2);
    EXPECT_EQ(text(4, 5, 8), "xQR");
    EXPECT_EQ(attr(7, 4), 0x47);
}

// The row-clipped writers never continue on another row: the run ends at
// the caller's last column or the right edge, and a start off the row or
// the screen draws nothing.
TEST_F(ScreenOutputTest, ClippedRunsStayOnTheirRow) {
    // The last field is the number of cells left after clipping. Both limits are inclusive
    // columns: from column 10 with last 12, cells 10, 11 and 12 remain, so 3 of 6.
    struct Case { int column, row, count, last, shown; };
    const Case cases[] = {
        {78, 0, 4, INT_MAX, 2},   // cut at the right edge
        {10, 2, 6, 12, 3},        // cut at the caller's last column
        {10, 2, 6, 200, 6},       // a last beyond the screen is the edge
        {0, 24, 80, INT_MAX, 80}, // the last row
        {12, 2, 6, 12, 1},        // starting on the last column
        {13, 2, 6, 12, 0},        // starting right of it
        {80, 0, 1, INT_MAX, 0},   // starting right of the screen
        {-1, 3, 5, INT_MAX, 0},   // starting left of it
        {0, -1, 5, INT_MAX, 0},   // no row of the screen
        {0, 25, 5, INT_MAX, 0},
        {5, 3, -4, INT_MAX, 0},
        {5, 3, 4, INT_MIN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_to_row(c.column, c.row, c.count, c.last), c.shown)
            << c.column << "," << c.row << " count " << c.count << " last " << c.last;

    const char with_nul[] = {'a', '\0', 'b', 'c', 'd'};
    put_clipped(77, 0, with_nul, 5, 0x1E);
    EXPECT_EQ(text(0, 77), std::string(with_nul, 3));
    EXPECT_EQ(attr(79, 0), 0x1E);
    put_clipped(10, 2, "abcdef", 6, 0x70, 12);
    EXPECT_EQ(text(2, 9, 14), " abc ");
    // Only columns 76 to 79 are left on the row, so 4 of the 10 characters appear and row 5 must
    // stay blank, as checked below.
    put_run_clipped(76, 4, '*', 10, 0x47);
    EXPECT_EQ(text(4, 75), " ****");
    put_clipped(-1, 3, "xy", 2, 0x70);
    put_run_clipped(0, 25, '*', 5, 0x47);
    EXPECT_EQ(text(1), std::string(80, ' '));
    EXPECT_EQ(text(2, 0, 9), std::string(9, ' '));
    EXPECT_EQ(text(3), std::string(80, ' '));
    EXPECT_EQ(text(5), std::string(80, ' '));
    EXPECT_EQ(attr(0, 1), 0x07);
}

TEST_F(ScreenOutputTest, FillAttrBounds) {
    fill_attr(3, 2, 3, 5, 0x70);  // right == left
    fill_attr(3, 6, 9, 5, 0x70);  // top > bottom
    fill_attr(9, 2, 3, 5, 0x70);  // right < left
    // ASSERT stops at the first wrong cell, where EXPECT could report up to 2000 of them.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(attr(c, r), 0x07) << c << "," << r;
    FASTPS(0, 2, "keep", 0x07);
    // The right column is exclusive but the bottom row is inclusive, which is why right == left is
    // an empty area while top == bottom would be one row.
    fill_attr(1, 2, 4, 3, 0x70);  // columns 1-3, rows 2-3
    EXPECT_EQ(attr(0, 2), 0x07);
    EXPECT_EQ(attr(1, 2), 0x70);
    EXPECT_EQ(attr(3, 3), 0x70);
    EXPECT_EQ(attr(4, 3), 0x07);
    EXPECT_EQ(attr(1, 4), 0x07);
    EXPECT_EQ(text(2, 0, 4), "keep");
}

TEST_F(ScreenOutputTest, FillRectWidthIsCappedAt120) {
    // The grid is 300 wide so that the cap does the cutting and not the edge: 10 + 200 would still
    // fit, yet the fill ends at column 129.
    use_size(300, 10);
    fill_rect(10, 2, 3, 200, '*', 0x4E);
    for (int r = 2; r <= 4; ++r) {
        EXPECT_EQ(text(r, 10, 130), std::string(120, '*'));
        EXPECT_EQ(ch(130, r), ' ');
        EXPECT_EQ(ch(9, r), ' ');
        EXPECT_EQ(attr(129, r), 0x4E);
    }
    EXPECT_EQ(ch(10, 1), ' ');
    EXPECT_EQ(ch(10, 5), ' ');
}

TEST_F(ScreenOutputTest, ScrollRegion) {
    // Each row is filled with its own digit, so a digit found elsewhere tells which row it came
    // from.
    for (int r = 0; r < 6; ++r) FASTPS(0, r, (std::string(10, static_cast<char>('0' + r))).c_str(), 0x07);
    scroll_region(2, 3, 6, 3, true, 0x70);  // one row: nothing
    EXPECT_EQ(text(3, 0, 10), "3333333333");
    EXPECT_EQ(attr(2, 3), 0x07);

    // All four edges are inclusive. Row 1 takes columns 2-6 of row 2, row 2 those of row 3, and
    // the vacated row 3 is blanked with the given attribute; columns outside the region do not
    // move.
    scroll_region(2, 1, 6, 3, true, 0x70);  // rows 1-3, columns 2-6, up
    EXPECT_EQ(text(0, 0, 10), "0000000000");
    EXPECT_EQ(text(1, 0, 10), "1122222111");
    EXPECT_EQ(text(2, 0, 10), "2233333222");
    EXPECT_EQ(text(3, 0, 10), "33     333");
    EXPECT_EQ(attr(2, 3), 0x70);
    EXPECT_EQ(attr(7, 3), 0x07);
    EXPECT_EQ(text(4, 0, 10), "4444444444");

    scroll_region(0, 2, 9, 4, false, 0x1E);  // down
    EXPECT_EQ(text(2, 0, 10), "          ");
    EXPECT_EQ(attr(0, 2), 0x1E);
    EXPECT_EQ(text(3, 0, 10), "2233333222");
    EXPECT_EQ(text(4, 0, 10), "33     333");
    EXPECT_EQ(text(5, 0, 10), "5555555555");

    scroll_region(70, 20, 500, 900, true, 0x1E);  // cut to the grid
    EXPECT_EQ(attr(79, 24), 0x1E);
}

TEST_F(ScreenOutputTest, CursorFrozen) {
    set_cursor_pos(7, 3);
    int column = -1, row = -1;
    get_cursor_pos(&column, &row);
    EXPECT_EQ(column, 7);
    EXPECT_EQ(row, 3);
    editor_state |= CURSOR_FROZEN;
    set_cursor_pos(40, 20);
    EXPECT_EQ(video_cursor_column, 7);
    EXPECT_EQ(video_cursor_row, 3);
    // The value -5 is a sentinel: while the cursor is frozen get_cursor_pos must leave both
    // outputs unwritten.
    column = row = -5;
    get_cursor_pos(&column, &row);
    EXPECT_EQ(column, -5);
    EXPECT_EQ(row, -5);
    editor_state &= static_cast<uint16_t>(~CURSOR_FROZEN);
    // Column 7 and not 40: the move made while frozen was dropped, not held back for later.
    get_cursor_pos(&column, &row);
    EXPECT_EQ(column, 7);
}

TEST_F(ScreenOutputTest, CursorShapes) {
    cursor_setting = 1;
    cursor_on();
    EXPECT_EQ(video_cursor_shape, CURSOR_BLOCK);
    cursor_off();
    EXPECT_EQ(video_cursor_shape, CURSOR_HIDDEN);
    set_cursor_shape(2);
    EXPECT_EQ(video_cursor_shape, CURSOR_UNDERLINE);
    set_cursor_shape(9);
    EXPECT_EQ(video_cursor_shape, CURSOR_UNDERLINE);
    // TearDown does not reset cursor_setting, so the test has to leave it at 2 itself.
    cursor_setting = 2;
}

TEST_F(ScreenOutputTest, SaveAndRestoreScreen) {
    use_size(40, 10);  // smaller than a 25-row image
    FASTPS(3, 1, "saved", 0x1E);
    // The image is 25 * 40 * 2 = 2000 bytes but the grid fills only the first 800. The 0xAA filler
    // would show up wherever save_screen failed to write the rest.
    std::vector<uint8_t> image(screen_image_size, 0xAA);
    save_screen(image.data(), image.size());
    // Each cell is a character byte followed by its attribute byte, so column 3 of row 1 is cell
    // 43, at bytes 86 and 87.
    EXPECT_EQ(image[2 * (40 + 3)], 's');
    EXPECT_EQ(image[2 * (40 + 3) + 1], 0x1E);
    EXPECT_EQ(image[2 * 400], 0x20);  // beyond the grid: blank cells
    EXPECT_EQ(image[2 * 400 + 1], 0x07);
    EXPECT_EQ(image.back(), 0x07);
    fill_rect(0, 0, 10, 40, '#', 0x70);
    restore_screen(image.data(), image.size());
    EXPECT_EQ(text(1, 3, 8), "saved");
    EXPECT_EQ(attr(3, 1), 0x1E);
    EXPECT_EQ(text(0), std::string(40, ' '));
}

TEST_F(ScreenOutputTest, DrawBox) {
    use_size(20, 8);
    // The arguments after the corner are height, then width. A title takes row 1 and adds a
    // divider on row 2; without one, as in the next box, the sides run straight from top to
    // bottom.
    draw_box(1, 0, 6, 12, 6, 0x1E, "Title");
    EXPECT_EQ(text(0, 0, 14), " \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB ");
    EXPECT_EQ(text(1, 0, 14), " \xBA  Title   \xBA ");
    EXPECT_EQ(text(2, 0, 14), " \xCC\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB9 ");
    EXPECT_EQ(text(3, 0, 14), " \xBA          \xBA ");
    EXPECT_EQ(text(5, 0, 14), " \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC ");
    EXPECT_EQ(text(6, 0, 14), std::string(14, ' '));
    EXPECT_EQ(attr(1, 0), 0x1E);
    EXPECT_EQ(attr(2, 3), 0x07);  // the inside is not cleared

    video_clear();
    FASTPS(2, 1, "inside", 0x70);
    draw_box(0, 0, 3, 10, 7, 0x17, nullptr);
    EXPECT_EQ(text(0, 0, 10), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(text(1, 0, 10), "\xB3 inside \xB3");
    EXPECT_EQ(text(2, 0, 10), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    EXPECT_EQ(attr(2, 1), 0x70);

    video_clear();
    draw_box(0, 0, 4, 5, 3, 0x17, "A");  // style 3 has thin tees
    EXPECT_EQ(text(1, 0, 5), "\xDB A \xDB");
    EXPECT_EQ(text(2, 0, 5), "\xB3\xDB\xDB\xDB\xB3");
    video_clear();
    draw_box(0, 0, 3, 4, 8, 0x17, nullptr);  // no such style
    EXPECT_EQ(text(0, 0, 4), "    ");
}

// Every primitive, aimed at and past the edges, on grids up to 300 x 100:
// the grid must never be written outside (AddressSanitizer watches).
TEST_F(ScreenOutputTest, RandomDrawingNeverLeavesTheGrid) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(99);
    std::vector<char> source(40000, 'r');
    // FASTPS reads up to the terminator, so a random start offset gives it any length from 40000
    // down to the empty string.
    source.push_back('\0');
    const int sizes[][2] = {{1, 1}, {1, 100}, {300, 1}, {300, 100}, {80, 25}, {13, 7}};
    for (auto& size : sizes) {
        use_size(size[0], size[1]);
        const int w = size[0], h = size[1];
        // Positions reach three cells past each edge, and counts run from slightly negative to
        // more than twice the width.
        std::uniform_int_distribution<int> x(-3, w + 3), y(-3, h + 3), n(-2, 2 * w + 4), pick(0, 8);
        std::uniform_int_distribution<int> length(0, static_cast<int>(source.size()) - 1);
        for (int i = 0; i < 3000; ++i) {
            int left = x(rng), top = y(rng);
            switch (pick(rng)) {
            case 0: FASTPS(left, top, source.data() + length(rng), 0x17); break;
            // The count can reach 604 * 100 = 60400 on the largest grid, so it is capped at the
            // 40000 characters the source holds.
            case 1: FASTPS2(left, top, source.data(), std::min<int>(n(rng) * h, 40000), 0x17); break;
            case 2: FASTPA(left, top, n(rng) * h, 0x1E); break;
            case 3: FASTPT2(left, top, source.data(), std::min<int>(n(rng) * h, 40000)); break;
            case 4: fill_rect(left, top, y(rng), n(rng), '.', 0x47); break;
            // The remainder keeps the style within 0 to 7, since 8 draws nothing.
            case 5: draw_box(left, top, y(rng), n(rng), pick(rng) % 8, 0x1E, (i & 1) ? "a title" : nullptr); break;
            case 6: scroll_region(left, top, x(rng), y(rng), i & 1, 0x70); break;
            case 7: fill_attr(left, top, x(rng), y(rng), 0x31); break;
            default: {
                std::vector<uint8_t> image(screen_image_size);
                save_screen(image.data(), image.size());
                restore_screen(image.data(), image.size());
            }
            }
        }
        EXPECT_EQ(video_cell_count(), static_cast<int64_t>(w) * h);
    }
}

}  // namespace
