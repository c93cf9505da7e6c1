/*
 * Runs read_answer and line_input on scripted key codes and checks what they return, what they
 * leave in the caller's buffer, how often they beep and what the screen shows. Keys are taken from
 * script, and each read adds an entry to reads with the watched row, the cursor and editor_state
 * as they were before that key took effect. So reads[0] is the first drawing and reads[n] the
 * result of the first n keys. All of this is shared state: a test fills script before each call
 * and clears reads when it makes several calls and counts or indexes entries.
 */
#include "screen/prompts.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/status_line.hh"
#include "screen/status_row_fixture.hh"

namespace {

using namespace status_row_test;

using PromptTest = StatusRowTest;

TEST_F(PromptTest, ReadAnswerTakesOnlyYesNoOrCancel) {
    struct Case { std::deque<uint16_t> keys; uint16_t answer; int beeps; };
    const Case cases[] = {
        {{'y'}, 'Y', 0},
        {{'N'}, 'N', 0},
        {{'x', Abort, PrefixKey, 0x5900 /* a key code, not Y */, 'c'}, 'C', 4},
        {{NewLine, 'n'}, 'N', 1},
    };
    // In the third case four keys are refused before 'c'. The high byte of 0x5900 is the letter Y,
    // so the whole 16-bit code has to be compared, not one byte of it.
    for (const Case& c : cases) {
        script = c.keys;
        reads.clear();
        // bells() is a running count, so each case compares the difference.
        int before = bells();
        EXPECT_EQ(read_answer(), c.answer);
        EXPECT_EQ(bells() - before, c.beeps);
        ASSERT_EQ(reads.size(), c.keys.size());
        // The comparison is exact: both bits are set at every read, the refused ones included.
        // NO_SEQUENCES makes the key reader return PrefixKey itself instead of waiting for a
        // continuation.
        for (const Read& r : reads) EXPECT_EQ(r.state, STATUS_HELD | NO_SEQUENCES);
        EXPECT_EQ(editor_state, 0);
    }
    // Without sound the refused keys are still ignored, silently; the held
    // row of a caller stays held.
    sound_on = false;
    // Both bits are set beforehand to show that the caller's state comes back unchanged, not
    // merely cleared.
    editor_state = STATUS_HELD | STATUS_DIRTY;
    script = {'q', 'y'};
    int before = bells();
    EXPECT_EQ(read_answer(), 'Y');
    EXPECT_EQ(bells(), before);
    EXPECT_EQ(editor_state, STATUS_HELD | STATUS_DIRTY);
    // sound_on is a global, so it is switched back on after the silent case.
    sound_on = true;
}

// One line_input case: the buffer holds `size` bytes (more when the initial
// text is longer, to test an over-long text), width 20 unless the options
// say otherwise.
struct LineCase {
    const char* what;
    std::string initial;
    // The last key is the one that ends the input, and it is normally also the value in ending.
    std::vector<uint16_t> keys;
    // The field width in the low bits, or-ed with the LINE_INPUT flags.
    uint16_t options;
    std::string expected;
    uint16_t ending;
    int beeps;
    // The size passed to line_input, counting the terminating NUL: 7 leaves room for six
    // characters.
    int size = 40;
};

// Width and flags share one word, so W20 | DIG asks for a digit field 20 cells wide.
constexpr uint16_t W20 = 20;
constexpr uint16_t UP = LINE_INPUT_UPPER_CASE;
constexpr uint16_t DIG = LINE_INPUT_DIGITS_ONLY;
constexpr uint16_t UPDN = LINE_INPUT_END_ON_UP_DOWN;
constexpr uint16_t DOS = LINE_INPUT_END_ON_DOS_TOGGLE;
constexpr uint16_t REP = LINE_INPUT_REPLACE_FIRST;

// A pending replace survives NullCmd, and in a plain field also a refused command such as
// SaveFile. Cursor keys drop it, the refused CsrUp included, and in a digit field so does any
// refused key: "1234" with 'x', '5' gives "12345" and one beep. With size 4, "abc" is full: in
// overwrite mode 'x' replaces a, CsrRight skips b, 'y' replaces c, and 'z' would lengthen the
// text, so it beeps and "xby" remains. Abort keeps the caller's text except when that text was too
// long for size, since it is emptied before the first key.
const LineCase line_cases[] = {
    {"NewLine accepts", "abc", {NewLine}, W20, "abc", NewLine, 0},
    {"typing inserts at the end", "abc", {'d', 'e', NewLine}, W20, "abcde", NewLine, 0},
    {"insert before the cursor", "abc", {CsrLeft, 'X', NewLine}, W20, "abXc", NewLine, 0},
    {"CsrLeft stops at 0", "ab", {StartOfLine, CsrLeft, 'X', NewLine}, W20, "Xab", NewLine, 0},
    {"CsrRight stops at the end", "ab", {CsrRight, 'X', NewLine}, W20, "abX", NewLine, 0},
    {"CsrRight moves", "ab", {StartOfLine, CsrRight, 'X', NewLine}, W20, "aXb", NewLine, 0},
    {"StartOfLine and EndOfLine", "abc", {StartOfLine, '1', EndOfLine, '2', NewLine}, W20, "1abc2", NewLine, 0},
    {"DelCurChar", "abc", {StartOfLine, CsrRight, DelCurChar, NewLine}, W20, "ac", NewLine, 0},
    {"DelCurChar at the end", "abc", {DelCurChar, NewLine}, W20, "abc", NewLine, 0},
    {"DelCurChar on empty text", "", {DelCurChar, NewLine}, W20, "", NewLine, 0},
    {"DelLastChar", "abc", {CsrLeft, DelLastChar, 'X', NewLine}, W20, "aXc", NewLine, 0},
    {"DelLastChar at 0", "abc", {StartOfLine, DelLastChar, NewLine}, W20, "abc", NewLine, 0},
    {"DelLine empties", "abc", {CsrLeft, DelLine, 'z', NewLine}, W20, "z", NewLine, 0},
    {"overwrite replaces, then grows", "abc", {StartOfLine, CsrRight, ToggleIns, 'X', 'Y', 'Z', NewLine}, W20,
     "aXYZ", NewLine, 0},
    {"ToggleIns twice inserts again", "abc", {StartOfLine, ToggleIns, ToggleIns, 'X', NewLine}, W20, "Xabc",
     NewLine, 0},
    {"Abort keeps the caller's text", "abc", {'d', DelLine, Abort}, W20, "abc", Abort, 0},
    {"NullCmd is ignored", "abc", {NullCmd, NullCmd, NewLine}, W20, "abc", NewLine, 0},
    {"CsrUp without the option beeps", "abc", {CsrUp, CsrDn, 'd', NewLine}, W20, "abcd", NewLine, 2},
    {"CsrUp ends with the option", "abc", {'d', CsrUp}, W20 | UPDN, "abcd", CsrUp, 0},
    {"CsrDn ends with the option", "abc", {DelLastChar, CsrDn}, W20 | UPDN, "ab", CsrDn, 0},
    {"DOSToggle without the option beeps", "ab", {DOSToggle, NewLine}, W20 | UPDN, "ab", NewLine, 1},
    {"DOSToggle ends with the option", "ab", {'c', DOSToggle}, W20 | DOS, "abc", DOSToggle, 0},
    {"upper-casing", "", {'a', 'z', '1', 'Q', '{', NewLine}, W20 | UP, "AZ1Q{", NewLine, 0},
    {"digits only", "", {'1', 'a', ' ', '2', SaveFile, '3', NewLine}, W20 | DIG, "123", NewLine, 3},
    {"an unbound command beeps and is dropped", "ab", {SaveFile, PrefixKey, 'c', NewLine}, W20, "abc", NewLine, 2},
    {"a NUL code is refused", "ab", {0x0000, NewLine}, W20, "ab", NewLine, 1},
    {"first key replaces", "1234", {'5', NewLine}, W20 | DIG | REP, "5", NewLine, 0},
    {"replace survives NullCmd", "1234", {NullCmd, '5', '6', NewLine}, W20 | DIG | REP, "56", NewLine, 0},
    {"CsrRight drops the replace", "1234", {CsrRight, '5', NewLine}, W20 | DIG | REP, "12345", NewLine, 0},
    {"a letter in a digit field drops the replace", "1234", {'x', '5', NewLine}, W20 | DIG | REP, "12345",
     NewLine, 1},
    {"a command in a digit field drops the replace", "1234", {SaveFile, '5', NewLine}, W20 | DIG | REP,
     "12345", NewLine, 1},
    {"a command elsewhere keeps the replace", "abcd", {SaveFile, 'x', NewLine}, W20 | REP, "x", NewLine, 1},
    {"CsrUp beep drops the replace", "abcd", {CsrUp, 'x', NewLine}, W20 | REP, "abcdx", NewLine, 1},
    {"Abort after a replace keeps the text", "1234", {'5', Abort}, W20 | DIG | REP, "1234", Abort, 0},
    {"size 7 takes six characters", "", {'1', '2', '3', '4', '5', '6', '7', NewLine}, W20 | DIG, "123456",
     NewLine, 1, 7},
    {"a full text refuses inserts", "abc", {StartOfLine, 'x', NewLine}, W20, "abc", NewLine, 1, 4},
    {"a full text can be overwritten", "abc", {StartOfLine, ToggleIns, 'x', CsrRight, 'y', 'z', NewLine}, W20,
     "xby", NewLine, 1, 4},
    {"replace works on a full text", "abc", {'x', NewLine}, W20 | REP, "x", NewLine, 0, 4},
    {"an over-long text is emptied", "abcdef", {'x', NewLine}, W20, "x", NewLine, 0, 4},
    {"an over-long text is emptied even on Abort", "abcdef", {'x', Abort}, W20, "", Abort, 0, 4},
    {"width 0 still edits", "ab", {'c', CsrLeft, 'X', NewLine}, 0, "abXc", NewLine, 0},
};

TEST_F(PromptTest, LineInputEditsByTheTable) {
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.what);
        // The storage holds the whole initial text even when size claims less, so the over-long
        // cases stay inside real memory.
        const size_t storage = std::max<size_t>(c.size, c.initial.size() + 1);
        // The filler is not zero, so a text that grew without getting a new NUL would show stray
        // characters in the comparison.
        std::vector<char> buffer(storage, '\x7f');
        std::memcpy(buffer.data(), c.initial.c_str(), c.initial.size() + 1);
        script.assign(c.keys.begin(), c.keys.end());
        reads.clear();
        const int before = bells();
        EXPECT_EQ(line_input(10, status_row, buffer.data(), c.size, c.options, status_attribute), c.ending);
        EXPECT_STREQ(buffer.data(), c.expected.c_str());
        EXPECT_EQ(bells() - before, c.beeps);
        // An empty script means no key was left unread, and script_ran_dry staying false means no
        // further key was asked for. Together they fix the key at which the input ended.
        EXPECT_TRUE(script.empty());
        EXPECT_FALSE(script_ran_dry);
    }
}

