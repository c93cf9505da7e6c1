/*
 * Drives the cursor commands of an editor window through the command dispatcher and compares the
 * resulting line, column, screen cell and redraw flag with tables of expected values. The fixture
 * builds a line list on a test heap, hangs one window on it and replaces the global hooks for
 * keys, settings and handlers, which are undone again after each test. Most tests call build
 * first, then place the cursor and run codes; prompts take their keys from a shared queue that
 * must be filled before the command runs. Placing the cursor also clears the redraw flag, so a
 * later check sees just what the commands since then caused.
 */
#include "edit/cursor.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../vm/heap_fixture.hh"
#include "support/line_lists.hh"
#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "edit/move.hh"
#include "keys/key_reader.hh"
#include "screen/screen_output.hh"
#include "system/services.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "text/line_list.hh"

namespace {

// Keys still to be delivered, taken from the front. A test fills it before it runs a command that
// prompts, since the command reads its keys inside run().
std::deque<uint16_t> script;
std::vector<std::string> status_rows_seen;  // the status row at every key read

// Stands in for the keyboard through the next_key hook. It copies the status row before it hands
// out a code, so entry 0 of status_rows_seen holds what the screen showed while the first key was
// awaited, for example the prompt text.
uint16_t scripted_next_key() {
    std::string row;
    for (int c = 0; c < video_columns; ++c)
        row += static_cast<char>(video_char(static_cast<int64_t>(status_row) * video_columns + c));
    status_rows_seen.push_back(row);
    // An empty queue means the command asked for more keys than the test foresaw. The test is
    // marked as failed and Abort is returned, which gives the prompt a code to leave on instead of
    // a read from an empty deque.
    if (script.empty()) {
        ADD_FAILURE() << "the key script ran dry";
        return Abort;
    }
    const uint16_t code = script.front();
    script.pop_front();
    return code;
}

// Screen cells with all four edges inclusive, so the width is right - left + 1: {40, 13, 59, 22}
// is 20 columns by 10 rows.
struct Rect {
    int left, top, right, bottom;
};
// A cursor: line number, display column and screen cell.
struct Pos {
    // Lines and columns count from 1, while x and y are absolute screen cells counted from 0. In a
    // window whose left edge is 40, column 1 of an unscrolled view has x 40.
    uint32_t line;
    int column, x, y;
};
bool operator==(const Pos& a, const Pos& b) {
    return a.line == b.line && a.column == b.column && a.x == b.x && a.y == b.y;
}
// gtest prints both values of a failed EXPECT_EQ with this operator; without it a Pos would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const Pos& p) {
    return out << "{line " << p.line << ", column " << p.column << ", x " << p.x << ", y " << p.y << "}";
}

// 80 columns by 24 rows. The test terminal has 25 rows, so row 24 stays outside this window.
constexpr Rect FULL{0, 0, 79, 23};

// One movement case: the window's rectangle, the cursor before, the codes
// run (through the dispatcher), the cursor after and whether the view
// changed.
struct MoveCase {
    // Goes into SCOPED_TRACE, so a failure inside the shared check loop names its case.
    const char* what;
    Rect rect;
    Pos start;
    std::vector<uint16_t> codes;
    Pos expected;
    bool redraw;
};

// A heap with lists built from strings, one window on them as the current
// window, a test terminal for the status row and bells, the settings at
// their defaults and a scripted next_key.
class CursorTest : public HeapTest {
  protected:
    // Value-initialised, so the saved positions start with line number 0, which the tests rely on
    // for an empty mark and an untouched scratch slot.
    EditBuffer window{};
    TestTerminal* terminal = nullptr;
    Settings saved_settings{};

