#include "edit/undo.hh"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "system/services.hh"
#include "undo_fixture.hh"
#include "text/file_save.hh"
#include "vm/heap.hh"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<uint16_t>;

// One change and its undo: the text after the change, and after as many
// UNDO presses as the change needs (a press that only moves the cursor to
// the change counts), with the cursor where it ends.
struct UndoCase {
    const char* name;
    Lines lines;
    uint32_t number;
    uint16_t offset;
    bool insert;
    Codes change;
    Lines changed;
    int presses;
    Lines undone;
    uint32_t undone_number;
    uint16_t undone_offset;
};

const UndoCase undo_cases[] = {
    // The first press moves back onto the c, the next three remove c, b, a.
    {"TypingInsertOneCharacterPerPress", {"0123456789"}, 1, 4, true, {'a', 'b', 'c'}, {"0123abc456789"}, 4,
     {"0123456789"}, 1, 3},
    {"TypingOverwritePutsTheOldCharacterBack", {"0123456789"}, 1, 4, false, {'a', 'b'}, {"0123ab6789"}, 3,
     {"0123456789"}, 1, 3},
    {"NewLineWithIndentJoinsAgain", {"    abc", "x"}, 1, 7, true, {NewLine}, {"    abc", "    ", "x"}, 1,
     {"    abc", "x"}, 1, 7},
    {"NewLineInTheMiddle", {"abcdef"}, 1, 3, true, {NewLine}, {"abc", "def"}, 1, {"abcdef"}, 1, 3},
    {"DelCurChar", {"abcdef"}, 1, 2, true, {DelCurChar}, {"abdef"}, 1, {"abcdef"}, 1, 2},
    {"DelCurCharInOverwriteMode", {"abcdef"}, 1, 2, false, {DelCurChar}, {"abdef"}, 1, {"abcdef"}, 1, 2},
    {"DelCurCharJoinSplitsAgain", {"ab", "cd", "e"}, 1, 2, true, {DelCurChar}, {"abcd", "e"}, 1,
     {"ab", "cd", "e"}, 2, 0},
    {"DelLastChar", {"abcdef"}, 1, 3, true, {DelLastChar, DelLastChar}, {"adef"}, 2, {"abcdef"}, 1, 3},
    // The split comes back without indentation although auto-indent is on.
    {"BackspaceJoinSplitsWithoutIndent", {"a", "b", "c", "    dd", "ee"}, 5, 0, true, {DelLastChar},
     {"a", "b", "c", "    ddee"}, 1, {"a", "b", "c", "    dd", "ee"}, 5, 0},
    {"BackspaceJoinOntoAnEmptyFirstLine", {"", "cd"}, 2, 0, true, {DelLastChar}, {"cd"}, 1, {"", "cd"}, 2, 0},
    {"DelEOLReplacesTheLine", {"a", "abcdef", "c"}, 2, 2, true, {DelEOL}, {"a", "ab", "c"}, 1,
     {"a", "abcdef", "c"}, 2, 2},
    // As DelLine: the emptied last line stays below the copy.
    {"DelEOLOnTheLastLine", {"a", "abcdef"}, 2, 2, true, {DelEOL}, {"a", "ab"}, 1, {"a", "abcdef", ""}, 2, 2},
    {"DelLineInTheMiddle", {"a", "bb", "c"}, 2, 1, true, {DelLine}, {"a", "c"}, 1, {"a", "bb", "c"}, 2, 1},
    // The last line is only emptied; the copy goes above it.
    {"DelLineOnTheLastLineLeavesAnEmptyLine", {"a", "bb"}, 2, 1, true, {DelLine}, {"a", ""}, 1,
     {"a", "bb", ""}, 2, 1},
    // Each single deletion of DelNextWord is a record of its own.
    {"DelNextWordStepByStep", {"foo bar", "x"}, 1, 0, true, {DelNextWord}, {"bar", "x"}, 4, {"foo bar", "x"}, 1, 0},
};

class UndoCaseTest : public UndoTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(UndoCaseTest, ChangeAndUndo) {
    const UndoCase& c = GetParam();
    make_window(c.lines, c.number, c.offset);
    if (!c.insert) w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT);
    (void)send(c.change);
    EXPECT_EQ(texts(), c.changed);
    undo(c.presses);
    EXPECT_EQ(texts(), c.undone);
    EXPECT_EQ(w->line_number, c.undone_number);
    EXPECT_EQ(w->line_offset, c.undone_offset);
    EXPECT_EQ(w->undo_count, 0);
    EXPECT_EQ(bool(w->window_flags & INSERT), c.insert);
}

void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, UndoCaseTest, ::testing::ValuesIn(undo_cases),
                         [](const ::testing::TestParamInfo<UndoCase>& p) { return p.param.name; });