TEST_F(PromptTest, ImpossibleSizesAbortAtOnce) {
    // 0 and 1 leave no room for a character and its NUL. 162 is one more than the 161 bytes that
    // the next test shows to be accepted.
    for (int size : {0, 1, 162, 1000}) {
        SCOPED_TRACE(size);
        // Far smaller than some of the sizes claimed, so the call has to refuse before it writes
        // anything by size.
        char buffer[8] = "abc";
        editor_state = STATUS_DIRTY;
        mark_row(status_row, '#');
        EXPECT_EQ(line_input(0, status_row, buffer, size, 20, status_attribute), Abort);
        EXPECT_TRUE(reads.empty());
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(editor_state, STATUS_DIRTY);
        // The marks are intact, so nothing was drawn before the refusal.
        EXPECT_EQ(status_text(), std::string(80, '#'));
    }
}

TEST_F(PromptTest, ABufferOf161FilledToTheBrim) {
    // Heap storage of exactly 161 bytes, so a one-byte overrun is caught
    // under the address sanitizer.
    std::vector<char> buffer(161, 'a');
    buffer[160] = '\0';
    // 160 characters fill the buffer, so 'b' and 'c' are refused. DelLastChar brings the text to
    // 159, and 'z' fills it again.
    script = {'b', EndOfLine, 'c', DelLastChar, 'z', NewLine};
    EXPECT_EQ(line_input(0, status_row, buffer.data(), 161, 40, status_attribute), NewLine);
    EXPECT_EQ(bells(), 2);  // 'b' and 'c': the text is full
    EXPECT_EQ(std::string(buffer.data()), std::string(159, 'a') + "z");

    // The field shows the end of the text with the cursor after it.
    EXPECT_EQ(reads[0].row.substr(0, 40), std::string(39, 'a') + " ");
    // The cursor needs a cell after the text, so a field of 40 cells shows the last 39 characters
    // and a blank.
    EXPECT_EQ(reads[0].cursor_column, 39);
}