    void SetUp() override {
        HeapTest::SetUp();
        open(0, 0);
        vm_set_owner(1);
        terminal = test_terminal_open(80, 25, true);
        ASSERT_NE(terminal, nullptr);
        video_clear();
        compute_screen_metrics();
        // The copy has to be taken before the defaults are written, because TearDown puts it back.
        // The defaults matter to the expected values: the skip tests count on a tab width of 4 for
        // the .c name and 8 for .asm.
        saved_settings = settings;
        set_default_settings(settings);
        sound_on = true;
        editor_state = 0;
        script.clear();
        status_rows_seen.clear();
        // A global hook, as are current_window and the handler table. TearDown clears them so that
        // nothing keeps pointing at this fixture's window or key script after the test.
        next_key = scripted_next_key;
        current_window = &window;
        dos_screen = nullptr;
        // Resetting first gives a known table; the one handler installed on top then lets run()
        // reach cursor_command by the same route as a key press.
        reset_command_handlers();
        command_handlers.cursor = cursor_command;
    }
    void TearDown() override {
        reset_command_handlers();
        current_window = nullptr;
        next_key = nullptr;
        editor_state = 0;
        // Needed because a test rewrites the tab table in the global settings.
        settings = saved_settings;
        test_terminal_close(terminal);
        video_resize(80, 25);
        compute_screen_metrics();
        HeapTest::TearDown();
    }

    // Empty lines get no room: a long file of them fits in few pages.
    static constexpr LineRoom ROOM{LINE_SPARE, 0};

    // Gives the window a new list of `lines` (a file named `name`), the
    // rectangle `r` and the cursor at line 1 in its top left cell.
    void build(const std::vector<std::string>& lines, Rect r = FULL, const char* name = "/tmp/test.c") {
        BuiltLines list;
        ASSERT_TRUE(append_lines(&list, lines, ROOM));
        window.first_line = list.first;
        window.last_line = list.last;
        window.line_count = list.count;
        std::snprintf(window.file_name, sizeof window.file_name, "%s", name);
        window.file_id = 1;
        // A window alone in its rings: each link leads back to itself, so a walk over the windows
        // of the file or of the screen ends after one step.
        window.next_window = window.prev_window = window.next_screen = window.prev_screen = &window;
        window.window_count = 1;
        window.change_state = UNCHANGED;
        set_rect(r);
        // The cell is taken from the rectangle, not from (0, 0), so the cursor invariants hold
        // from the start for windows lying lower or further right.
        place({1, 1, r.left, r.top});
    }
    // Changes the geometry alone. The cursor keeps its old cell, which may now lie outside the
    // rectangle, so callers follow up with place() or, in the stale mark test, place the cursor
    // before jumping.
    void set_rect(Rect r) {
        window.win_left = static_cast<uint16_t>(r.left);
        window.win_top = static_cast<uint16_t>(r.top);
        window.win_right = static_cast<uint16_t>(r.right);
        window.win_bottom = static_cast<uint16_t>(r.bottom);
        window.win_width = static_cast<uint16_t>(r.right - r.left + 1);
        window.win_height = static_cast<uint16_t>(r.bottom - r.top + 1);
    }
    // Puts the cursor there (walking from the first line) and clears REDRAW.
    void place(Pos p) {
        VmHandle h = window.first_line;
        for (uint32_t i = 1; i < p.line; ++i) h = line_lock(h)->next;
        window.cur_line = h;
        window.line_number = p.line;
        window.column = static_cast<uint16_t>(p.column);
        // The offset counts from 0 and the column from 1; expect_invariants() checks that commands
        // keep the two in step.
        window.line_offset = static_cast<uint16_t>(p.column - 1);
        window.cursor_x = static_cast<uint16_t>(p.x);
        window.cursor_y = static_cast<uint16_t>(p.y);
        // Clearing the flag last makes redrawn() report on the commands run afterwards and not on
        // the setup.
        window.window_flags &= static_cast<uint16_t>(~REDRAW);
    }
    Pos where() const { return {window.line_number, window.column, window.cursor_x, window.cursor_y}; }
    bool redrawn() const { return window.window_flags & REDRAW; }

    // Runs the codes, each as a key press would (through the dispatcher).
    void run(const std::vector<uint16_t>& codes) {
        // Refused moves must give RESULT_DONE too: a move at the edge of the file or a rejected
        // line number is not an error to the dispatcher.
        for (uint16_t code : codes) EXPECT_EQ(dispatch_command(&window, code), RESULT_DONE);
    }