TEST_F(UndoTest, TheFirstPressMovesOntoTheChangeAndTheRecordStays) {
    make_window({"0123456789"}, 1, 4);
    type("abc");
    undo();
    EXPECT_EQ(w->column, 7);
    EXPECT_EQ(texts(), Lines{"0123abc456789"});
    EXPECT_EQ(w->undo_count, 3);
    undo(3);
    EXPECT_EQ(w->column, 4);
    EXPECT_EQ(texts(), Lines{"0123456789"});
}

TEST_F(UndoTest, MovingToAChangeOutsideTheWindowStopsInsideIt) {
    std::vector<std::string> lines(200, "line");
    make_window(lines, 150, 0);
    type("x");
    // Recorded in a larger window than this one.
    undo_newest(w)->cursor_x = 200;
    undo_newest(w)->cursor_y = 40;
    place(w, 1, 0);
    undo();
    EXPECT_EQ(w->line_number, 150u);
    EXPECT_EQ(w->cursor_x, 0);   // column 1 cannot stand in the middle
    EXPECT_EQ(w->cursor_y, 11);  // the middle row
    EXPECT_EQ(w->undo_count, 1);
    // The record now holds that place: the next press undoes.
    undo();
    EXPECT_EQ(nth_line(w->first_line, 150), w->cur_line);
    EXPECT_EQ(cursor_text(), "line");
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(UndoTest, InsertModeComesBackAfterSwitchingToOverwrite) {
    make_window({"abc"}, 1, 3);
    type("d");
    w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT);
    undo(2);
    EXPECT_EQ(texts(), Lines{"abc"});
    EXPECT_TRUE(w->window_flags & INSERT);
}

TEST_F(UndoTest, WhatIsNotRecorded) {
    make_window({"abc", "def"}, 1, 1);
    w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT);
    (void)send({NewLine});  // a cursor move in overwrite mode
    EXPECT_EQ(w->undo_count, 0);
    w->window_flags |= INSERT;
    place(w, 2, 3);
    (void)send({DelCurChar});  // the end of the last line: nothing to delete
    place(w, 1, 0);
    (void)send({DelLastChar});  // column 1 of line 1
    place(w, 1, 3);
    (void)send({InsLineBlock, InsBlock});  // nothing marked
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(UndoTest, AReadOnlyWindowRecordsNothing) {
    make_window({"abc"}, 1, 1);
    w->window_flags |= READ_ONLY;
    undo_test::keys = {'N'};
    (void)send({'x'});
    EXPECT_EQ(texts(), Lines{"abc"});
    EXPECT_EQ(w->undo_count, 0);
}

// The question comes before the recorder: the key a Y lets through, a new
// file's here, is recorded like any other.
TEST_F(UndoTest, TheEditAYesToTheReadOnlyQuestionLetsThroughIsRecorded) {
    for (const uint16_t code : {uint16_t{'x'}, uint16_t{DelCurChar}}) {
        windows.clear();
        w = nullptr;
        make_window({"abc"}, 1, 1);
        w->window_flags |= READ_ONLY;
        undo_test::keys = {'Y'};
        (void)send({code});
        EXPECT_FALSE(w->window_flags & READ_ONLY);
        EXPECT_NE(texts(), Lines{"abc"});
        EXPECT_EQ(w->undo_count, 1);
        undo_all();
        EXPECT_EQ(texts(), Lines{"abc"});
    }
}