TEST_F(PromptTest, TheFieldScrollsSideways) {
    std::string text;
    // The letters repeat only after 26, so every 18-character window of this text starts with a
    // different letter and shows how far the view has scrolled.
    for (int i = 0; i < 40; ++i) text += static_cast<char>('A' + i % 26);
    char buffer[64];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    script = {StartOfLine};
    // Thirty steps from 0 put the cursor at index 30, past the 18 visible cells, so the view has
    // to move. The result is in reads[31], after StartOfLine and these thirty keys.
    for (int i = 0; i < 30; ++i) script.push_back(CsrRight);
    script.push_back(CsrLeft);
    script.push_back(NewLine);
    set_cursor_pos(3, 4);
    EXPECT_EQ(line_input(9, status_row, buffer, 64, 18, status_attribute), NewLine);

    // At the end: indices 23..39 and one blank, cursor on the blank.
    EXPECT_EQ(reads[0].row.substr(9, 18), text.substr(23) + " ");
    EXPECT_EQ(reads[0].cursor_column, 9 + 17);
    EXPECT_EQ(reads[0].cursor_row, status_row);
    // StartOfLine: indices 0..17.
    EXPECT_EQ(reads[1].row.substr(9, 18), text.substr(0, 18));
    EXPECT_EQ(reads[1].cursor_column, 9);
    // Cursor at index 30: indices 13..30 are visible.
    EXPECT_EQ(reads[31].row.substr(9, 18), text.substr(13, 18));
    // The view moves only as far as needed: index 30 sits in the last cell, 30 - 13 = 17.
    EXPECT_EQ(reads[31].cursor_column, 9 + 17);
    // Back to 29: the view stays.
    EXPECT_EQ(reads[32].row.substr(9, 18), text.substr(13, 18));
    EXPECT_EQ(reads[32].cursor_column, 9 + 16);
    // Nothing else on the row was touched, and the cursor came back.
    EXPECT_EQ(reads[32].row.substr(0, 9), std::string(9, ' '));
    EXPECT_EQ(reads[32].row.substr(27), std::string(80 - 27, ' '));
    // line_input put the cursor back where set_cursor_pos left it before the call.
    EXPECT_EQ(video_cursor_column, 3);
    EXPECT_EQ(video_cursor_row, 4);
}

