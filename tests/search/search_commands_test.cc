// The search and replace commands on windows built from strings, through
// the cursor group's handler, with the prompts and the replace question
// answered by a scripted next_key.  Whole-editor flows (keys, screens,
// saved files, the INI record) are script cases in tests/scripts/cases.
#include "search/search_commands.hh"
#include "screen/status_line.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../edit/edit_fixture.hh"
#include "core/command_codes.hh"
#include "core/startup.hh"
#include "edit/cursor.hh"
#include "edit/move.hh"
#include "edit/undo.hh"
#include "keys/key_reader.hh"
#include "search/regex.hh"
#include "text/file_load.hh"

namespace {

// Key codes still to be read, front first. The prompts and the replace question draw on this one
// queue, so a test must queue its codes in the order the command will ask for them.
std::deque<uint16_t> answers;

uint16_t scripted_next_key() {
    // ADD_FAILURE records the failure without leaving the function, so a code still has to be
    // returned. Abort ends a prompt or the replace question, whereas a key that the question
    // ignores would make it ask again without end.
    if (answers.empty()) {
        ADD_FAILURE() << "the key script ran dry";
        return Abort;
    }
    const uint16_t code = answers.front();
    answers.pop_front();
    return code;
}

// Installs the real command handlers and puts scripted_next_key in place of the keyboard, so a
// command runs with its prompts answered from `answers`. The queue must match exactly: too few
// codes fail in scripted_next_key, too many in TearDown.
class SearchCommandTest : public EditTest {
  protected:
    void SetUp() override {
        EditTest::SetUp();
        install_command_handlers();
        answers.clear();
        next_key = scripted_next_key;
    }
    void TearDown() override {
        // Codes left over mean that the command asked less often than the test expects, for
        // instance because no match was found and the queued A was never read.
        EXPECT_TRUE(answers.empty()) << answers.size() << " codes not read";
        // next_key is a global, so it is reset here to keep the scripted reader from outliving the
        // test.
        next_key = nullptr;
        EditTest::TearDown();
    }
    // Runs `code` with the offered search and replace strings accepted and
    // then `keys` answered.
    uint16_t command(uint16_t code, const char* search, const char* replacement,
                     std::vector<uint16_t> keys = {}) {
        // The strings go into the settings first because the prompts offer them from there; a bare
        // NewLine then accepts each one unchanged.
        set_settings_text(settings.search_string, search);
        set_settings_text(settings.replace_string, replacement);
        // A search reads one prompt and a replace two, search string then replacement. Other codes
        // get no NewLine here, so for those `keys` has to hold everything that is read.
        if (code == SearchFwd || code == SearchRev) answers.push_back(NewLine);
        if (code == ReplaceFwd || code == ReplaceRev) answers.insert(answers.end(), {NewLine, NewLine});
        // These follow the NewLines because the question comes up only after both prompts are
        // answered.
        answers.insert(answers.end(), keys.begin(), keys.end());
        return run(cursor_command, {code});
    }
    // The row also holds what follows the message, so the tests compare only its first characters.
    std::string status() const { return screen_row(status_row); }
};

// Whole replacements, forward and backward, each from a given cursor.
struct ReplaceCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and hold only letters, digits and underscores.
    const char* what;
    std::vector<std::string> lines;
    // Lines count from 1, offsets from 0.
    uint32_t line;
    // May lie beyond the end of the line: some cases put it at 9 on a line of two characters.
    uint16_t offset;
    uint16_t code;
    const char* pattern;
    const char* replacement;
    bool regex;
    // Only the answers to the replace question; command() queues the two NewLines for the prompts
    // itself.
    std::vector<uint16_t> answers;
    std::vector<std::string> expected;
    int total;
    uint32_t end_line;
    uint16_t end_offset;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReplaceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.what; }

