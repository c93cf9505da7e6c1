#include "edit/deletion.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "edit_fixture.hh"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<uint16_t>;

// Deletion through the dispatcher, as DelNextWord sends its steps.
class DeletionTest : public EditTest {
  protected:
    void SetUp() override {
        EditTest::SetUp();
        reset_command_handlers();
        command_handlers.typing = type_key;
        command_handlers.deletion = delete_command;
    }
    void TearDown() override {
        reset_command_handlers();
        EditTest::TearDown();
    }
};

struct DeletionCase {
    const char* name;
    Lines lines;
    uint32_t number;
    uint16_t offset;
    Codes codes;
    Lines expected;
    uint32_t expected_number;
    uint16_t expected_offset;
};

const DeletionCase deletion_cases[] = {
    {"CurCharInsideTheLine", {"abc"}, 1, 1, {DelCurChar}, {"ac"}, 1, 1},
    {"CurCharAtTheEndJoinsTheNextLine", {"ab", "cd", "e"}, 1, 2, {DelCurChar}, {"abcd", "e"}, 1, 2},
    {"CurCharBeyondTheEndPadsAndJoins", {"ab", "cd"}, 1, 6, {DelCurChar}, {"ab    cd"}, 1, 6},
    {"CurCharJoinsAnEmptyLine", {"ab", "", "x"}, 1, 2, {DelCurChar}, {"ab", "x"}, 1, 2},
    {"CurCharAtTheEndOfTheLastLine", {"a", "ab"}, 2, 2, {DelCurChar}, {"a", "ab"}, 2, 2},
    {"CurCharBeyondTheEndOfTheLastLine", {"ab"}, 1, 5, {DelCurChar}, {"ab"}, 1, 5},
    {"LastCharInsideTheLine", {"abc"}, 1, 2, {DelLastChar, DelLastChar}, {"c"}, 1, 0},
    {"LastCharInColumnOneOfLineOne", {"abc", "d"}, 1, 0, {DelLastChar}, {"abc", "d"}, 1, 0},
    {"LastCharBeyondTheEndOnlyMovesLeft", {"ab"}, 1, 5, {DelLastChar}, {"ab"}, 1, 4},
    {"LastCharInColumnOneJoins", {"ab", "cd", "e"}, 2, 0, {DelLastChar}, {"abcd", "e"}, 1, 2},
    {"LastCharJoinsTheLastLine", {"x", "ab", "cd"}, 3, 0, {DelLastChar}, {"x", "abcd"}, 2, 2},
    {"LastCharJoinsAnEmptyLine", {"ab", ""}, 2, 0, {DelLastChar}, {"ab"}, 1, 2},
    {"LastCharJoinsOntoAnEmptyLine", {"", "cd"}, 2, 0, {DelLastChar}, {"cd"}, 1, 0},
    {"LineInTheMiddleKeepsTheColumn", {"a", "b", "c"}, 2, 1, {DelLine}, {"a", "c"}, 2, 1},
    {"LineFirstOfTheFile", {"a", "b"}, 1, 0, {DelLine}, {"b"}, 1, 0},
    {"LineLastIsOnlyEmptied", {"a", "bcd"}, 2, 2, {DelLine}, {"a", ""}, 2, 2},
    {"LineOnlyLineIsEmptied", {"abc"}, 1, 1, {DelLine}, {""}, 1, 1},
    {"EolFromTheCursor", {"abcdef", "g"}, 1, 2, {DelEOL}, {"ab", "g"}, 1, 2},
    {"EolBeyondTheEnd", {"ab"}, 1, 5, {DelEOL}, {"ab"}, 1, 5},
    {"NextWordAndTheBlanksAfterIt", {"foo  bar", ""}, 1, 0, {DelNextWord}, {"bar", ""}, 1, 0},
    {"NextWordFromInsideTheWord", {"a foo  bar", ""}, 1, 3, {DelNextWord}, {"a fbar", ""}, 1, 3},
    {"NextWordCountsEveryByteAboveBlank", {"foo_bar.baz(x) qux", ""}, 1, 0, {DelNextWord}, {"qux", ""}, 1, 0},
    {"NextWordTabsAndControlBytesAreGaps", {"ab\t\x01 cd", ""}, 1, 0, {DelNextWord}, {"cd", ""}, 1, 0},
    {"NextWordAtTheEndOfALineDoesNotJoin", {"a foo", "b"}, 1, 2, {DelNextWord}, {"a ", "b"}, 1, 2},
    {"NextWordJoinsLinesUpToTheNextWord", {"ab", "", "", "  x", ""}, 1, 2, {DelNextWord}, {"abx", ""}, 1, 2},
    {"NextWordBeyondTheEndPadsAndJoins", {"ab", "  x"}, 1, 4, {DelNextWord}, {"ab  x"}, 1, 4},
    {"NextWordOnTheLastLineDeletesNothing", {"foo bar"}, 1, 0, {DelNextWord}, {"foo bar"}, 1, 0},
    {"NextWordGapOnTheLastLine", {"   x"}, 1, 0, {DelNextWord}, {"x"}, 1, 0},
    {"NextWordAtTheEndOfTheFile", {"ab", "cd  "}, 2, 2, {DelNextWord}, {"ab", "cd"}, 2, 2},
    {"NextWordOnlyBlanksToTheEnd", {"ab  ", "  ", ""}, 1, 2, {DelNextWord}, {"ab"}, 1, 2},
};

