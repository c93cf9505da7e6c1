#include "screen/render.hh"
#include "screen/status_line.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../vm/heap_fixture.hh"
#include "support/line_lists.hh"
#include "core/editor_state.hh"
#include "screen/borders.hh"
#include "screen/scratch_buffer.hh"
#include "screen/screen_output.hh"
#include "system/keyboard.hh"
#include "system/services.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "text/line_list.hh"

namespace {

// What an untouched cell holds: every test starts from a grid of these, so
// a cell drawn by mistake shows.
constexpr uint8_t MARK = '~';
constexpr uint8_t MARK_ATTR = 0x5A;

int status_calls = 0;
void count_status_call() { ++status_calls; }

// Line lists in a fresh heap (three resident pages, so larger files page),
// windows on them, and a marked grid of the chosen size.
class RenderTest : public HeapTest {
  protected:
    std::deque<EditBuffer> windows;
    TestTerminal* terminal = nullptr;

    void SetUp() override {
        HeapTest::SetUp();
        open();
        vm_set_owner(1);
        keyboard_reset();
        use_size(80, 25);
        editor_state = WINDOW_OUTPUT;
        current_window = nullptr;
        status_calls = 0;
        borders_draw_status_line = count_status_call;
    }
    void TearDown() override {
        if (terminal != nullptr) test_terminal_close(terminal);
        keyboard_reset();
        memory_faults = MemoryFaults{};
        borders_draw_status_line = draw_status_line;
        current_window = nullptr;
        editor_state = 0;
        video_resize(80, 25);
        compute_screen_metrics();
        scratch_release();
        HeapTest::TearDown();
    }

    // Makes the grid (and the test terminal, when one is open) that size and
    // fills it with marks.
    void use_size(int columns, int rows) {
        if (terminal != nullptr) test_terminal_resize(terminal, columns, rows);
        video_resize(columns, rows);
        compute_screen_metrics();
        mark_grid();
    }
    static void mark_grid() { video_fill(0, MARK, video_cell_count(), MARK_ATTR); }
    // A test terminal of the grid's size, so that keys can wait.
    void open_terminal() {
        terminal = test_terminal_open(video_columns, video_rows, true);
        ASSERT_NE(terminal, nullptr);
        keyboard_reset();
    }

    static void set_text(VmHandle h, const std::string& text) {
        LineRecord* line = line_lock(h);
        ASSERT_NE(line, nullptr);
        ASSERT_LE(text.size(), line->capacity);
        line->length = static_cast<uint16_t>(text.size());
        std::memcpy(line_text(line), text.data(), text.size());
    }
    static VmHandle nth_line(VmHandle first, uint32_t n) {
        for (uint32_t i = 1; i < n && first != 0; ++i) first = line_lock(first)->next;
        return first;
    }

    // A window on a new list of `lines` with the given text rectangle, the
    // cursor on line 1 at the top left cell, no horizontal offset, REDRAW.
    EditBuffer* make_window(int left, int top, int right, int bottom, const std::vector<std::string>& lines) {
        EditBuffer& w = windows.emplace_back();
        BuiltLines list;
        EXPECT_TRUE(append_lines(&list, lines));
        w.first_line = list.first;
        w.last_line = list.last;
        w.line_count = list.count;
        w.file_id = 1;
        w.win_left = static_cast<uint16_t>(left);
        w.win_top = static_cast<uint16_t>(top);
        w.win_right = static_cast<uint16_t>(right);
        w.win_bottom = static_cast<uint16_t>(bottom);
        w.win_width = static_cast<uint16_t>(right - left + 1);
        w.win_height = static_cast<uint16_t>(bottom - top + 1);
        w.next_window = w.prev_window = w.next_screen = w.prev_screen = &w;
        w.window_count = 1;
        w.window_flags = REDRAW;
        w.change_state = UNCHANGED;
        place(&w, 1, top, 1, left);
        return &w;
    }
    // Puts the cursor on line `line_number` at screen cell (x, y) with the
    // display column `column`.
    static void place(EditBuffer* w, uint32_t line_number, int y, int column, int x) {
        w->line_number = line_number;
        w->cur_line = nth_line(w->first_line, line_number);
        w->cursor_y = static_cast<uint16_t>(y);
        w->cursor_x = static_cast<uint16_t>(x);
        w->column = static_cast<uint16_t>(column);
    }
    // Links the windows into one screen ring in this order; the first becomes
    // current.
    static void link(const std::vector<EditBuffer*>& ring) {
        const int n = static_cast<int>(ring.size());
        for (int i = 0; i < n; ++i) {
            ring[i]->next_window = ring[(i + 1) % n];
            ring[i]->prev_window = ring[(i + n - 1) % n];
            ring[i]->window_count = static_cast<uint16_t>(n);
        }
        current_window = ring[0];
    }