    // The cursor invariants: the list's fields consistent with cur_line,
    // line_offset following the column, the cursor inside the rectangle,
    // no negative horizontal offset, no rows above the first line.
    void expect_invariants() const {
        EXPECT_STREQ(line_list_check(&window), nullptr);
        EXPECT_EQ(window.line_offset, window.column - 1);
        EXPECT_GE(window.cursor_x, window.win_left);
        EXPECT_LE(window.cursor_x, window.win_right);
        EXPECT_GE(window.cursor_y, window.win_top);
        EXPECT_LE(window.cursor_y, window.win_bottom);
        // The first visible column is column - (cursor_x - win_left), and this keeps it at 1 or
        // more. Column 21 at x 40 in a window starting at 40 shows columns from 21 on; column 2 at
        // x 45 would need a first column of -3.
        EXPECT_LT(window.cursor_x - window.win_left, window.column);
        // The same rule for rows: the top row shows line line_number - (cursor_y - win_top), which
        // must be at least 1. The unsigned arithmetic makes a cursor above the window wrap to a
        // huge value and fail here as well.
        EXPECT_LT(uint32_t{window.cursor_y} - window.win_top, window.line_number);
    }
    // Reads the row as it is after a command, for messages that stay on the screen. The rows seen
    // while a prompt was waiting are in status_rows_seen.
    std::string status_text() const {
        std::string row;
        for (int c = 0; c < video_columns; ++c)
            row += static_cast<char>(video_char(static_cast<int64_t>(status_row) * video_columns + c));
        return row;
    }
    // Tests compare this count before and after a command instead of expecting an absolute number.
    int bells() { return test_terminal_bells(terminal); }

    // Each case sets its own rectangle and cursor, so a case does not depend on where the one
    // before ended. The text is shared by all of them, and the saved positions of the window carry
    // over from case to case.
    void check(const std::vector<MoveCase>& cases) {
        for (const MoveCase& c : cases) {
            SCOPED_TRACE(c.what);
            set_rect(c.rect);
            place(c.start);
            run(c.codes);
            EXPECT_EQ(where(), c.expected);
            EXPECT_EQ(redrawn(), c.redraw);
            expect_invariants();
        }
    }
};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

constexpr Rect TWENTY_ROWS{0, 0, 79, 19};
// Edges away from 0 reveal code that mixes up screen cells with positions relative to the window.
constexpr Rect LOWER{40, 13, 59, 22};   // 20 x 10, not at the top left
constexpr Rect NARROW{10, 5, 14, 8};    // 5 x 4
constexpr Rect WORDS_NARROW{10, 2, 19, 5};  // 10 x 4

// A cell of FULL with no scrolling: column c of line l.
constexpr Pos at(uint32_t l, int c) { return {l, c, c - 1, static_cast<int>(l) - 1}; }

// The words file: columns of line 1 are alpha 1-5, beta 7-10, "_" 11,
// gamma 12-16, "," 17, delta 19-23; line 3 has x1 at 4-5 and y2 at 8-9.
const std::vector<std::string> WORDS = {"alpha beta_gamma, delta", "", "  (x1) y2;", "last"};

}  // namespace