TEST_F(UndoTest, AKeyThatChangedNothingLeavesNoRecord) {
    // A line at the limit refuses another character.
    make_window({std::string(line_length_limit(), 'a')}, 1, 3);
    (void)send({'x'});
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(UndoTest, NothingToUndoAndTheErrorOfAnUnknownRecord) {
    make_window({"abc"}, 1, 0);
    undo();
    EXPECT_EQ(status_text().substr(0, 15), "Nothing to undo");
    type("x");
    // The damaged record breaks the undo invariant on purpose: the presses
    // go past the checks until UNDO has dropped it.
    undo_newest(w)->kind = UNDO_KIND_NONE;
    for (int i = 0; i < 2; ++i) (void)dispatch_command(w, UNDO);
    check_invariants(UNDO);
    EXPECT_EQ(status_text().substr(0, 29), "UNDO Error!  Contact Maltrevy");
    EXPECT_EQ(w->undo_count, 0);
    EXPECT_EQ(texts(), Lines{"xabc"});
}

TEST_F(UndoTest, TheArrayGrowsBy50AndDropsTheOldest50After1000) {
    make_window({""}, 1, 0);
    for (int i = 0; i < 1000; ++i) {
        (void)dispatch_command(w, 'a');
        if (i == 0) {
            EXPECT_EQ(w->undo_capacity, 50);
        }
        if (i == 50) {
            EXPECT_EQ(w->undo_capacity, 100);
        }
    }
    EXPECT_EQ(w->undo_count, 1000);
    EXPECT_EQ(w->undo_capacity, 1000);
    // All 1000 records are in one heap block.
    EXPECT_GE(vm_block_size(w->undo_records), 1000 * sizeof(UndoRecord));
    (void)dispatch_command(w, 'b');
    EXPECT_EQ(w->undo_count, 951);
    EXPECT_EQ(w->undo_capacity, 1000);
    // The newest record is the 'b', the oldest now the 51st 'a'.
    EXPECT_EQ(undo_newest(w)->column, 1001);
    const UndoRecord* oldest = static_cast<const UndoRecord*>(vm_lock(w->undo_records));
    EXPECT_EQ(oldest->column, 51);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(UndoTest, TheOldestDataIsFreedWithItsRecords) {
    make_window({"a", "b", "c"}, 1, 0);
    // 50 line deletions with copies, then 950 characters and one more.
    for (int i = 0; i < 50; ++i) {
        (void)dispatch_command(w, 'x');
        (void)dispatch_command(w, DelEOL);
    }
    EXPECT_EQ(w->undo_count, 100);
    for (int i = 0; i < 901; ++i) (void)dispatch_command(w, 'y');
    EXPECT_EQ(w->undo_count, 951);
    EXPECT_EQ(vm_check(), nullptr);
    undo_all();
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(UndoTest, SavingClearsTheHistory) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_undo_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    make_window({"abc"}, 1, 0);
    std::snprintf(w->file_name, sizeof w->file_name, "%s/saved.txt", folder.c_str());
    type("xy");
    (void)send({DelLine});
    EXPECT_EQ(w->undo_count, 3);
    ASSERT_EQ(file_save_release_undo, undo_clear);
    EXPECT_EQ(save_file(w), SAVE_DONE);
    EXPECT_EQ(w->undo_count, 0);
    EXPECT_EQ(w->undo_records, 0u);
    undo();
    EXPECT_EQ(status_text().substr(0, 15), "Nothing to undo");
    std::filesystem::remove_all(folder);
}

TEST_F(UndoTest, SisterWindowsShareTheHistory) {
    make_window({"abc", "def", "ghi"}, 1, 0);
    EditBuffer* s = make_sister(3, 0, 2);
    type("xy");
    EXPECT_EQ(s->undo_count, 2);
    EXPECT_EQ(s->undo_records, w->undo_records);
    // Undone from the sister window.
    current_window = s;
    EXPECT_EQ(run([](EditBuffer*, uint16_t code) { return dispatch_command(current_window, code); },
                  {UNDO, UNDO, UNDO}),
              RESULT_DONE);
    EXPECT_EQ(texts(), (Lines{"abc", "def", "ghi"}));
    EXPECT_EQ(w->undo_count, 0);
    current_window = w;
}

TEST_F(UndoTest, OutOfMemoryForTheRecordStillRunsTheCommand) {
    reopen_small_heap();
    make_window({"abc", "def"}, 1, 1);
    starve_heap();
    (void)send({DelLine});
    EXPECT_EQ(texts(), Lines{"def"});
    EXPECT_EQ(w->undo_count, 0);
    EXPECT_EQ(status_text().substr(0, 25), "*** Not Enough Memory ***");
}

TEST_F(UndoTest, OutOfMemoryInAnUndoStepIsReportedOnceAndTheListHolds) {
    sound_on = true;
    settings.sound = 1;
    reopen_small_heap();
    make_window({"ab", "cd", "e"}, 1, 2, {2, 2, 1});
    (void)send({DelCurChar});
    ASSERT_EQ(texts(), (Lines{"abcd", "e"}));
    starve_heap();
    const int bells = test_terminal_bells(term);
    undo();  // the split needs a new line
    EXPECT_EQ(status_text().substr(0, 25), "*** Not Enough Memory ***");
    EXPECT_EQ(test_terminal_bells(term), bells + 1);
    EXPECT_EQ(texts(), (Lines{"abcd", "e"}));
    EXPECT_EQ(w->undo_count, 0);
}

// undo_check finds undo fields that break invariant 1, before it reads the
// heap.
TEST(UndoCheck, FindsFieldsThatDisagree) {
    struct Case {
        uint16_t count, capacity;
        VmHandle records;
        const char* report;
    };
    const Case cases[] = {
        {0, 0, 0, nullptr},
        {3, 0, 0, "undo_count exceeds undo_capacity"},
        {0, 60, 0, "undo_capacity is not a multiple of the growth"},
        {0, 1050, 0, "undo_capacity exceeds the most records"},
        {0, 50, 0, "undo_records and undo_capacity disagree"},
    };
    for (const Case& c : cases) {
        EditBuffer b{};
        b.undo_count = c.count;
        b.undo_capacity = c.capacity;
        b.undo_records = c.records;
        const char* report = undo_check(&b);
        if (c.report == nullptr) EXPECT_EQ(report, nullptr) << report;
        else EXPECT_STREQ(report, c.report);
    }
}

}  // namespace