TEST_F(PromptTest, TheFieldIsDrawnInItsAttributeAndHoldsTheRow) {
    char buffer[16] = "42";
    editor_state = STATUS_DIRTY;
    mark_row(status_row, '#');
    script = {'7', NewLine};
    EXPECT_EQ(line_input(9, status_row, buffer, 7, 18 | DIG | REP, 0x70), NewLine);
    EXPECT_STREQ(buffer, "7");
    // STATUS_DIRTY was set on entry, yet only STATUS_HELD is on while a key is awaited.
    EXPECT_EQ(reads[0].state, STATUS_HELD);
    // The field covers columns 9 to 26, that is 9 + 18 - 1. The marks on both sides have to
    // survive.
    EXPECT_EQ(reads[0].row, std::string(9, '#') + "42" + std::string(16, ' ') + std::string(80 - 27, '#'));
    // The shorter text is padded with blanks, otherwise the 2 of "42" would stay on the screen.
    EXPECT_EQ(reads[1].row.substr(9, 18), std::string("7").append(17, ' '));
    for (int c = 9; c < 27; ++c) EXPECT_EQ(attr_at(c, status_row), 0x70);
    EXPECT_EQ(attr_at(8, status_row), 0x07);
    EXPECT_EQ(attr_at(27, status_row), 0x07);
    EXPECT_EQ(editor_state, STATUS_DIRTY);

    // A caller that holds the row keeps it held afterwards.
    editor_state = STATUS_HELD;
    script = {Abort};
    EXPECT_EQ(line_input(9, status_row, buffer, 7, 18, 0x70), Abort);
    // STATUS_HELD goes back to what the caller had, but STATUS_DIRTY is now set although it was
    // clear on entry.
    EXPECT_EQ(editor_state, STATUS_HELD | STATUS_DIRTY);
}

TEST_F(PromptTest, TheFieldEndsAtTheRightEdge) {
    // A field reaching past the row is cut there, never continuing on the
    // next row; the text scrolls inside the cells that remain.
    const int row = 5;
    // The marks would be overwritten if the field ran on into the next row.
    mark_row(row + 1, '#');
    char buffer[32] = "";
    script = {'a', 'b', 'c', 'd', 'e', 'f', 'g', NewLine};
    EXPECT_EQ(line_input(75, row, buffer, 32, 18, status_attribute), NewLine);
    EXPECT_STREQ(buffer, "abcdefg");
    // reads records the watched row, so it has to point at row 5 before the second call.
    watched_row = row;
    reads.clear();
    // The second call starts with the text the first one left, so its first read shows the
    // scrolled field without more typing.
    script = {NewLine};
    EXPECT_EQ(line_input(75, row, buffer, 32, 18, status_attribute), NewLine);
    // From column 75 only five of the 18 cells remain. Seven characters and a blank make eight, so
    // the view starts at index 3 and the cursor stands in the last column, 75 + 4.
    EXPECT_EQ(reads[0].row.substr(75), "defg ");
    EXPECT_EQ(reads[0].cursor_column, 79);
    EXPECT_EQ(row_text(row + 1), std::string(80, '#'));
}

}  // namespace
