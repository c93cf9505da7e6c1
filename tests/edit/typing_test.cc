/*
 * Checks what type_key does to a window's text, cursor, flags and screen when it is given
 * character and NewLine codes. A table of cases covers plain typing and line splitting, and the
 * single tests cover what depends on more than one line of text: screen edges, length limits,
 * failing memory and sister windows. A test builds its text with make_window, adjusts w by hand
 * where needed, and sends codes through run. Flags and change_state are often reset just before a
 * key, so that a later check shows the effect of that key alone. Lines and nth_line count from 1,
 * while line_offset and screen rows count from 0.
 */
#include "edit/typing.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "edit_fixture.hh"
#include "screen/status_line.hh"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<uint16_t>;

// Widens each character to a 16-bit key code. The braces pick the iterator-range constructor,
// since iterators cannot become uint16_t elements.
std::vector<uint16_t> chars(const std::string& text) { return {text.begin(), text.end()}; }

// One row of the table: the starting text and cursor, the two mode switches, the codes to send,
// and the text and cursor that must result.
struct TypingCase {
    const char* name;
    Lines lines;
    uint32_t number;
    uint16_t offset;
    bool insert;
    bool auto_indent;
    Codes codes;
    Lines expected;
    uint32_t expected_number;
    uint16_t expected_offset;
};

// In NewLineInTheMiddleIndents the split at index 8 leaves "    foo(" above, and the four leading
// spaces are repeated before "bar)", so the cursor ends at 2:4. In
// NewLineBeyondTheEndLeavesAnEmptyLine the indent moves only the cursor: the new line stays empty
// with the cursor at 4, and the upper line gets no padding from index 9.
const TypingCase typing_cases[] = {
    {"InsertShiftsTheRest", {"abc"}, 1, 1, true, true, {'X'}, {"aXbc"}, 1, 2},
    {"OverwriteReplaces", {"abc"}, 1, 1, false, true, {'X', 'Y'}, {"aXY"}, 1, 3},
    {"OverwriteAtTheEndAppends", {"ab"}, 1, 2, false, true, {'X', 'Y'}, {"abXY"}, 1, 4},
    {"InsertIntoAnEmptyLine", {""}, 1, 0, true, true, {'a', 'b'}, {"ab"}, 1, 2},
    {"GrowingPastTheSpareRoom", {"0123456789"}, 1, 10, true, true, chars("abcdefghijklmnopqrstuvwxyz"),
     {"0123456789abcdefghijklmnopqrstuvwxyz"}, 1, 36},
    {"OverwriteGrowsAFullLineAtItsEnd", {"abc"}, 1, 0, false, true, chars("0123456789ABCDEF"),
     {"0123456789ABCDEF"}, 1, 16},
    {"PastTheEndPadsWithSpaces", {"ab"}, 1, 6, true, true, {'x'}, {"ab    x"}, 1, 7},
    {"PastTheEndPadsInOverwriteToo", {"ab"}, 1, 6, false, true, {'x'}, {"ab    x"}, 1, 7},
    {"PastTheEndBeyondTheCapacity", {"ab"}, 1, 40, true, true, {'x', 'y'},
     {"ab" + std::string(38, ' ') + "xy"}, 1, 42},
    {"NewLineInTheMiddleIndents", {"    foo(bar)"}, 1, 8, true, true, {NewLine}, {"    foo(", "    bar)"}, 2, 4},
    {"NewLineWithoutAutoIndent", {"    foo(bar)"}, 1, 8, true, false, {NewLine}, {"    foo(", "bar)"}, 2, 0},
    {"NewLineOnTheFirstWordDoesNotIndent", {"    foo"}, 1, 4, true, true, {NewLine}, {"    ", "foo"}, 2, 0},
    {"NewLineInTheLeadingSpaces", {"    foo"}, 1, 2, true, true, {NewLine}, {"  ", "  foo"}, 2, 0},
    {"NewLineBeyondTheEndLeavesAnEmptyLine", {"    x"}, 1, 9, true, true, {NewLine}, {"    x", ""}, 2, 4},
    {"NewLineAtTheEndOfTheLastLine", {"a", "bc"}, 2, 2, true, true, {NewLine, 'd'}, {"a", "bc", "d"}, 3, 1},
    {"NewLineAtTheStartOfTheFirstLine", {"ab", "c"}, 1, 0, true, true, {NewLine}, {"", "ab", "c"}, 2, 0},
    {"NewLineThenTypingKeepsTheIndent", {"  if (x)"}, 1, 8, true, true, {NewLine, 'y'}, {"  if (x)", "  y"}, 2, 3},
    {"NewLineInOverwriteOnlyMovesDown", {"    ab", "cd"}, 1, 3, false, true, {NewLine}, {"    ab", "cd"}, 2, 0},
    {"NewLineInOverwriteOnTheLastLine", {"ab"}, 1, 1, false, true, {NewLine}, {"ab"}, 1, 0},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter to the ordinary fixture, so the same EditTest also serves
// the TEST_F tests below.
class TypingCases : public EditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingCases, GiveTheTextAndCursor) {
    const TypingCase& c = GetParam();
    settings.auto_indent = c.auto_indent;
    make_window(c.lines, c.number, c.offset);
    // Overwrite mode is the absence of INSERT. This drops every other flag too, while insert cases
    // keep the flags make_window left.
    if (!c.insert) w->window_flags = 0;
    // Codes go one at a time, so the assertion stops the case at the first key that fails, before
    // later keys can blur the result.
    for (uint16_t code : c.codes) ASSERT_EQ(run(type_key, {code}), RESULT_DONE);
    EXPECT_EQ(texts(), c.expected);
    expect_cursor(c.expected_number, c.expected_offset);
    EXPECT_EQ(w->line_count, c.expected.size());
    // This holds for the overwrite NewLine cases as well, where the text stays the same and only
    // the cursor moves.
    EXPECT_EQ(w->change_state, CHANGED);
}