TEST_F(CursorTest, VerticalMovesScrollOnlyWhenTheyLeaveTheWindow) {
    build(numbered(100));
    check({
        {"CsrDn inside the window", FULL, {5, 1, 0, 4}, {CsrDn}, {6, 1, 0, 5}, false},
        {"CsrDn on the bottom row scrolls one line", FULL, {30, 1, 0, 23}, {CsrDn}, {31, 1, 0, 23}, true},
        {"CsrDn on the last line", FULL, {100, 3, 2, 23}, {CsrDn}, {100, 3, 2, 23}, false},
        {"CsrDn keeps a column beyond the end", FULL, {5, 40, 39, 4}, {CsrDn}, {6, 40, 39, 5}, false},
        {"CsrUp on line 1", FULL, {1, 1, 0, 0}, {CsrUp}, {1, 1, 0, 0}, false},
        {"CsrUp on the top row scrolls", FULL, {30, 1, 0, 0}, {CsrUp}, {29, 1, 0, 0}, true},
        {"CsrUp inside the window", FULL, {30, 1, 0, 5}, {CsrUp}, {29, 1, 0, 4}, false},
        {"PageUp on line 1", FULL, {1, 3, 2, 0}, {PageUp}, {1, 3, 2, 0}, false},
        {"PageUp to line 1 on the top row", TWENTY_ROWS, {10, 1, 0, 9}, {PageUp}, {1, 1, 0, 0}, false},
        {"PageUp keeps the row", FULL, {50, 4, 3, 5}, {PageUp}, {26, 4, 3, 5}, true},
        {"PageUp near the start brings line 1 to the top", FULL, {30, 1, 0, 20}, {PageUp}, {6, 1, 0, 5}, true},
        {"PageUp ending as far down as the cursor's row", {0, 0, 79, 6}, {10, 1, 0, 3}, {PageUp}, {3, 1, 0, 2}, true},
        {"PageDn keeps the row", FULL, {1, 1, 0, 0}, {PageDn}, {25, 1, 0, 0}, true},
        {"PageDn near the end stops on the last line", FULL, {90, 1, 0, 10}, {PageDn}, {100, 1, 0, 20}, false},
        {"PageDn on the last line", FULL, {100, 1, 0, 23}, {PageDn}, {100, 1, 0, 23}, false},
        {"StartOfFile keeps the column", FULL, {50, 5, 4, 10}, {StartOfFile}, {1, 5, 4, 0}, true},
        {"StartOfFile with line 1 in view", FULL, {5, 1, 0, 4}, {StartOfFile}, {1, 1, 0, 0}, false},
        {"EndOfFile keeps the column", FULL, {1, 9, 8, 0}, {EndOfFile}, {100, 9, 8, 23}, true},
        {"StartOfWindow", FULL, {30, 1, 0, 10}, {StartOfWindow}, {20, 1, 0, 0}, false},
        {"EndOfWindow", FULL, {30, 1, 0, 10}, {EndOfWindow}, {43, 1, 0, 23}, false},
        {"EndOfWindow at the end of the file", FULL, {95, 1, 0, 10}, {EndOfWindow}, {100, 1, 0, 15}, false},
        {"MakeTopLine", FULL, {30, 2, 1, 10}, {MakeTopLine}, {30, 2, 1, 0}, true},
        {"CsrDn on the bottom row of a lower window", LOWER, {30, 1, 40, 22}, {CsrDn}, {31, 1, 40, 22}, true},
        {"CsrUp on its top row", LOWER, {30, 1, 40, 13}, {CsrUp}, {29, 1, 40, 13}, true},
        {"PageUp to line 1 in a lower window", LOWER, {5, 1, 40, 17}, {PageUp}, {1, 1, 40, 13}, false},
        {"PageDn in a lower window", LOWER, {5, 1, 40, 17}, {PageDn}, {15, 1, 40, 17}, true},
        {"StartOfFile in a lower window", LOWER, {50, 3, 42, 20}, {StartOfFile}, {1, 3, 42, 13}, true},
        {"EndOfFile in a lower window", LOWER, {1, 1, 40, 13}, {EndOfFile}, {100, 1, 40, 22}, true},
        {"StartOfWindow in a lower window", LOWER, {50, 1, 40, 20}, {StartOfWindow}, {43, 1, 40, 13}, false},
        {"EndOfWindow in a lower window", LOWER, {50, 1, 40, 20}, {EndOfWindow}, {52, 1, 40, 22}, false},
        {"MakeTopLine in a lower window", LOWER, {50, 1, 40, 20}, {MakeTopLine}, {50, 1, 40, 13}, true},
    });
}