class ReplaceCases : public SearchCommandTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceCases, GiveTheTextTotalAndCursor) {
    const ReplaceCase& c = GetParam();
    make_window(c.lines, c.line, c.offset);
    settings.regular_expressions = c.regex;
    EXPECT_EQ(command(c.code, c.pattern, c.replacement, c.answers), RESULT_DONE);
    EXPECT_EQ(texts(), c.expected);
    // The closing period is part of the comparison: without it an expected total of 1 would also
    // accept 10 or 12.
    const std::string total = "Total replacements: " + std::to_string(c.total) + ".";
    EXPECT_EQ(status().substr(0, total.size()), total);
    EXPECT_EQ(w->line_number, c.end_line);
    EXPECT_EQ(w->line_offset, c.end_offset);
    // The state follows the count of replacements, not a difference in the text: replacing five
    // empty matches with nothing leaves the text as it was and still gives CHANGED.
    EXPECT_EQ(w->change_state, c.total > 0 ? CHANGED : UNCHANGED);
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
}

// Upper and lower case both count as answers; some cases pass 'Y' directly.
const uint16_t A = 'A', Y = 'y', N = 'n';

// Forward cases end with the cursor behind the last match or its replacement, backward ones at its
// start. Refused matches are passed in the same way: in "a a a" the answers N, Y, N leave the
// cursor at 5, behind the last "a". Empty matches count too: x* matches "ab" at 0, 1 and 2 and "c"
// at 0 and 1, hence the total of 5 in the forward case. Backward, each of the two lines gives one
// match at offset 0, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Search, ReplaceCases,
    ::testing::Values(
        ReplaceCase{"growing_text_is_not_searched_again", {"aaa", ""}, 1, 0, ReplaceFwd, "a", "aa", false, {A},
                    {"aaaaaa", ""}, 3, 1, 6},
        ReplaceCase{"empty_replacement_moves_left", {"xabab", ""}, 1, 0, ReplaceFwd, "ab", "", false, {Y, A},
                    {"x", ""}, 2, 1, 1},
        ReplaceCase{"backward_from_the_end", {"ab ab", "ab"}, 2, 2, ReplaceRev, "ab", "xyz", false, {A},
                    {"xyz xyz", "xyz"}, 3, 1, 0},
        ReplaceCase{"backward_shorter_keeps_earlier_matches", {"abab"}, 1, 4, ReplaceRev, "ab", "", false, {A},
                    {""}, 2, 1, 0},
        ReplaceCase{"no_skips_a_match", {"a a a"}, 1, 0, ReplaceFwd, "a", "b", false, {N, Y, N},
                    {"a b a"}, 1, 1, 5},
        ReplaceCase{"cursor_beyond_the_end_searches_the_last_character", {"xa", "a"}, 1, 9, ReplaceFwd, "a", "b",
                    false, {A}, {"xb", "b"}, 2, 2, 1},
        ReplaceCase{"backward_beyond_the_end_reaches_the_last_character", {"xa"}, 1, 9, ReplaceRev, "a", "b",
                    false, {A}, {"xb"}, 1, 1, 1},
        ReplaceCase{"backward_beyond_the_end_reaches_the_line_end", {"ab", "", "cd"}, 3, 9, ReplaceRev, "$", "!",
                    true, {'Y', 'Y', Abort}, {"ab", "!", "cd!"}, 2, 1, 2},
        ReplaceCase{"escape_at_the_first_question", {"a"}, 1, 0, ReplaceFwd, "a", "b", false, {Abort}, {"a"}, 0,
                    1, 1},
        ReplaceCase{"question_ignores_other_keys", {"a"}, 1, 0, ReplaceFwd, "a", "b", false,
                    {'q', 0x0141, CsrDn, 'Y'}, {"b"}, 1, 1, 1},
        ReplaceCase{"expression_with_class_and_star", {"c1 c22 c", "d3"}, 1, 0, ReplaceFwd, "[cd][0-9]*", "#",
                    true, {A}, {"# # #", "#"}, 4, 2, 1},
        ReplaceCase{"empty_matches_with_empty_replacement_end", {"ab", "c"}, 1, 0, ReplaceFwd, "x*", "", true,
                    {A}, {"ab", "c"}, 5, 2, 1},
        ReplaceCase{"backward_empty_matches_end", {"ab", "c"}, 2, 1, ReplaceRev, "x*", "-", true, {A},
                    {"-ab", "-c"}, 2, 1, 0}),
    [](const ::testing::TestParamInfo<ReplaceCase>& case_info) { return std::string(case_info.param.what); });