// The name becomes part of the test's name, so each row needs a unique one made of letters, digits
// or underscores.
std::string case_name(const ::testing::TestParamInfo<TypingCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Typing, TypingCases, ::testing::ValuesIn(typing_cases), case_name);

// A binary window types in overwrite mode and never changes a record's
// length, but every key still marks the file changed.
TEST_F(EditTest, BinaryWindowsOverwriteAndNeverGrow) {
    make_window({"abc", "def"}, 1, 1);
    // INSERT is set together with BINARY on purpose: the check after the first key shows that
    // typing clears it.
    w->window_flags = INSERT | BINARY;
    EXPECT_EQ(run(type_key, {'X'}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"aXc", "def"}));
    EXPECT_FALSE(w->window_flags & INSERT) << "binary windows stay in overwrite mode";
    // The cursor is at index 2, so Y replaces 'c' and moves it to 3, the record's end. Z and W
    // then find nothing to overwrite and are dropped without moving the cursor.
    EXPECT_EQ(run(type_key, {'Y', 'Z', 'W'}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"aXY", "def"}));
    expect_cursor(1, 3);
    place(w, 1, 7);
    // Reset so that the CHANGED seen below comes from Q, a key that alters neither text nor
    // cursor.
    w->change_state = UNCHANGED;
    EXPECT_EQ(run(type_key, {'Q'}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"aXY", "def"}));
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_EQ(w->line_offset, 7);
    // NewLine never splits a record: in insert mode it does nothing, in
    // overwrite mode it goes to the start of the next record.
    w->window_flags |= INSERT;
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE);
    EXPECT_EQ(w->line_count, 2u);
    expect_cursor(1, 7);
    w->window_flags &= static_cast<uint16_t>(~INSERT);
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"aXY", "def"}));
    expect_cursor(2, 0);
}

TEST_F(EditTest, TypingRedrawsTheCursorRowOnly) {
    make_window({"one", "two"}, 2, 3);
    // With REDRAW cleared first, the new text can be on the screen only if the key painted its own
    // row.
    w->window_flags &= static_cast<uint16_t>(~REDRAW);
    EXPECT_EQ(run(type_key, {'!'}), RESULT_DONE);
    EXPECT_EQ(screen_row(1).substr(0, 6), "two!  ");
    EXPECT_FALSE(w->window_flags & REDRAW);
    EXPECT_EQ(w->cursor_x, 4);
    // A split moves the rows below it, so here the whole window is marked for redrawing instead of
    // one row.
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE);
    EXPECT_TRUE(w->window_flags & REDRAW);
    EXPECT_EQ(w->cursor_y, 2);
}

// At the right edge the cursor stays on the edge column and the text
// scrolls under it (the whole window redrawn).
TEST_F(EditTest, TypingAtTheRightEdgeScrolls) {
    make_window({std::string(79, 'a')}, 1, 79);
    w->window_flags &= static_cast<uint16_t>(~REDRAW);
    EXPECT_EQ(run(type_key, {'b', 'c'}), RESULT_DONE);
    EXPECT_EQ(w->cursor_x, 79);
    // Two keys take the cursor from index 79 to 81. The column counts from 1, hence 82, while
    // cursor_x stays on 79.
    EXPECT_EQ(w->column, 82);
    EXPECT_TRUE(w->window_flags & REDRAW);
}