    static int64_t at(int column, int row) { return static_cast<int64_t>(row) * video_columns + column; }
    static uint8_t ch(int column, int row) { return video_char(at(column, row)); }
    static uint8_t attr(int column, int row) { return video_attr(at(column, row)); }
    // Characters of row `row`, columns [from, to).
    static std::string text(int row, int from = 0, int to = -1) {
        if (to < 0) to = video_columns;
        std::string s;
        for (int c = from; c < to; ++c) s += static_cast<char>(ch(c, row));
        return s;
    }
    static bool row_attrs_are(int row, int from, int to, uint8_t a) {
        for (int c = from; c < to; ++c)
            if (attr(c, row) != a) return false;
        return true;
    }
    static std::string marks(int n) { return std::string(static_cast<size_t>(n), static_cast<char>(MARK)); }
    static std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
    // What a window `width` columns wide shows of `line` with `offset`
    // characters hidden to the left.
    static std::string shown(const std::string& line, int offset, int width) {
        std::string s = static_cast<size_t>(offset) < line.size() ? line.substr(offset, width) : "";
        return s + blanks(width - static_cast<int>(s.size()));
    }
};

TEST_F(RenderTest, FullWidthWindowShowsEveryByteAndBlankRowsBelowTheFile) {
    const std::string control("nul\0tab\tsoh\x01\xCD\xFF", 14);
    EditBuffer* w = make_window(0, 0, 79, 23, {"first", control, "", "last"});
    place(w, 2, 1, 1, 0);
    draw_window(w, w->cur_line);

    EXPECT_EQ(text(0), shown("first", 0, 80));
    EXPECT_EQ(text(1), shown(control, 0, 80));
    EXPECT_EQ(text(2), blanks(80));
    EXPECT_EQ(text(3), shown("last", 0, 80));
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(text(row), blanks(80)) << "row " << row;
    for (int row = 0; row <= 23; ++row) EXPECT_TRUE(row_attrs_are(row, 0, 80, text_attribute)) << "row " << row;
    EXPECT_EQ(text(24), marks(80));  // the status row is not the window's
    EXPECT_TRUE(row_attrs_are(24, 0, 80, MARK_ATTR));
    EXPECT_FALSE(w->window_flags & REDRAW);

    // Fewer lines above the cursor than rows: the view starts at line 1.
    mark_grid();
    place(w, 2, 10, 1, 0);
    draw_window(w, w->cur_line);
    EXPECT_EQ(text(0), shown("first", 0, 80));
    EXPECT_EQ(text(3), shown("last", 0, 80));
}

// A view scrolled right by 5 in a full-width window, in a partial-width one
// (both methods) and line by line: the same cells in each.
TEST_F(RenderTest, HorizontalOffsetAndLongLinesAlikeInEveryMethod) {
    struct Layout { const char* name; int left, right; };
    const Layout layouts[] = {{"full width", 0, 79}, {"partial width", 10, 29}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int width = layout.right - layout.left + 1;
        const int offset = 5;
        const std::vector<std::string> lines = {
            "abc",                                     // shorter than the offset: empty row
            "01234",                                   // ends at the offset: empty row
            "0123456789",                              // partly visible, padded
            std::string(offset, '.') + std::string(width, 'x'),  // exactly offset + width: no padding
            std::string(offset, '.') + std::string(width, 'y') + "spill",  // longer: cut at the edge
            "",
        };
        for (int method = 0; method < 2; ++method) {
            SCOPED_TRACE(method == 0 ? "draw_window" : "draw_line");
            windows.clear();
            mark_grid();
            EditBuffer* w = make_window(layout.left, 2, layout.right, 12, lines);
            // column - (cursor_x - win_left + 1) = offset
            place(w, 3, 4, offset + 3, layout.left + 2);
            if (method == 0) {
                draw_window(w, w->cur_line);
            } else {
                for (int row = 2; row <= 12; ++row) draw_line(w, row);
            }
            for (size_t i = 0; i < lines.size(); ++i) {
                const int row = 2 + static_cast<int>(i);
                EXPECT_EQ(text(row, layout.left, layout.right + 1), shown(lines[i], offset, width)) << "row " << row;
                EXPECT_TRUE(row_attrs_are(row, layout.left, layout.right + 1, text_attribute));
                if (layout.left > 0) {
                    EXPECT_EQ(ch(layout.left - 1, row), MARK);
                }
                if (layout.right < 79) {
                    EXPECT_EQ(ch(layout.right + 1, row), MARK);
                }
            }
            // Rows below the file: blank for the window, untouched by draw_line.
            const std::string below = method == 0 ? blanks(width) : marks(width);
            for (int row = 8; row <= 12; ++row) EXPECT_EQ(text(row, layout.left, layout.right + 1), below);
            EXPECT_EQ(text(1), marks(80));
            EXPECT_EQ(text(13), marks(80));
        }
    }
}

TEST_F(RenderTest, DrawLineRedrawsOnlyTheRowItIsGiven) {
    EditBuffer* w = make_window(0, 0, 79, 23, {"one", "two", "three"});
    place(w, 2, 1, 1, 0);
    draw_window(w, w->cur_line);
    set_text(nth_line(w->first_line, 1), "ONE");
    set_text(nth_line(w->first_line, 2), "TWO");
    set_text(nth_line(w->first_line, 3), "THREE");
    draw_line(w, 0);  // above the cursor
    EXPECT_EQ(text(0, 0, 4), "ONE ");
    EXPECT_EQ(text(1, 0, 4), "two ");
    EXPECT_EQ(text(2, 0, 6), "three ");
    draw_line(w, 2);  // below
    EXPECT_EQ(text(2, 0, 6), "THREE ");
    set_text(nth_line(w->first_line, 2), "T");  // the cursor's own row, shorter than before
    draw_line(w, 1);
    EXPECT_EQ(text(1), shown("T", 0, 80));

    // Rows past the file and outside the window draw nothing.
    mark_grid();
    draw_line(w, 3);
    draw_line(w, 24);
    place(w, 1, 5, 1, 0);  // the cursor line shown on row 5: rows 0..4 lie before the file
    draw_line(w, 0);
    for (int row = 0; row <= 24; ++row) EXPECT_EQ(text(row), marks(80)) << "row " << row;
}

TEST_F(RenderTest, NothingIsDrawnWhileWindowOutputIsOff) {
    EditBuffer* full = make_window(0, 0, 79, 23, {"full"});
    EditBuffer* part = make_window(0, 0, 39, 23, {"part"});
    editor_state = 0;
    draw_window(full, full->cur_line);
    draw_window(part, part->cur_line);
    draw_line(full, 0);
    link({full, part});
    redraw_windows();
    for (int row = 0; row <= 24; ++row) EXPECT_EQ(text(row), marks(80));
    EXPECT_TRUE(full->window_flags & REDRAW);
    EXPECT_TRUE(part->window_flags & REDRAW);
}

// Under KEEP_ATTRIBUTES a redraw replaces characters and leaves the
// highlight painted over the window, blank rows included.
TEST_F(RenderTest, KeepAttributesKeepsTheHighlight) {
    struct Layout { const char* name; int left, right; };
    const Layout layouts[] = {{"full width", 0, 79}, {"partial width", 20, 59}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        windows.clear();
        mark_grid();
        EditBuffer* w = make_window(layout.left, 0, layout.right, 23, {"alpha", "beta", "gamma"});
        draw_window(w, w->cur_line);
        // The highlight: rows 1 to 4 (two text rows, two blank ones), from the
        // window's third column to its tenth.
        fill_attr(layout.left + 2, 1, layout.left + 10, 4, blocking_attribute);
        set_text(nth_line(w->first_line, 2), "BETA!");
        set_text(nth_line(w->first_line, 3), "GAMMA");
        w->window_flags |= REDRAW;
        editor_state |= KEEP_ATTRIBUTES;
        draw_window(w, w->cur_line);

        const int width = layout.right - layout.left + 1;
        EXPECT_EQ(text(1, layout.left, layout.right + 1), shown("BETA!", 0, width));
        EXPECT_EQ(text(2, layout.left, layout.right + 1), shown("GAMMA", 0, width));
        EXPECT_EQ(text(3, layout.left, layout.right + 1), blanks(width));
        for (int row = 1; row <= 4; ++row) {
            EXPECT_TRUE(row_attrs_are(row, layout.left, layout.left + 2, text_attribute)) << "row " << row;
            EXPECT_TRUE(row_attrs_are(row, layout.left + 2, layout.left + 10, blocking_attribute)) << "row " << row;
            EXPECT_TRUE(row_attrs_are(row, layout.left + 10, layout.right + 1, text_attribute)) << "row " << row;
        }
        EXPECT_TRUE(row_attrs_are(0, layout.left, layout.right + 1, text_attribute));
        EXPECT_FALSE(w->window_flags & REDRAW);
        editor_state &= static_cast<uint16_t>(~KEEP_ATTRIBUTES);
    }
}

TEST_F(RenderTest, RedrawWindowsDrawsTheMarkedWindowsOfTheScreenSideBySide) {
    const std::string wide(60, 'L');
    EditBuffer* left = make_window(0, 0, 38, 23, {wide, "left"});
    EditBuffer* right = make_window(40, 0, 79, 23, {"right", "side"});
    EditBuffer* elsewhere = make_window(0, 0, 79, 23, {"another screen"});
    link({left, right});
    redraw_windows();
    EXPECT_EQ(text(0, 0, 39), std::string(39, 'L'));  // cut at the window's edge
    EXPECT_EQ(ch(39, 0), MARK);                         // the border column is not text
    EXPECT_EQ(text(0, 40, 80), shown("right", 0, 40));
    EXPECT_EQ(text(1, 0, 39), shown("left", 0, 39));
    EXPECT_EQ(text(23, 40, 80), blanks(40));
    EXPECT_FALSE(left->window_flags & REDRAW);
    EXPECT_FALSE(right->window_flags & REDRAW);
    EXPECT_TRUE(elsewhere->window_flags & REDRAW);

    // Only marked windows are drawn.
    mark_grid();
    right->window_flags |= REDRAW;
    redraw_windows();
    EXPECT_EQ(text(0, 0, 40), marks(40));
    EXPECT_EQ(text(0, 40, 80), shown("right", 0, 40));

    draw_borders();
    for (int row = 0; row <= 23; ++row) {
        EXPECT_EQ(ch(39, row), BORDER_VERTICAL) << "row " << row;
        EXPECT_EQ(attr(39, row), border_attribute);
    }
    EXPECT_EQ(ch(39, 24), MARK);
    EXPECT_TRUE(editor_state & STATUS_DIRTY);
    EXPECT_EQ(status_calls, 1);
}

// Typing does not wait for the screen: with a key waiting a full-width
// window is not touched and a partial-width one stops after its first row;
// both stay marked, and the next pass draws them completely.
TEST_F(RenderTest, GivesWayToAWaitingKeyAndFinishesOnTheNextPass) {
    open_terminal();
    EditBuffer* full = make_window(0, 0, 79, 23, {"full 1", "full 2"});
    ASSERT_TRUE(keyboard_inject('k'));
    ASSERT_EQ(KEY_STATUS(), 'k');
    link({full});
    redraw_windows();
    for (int row = 0; row <= 24; ++row) EXPECT_EQ(text(row), marks(80));
    EXPECT_TRUE(full->window_flags & REDRAW);

    EditBuffer* left = make_window(0, 0, 38, 23, {"left 1", "left 2", "left 3"});
    EditBuffer* right = make_window(40, 0, 79, 23, {"right 1", "right 2"});
    link({left, right});
    redraw_windows();
    EXPECT_EQ(text(0, 0, 39), shown("left 1", 0, 39));
    EXPECT_EQ(text(0, 40, 80), shown("right 1", 0, 40));
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(text(row, 0, 39) + text(row, 40, 80), marks(79)) << "row " << row;
    EXPECT_TRUE(left->window_flags & REDRAW);
    EXPECT_TRUE(right->window_flags & REDRAW);

    EXPECT_EQ(IN_KEY(), 'k');
    ASSERT_EQ(KEY_STATUS(), 0);
    redraw_windows();
    EXPECT_EQ(text(2, 0, 39), shown("left 3", 0, 39));
    EXPECT_EQ(text(1, 40, 80), shown("right 2", 0, 40));
    EXPECT_EQ(text(23, 0, 39), blanks(39));
    EXPECT_EQ(text(23, 40, 80), blanks(40));
    EXPECT_FALSE(left->window_flags & REDRAW);
    EXPECT_FALSE(right->window_flags & REDRAW);

    link({full});
    redraw_windows();
    EXPECT_EQ(text(1), shown("full 2", 0, 80));
    EXPECT_FALSE(full->window_flags & REDRAW);
}

// Border maps on a 20 x 9 screen (text rows 0-7, the status row 8): '|' the
// double vertical, '-' the double horizontal, '+' the junction square, '.'
// a cell the borders leave alone.  Whichever window is current, the map is
// the same.
TEST_F(RenderTest, BordersAndJunctionsForEveryTiling) {
    struct Rect { int left, top, right, bottom; };
    struct Tiling {
        const char* name;
        std::vector<Rect> windows;
        std::vector<std::string> map;
    };
    const std::string column9 = ".........|..........";
    const std::string none = "....................";
    const std::vector<Tiling> tilings = {
        {"one window", {{0, 0, 19, 7}}, {none, none, none, none, none, none, none, none, none}},
        {"side by side", {{0, 0, 8, 7}, {10, 0, 19, 7}},
         {column9, column9, column9, column9, column9, column9, column9, column9, none}},
        {"two by two", {{0, 0, 8, 2}, {10, 0, 19, 2}, {0, 4, 8, 7}, {10, 4, 19, 7}},
         {column9, column9, column9, "---------+----------", column9, column9, column9, column9, none}},
        {"right half split", {{0, 0, 8, 7}, {10, 0, 19, 2}, {10, 4, 19, 7}},
         {column9, column9, column9, ".........+----------", column9, column9, column9, column9, none}},
        {"bottom half split", {{0, 0, 19, 2}, {0, 4, 8, 7}, {10, 4, 19, 7}},
         {none, none, none, "---------+----------", column9, column9, column9, column9, none}},
        {"three columns", {{0, 0, 5, 7}, {7, 0, 12, 7}, {14, 0, 19, 7}},
         std::vector<std::string>(8, "......|......|......")},
        {"top and bottom", {{0, 0, 19, 3}, {0, 5, 19, 7}},
         {none, none, none, none, "--------------------", none, none, none, none}},
    };
    auto art = [](uint8_t c) {
        switch (c) {
            case BORDER_VERTICAL: return '|';
            case BORDER_HORIZONTAL: return '-';
            case BORDER_JUNCTION: return '+';
            case MARK: return '.';
            default: return '?';
        }
    };
    use_size(20, 9);
    for (Tiling tiling : tilings) {
        if (tiling.map.size() == 8) tiling.map.push_back(none);
        for (size_t first = 0; first < tiling.windows.size(); ++first) {
            SCOPED_TRACE(std::string(tiling.name) + ", current window " + std::to_string(first));
            windows.clear();
            mark_grid();
            std::vector<EditBuffer*> ring;
            for (size_t i = 0; i < tiling.windows.size(); ++i) {
                const Rect& r = tiling.windows[(first + i) % tiling.windows.size()];
                ring.push_back(make_window(r.left, r.top, r.right, r.bottom, {"x"}));
            }
            link(ring);
            draw_borders();
            for (int row = 0; row < 9; ++row) {
                std::string drawn;
                for (int c = 0; c < 20; ++c) drawn += art(ch(c, row));
                EXPECT_EQ(drawn, tiling.map[row]) << "row " << row;
                for (int c = 0; c < 20; ++c) {
                    if (ch(c, row) != MARK) {
                        EXPECT_EQ(attr(c, row), border_attribute);
                    }
                }
            }
        }
    }
}

// More borders than the segment table holds: 8 x 4 windows give up to 124
// segments, drawn in batches, junctions still squares.
TEST_F(RenderTest, ManyWindowsAreBorderedCompletely) {
    std::vector<EditBuffer*> ring;
    const int tops[] = {0, 6, 12, 18}, bottoms[] = {4, 10, 16, 23};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            ring.push_back(make_window(10 * c, tops[r], c == 7 ? 79 : 10 * c + 8, bottoms[r], {"x"}));
    for (int start : {0, 13}) {
        SCOPED_TRACE("current window " + std::to_string(start));
        mark_grid();
        std::vector<EditBuffer*> rotated(ring.begin() + start, ring.end());
        rotated.insert(rotated.end(), ring.begin(), ring.begin() + start);
        link(rotated);
        draw_borders();
        for (int row = 0; row <= 24; ++row) {
            for (int c = 0; c < 80; ++c) {
                const bool border_column = c % 10 == 9 && c < 79 && row < 24;
                const bool border_row = row == 5 || row == 11 || row == 17;
                uint8_t expected = MARK;
                if (border_column && border_row) expected = BORDER_JUNCTION;
                else if (border_column) expected = BORDER_VERTICAL;
                else if (border_row) expected = BORDER_HORIZONTAL;
                ASSERT_EQ(ch(c, row), expected) << "cell " << c << "," << row;
            }
        }
    }
}

// A 300 x 100 terminal: windows and their scratch space are sized for it,
// lines longer than the screen are cut, and a file that spans several
// heap pages pages in and out while it is drawn.
TEST_F(RenderTest, LargeScreensDrawWithoutOverrun) {
    use_size(300, 100);
    ASSERT_EQ(screen_width, 300);
    ASSERT_EQ(max_row, 99);
    std::vector<std::string> lines;
    for (int i = 0; i < 120; ++i) {
        std::string s(400, static_cast<char>('a' + i % 26));
        s[0] = static_cast<char>('0' + i % 10);
        s[50] = '<';
        s[349] = '>';
        lines.push_back(s);
    }
    EditBuffer* full = make_window(0, 0, 299, 98, lines);
    place(full, 110, 90, 60, 9);  // offset 60 - 10 = 50; top line 110 - 90 = 20
    draw_window(full, full->cur_line);
    EXPECT_FALSE(full->window_flags & REDRAW);
    EXPECT_GE(scratch_buffer_size, 300u * 99u);
    for (int row = 0; row <= 98; ++row) ASSERT_EQ(text(row), shown(lines[19 + row], 50, 300)) << "row " << row;
    EXPECT_EQ(text(99), marks(300));

    // Four windows of 149 x 49 and the borders between them.
    windows.clear();
    mark_grid();
    EditBuffer* tl = make_window(0, 0, 148, 48, lines);
    EditBuffer* tr = make_window(150, 0, 299, 48, lines);
    EditBuffer* bl = make_window(0, 50, 148, 98, lines);
    EditBuffer* br = make_window(150, 50, 299, 98, lines);
    place(br, 100, 98, 200, 299);  // offset 200 - 150 = 50
    link({tl, tr, bl, br});
    redraw_windows();
    draw_borders();
    EXPECT_EQ(text(0, 0, 149), shown(lines[0], 0, 149));
    EXPECT_EQ(text(98, 150, 300), shown(lines[99], 50, 150));
    EXPECT_EQ(ch(149, 49), BORDER_JUNCTION);
    EXPECT_EQ(ch(149, 0), BORDER_VERTICAL);
    EXPECT_EQ(ch(149, 98), BORDER_VERTICAL);
    EXPECT_EQ(ch(0, 49), BORDER_HORIZONTAL);
    EXPECT_EQ(ch(299, 49), BORDER_HORIZONTAL);
    EXPECT_EQ(text(49, 150, 299), std::string(149, static_cast<char>(BORDER_HORIZONTAL)));
    EXPECT_EQ(text(99), marks(300));

    // The scratch buffer also takes a whole saved screen of this size.
    uint8_t* image = scratch_for_screen_image();
    ASSERT_NE(image, nullptr);
    ASSERT_GE(scratch_buffer_size, 60000u);
    save_screen(image, screen_image_size);
    mark_grid();
    restore_screen(image, screen_image_size);
    EXPECT_EQ(ch(149, 49), BORDER_JUNCTION);
    EXPECT_EQ(text(0, 0, 149), shown(lines[0], 0, 149));
}

// When the scratch buffer cannot grow for a full-width window, the window
// is drawn row by row instead, completely.
TEST_F(RenderTest, FullWidthWindowDrawsRowByRowWhenScratchCannotGrow) {
    use_size(300, 100);
    std::vector<std::string> lines;
    for (int i = 0; i < 99; ++i) lines.push_back("line " + std::to_string(i));
    EditBuffer* full = make_window(0, 0, 299, 98, lines);
    ASSERT_EQ(scratch_buffer_size, SCRATCH_BUFFER_MINIMUM);
    memory_faults.alloc_countdown = 0;
    draw_window(full, full->cur_line);
    EXPECT_EQ(memory_faults.alloc_countdown, -1);  // the growth was refused
    EXPECT_EQ(scratch_buffer_size, SCRATCH_BUFFER_MINIMUM);
    EXPECT_FALSE(full->window_flags & REDRAW);
    for (int row = 0; row <= 98; ++row) EXPECT_EQ(text(row), shown(lines[row], 0, 300)) << "row " << row;
    EXPECT_EQ(text(99), marks(300));
}

// Windows left over from a larger screen (before they are fitted to the
// new size) are cut to the screen: nothing wraps onto the next row and the
// status row stays the status line's.
TEST_F(RenderTest, WindowsLargerThanTheScreenAreCutToIt) {
    const std::string wide(100, 'w');
    EditBuffer* left = make_window(0, 0, 38, 23, {"left"});
    EditBuffer* right = make_window(40, 0, 79, 23, std::vector<std::string>(30, wide));
    use_size(60, 15);
    link({left, right});
    redraw_windows();
    draw_borders();
    for (int row = 0; row <= 13; ++row) {
        EXPECT_EQ(text(row, 40, 60), std::string(20, 'w')) << "row " << row;
        EXPECT_EQ(ch(39, row), BORDER_VERTICAL) << "row " << row;
    }
    EXPECT_EQ(text(1, 0, 39), shown("", 0, 39));
    EXPECT_EQ(text(14), marks(60));
    for (int row = 0; row <= 13; ++row) draw_line(right, row);
    EXPECT_EQ(text(1, 0, 39), shown("", 0, 39));
    EXPECT_EQ(text(14), marks(60));
}

}  // namespace