void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }
std::string case_name(const ::testing::TestParamInfo<DeletionCase>& param) { return param.param.name; }

class DeletionCases : public DeletionTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionCases, GiveTheTextAndCursor) {
    const DeletionCase& c = GetParam();
    make_window(c.lines, c.number, c.offset);
    for (uint16_t code : c.codes) ASSERT_EQ(run(delete_command, {code}), RESULT_DONE);
    EXPECT_EQ(texts(), c.expected);
    expect_cursor(c.expected_number, c.expected_offset);
    EXPECT_EQ(w->line_count, c.expected.size());
    EXPECT_EQ(w->change_state, CHANGED) << "even when nothing was deleted";
    EXPECT_TRUE(w->window_flags & REDRAW);
}

INSTANTIATE_TEST_SUITE_P(Deletion, DeletionCases, ::testing::ValuesIn(deletion_cases), case_name);

// Overwrite mode does not change how the padding of a join works.
TEST_F(DeletionTest, JoinBeyondTheEndInOverwriteMode) {
    make_window({"ab", "cd"}, 1, 4);
    w->window_flags = 0;
    EXPECT_EQ(run(delete_command, {DelCurChar}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"ab  cd"}));
    expect_cursor(1, 4);
}

// A join puts the cursor on the join point, on the screen too: one row up
// (not above the top row) and the view back at the left edge when it fits.
TEST_F(DeletionTest, AJoinMovesTheCursorToTheJoinPoint) {
    make_window({"abc", "de", "f"}, 2, 0);
    ASSERT_EQ(w->cursor_y, 1);
    EXPECT_EQ(run(delete_command, {DelLastChar}), RESULT_DONE);
    EXPECT_EQ(w->cursor_y, 0);
    EXPECT_EQ(w->cursor_x, 3);
    place(w, 2, 0, 0);  // line 2 on the window's top row
    EXPECT_EQ(run(delete_command, {DelLastChar}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"abcdef"}));
    EXPECT_EQ(w->cursor_y, 0);
    EXPECT_EQ(w->cursor_x, 5);
}

TEST_F(DeletionTest, AJoinPastTheWindowWidthPutsTheCursorOnTheRightEdge) {
    make_window({std::string(100, 'a'), "b"}, 2, 0);
    EXPECT_EQ(run(delete_command, {DelLastChar}), RESULT_DONE);
    expect_cursor(1, 100);
    EXPECT_EQ(w->cursor_x, 79);
}

TEST_F(DeletionTest, DelEolRedrawsTheCursorRow) {
    make_window({"one", "abcdef"}, 2, 2);
    EXPECT_EQ(run(delete_command, {DelEOL}), RESULT_DONE);
    EXPECT_EQ(screen_row(1).substr(0, 7), "ab     ");
}

// Every window of the screen on the file keeps a consistent list after
// joins and deleted lines, also one that stood on the removed line.
TEST_F(DeletionTest, SisterWindowsKeepTheirLines) {
    make_window({"l1", "l2", "l3", "l4", "l5", "l6", "l7"}, 3, 0);
    EditBuffer* on_removed = make_sister(3, 1, 2);
    EditBuffer* on_above = make_sister(2, 1, 1);
    EditBuffer* far_below = make_sister(7, 0, 0);   // its view starts at line 7
    EditBuffer* near_below = make_sister(5, 0, 4);  // its view starts at line 1
    EXPECT_EQ(run(delete_command, {DelLastChar}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"l1", "l2l3", "l4", "l5", "l6", "l7"}));
    EXPECT_EQ(on_above->cur_line, w->cur_line) << "the grown line's new handle";
    EXPECT_EQ(far_below->line_number, 6u);
    EXPECT_EQ(near_below->line_number, 5u);
    EXPECT_EQ(std::string(line_text(line_lock(near_below->cur_line)), 2), "l6");
    EXPECT_EQ(on_removed->line_count, 6u);

    place(w, 2, 0);
    EXPECT_EQ(run(delete_command, {DelLine}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"l1", "l4", "l5", "l6", "l7"}));
    EXPECT_EQ(on_above->cur_line, w->cur_line) << "not the freed line";
    EXPECT_EQ(far_below->line_number, 5u);

    place(w, 4, 2);
    EXPECT_EQ(run(delete_command, {DelCurChar}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"l1", "l4", "l5", "l6l7"}));
    EXPECT_EQ(far_below->line_number, 4u);
    EXPECT_EQ(far_below->cur_line, w->cur_line);
    for (const EditBuffer& b : windows) EXPECT_EQ(b.last_line, w->last_line);
}