// Typing beyond the end redraws the window, also when the step right
// lands on the edge column without scrolling.
TEST_F(EditTest, TypingBeyondTheEndRedrawsTheWindow) {
    // From 5 the step stays well inside the row, from 78 it lands exactly on edge column 79, and
    // from 79 it would pass the edge.
    for (uint16_t offset : {uint16_t{5}, uint16_t{78}, uint16_t{79}}) {
        make_window({"ab"}, 1, offset);
        w->window_flags &= static_cast<uint16_t>(~REDRAW);
        EXPECT_EQ(run(type_key, {'x'}), RESULT_DONE);
        EXPECT_TRUE(w->window_flags & REDRAW) << "typed at index " << offset;
        // Each offset needs a fresh window, and w must not keep pointing at a buffer that has been
        // removed.
        windows.clear();
        w = nullptr;
    }
}

// A NewLine deep in a line: the new line's cursor column is the indent, on
// the screen too, so the view returns to the left edge.
TEST_F(EditTest, NewLineBringsTheViewBackToTheLeft) {
    // Four spaces and 100 x's make 104 characters, so the split falls right before "tail".
    make_window({"    " + std::string(100, 'x') + "tail"}, 1, 104);
    // Puts the cursor on the edge column, as in a view scrolled sideways; the key must bring it
    // back to 4.
    w->cursor_x = 79;
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE);
    EXPECT_EQ(cursor_text(), "    tail");
    EXPECT_EQ(w->cursor_x, 4);
    EXPECT_EQ(w->cursor_y, 1);
}

TEST_F(EditTest, NewLineOnTheBottomRowKeepsTheCursorRow) {
    Lines lines(30, "l");
    make_window(lines, 24, 1);
    ASSERT_EQ(w->cursor_y, 23);
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE);
    EXPECT_EQ(w->line_number, 25u);
    EXPECT_EQ(w->cursor_y, 23);
    EXPECT_EQ(w->line_count, 31u);
}

TEST_F(EditTest, IndentWidthCountsLeadingSpacesBeforeText) {
    make_window({"    foo", "      ", "", "\tx"});
    VmHandle line = w->first_line;
    EXPECT_EQ(indent_width(line, 100), 4);
    // The result is not cut down to the limit: spaces count only if the text after them starts at
    // or before it, so limit 2 gives 0 and limit 4 gives 4.
    EXPECT_EQ(indent_width(line, 2), 0) << "the limit falls inside the spaces";
    EXPECT_EQ(indent_width(line, 4), 4);
    EXPECT_EQ(indent_width(nth_line(line, 2), 100), 0) << "only spaces";
    EXPECT_EQ(indent_width(nth_line(line, 3), 100), 0);
    EXPECT_EQ(indent_width(nth_line(line, 4), 100), 0) << "a tab is not a space";
}

TEST_F(EditTest, TheLongestLineFillsOneHeapBlock) {
    EXPECT_EQ(line_length_limit(), 16365);
    const uint16_t limit = line_length_limit();
    // The line starts one character short of the limit, so a single key fills it exactly.
    make_window({std::string(limit - 1, 'a')}, 1, static_cast<uint16_t>(limit - 1));
    EXPECT_EQ(run(type_key, {'b'}), RESULT_DONE);
    EXPECT_EQ(line_lock(w->cur_line)->capacity, limit) << "the last growth stops at the limit";
    EXPECT_EQ(line_lock(w->cur_line)->length, limit);
}

// A full line of the longest length refuses another character, in either
// mode and beyond its end, and says why; overwriting inside still works.
TEST_F(EditTest, AFullLineOfTheLongestLengthRefusesMore) {
    // A smaller heap block brings the limit down to 512 - 19 = 493, which keeps the full line
    // short.
    reopen_small_heap(512);
    const uint16_t limit = line_length_limit();
    ASSERT_EQ(limit, 512 - 19);
    const std::string full(limit, 'a');
    make_window({full, "next"}, 1, 3, {limit});
    w->change_state = UNCHANGED;
    EXPECT_EQ(run(type_key, {'b'}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{full, "next"}));
    EXPECT_EQ(screen_row(24).substr(0, 13), "Line too long");
    EXPECT_EQ(w->line_offset, 3);
    EXPECT_EQ(w->change_state, UNCHANGED);
    place(w, 1, limit);
    // Overwrite mode lasts until INSERT is set again below. At the end of the line and beyond it,
    // overwriting would have to lengthen the line, so both keys are refused.
    w->window_flags = 0;
    EXPECT_EQ(run(type_key, {'b'}), RESULT_DONE);
    place(w, 1, static_cast<uint16_t>(limit + 5));
    EXPECT_EQ(run(type_key, {'b'}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{full, "next"}));
    // Replacing a character inside the line needs no extra length, so it works even on a full
    // line.
    place(w, 1, 0);
    EXPECT_EQ(run(type_key, {'b'}), RESULT_DONE);
    std::string overwritten = full;
    overwritten[0] = 'b';
    EXPECT_EQ(cursor_text(), overwritten);
    place(w, 2, 0);
    // NewLine splits only in insert mode; in overwrite mode it would just move the cursor.
    w->window_flags = INSERT;
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE) << "other lines are not affected";
}