TEST_F(CursorTest, HorizontalMovesScrollSidewaysAtTheWindowsEdges) {
    build(numbered(100));
    // The view moves just far enough to show the new column. In the 5-column window, column 12 at
    // x 12 means that column 10 is the first one visible. SkipLeft to column 8 therefore lands on
    // the left edge, x 10, and SkipRight to column 16 on the right edge, x 14, both with a redraw.
    check({
        {"CsrRight inside the window", FULL, {3, 1, 0, 2}, {CsrRight}, {3, 2, 1, 2}, false},
        {"CsrRight beyond the end of the line", FULL, {3, 7, 6, 2}, {CsrRight}, {3, 8, 7, 2}, false},
        {"CsrRight on the right edge scrolls", FULL, {3, 80, 79, 2}, {CsrRight}, {3, 81, 79, 2}, true},
        {"CsrLeft in column 1", FULL, {3, 1, 0, 2}, {CsrLeft}, {3, 1, 0, 2}, false},
        {"CsrLeft on the left edge of a scrolled view", LOWER, {3, 21, 40, 15}, {CsrLeft}, {3, 20, 40, 15}, true},
        {"CsrRight on the right edge of a lower window", LOWER, {3, 20, 59, 15}, {CsrRight}, {3, 21, 59, 15}, true},
        {"StartOfLine scrolls back", LOWER, {3, 30, 45, 15}, {StartOfLine}, {3, 1, 40, 15}, true},
        {"StartOfLine within the view", LOWER, {3, 5, 44, 15}, {StartOfLine}, {3, 1, 40, 15}, false},
        {"EndOfLine", LOWER, {3, 1, 40, 15}, {EndOfLine}, {3, 7, 46, 15}, false},
        {"EndOfLine from beyond the end", FULL, {3, 50, 49, 2}, {EndOfLine}, {3, 7, 6, 2}, false},
        {"EndOfLine past the right edge", NARROW, {10, 1, 10, 8}, {EndOfLine}, {10, 8, 14, 8}, true},
        {"SkipRight by the tab width", FULL, {3, 3, 2, 2}, {SkipRight}, {3, 7, 6, 2}, false},
        {"SkipLeft stops at column 1", FULL, {3, 3, 2, 2}, {SkipLeft}, {3, 1, 0, 2}, false},
        {"SkipLeft by the tab width", FULL, {3, 10, 9, 2}, {SkipLeft}, {3, 6, 5, 2}, false},
        {"SkipLeft in a scrolled narrow window", NARROW, {3, 12, 12, 5}, {SkipLeft}, {3, 8, 10, 5}, true},
        {"SkipRight in a scrolled narrow window", NARROW, {3, 12, 12, 5}, {SkipRight}, {3, 16, 14, 5}, true},
        {"vertical moves keep a scrolled view", NARROW, {3, 12, 12, 5}, {CsrDn, CsrDn, CsrUp}, {4, 12, 12, 6}, false},
    });
}

TEST_F(CursorTest, EndOfLineAndSkipsFollowTheLineAndTheFileType) {
    build({"", "0123456789", "x"}, FULL, "/tmp/prog.asm");
    // The skip width comes from the file name's extension: here column 3 goes to 11, where the
    // same key in a .c file goes to 7. EndOfLine lands one past the last character, so column 11
    // for ten characters and column 1 for none.
    check({
        {"EndOfLine on an empty line", FULL, at(1, 9), {EndOfLine}, at(1, 1), false},
        {"EndOfLine on a 10-character line", FULL, at(2, 1), {EndOfLine}, at(2, 11), false},
        {"SkipRight with the width of .asm", FULL, at(3, 3), {SkipRight}, at(3, 11), false},
        {"SkipLeft with the width of .asm", FULL, at(3, 11), {SkipLeft}, at(3, 3), false},
    });
    // A file type whose table entry has no digits skips nowhere.
    set_settings_text(settings.tab_table, ".asm=");
    // Both skips run in one case, and the cursor must still be in column 5 without a redraw. A
    // fallback to some default width would cancel out here, since right and left would move by the
    // same amount.
    check({{"tab width 0", FULL, at(3, 5), {SkipRight, SkipLeft}, at(3, 5), false}});
}