// A sister below the change whose line number no longer exists goes to
// the new last line.
TEST_F(DeletionTest, ASisterPastTheNewEndGoesToTheLastLine) {
    make_window({"a", "b", "c"}, 2, 0);
    EditBuffer* last = make_sister(3, 0, 2);
    EXPECT_EQ(run(delete_command, {DelLine}), RESULT_DONE);
    EXPECT_EQ(last->line_number, 2u);
    EXPECT_EQ(last->cur_line, w->last_line);
}

TEST_F(DeletionTest, EveryWindowOfTheScreenIsMarkedForRedraw) {
    make_window({"abc"}, 1, 1);
    EditBuffer* other = make_sister(1, 0, 0);
    other->file_id = 0x101;  // another file (its lines in pages of the same tag)
    w->window_flags &= static_cast<uint16_t>(~REDRAW);
    other->window_flags &= static_cast<uint16_t>(~REDRAW);
    EXPECT_EQ(run(delete_command, {DelCurChar}), RESULT_DONE);
    EXPECT_TRUE(w->window_flags & REDRAW);
    EXPECT_TRUE(other->window_flags & REDRAW);
}

// Out of memory while a join grows the line above: both lines stay as they
// were, and the command reports it.
TEST_F(DeletionTest, AJoinOutOfMemoryLeavesBothLines) {
    reopen_small_heap();
    make_window({"ab", "cd", "ef"}, 2, 0, {2, 2, 2});
    starve_heap();
    const Lines before = texts();
    EXPECT_EQ(run(delete_command, {DelLastChar}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(w->line_number, 2u);
    EXPECT_EQ(w->line_offset, 0);
    place(w, 2, 2);
    file_faults.write_countdown = 0;
    EXPECT_EQ(run(delete_command, {DelCurChar}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), before);
}

// DelNextWord stops at the first step that fails: the dispatcher has
// reported it, and the word deletion ends without a second report.
TEST_F(DeletionTest, NextWordStopsWhenAJoinRunsOutOfMemory) {
    reopen_small_heap();
    make_window({"ab", "cd"}, 1, 2, {2, 2});
    starve_heap();
    EXPECT_EQ(run(delete_command, {DelNextWord}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"ab", "cd"}));
    EXPECT_EQ(screen_row(24).substr(0, 25), "*** Not Enough Memory ***");
}

// Joins that would pass the longest line are refused; DelNextWord, which
// repeats them, stops instead of trying for ever.
TEST_F(DeletionTest, JoinsBeyondTheLongestLineAreRefused) {
    reopen_small_heap(512);
    const uint16_t limit = line_length_limit();
    const std::string most(limit - 1, 'a');
    make_window({most, "xy", "", "z"}, 2, 0);
    EXPECT_EQ(run(delete_command, {DelLastChar}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{most, "xy", "", "z"}));
    EXPECT_EQ(screen_row(24).substr(0, 13), "Line too long");
    place(w, 1, static_cast<uint16_t>(limit - 1));
    EXPECT_EQ(run(delete_command, {DelCurChar}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{most, "xy", "", "z"}));
    place(w, 1, limit);
    EXPECT_EQ(run(delete_command, {DelNextWord}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{most, "xy", "", "z"}));
    place(w, 2, 2);
    EXPECT_EQ(run(delete_command, {DelNextWord}), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{most, "xyz"}));
}

// The guards live in the dispatcher: a binary window ignores deletion.
TEST_F(DeletionTest, BinaryWindowsIgnoreDeletion) {
    make_window({"abc", "d"}, 1, 1);
    w->window_flags |= BINARY;
    for (uint16_t code : {DelCurChar, DelLastChar, DelLine, DelEOL, DelNextWord})
        EXPECT_EQ(dispatch_command(w, code), RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"abc", "d"}));
    EXPECT_EQ(w->change_state, UNCHANGED);
}

}  // namespace