TEST_F(EditTest, PaddingUpToTheLimitIsAllowed) {
    reopen_small_heap(512);
    const uint16_t limit = line_length_limit();
    // The limit is 493, so the cursor stands at 492: 490 spaces follow "ab", and 'z' takes the
    // last place.
    make_window({"ab"}, 1, static_cast<uint16_t>(limit - 1));
    EXPECT_EQ(run(type_key, {'z'}), RESULT_DONE);
    EXPECT_EQ(line_lock(w->cur_line)->length, limit);
    EXPECT_EQ(cursor_text().back(), 'z');
}

// Out of memory while a line grows or a new line is made: the buffer is
// exactly as before the key and nothing is marked.
TEST_F(EditTest, OutOfMemoryLeavesTheBufferAsItWas) {
    reopen_small_heap();
    make_window({"0123456789", "    indented line", "ab"}, 1, 10, {10});
    starve_heap();
    // Checked once at the very end, so it covers all three failing keys.
    w->change_state = UNCHANGED;
    const Lines before = texts();
    const VmHandle line = w->cur_line;
    EXPECT_EQ(run(type_key, {'x'}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), before);
    // A line that grows gets a new handle, so an unchanged one shows that the old line is still in
    // place.
    EXPECT_EQ(w->cur_line, line);
    EXPECT_EQ(w->line_offset, 10);

    place(w, 2, 8);
    file_faults.write_countdown = 0;
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(w->line_count, 3u);
    EXPECT_EQ(w->line_number, 2u);
    EXPECT_EQ(w->line_offset, 8);

    // "ab" needs 28 spaces before the 'x' at index 30, 31 characters in all.
    place(w, 3, 30);
    file_faults.write_countdown = 0;
    EXPECT_EQ(run(type_key, {'x'}), RESULT_NO_MEMORY) << "padding beyond the capacity";
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(w->change_state, UNCHANGED);
}

// Sister windows: the one on the same line gets the grown line's handle;
// after a NewLine above them, one whose view starts below the change moves
// down with its line, one whose view starts above keeps its line number.
TEST_F(EditTest, SisterWindowsFollowTheChange) {
    make_window({"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"}, 2, 2);
    // The arguments are line, index and screen row, so a view starts at line minus row: 2, 4 and 1
    // for the three sisters.
    EditBuffer* same = make_sister(2, 0, 0);
    EditBuffer* below = make_sister(6, 1, 2);   // its view starts at line 4
    EditBuffer* above = make_sister(4, 1, 3);   // its view starts at line 1
    // Fourteen characters after "l2" make the line outgrow its room and move to a new handle,
    // which the sister on that line must receive.
    EXPECT_EQ(run(type_key, chars("abcdefghijklmn")), RESULT_DONE);
    EXPECT_EQ(same->cur_line, w->cur_line) << "the grown line's new handle";
    EXPECT_EQ(same->change_state, CHANGED);
    place(w, 2, 1);
    EXPECT_EQ(run(type_key, {NewLine}), RESULT_DONE);
    EXPECT_EQ(w->line_count, 9u);
    for (EditBuffer* s : {same, below, above}) {
        EXPECT_EQ(s->line_count, 9u);
        EXPECT_EQ(s->first_line, w->first_line);
        EXPECT_EQ(s->last_line, w->last_line);
        EXPECT_TRUE(s->window_flags & REDRAW);
    }
    EXPECT_EQ(same->line_number, 2u);
    // Its line was number 6 and is now 7, and the text is still "l6".
    EXPECT_EQ(below->line_number, 7u);
    EXPECT_EQ(line_lock(below->cur_line)->length, 2);
    EXPECT_EQ(std::string(line_text(line_lock(below->cur_line)), 2), "l6");
    // The number stays 4, so cur_line must be pointed at another line: "l3", pushed down from 3.
    EXPECT_EQ(above->line_number, 4u);
    EXPECT_EQ(std::string(line_text(line_lock(above->cur_line)), 2), "l3") << "the line now at number 4";
}

}  // namespace