// Every key read at the question finds it on the status row, also after
// an ignored key when something wiped the row meanwhile.
std::vector<std::string> rows_at_question;

// Records the row before wiping it, so each entry is what stood there when the key was asked for.
// A question drawn only once would be missing from the entries after the first ignored key.
uint16_t wiping_next_key() {
    std::string row;
    // A cell takes two bytes with the character in the first, so column c of the row is at 2 *
    // (row * columns + c). With 80 columns, row 24 and column 3 give 2 * 1923 = 3846.
    for (int c = 0; c < video_columns; ++c)
        row += static_cast<char>(video_cells()[2 * (static_cast<int64_t>(status_row) * video_columns + c)]);
    rows_at_question.push_back(row);
    // STATUS_HELD is off only while the row is wiped. Restoring the whole word gives the command
    // back the state it left, whatever show_message changes in it.
    const uint16_t kept = editor_state;
    editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
    show_message(nullptr);  // as a repaint of a resized terminal would
    editor_state = kept;
    return scripted_next_key();
}

TEST_F(SearchCommandTest, IgnoredKeysAskTheQuestionAgain) {
    make_window({"a"});
    set_settings_text(settings.search_string, "a");
    set_settings_text(settings.replace_string, "b");
    rows_at_question.clear();
    // Two codes for the prompts, then three at the question. The low byte of 0x0141 is 'A', so a
    // comparison of the low byte alone would take it as "All" and leave 'y' unread, which TearDown
    // reports.
    answers = {NewLine, NewLine, 'q', 0x0141, 'y'};
    next_key = wiping_next_key;
    EXPECT_EQ(run(cursor_command, {ReplaceFwd}), RESULT_DONE);
    // One entry per key read. Entries 0 and 1 belong to the two prompts, so the loop below starts
    // at 2.
    ASSERT_EQ(rows_at_question.size(), 5u);
    const std::string question = "\x19 Replace? (Y)es/(N)o/(A)ll/(ESC)ape to abort.";
    for (size_t k = 2; k < 5; ++k) EXPECT_EQ(rows_at_question[k].substr(0, question.size()), question) << k;
    EXPECT_EQ(texts(), std::vector<std::string>{"b"});
}

// The cursor steps behind a replacement of another length as CsrRight or
// CsrLeft would, taking the last place; a replacement of the same length
// makes no step and leaves the last place where it was.
TEST_F(SearchCommandTest, LastPlaceFollowsOnlyTheStepsAfterAReplacement) {
    make_window({"a a", "x"}, 2, 1);
    save_position(w, POSITION_LAST_PLACE);
    // Sets the fields directly instead of running a cursor command, which could move the last
    // place under test. The four belong together: line number and line handle must name the same
    // line, and column is the offset plus 1.
    auto to_start = [this] {
        w->line_number = 1;
        w->cur_line = w->first_line;
        w->line_offset = 0;
        w->column = 1;
    };
    to_start();
    EXPECT_EQ(command(ReplaceFwd, "a", "b", {A}), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"b b", "x"}));
    EXPECT_EQ(w->positions[POSITION_LAST_PLACE].line_number, 2u);
    EXPECT_EQ(w->positions[POSITION_LAST_PLACE].line_offset, 1u);

    to_start();
    EXPECT_EQ(command(ReplaceFwd, "b", "cc", {A}), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"cc cc", "x"}));
    // Offset 5 is the end of "cc cc", behind the second replacement.
    expect_cursor(1, 5);
}