TEST_F(CursorTest, WordMovesStopAtLettersAndDigitsOnly) {
    build(WORDS);
    // Blanks, underscores, punctuation and line ends all separate words, so from beta in column 7
    // the next stop is gamma in column 12. A search that finds nothing leaves the cursor where it
    // was but still asks for a redraw, because it returns through a saved position. PrevWord
    // inside the first word does find something, that word's own start.
    check({
        {"NextWord from a word's start", FULL, at(1, 1), {NextWord}, at(1, 7), false},
        {"NextWord from inside a word", FULL, at(1, 3), {NextWord}, at(1, 7), false},
        {"NextWord over an underscore", FULL, at(1, 7), {NextWord}, at(1, 12), false},
        {"NextWord over punctuation", FULL, at(1, 12), {NextWord}, at(1, 19), false},
        {"NextWord across an empty line", FULL, at(1, 19), {NextWord}, at(3, 4), false},
        {"NextWord from beyond the end", FULL, at(1, 30), {NextWord}, at(3, 4), false},
        {"NextWord from an empty line", FULL, at(2, 1), {NextWord}, at(3, 4), false},
        {"NextWord to a digit word", FULL, at(3, 4), {NextWord}, at(3, 8), false},
        {"NextWord to the next line's column 1", FULL, at(3, 8), {NextWord}, at(4, 1), false},
        {"NextWord on the last word", FULL, at(4, 1), {NextWord}, at(4, 1), true},
        {"NextWord inside the last word", FULL, at(4, 3), {NextWord}, at(4, 3), true},
        {"NextWord beyond the end of the last line", FULL, at(4, 10), {NextWord}, at(4, 10), true},
        {"PrevWord over punctuation", FULL, at(1, 19), {PrevWord}, at(1, 12), false},
        {"PrevWord over an underscore", FULL, at(1, 12), {PrevWord}, at(1, 7), false},
        {"PrevWord from inside a word", FULL, at(1, 14), {PrevWord}, at(1, 12), false},
        {"PrevWord to column 1", FULL, at(1, 7), {PrevWord}, at(1, 1), false},
        {"PrevWord from a separator", FULL, at(1, 6), {PrevWord}, at(1, 1), false},
        {"PrevWord across an empty line", FULL, at(3, 4), {PrevWord}, at(1, 19), false},
        {"PrevWord from column 1", FULL, at(4, 1), {PrevWord}, at(3, 8), false},
        {"PrevWord from leading blanks", FULL, at(3, 2), {PrevWord}, at(1, 19), false},
        {"PrevWord from an empty line", FULL, at(2, 1), {PrevWord}, at(1, 19), false},
        {"PrevWord from beyond the end", FULL, at(3, 30), {PrevWord}, at(3, 8), false},
        {"PrevWord on the first word", FULL, at(1, 1), {PrevWord}, at(1, 1), true},
        {"PrevWord inside the first word", FULL, at(1, 3), {PrevWord}, at(1, 1), false},
    });
}

TEST_F(CursorTest, WordMovesInANarrowScrolledWindow) {
    build(WORDS);
    check({
        {"within the view", WORDS_NARROW, {1, 1, 10, 2}, {NextWord}, {1, 7, 16, 2}, false},
        {"to the right edge", WORDS_NARROW, {1, 7, 16, 2}, {NextWord}, {1, 12, 19, 2}, true},
        {"back within the view", WORDS_NARROW, {1, 12, 19, 2}, {PrevWord}, {1, 7, 14, 2}, false},
        {"across lines, scrolled back", WORDS_NARROW, {1, 19, 19, 2}, {NextWord}, {3, 4, 13, 4}, true},
        {"no word: the start again", WORDS_NARROW, {4, 3, 12, 5}, {NextWord}, {4, 3, 12, 5}, true},
    });
}

TEST_F(CursorTest, LastPlaceFollowsHorizontalAndWordMoves) {
    build(WORDS);
    // References into the window, so the checks below see each later change without reading the
    // slots again.
    const SavedPosition& last = window.positions[POSITION_LAST_PLACE];
    const SavedPosition& scratch = window.positions[POSITION_SCRATCH];

    place(at(1, 1));
    run({NextWord, NextWord});
    EXPECT_EQ(last.line_number, 1u);
    // The place recorded is the one after the second move, column 12, not the column 7 it started
    // from.
    EXPECT_EQ(last.column, 12);
    EXPECT_EQ(scratch.line_number, 0u);  // a word was found: the scratch slot stays untouched

    // Vertical moves leave the last place alone; LastPlace goes back to it.
    run({CsrDn, CsrDn, CsrDn});
    // The column stays at 12 although "last" has 4 characters: vertical moves do not pull the
    // cursor back to the end of the line.
    EXPECT_EQ(where(), at(4, 12));
    // Ensures that the redraw seen after LastPlace comes from LastPlace itself.
    window.window_flags &= static_cast<uint16_t>(~REDRAW);
    run({LastPlace});
    EXPECT_EQ(where(), at(1, 12));
    EXPECT_TRUE(redrawn());

    // A word move that finds nothing returns through the scratch slot.
    place(at(4, 2));
    run({NextWord});
    EXPECT_EQ(where(), at(4, 2));
    EXPECT_EQ(scratch.line_number, 4u);
    EXPECT_EQ(scratch.column, 2);
    // The failed search counts as a word move too, so the last place now names the spot the cursor
    // returned to.
    EXPECT_EQ(last.line_number, 4u);
    EXPECT_EQ(last.column, 2);

    // CsrLeft in column 1 still takes the last place.
    place(at(3, 1));
    run({CsrLeft});
    EXPECT_EQ(last.line_number, 3u);
    EXPECT_EQ(last.column, 1);
    expect_invariants();
}

