/*
 * Drives the presenter through the global video grid and a terminal emulator, and checks it in two
 * ways. Where the byte count matters, a test compares what a frame sent with an exact string or a
 * size limit; elsewhere it replays the bytes and compares the emulated cells and cursor with the
 * grid. A test calls open() first, changes the grid or the cursor variables, then calls frame() or
 * present(). The grid, the cursor and the presenter's memory of the terminal are shared by the
 * tests, so open() and TearDown() set them afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "system/glyphs.hh"
#include "system/presenter.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"

namespace {

// A terminal of the grid's size, the grid blank in 0x07, the cursor an
// underline at (0,0), and the presenter knowing nothing.
class PresenterTest : public ::testing::Test {
  protected:
    // Null when no terminal is open. A test that closes its terminal itself sets this to null, so
    // that TearDown() does not pass on a pointer already closed.
    TestTerminal* term = nullptr;

    void open(int columns, int rows, bool utf8 = true) {
        term = test_terminal_open(columns, rows, utf8);
        video_resize(columns, rows);
        video_clear();
        video_cursor_column = video_cursor_row = 0;
        video_cursor_shape = CURSOR_UNDERLINE;
        // Makes the first frame a full one, starting with a pen reset and a clear, whatever an
        // earlier test had on its screen.
        presenter_invalidate();
    }
    void TearDown() override {
        test_terminal_close(term);
        // The grid outlives the fixture object, so a test that resized it must not hand its size
        // to the next one.
        video_resize(80, 25);
        video_clear();
        presenter_invalidate();
    }
    // Presents and returns what that frame sent ("" when nothing).
    std::string frame() {
        // The write count tells a silent frame from one that sends the same bytes again: the last
        // write alone would still be that of an earlier frame. Only the last write is returned, so
        // the exact comparisons also expect a frame to go out in a single write.
        uint64_t before = test_terminal_writes(term);
        present();
        return test_terminal_writes(term) == before ? std::string() : test_terminal_last_write(term);
    }
    static void put(int column, int row, uint8_t ch, uint8_t attr) {
        // video_fill() takes a linear cell index, so column 10 of row 5 on an 80-column grid is 5
        // * 80 + 10 = 410. The stride is the grid's width, which can differ from the terminal's.
        video_fill(static_cast<int64_t>(row) * video_columns + column, ch, 1, attr);
    }
    // The terminal shows exactly the grid (as glyphs, 0x00 as a space).
    void expect_terminal_shows_grid() {
        const bool utf8 = term->terminal.utf8;
        int mismatches = 0;
        for (int r = 0; r < video_rows; ++r)
            for (int c = 0; c < video_columns; ++c) {
                int64_t i = static_cast<int64_t>(r) * video_columns + c;
                uint8_t ch = video_char(i);
                uint8_t want = utf8 ? (ch == 0 ? ' ' : ch) : static_cast<uint8_t>(cp437_ascii(ch));
                if (test_terminal_char(term, c, r) != want || test_terminal_attr(term, c, r) != video_attr(i)) {
                    // Counts each mismatch but prints the first four only; a wrong 300 x 100
                    // screen would otherwise give up to 30000 messages.
                    if (++mismatches < 5)
                        ADD_FAILURE() << "cell " << c << "," << r << " shows " << int(test_terminal_char(term, c, r))
                                      << "/" << int(test_terminal_attr(term, c, r)) << ", grid has " << int(ch)
                                      << "/" << int(video_attr(i));
                }
            }
        EXPECT_EQ(mismatches, 0);
        // Matching cells are not enough: a sequence the emulator does not know, or a scroll on the
        // way, fails the check too.
        EXPECT_EQ(test_terminal_unknown(term), 0);
        EXPECT_EQ(test_terminal_scrolls(term), 0);
    }
};

TEST_F(PresenterTest, UnchangedFrameSendsNothing) {
    open(80, 25);
    EXPECT_FALSE(frame().empty());
    EXPECT_EQ(frame(), "");
    // The presenter has to compare contents rather than note that a cell was written, or this pair
    // of writes would cost bytes.
    put(3, 3, 'a', 0x07);
    put(3, 3, ' ', 0x07);  // changed and changed back
    EXPECT_EQ(frame(), "");
}

TEST_F(PresenterTest, OneChangedCellSendsAHandfulOfBytes) {
    open(80, 25);
    (void)frame();
    put(10, 5, 'X', 0x07);
    // Grid positions count from 0 and terminal positions from 1, so (10,5) becomes 6;11. The last
    // sequence takes the visible cursor back to (0,0).
    EXPECT_EQ(frame(), "\x1b[6;11HX\x1b[H");
    video_cursor_column = 12;
    video_cursor_row = 5;
    put(11, 5, 'Y', 0x07);  // typing: the cursor is where the character leaves it
    EXPECT_EQ(frame(), "\x1b[6;12HY");
    put(13, 5, 'Z', 0x07);
    video_cursor_column = 20;
    // The cursor stands at 12 after the Y. One blank costs one byte where a move costs at least
    // three; Z then leaves the cursor at 14, and 20 - 14 gives the 6.
    EXPECT_EQ(frame(), " Z\x1b[6C");  // the unchanged blank is cheaper to rewrite than to skip
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, MovesAreShort) {
    open(80, 25);
    // With the cursor hidden, a frame ends at its last changed cell, without a move back.
    video_cursor_shape = CURSOR_HIDDEN;
    (void)frame();
    put(5, 2, 'a', 0x07);
    put(40, 2, 'b', 0x07);
    put(0, 3, 'c', 0x07);
    put(79, 3, 'd', 0x07);
    put(0, 4, 'e', 0x07);
    put(2, 9, 'f', 0x07);
    // After 'a' the cursor is at column 6, so 'b' at 40 is 34 to the right; after 'c' it is at 1,
    // so 'd' at 79 is 78 away. The start of the next row takes two bytes as CR LF, while 'f', five
    // rows below 'e', gets an absolute move.
    EXPECT_EQ(frame(), "\x1b[3;6Ha\x1b[34Cb\r\nc\x1b[78Cd\r\ne\x1b[10;3Hf");
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, ColoursMapPcAttributesToAnsi) {
    struct Case { uint8_t attr; const char* sgr; };
    // The low four bits are the foreground, the high four the background. PC colours have blue in
    // bit 0 and red in bit 2, ANSI the reverse, so 0x01 gives 34 and 0x04 gives 31. The top bit of
    // each half selects the bright range: 0x9E is 93 on 104, with bit 7 a bright background and
    // not blinking.
    const Case cases[] = {
        {0x07, "37;40"}, {0x01, "34;40"}, {0x04, "31;40"}, {0x02, "32;40"}, {0x06, "33;40"},
        {0x03, "36;40"}, {0x05, "35;40"}, {0x08, "90;40"}, {0x09, "94;40"}, {0x0C, "91;40"},
        {0x0F, "97;40"}, {0x10, "30;44"}, {0x40, "30;41"}, {0x1E, "93;44"}, {0x47, "37;41"},
        {0x80, "30;100"}, {0xC7, "37;101"}, {0xF0, "30;107"}, {0x9E, "93;104"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.attr));
        open(2, 1);
        video_cursor_shape = CURSOR_HIDDEN;
        video_fill(0, 'x', 2, c.attr);
        std::string sent = frame();
        // Two cells in one attribute must share one pen sequence, hence "mxx". The search skips
        // the clear and the cursor bytes around it.
        EXPECT_NE(sent.find(std::string("\x1b[0;") + c.sgr + "mxx"), std::string::npos) << sent;
        EXPECT_EQ(test_terminal_attr(term, 0, 0), c.attr);
        EXPECT_EQ(test_terminal_attr(term, 1, 0), c.attr);
        test_terminal_close(term);
        term = nullptr;
    }
}

TEST_F(PresenterTest, PenChangesSendOnlyWhatChanged) {
    open(5, 1);
    video_cursor_shape = CURSOR_HIDDEN;
    const uint8_t attrs[] = {0x17, 0x17, 0x1E, 0x4E, 0xCF};
    for (int c = 0; c < 5; ++c) put(c, 0, 'a' + c, attrs[c]);
    // After the reset the first pen is given whole. 0x17 to 0x1E changes only the foreground (93),
    // 0x1E to 0x4E only the background (41), and 0x4E to 0xCF both (97;101).
    EXPECT_EQ(frame(), "\x1b[0m\x1b[2J\x1b[H\x1b[0;37;44mab\x1b[93mc\x1b[41md\x1b[97;101me\x1b[?25l");
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, GlyphsAsUtf8OrAscii) {
    // Besides line-drawing codes this holds 0x10, 0x18, 0x19 and 0x7F, which a terminal would take
    // as control bytes if they were sent raw, and 0x00, which must come out as a space.
    const uint8_t line[] = {0xC9, 0xCD, 0xBB, 0xBA, 0x10, 0x18, 0x19, 0xFE, 0x00, 0x7F, 0x82};
    for (bool utf8 : {true, false}) {
        open(11, 1, utf8);
        video_cursor_shape = CURSOR_HIDDEN;
        video_write(0, line, 11, 0x07);
        std::string sent = frame();
        const char* want = utf8 ? "\u2554\u2550\u2557\u2551\u25BA\u2191\u2193\u25A0 \u2302\u00E9" : "+-+|>^v+ ?e";
        EXPECT_NE(sent.find(want), std::string::npos) << sent;
        expect_terminal_shows_grid();
        test_terminal_close(term);
        term = nullptr;
    }
}

TEST_F(PresenterTest, CursorShapeAndVisibility) {
    open(20, 5);
    video_cursor_column = 4;
    video_cursor_row = 2;
    std::string first = frame();
    // The cursor is placed and shaped before it is shown, so it does not appear at an old place.
    // Style 4 is a steady underline, 2 a steady block.
    EXPECT_NE(first.find("\x1b[3;5H\x1b[4 q\x1b[?25h"), std::string::npos);
    EXPECT_TRUE(test_terminal_cursor_visible(term));
    EXPECT_EQ(test_terminal_cursor_style(term), 4);

    video_cursor_shape = CURSOR_BLOCK;
    EXPECT_EQ(frame(), "\x1b[2 q");
    EXPECT_EQ(test_terminal_cursor_style(term), 2);

    video_cursor_shape = CURSOR_HIDDEN;
    video_cursor_column = 9;  // a hidden cursor is not moved
    EXPECT_EQ(frame(), "\x1b[?25l");
    EXPECT_FALSE(test_terminal_cursor_visible(term));

    video_cursor_shape = CURSOR_BLOCK;
    // The move from column 4 to 9 put off while hidden is made now, before the cursor shows. The
    // shape is still the block sent earlier, so it is not sent again.
    EXPECT_EQ(frame(), "\x1b[5C\x1b[?25h");
    int column = -1, row = -1;
    test_terminal_cursor(term, &column, &row);
    EXPECT_EQ(column, 9);
    EXPECT_EQ(row, 2);

    video_cursor_column = 500;  // off the screen: shown at the nearest cell
    video_cursor_row = -3;
    (void)frame();
    test_terminal_cursor(term, &column, &row);
    EXPECT_EQ(column, 19);
    EXPECT_EQ(row, 0);
}

TEST_F(PresenterTest, ReplayReproducesRandomGrids) {
    const int sizes[][2] = {{1, 1}, {2, 3}, {17, 5}, {80, 25}, {132, 43}, {300, 100}};
    // A fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other values in another one.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (bool utf8 : {true, false})
        for (bool entered : {false, true})
            for (auto& size : sizes) {
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + (utf8 ? " utf8" : " ascii") +
                             (entered ? " entered" : ""));
                open(size[0], size[1], utf8);
                if (entered) {
                    // Entering turns autowrap off, which matters when the last column is written,
                    // so the replay runs with and without this call.
                    ASSERT_TRUE(presenter_enter());
                }
                uint8_t* cells = video_cells();
                int64_t count = video_cell_count();
                // A cell is two bytes, character and attribute, hence twice the count. Writing
                // them directly covers arbitrary pairs of the two.
                for (int64_t i = 0; i < 2 * count; ++i) cells[i] = static_cast<uint8_t>(byte(rng));
                present();
                expect_terminal_shows_grid();
                std::uniform_int_distribution<int64_t> where(0, count - 1);
                // A few attributes so that runs share a pen, as real screens do.
                const uint8_t pens[] = {0x17, 0x1E, 0x47, 0x07, static_cast<uint8_t>(byte(rng))};
                for (int round = 0; round < 12; ++round) {
                    int changes = 1 + static_cast<int>(where(rng) % 40);
                    for (int k = 0; k < changes; ++k) {
                        int64_t at = where(rng);
                        // Runs are 1 to 30 cells and go on into following rows. Nothing here cuts
                        // them at the grid's end (cell 5 of 6 may get a run of 6), so this relies
                        // on video_fill() to do it.
                        int64_t run = 1 + where(rng) % 30;
                        video_fill(at, static_cast<uint8_t>(byte(rng)), run, pens[byte(rng) % 5]);
                    }
                    // The remainders keep the cursor on the screen, where no clamping applies, so
                    // its position can be compared exactly below.
                    video_cursor_column = static_cast<int>(where(rng) % size[0]);
                    video_cursor_row = static_cast<int>(where(rng) % size[1]);
                    video_cursor_shape = byte(rng) % 3;
                    present();
                    expect_terminal_shows_grid();
                    // Stops at the first bad round, as later ones build on the same screen;
                    // TearDown() then closes the terminal that is still open.
                    if (HasFailure()) return;
                    if (video_cursor_shape != CURSOR_HIDDEN) {
                        int column, row;
                        test_terminal_cursor(term, &column, &row);
                        EXPECT_EQ(column, video_cursor_column);
                        EXPECT_EQ(row, video_cursor_row);
                    }
                    EXPECT_EQ(test_terminal_cursor_visible(term), video_cursor_shape != CURSOR_HIDDEN);
                }
                test_terminal_close(term);
                term = nullptr;
            }
}

TEST_F(PresenterTest, InvalidateRepaintsEverything) {
    open(30, 6);
    video_fill(0, 'k', 180, 0x1E);
    (void)frame();
    // Something else scribbles on the terminal (a shell, say).
    const char scribble[] = "\x1b[0m\x1b[2J\x1b[3;3Hshell output";
    // Goes straight to the terminal, past the presenter, whose memory of the screen is now out of
    // date. The - 1 leaves out the string's closing NUL.
    ASSERT_TRUE(term->terminal.write_output(&term->terminal, reinterpret_cast<const uint8_t*>(scribble),
                                            sizeof scribble - 1));
    EXPECT_EQ(frame(), "");  // the presenter cannot know
    presenter_invalidate();
    std::string sent = frame();
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(sent.rfind("\x1b[0m\x1b[2J", 0), 0u);
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, FailedWriteRepaintsNextFrame) {
    open(20, 4);
    (void)frame();
    put(1, 1, 'Q', 0x4F);
    test_terminal_fail_writes(term, 1);
    present();
    EXPECT_EQ(test_terminal_char(term, 1, 1), ' ');
    std::string sent = frame();
    // After a failed write the screen's state is not known, so the next frame must start from a
    // clear and not send just the one changed cell.
    EXPECT_EQ(sent.rfind("\x1b[0m\x1b[2J", 0), 0u);
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, TerminalSmallerThanTheGridShowsTheTopLeft) {
    open(60, 10);
    video_resize(100, 30);
    // The letters repeat after 26 cells, and 100 is no multiple of 26, so neighbouring rows differ
    // and a wrong row stride would show.
    for (int64_t i = 0; i < video_cell_count(); ++i) video_fill(i, static_cast<uint8_t>('a' + i % 26), 1, 0x17);
    video_cursor_column = 99;
    video_cursor_row = 29;
    present();
    EXPECT_EQ(test_terminal_scrolls(term), 0);
    EXPECT_EQ(test_terminal_unknown(term), 0);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 60; ++c)
            ASSERT_EQ(test_terminal_char(term, c, r), video_char(static_cast<int64_t>(r) * 100 + c));
    int column, row;
    test_terminal_cursor(term, &column, &row);
    // The cursor at (99,29) is clamped to the terminal's last cell, not to the grid's.
    EXPECT_EQ(column, 59);
    EXPECT_EQ(row, 9);
    // The terminal grows: the grid follows it and the frame repaints fully.
    test_terminal_resize(term, 100, 30);
    EXPECT_FALSE(presenter_follow_terminal());  // the grid is already 100 x 30
    present();
    expect_terminal_shows_grid();
    // Now the sizes differ, so the call resizes the grid to the terminal and returns true.
    test_terminal_resize(term, 90, 20);
    EXPECT_TRUE(presenter_follow_terminal());
    EXPECT_EQ(video_columns, 90);
    EXPECT_EQ(video_rows, 20);
    present();
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, EnterAndLeave) {
    open(10, 3);
    ASSERT_TRUE(presenter_enter());
    EXPECT_TRUE(test_terminal_alternate_screen(term));
    EXPECT_FALSE(test_terminal_autowrap(term));
    EXPECT_FALSE(test_terminal_application_cursor_keys(term));
    // Leaves the cursor hidden on purpose, so that the check after presenter_leave() proves that
    // it is shown again.
    video_cursor_shape = CURSOR_HIDDEN;
    present();
    ASSERT_TRUE(presenter_leave());
    EXPECT_FALSE(test_terminal_alternate_screen(term));
    EXPECT_TRUE(test_terminal_autowrap(term));
    EXPECT_TRUE(test_terminal_cursor_visible(term));
    EXPECT_EQ(test_terminal_cursor_style(term), 0);
    EXPECT_EQ(test_terminal_unknown(term), 0);
    // The pen, autowrap, cursor style (0 is the terminal's default) and visibility are put back
    // before the switch out of the alternate screen, which comes last.
    EXPECT_EQ(presenter_leave_bytes(), "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l");
    // Coming back repaints in full.
    ASSERT_TRUE(presenter_enter());
    EXPECT_EQ(frame().rfind("\x1b[0m\x1b[2J", 0), 0u);
}

TEST_F(PresenterTest, NoTerminalNoOutput) {
    open(4, 2);
    test_terminal_close(term);
    term = nullptr;
    present();  // nothing to write to; must not crash
    EXPECT_FALSE(presenter_enter());
    EXPECT_FALSE(presenter_follow_terminal());
}

}  // namespace

namespace {

// A screen of distinct text rows in 0x17 over a status row in 0x1E.
void fill_text_screen(int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
        std::string text = r + 1 == rows ? "status line" : "row " + std::to_string(r) + " some text of the line";
        for (int c = 0; c < columns; ++c) {
            uint8_t ch = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
            video_fill(static_cast<int64_t>(r) * columns + c, ch, 1, r + 1 == rows ? 0x1E : 0x17);
        }
    }
}

// Copies grid row `from` onto row `to` (cells and attributes).
void copy_row(int from, int to) {
    // Row starts are multiples of 2 * video_columns bytes. When a block of rows shifts, the caller
    // must copy in the direction that reads a row before it is overwritten.
    uint8_t* cells = video_cells();
    const size_t bytes = static_cast<size_t>(2) * video_columns;
    std::memmove(cells + to * bytes, cells + from * bytes, bytes);
}

}  // namespace

TEST_F(PresenterTest, TypedAndDeletedCellsMoveInsteadOfBeingRewritten) {
    open(80, 25);
    fill_text_screen(80, 25);
    present();
    uint8_t* cells = video_cells();
    // A character typed at column 4 of row 3.
    std::memmove(cells + 2 * (3 * 80 + 5), cells + 2 * (3 * 80 + 4), 2 * 75);
    // The 75 cells from column 4 moved to 5-79 and the old last cell fell out; column 4 still
    // holds its old character until this write.
    put(4, 3, 'X', 0x17);
    std::string sent = frame();
    EXPECT_NE(sent.find("\x1b[@"), std::string::npos);
    // Rewriting the shifted text from column 4 to its end would take 24 characters, so the limit
    // holds only if the cells are moved.
    EXPECT_LT(sent.size(), 20u) << sent;
    expect_terminal_shows_grid();
    // Two deleted at column 2 of row 6: blanks come in at the row's end.
    std::memmove(cells + 2 * (6 * 80 + 2), cells + 2 * (6 * 80 + 4), 2 * 76);
    // The 76 cells from column 4 now fill 2-77, while 78 and 79 still hold their old contents.
    put(78, 6, ' ', 0x17);
    put(79, 6, ' ', 0x17);
    sent = frame();
    EXPECT_NE(sent.find("\x1b[2P"), std::string::npos);
    EXPECT_LT(sent.size(), 20u) << sent;
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, ScrolledAndInsertedRowsMoveAndTheStatusRowStays) {
    open(80, 25);
    fill_text_screen(80, 25);
    present();
    // The window (rows 0-23) scrolls up by one; a new row 23.
    for (int r = 0; r < 23; ++r) copy_row(r + 1, r);
    for (int c = 0; c < 80; ++c) put(c, 23, c < 3 ? 'n' : ' ', 0x17);
    std::string sent = frame();
    // Deleting row 0 pulls the status row up to 23 as well; inserting a row at 23 pushes it back
    // down to 24. Neither the text rows nor the status row need to be sent again.
    EXPECT_NE(sent.find("\x1b[M"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\x1b[L"), std::string::npos) << sent;
    EXPECT_LT(sent.size(), 40u) << sent;
    expect_terminal_shows_grid();
    // A row put in at row 10: rows 10-22 move down, row 23 falls out.
    for (int r = 23; r > 10; --r) copy_row(r - 1, r);
    // Copying from the bottom up kept the source rows intact; row 10 still has its old text, also
    // found in row 11, until it is filled here.
    for (int c = 0; c < 80; ++c) put(c, 10, c < 5 ? 'i' : ' ', 0x17);
    sent = frame();
    EXPECT_LT(sent.size(), 50u) << sent;
    expect_terminal_shows_grid();
}

TEST_F(PresenterTest, ReplayReproducesRandomMovesOfCellsAndRows) {
    std::mt19937 rng(99);
    // Gives 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    open(40, 12);
    fill_text_screen(40, 12);
    present();
    const uint8_t pens[] = {0x17, 0x1E, 0x47};
    int cell_moves = 0, row_moves = 0;
    for (int round = 0; round < 300; ++round) {
        uint8_t* cells = video_cells();
        // Kinds 2 and 3 move nothing, so about half of the rounds only change text or the cursor.
        int kind = pick(4);
        if (kind == 0) {  // cells of a row move right or left by 1-5
            int r = pick(12), at = pick(40), k = 1 + pick(5);
            // Without this test the byte count below could go negative: at = 38 and k = 5 would
            // give 40 - 43, a huge size once converted.
            if (at + k < 40) {
                uint8_t* row = cells + 2 * (r * 40);
                if (pick(2)) std::memmove(row + 2 * (at + k), row + 2 * at, 2 * (40 - at - k));
                else std::memmove(row + 2 * at, row + 2 * (at + k), 2 * (40 - at - k));
            }
        } else if (kind == 1) {  // a block of rows moves up or down by 1-4
            int a = pick(12), b = pick(12), n = 1 + pick(4);
            if (a > b) std::swap(a, b);
            // Going up copies in ascending order, going down in descending order. With a = 2, b =
            // 6, n = 2 going up, rows 4, 5, 6 land on 2, 3, 4, and 5 and 6 keep their contents; if
            // n exceeds b - a, nothing is copied.
            if (pick(2)) {
                for (int r = a; r + n <= b; ++r) copy_row(r + n, r);
            } else {
                for (int r = b; r - n >= a; --r) copy_row(r - n, r);
            }
        }
        int changes = pick(4);  // and a few cells of new text
        for (int k = 0; k < changes; ++k)
            video_fill(pick(40 * 12), static_cast<uint8_t>(' ' + pick(90)), 1 + pick(8), pens[pick(3)]);
        // open() left the cursor visible and nothing hides it here, so its position can be checked
        // in each round.
        video_cursor_column = pick(40);
        video_cursor_row = pick(12);
        std::string sent = frame();
        cell_moves += sent.find('@') != std::string::npos || sent.find('P') != std::string::npos;
        row_moves += sent.find("M\x1b") != std::string::npos;
        // Names the round in failures from here to the end of the loop body.
        SCOPED_TRACE("round " + std::to_string(round));
        expect_terminal_shows_grid();
        int column, row;
        test_terminal_cursor(term, &column, &row);
        EXPECT_EQ(column, video_cursor_column);
        EXPECT_EQ(row, video_cursor_row);
        if (HasFailure()) return;
    }
    // The moves were taken (not only rewrites).
    EXPECT_GT(cell_moves, 20);
    EXPECT_GT(row_moves, 10);
}