TEST_F(SearchCommandTest, ReplacementPastTheLineLimitStopsBeforeWriting) {
    const uint16_t limit = line_length_limit();
    // Replacing the one 'a' with "xyz" adds two characters: limit - 1 + 2 is one more than a line
    // may hold.
    std::string long_line(limit - 1, 'b');
    long_line[0] = 'a';
    make_window({"a", long_line, "a"});
    EXPECT_EQ(command(ReplaceFwd, "a", "xyz", {A}), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"xyz", long_line, "a"}));
    EXPECT_EQ(status().substr(0, 13), "Line too long");
    EXPECT_EQ(w->line_number, 2u);  // on the match that did not fit
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
}

TEST_F(SearchCommandTest, ReplacementUpToTheLineLimitFits) {
    const uint16_t limit = line_length_limit();
    // The counterpart of the test above: limit - 2 + 2 is exactly the limit, which must still be
    // accepted.
    std::string line(limit - 2, 'b');
    line[0] = 'a';
    make_window({line});
    EXPECT_EQ(command(ReplaceFwd, "a", "xyz", {A}), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"xyz" + line.substr(1)}));
    EXPECT_EQ(texts()[0].size(), limit);
}

TEST_F(SearchCommandTest, NoMemoryToGrowKeepsTheReplacementsMade) {
    reopen_small_heap();
    make_window({"a", "a"}, 1, 0, {2, 1});
    // Room for the undo record array and the two line copies, none for
    // the second line to grow.
    const VmHandle reserve[] = {line_duplicate(w->first_line), line_duplicate(w->last_line),
                                vm_alloc(UNDO_GROWTH * sizeof(UndoRecord))};
    // The order matters. The blocks are taken while there is memory, the heap is then used up, and
    // only afterwards are they freed, which leaves room for just these sizes. Freed earlier, they
    // would be swallowed by starve_heap.
    starve_heap();
    for (VmHandle h : reserve) vm_free(h);
    EXPECT_EQ(command(ReplaceFwd, "a", "bb", {A}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), (std::vector<std::string>{"bb", "a"}));
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
    // The replacement made is undone.
    ASSERT_EQ(w->undo_count, 1);
    EXPECT_EQ(undo_command(w), RESULT_DONE);
    EXPECT_EQ(undo_command(w), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(SearchCommandTest, NoMemoryForTheUndoCopyReplacesNothing) {
    reopen_small_heap();
    make_window({"a", "a"}, 1, 0, {2, 2});
    // Nothing is set aside this time, so the copy for undo already fails. The text must not be
    // touched before that copy exists, or the change could not be undone.
    starve_heap();
    EXPECT_EQ(command(ReplaceFwd, "a", "b", {A}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(w->undo_count, 0);
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
}

TEST_F(SearchCommandTest, ExpressionTooComplexStopsTheReplaceAll) {
    const std::string many(3000, 'a');
    // "c" matches at once with all twelve stars empty. The long line has no c, so the matcher
    // would have to try every way of dividing the run of a's among the stars.
    make_window({"c", many, "c"});
    settings.regular_expressions = 1;
    EXPECT_EQ(command(ReplaceFwd, "a*a*a*a*a*a*a*a*a*a*a*a*c", "y", {A}), RESULT_DONE);
    // Line 1 is replaced, line 2 runs out of steps: the command ends there
    // with the message instead of the total, and line 3 is left alone.
    EXPECT_EQ(texts(), (std::vector<std::string>{"y", many, "c"}));
    EXPECT_EQ(status().substr(0, 15), "RE too complex.");
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
}

TEST_F(SearchCommandTest, PathologicalSearchEndsWithTooComplex) {
    make_window({std::string(3000, 'a'), "c"});
    settings.regular_expressions = 1;
    // NextMatch reads no prompt, so the string is set directly and no key is queued.
    set_settings_text(settings.search_string, "a*a*a*a*a*a*a*a*a*a*a*a*c");
    EXPECT_EQ(run(cursor_command, {NextMatch}), RESULT_DONE);
    EXPECT_EQ(status().substr(0, 15), "RE too complex.");
    EXPECT_EQ(w->line_number, 1u);
}

TEST_F(SearchCommandTest, ASlowPatternOnManyLinesEndsWithTooComplex) {
    // Each line stays within its own bound; the command as a whole does not.
    std::vector<std::string> lines(400, std::string(140, 'a'));
    // The only match is behind the 400 slow lines; a search bounded per line alone would reach it
    // and move the cursor.
    lines.push_back("x");
    make_window(lines);
    settings.regular_expressions = 1;
    set_settings_text(settings.search_string, "a*a*a*x");
    EXPECT_EQ(run(cursor_command, {NextMatch}), RESULT_DONE);
    EXPECT_EQ(status().substr(0, 15), "RE too complex.");
    EXPECT_EQ(w->line_number, 1u);
}

TEST_F(SearchCommandTest, CompileFailuresWithoutAMessageAreSilent) {
    make_window({"a)", "b"});
    settings.regular_expressions = 1;
    // A close without an open, an open without a close, and a reference to a group that does not
    // exist. They compile to SEARCH_BAD_EXPRESSION, for which search_message gives nullptr.
    for (const char* pattern : {"a\\)", "\\(a", "\\(a\\)\\2"}) {
        SCOPED_TRACE(pattern);
        set_settings_text(settings.search_string, pattern);
        // Written anew for each pattern: finding it afterwards proves that the command put nothing
        // on the row.
        show_message("before");
        EXPECT_EQ(run(cursor_command, {NextMatch}), RESULT_DONE);
        EXPECT_EQ(status().substr(0, 6), "before");
        EXPECT_EQ(w->line_number, 1u);
    }
}

TEST_F(SearchCommandTest, ReadOnlyWindowsIgnoreReplace) {
    make_window({"a"});
    w->window_flags |= READ_ONLY;
    set_settings_text(settings.search_string, "a");
    // The queue is empty here, so a prompt from either command would fail the test in
    // scripted_next_key.
    EXPECT_EQ(run(cursor_command, {ReplaceFwd, ReplaceRev}), RESULT_DONE);  // no prompt is read
    EXPECT_EQ(texts(), std::vector<std::string>{"a"});
    EXPECT_EQ(w->change_state, UNCHANGED);
}

// A binary window's records keep their length: a replacement of the
// match's length is made, any other is refused with the reason.
TEST_F(SearchCommandTest, BinaryWindowsReplaceOnlyWithTheMatchLength) {
    make_window({"ab ab", "xab"});
    w->window_flags |= BINARY;
    EXPECT_EQ(command(ReplaceFwd, "ab", "CD", {A}), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"CD CD", "xCD"}));
    EXPECT_EQ(status().substr(0, 22), "Total replacements: 3.");
    // One undo takes back all three replacements on both lines, as they came from a single
    // command.
    EXPECT_EQ(undo_command(w), RESULT_DONE);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab ab", "xab"}));

    settings.regular_expressions = 1;
    // The matches are 2 and 5 characters long on the first line, and "Q" has 1. The length that
    // counts is that of the match, not of the pattern.
    for (const char* pattern : {"ab", "a.*"}) {
        SCOPED_TRACE(pattern);
        place(w, 1, 0);
        // No answer is queued, so asking the question would run the script dry.
        EXPECT_EQ(command(ReplaceFwd, pattern, "Q"), RESULT_DONE);  // the question is never asked
        EXPECT_EQ(texts(), (std::vector<std::string>{"ab ab", "xab"}));
        EXPECT_EQ(status().substr(0, 37), "Binary: replacement length must match");
    }
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(SearchCommandTest, SisterOnAGrownLineGetsItsNewHandle) {
    make_window({"a", "b", "c", "d"}, 1, 0);
    EditBuffer* sister = make_sister(3, 0, 2);
    EXPECT_EQ(command(ReplaceFwd, "c", "a replacement longer than the spare room", {A}), RESULT_DONE);
    EXPECT_EQ(sister->line_number, 3u);
    // Looked up by walking from the first line, so the check does not depend on the cursor of
    // either window.
    EXPECT_EQ(sister->cur_line, nth_line(w->first_line, 3));
    EXPECT_EQ(sister->first_line, w->first_line);
    EXPECT_EQ(sister->last_line, w->last_line);
    EXPECT_EQ(sister->change_state, CHANGED);
}

TEST_F(SearchCommandTest, AbortAtTheWithPromptKeepsTheNewSearchString) {
    make_window({"abc"});
    set_settings_text(settings.search_string, "old");
    set_settings_text(settings.replace_string, "kept");
    // The typed 'b' takes the place of the offered "old" instead of being added to it. NewLine
    // stores it at once, so Abort at the second prompt no longer takes it back.
    answers = {'b', NewLine, Abort};
    EXPECT_EQ(run(cursor_command, {ReplaceFwd}), RESULT_DONE);
    EXPECT_STREQ(settings.search_string, "b");
    EXPECT_STREQ(settings.replace_string, "kept");
    EXPECT_EQ(status().substr(0, 15), "Command aborted");
    EXPECT_EQ(texts(), std::vector<std::string>{"abc"});
}

TEST_F(SearchCommandTest, AutoSearchWordRules) {
    struct Case {
        const char* line;
        uint16_t offset;
        const char* word;
    } cases[] = {
        {"  foo_bar(x)", 0, "foo_bar"},     // blanks skipped, _ kept, ( ends
        {"\tx\x01y\x80z-w", 0, "x\x01y\x80z"},  // control bytes and high bytes belong
        {"alpha beta", 2, "pha"},          // the tail of a word
    };
    for (const Case& c : cases) {
        // Drops the window of the previous case, so that each one starts with a single new window.
        windows.clear();
        w = nullptr;
        make_window({c.line, c.word});
        w->line_offset = c.offset;
        w->column = static_cast<uint16_t>(c.offset + 1);
        w->cursor_x = c.offset;
        EXPECT_EQ(run(cursor_command, {AutoSearchFwd}), RESULT_DONE);
        EXPECT_STREQ(settings.search_string, c.word) << c.line;
        EXPECT_EQ(w->line_number, 2u) << c.line;
    }
    // No word at the cursor: the empty word becomes the search string, so
    // the next match finds nothing either.
    windows.clear();
    w = nullptr;
    make_window({"ab  ", "x"}, 1, 3);
    set_settings_text(settings.search_string, "x");
    EXPECT_EQ(run(cursor_command, {AutoSearchRev}), RESULT_DONE);
    EXPECT_STREQ(settings.search_string, "");
    EXPECT_EQ(status().substr(0, 20), "No search string set");
    EXPECT_EQ(run(cursor_command, {NextMatch}), RESULT_DONE);
    EXPECT_EQ(status().substr(0, 20), "No search string set");
    EXPECT_EQ(w->line_number, 1u);
}

TEST_F(SearchCommandTest, AutoSearchWordIsCutAt159Characters) {
    const std::string word(200, 'w');
    make_window({word, word});
    EXPECT_EQ(run(cursor_command, {AutoSearchFwd}), RESULT_DONE);
    // The same length at which the stress test cuts its patterns.
    EXPECT_EQ(std::strlen(settings.search_string), 159u);
    // The search starts behind the 159 characters; the 41 left cannot hold
    // the word, so the match is on line 2.
    EXPECT_EQ(w->line_number, 2u);
    EXPECT_EQ(w->line_offset, 159u);
}

TEST_F(SearchCommandTest, RepeatedSearchesPassEmptyMatches) {
    make_window({"ab"});
    settings.regular_expressions = 1;
    set_settings_text(settings.search_string, "x*");
    std::vector<uint16_t> offsets;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run(cursor_command, {NextMatch}), RESULT_DONE);
        offsets.push_back(w->line_offset);
    }
    // An empty match has no length to move the cursor, so the search itself must step one
    // character on, or it would find the same place each time. The offset grows by one up to the
    // line end at 2 and stays there, and the last search reports that nothing is left.
    EXPECT_EQ(offsets, (std::vector<uint16_t>{1, 2, 2, 2}));
    EXPECT_EQ(status().substr(0, 10), "\x19 No match");
}

}  // namespace