TEST_F(CursorTest, MarksAreKeptPerSlotAndEmptyOnesDoNothing) {
    build(numbered(100));
    set_rect(LOWER);

    place({40, 1, 40, 13});
    // No mark has been dropped yet, so both jumps must leave cursor and view alone.
    run({GoMark1, GoMark5});
    EXPECT_EQ(where(), Pos({40, 1, 40, 13}));
    EXPECT_FALSE(redrawn());

    // Column 30 at x 50 is a view scrolled to start at column 20. The mark has to bring back the
    // cell as well as the line and column, or the text would reappear at another scroll position.
    place({20, 30, 50, 17});
    run({DropMark2});
    EXPECT_EQ(status_text().substr(0, 16), "Location Marked ");
    place({70, 3, 42, 15});
    run({DropMark5});
    run({StartOfFile, GoMark2});
    EXPECT_EQ(where(), Pos({20, 30, 50, 17}));
    EXPECT_TRUE(redrawn());
    expect_invariants();
    run({GoMark5});
    EXPECT_EQ(where(), Pos({70, 3, 42, 15}));
    run({GoMark1});  // still empty
    EXPECT_EQ(where(), Pos({70, 3, 42, 15}));
    EXPECT_EQ(window.positions[POSITION_FIRST_MARK + 1].line_number, 20u);
}

TEST_F(CursorTest, StalePositionsAreBroughtIntoTheFileAndTheWindow) {
    build(numbered(10));
    // A mark on a line since deleted, in a cell since outside the window.
    window.positions[POSITION_FIRST_MARK] = {70, 500, 79, 23, 69};
    set_rect(LOWER);
    place({5, 1, 40, 17});
    run({GoMark1});
    EXPECT_EQ(where(), Pos({10, 70, 59, 22}));
    expect_invariants();

    // A cell that would hide more lines above the cursor than there are,
    // or a negative horizontal offset.
    window.positions[POSITION_FIRST_MARK] = {2, 3, 59, 22, 1};
    run({GoMark1});
    EXPECT_EQ(where(), Pos({3, 2, 41, 15}));
    expect_invariants();
}

TEST_F(CursorTest, GotoLineAsksAndGoesKeepingTheColumn) {
    build(numbered(100));
    place({7, 5, 4, 5});  // line 2 on the top row

    // Digits arrive as character codes and NewLine ends the entry.
    script = {'4', NewLine};
    run({GotoLine});
    ASSERT_FALSE(status_rows_seen.empty());
    EXPECT_EQ(status_rows_seen[0].substr(0, 6), "Line #");
    // Three lines up inside the window: the view stays.
    EXPECT_EQ(where(), Pos({4, 5, 4, 2}));
    EXPECT_FALSE(redrawn());

    script = {'6', '0', NewLine};
    run({GotoLine});
    EXPECT_EQ(where(), Pos({60, 5, 4, 2}));
    EXPECT_TRUE(redrawn());
    expect_invariants();

    // The number stays for the next use; the first digit replaces it.
    script = {NewLine};
    place({1, 1, 0, 0});
    run({GotoLine});
    EXPECT_EQ(window.line_number, 60u);
    script = {'9', NewLine};
    run({GotoLine});
    // Gives 9 and not 609, so the digit replaced the remembered number instead of being added to
    // it.
    EXPECT_EQ(window.line_number, 9u);

    // Abort goes nowhere and says nothing.
    place({30, 1, 0, 10});
    const int before = bells();
    // A digit comes before Abort, so this covers leaving a half-typed number as well as an
    // untouched prompt.
    script = {'5', Abort};
    run({GotoLine});
    EXPECT_EQ(where(), Pos({30, 1, 0, 10}));
    EXPECT_EQ(bells(), before);
}

TEST_F(CursorTest, GotoLineRefusesLinesOutsideTheFile) {
    build(numbered(100));
    // Both sides of the valid range 1 to 100, an entry emptied with DelLine, and 9,999,999,999,
    // which exceeds the 32-bit maximum of 4,294,967,295 and must not wrap into a valid line.
    const std::deque<uint16_t> cases[] = {
        {'0', NewLine},
        {'1', '0', '1', NewLine},
        {'4', DelLine, NewLine},  // empty
        {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', NewLine},  // beyond 32 bits
    };
    for (const auto& keys : cases) {
        place({30, 1, 0, 10});
        script = keys;
        const int before = bells();
        run({GotoLine});
        EXPECT_EQ(where(), Pos({30, 1, 0, 10}));
        EXPECT_EQ(status_text().substr(0, 16), "Bad line number ");
        // One bell for each refusal, in contrast to Abort, which is silent.
        EXPECT_EQ(bells(), before + 1);
        // The whole entry was read up to NewLine; a prompt that gave up early would leave keys for
        // the next command.
        EXPECT_TRUE(script.empty());
    }
}

TEST_F(CursorTest, ShortFilesAndLowerWindows) {
    // A 5-line file in a window whose top row is 13.
    build(numbered(5), {0, 13, 79, 23});
    run({EndOfFile});
    EXPECT_EQ(where(), Pos({5, 1, 0, 17}));
    EXPECT_TRUE(redrawn());
    expect_invariants();
    run({StartOfFile});
    EXPECT_EQ(where(), Pos({1, 1, 0, 13}));

    // A 15-line file in a 23-row window: PageDn does nothing at all.
    window = EditBuffer{};
    current_window = &window;
    build(numbered(15), {0, 0, 79, 22});
    place({3, 4, 3, 2});
    // All 15 lines are in view, and the cursor does not even move to the last line, unlike PageDn
    // near the end of a file longer than the window.
    run({PageDn});
    EXPECT_EQ(where(), Pos({3, 4, 3, 2}));
    EXPECT_FALSE(redrawn());
}

TEST_F(CursorTest, CodesOfOtherModulesAndUnusedCodesDoNothingHere) {
    build(numbered(20));
    // The search codes go to the search commands, C_Function to the
    // function list, HelpToggle to the help viewer (tests/search,
    // tests/scripts).
    const uint16_t codes[] = {0x100C, 0x100D, 0x1010, 0x1011, 0x1015, 0x1016, 0x102E, 0x1FFF};
    for (uint16_t code : codes) {
        place({10, 3, 2, 9});
        // A byte copy of the whole window catches a change to any field, including ones the other
        // checks do not look at.
        unsigned char before[sizeof window];
        std::memcpy(before, &window, sizeof window);
        // Calls the handler directly, because the dispatcher could send these codes elsewhere and
        // hide what cursor_command does with them.
        EXPECT_EQ(cursor_command(&window, code), RESULT_DONE) << std::hex << code;
        EXPECT_EQ(std::memcmp(before, &window, sizeof window), 0) << std::hex << code;
    }
}

// A file of more than 600,000 lines: line numbers do not wrap, and each
// jump walks from the nearest known line (the first, the cursor's or the
// last), which the page-ins of a heap with three buffers show.
TEST_F(CursorTest, LongFilesUseFullLineNumbersAndShortWalks) {
    // Replaces the heap opened in SetUp, so the owner has to be set again. With so few buffers, a
    // walk over many lines must bring pages in, which makes its length measurable.
    open(0, 3);
    vm_set_owner(1);
    std::vector<std::string> lines(600'010);
    lines[599'999] = "here";
    build(lines);
    // Takes the difference of the heap's running counter around one step, so the page-ins of
    // building the file are not counted.
    auto page_ins_of = [](auto&& step) {
        const uint32_t before = vm_heap.page_ins;
        step();
        return vm_heap.page_ins - before;
    };

    script = {'6', '0', '0', '0', '0', '0', NewLine};
    EXPECT_LT(page_ins_of([&] { run({GotoLine}); }), 4u);
    EXPECT_EQ(window.line_number, 600'000u);
    LineRecord* line = line_lock(window.cur_line);
    ASSERT_NE(line, nullptr);
    // Checks the line's text as well as its number, since a miscounted walk could set the right
    // number on the wrong record.
    EXPECT_EQ(std::string(line_text(line), line->length), "here");

    run({DropMark1, EndOfFile});
    EXPECT_EQ(where(), Pos({600'010, 1, 0, 23}));
    EXPECT_LT(page_ins_of([&] { run({PageUp, GoMark1}); }), 4u);
    EXPECT_EQ(window.line_number, 600'000u);

    run({EndOfFile, CsrRight, StartOfFile});
    EXPECT_LT(page_ins_of([&] { run({LastPlace}); }), 4u);
    EXPECT_EQ(where(), Pos({600'010, 2, 1, 23}));
    expect_invariants();
}
