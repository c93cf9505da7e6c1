// Undo of the replace commands: one record per command, whatever it
// replaced, with the records before it still usable; and a replacement
// made inside the blocking loop, below the block command's record, or
// with the history released when that record could not be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.hh"
#include "search/search_commands.hh"
#include "undo_fixture.hh"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<uint16_t>;

class UndoReplaceTest : public UndoTest {
  protected:
    // A replace command with the offered strings accepted, then `answers`.
    void replace(uint16_t code, const char* search, const char* with, const Codes& answers) {
        set_settings_text(settings.search_string, search);
        set_settings_text(settings.replace_string, with);
        undo_test::keys = {NewLine, NewLine};
        undo_test::keys.insert(undo_test::keys.end(), answers.begin(), answers.end());
        (void)send({code});
    }
};

TEST_F(UndoReplaceTest, AReplaceCommandIsOneStepAndTheRecordsBeforeItStay) {
    struct Case {
        const char* what;
        uint16_t code;
        uint32_t number;
        uint16_t offset;
        const char* with;
        Codes answers;
        Lines replaced;
    } cases[] = {
        // Longer than the spare room: the lines grow and get new handles.
        {"all, forward", ReplaceFwd, 1, 0, "a much longer text", {'a'},
         {"one a much longer text", "xtwo", "a much longer text a much longer text", "b"}},
        {"all, backward", ReplaceRev, 3, 3, "", {'A'}, {"one ", "xtwo", " ", "b"}},
        {"yes, no and escape", ReplaceFwd, 1, 0, "Q", {'y', 'n', 'Y', Abort}, {"one Q", "xtwo", "a Q", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows.clear();
        w = nullptr;
        make_window({"one a", "two", "a a", "b"}, 2, 0);
        EditBuffer* sister = make_sister(3, 0, 2);
        type("x");
        place(w, c.number, c.offset);
        replace(c.code, "a", c.with, c.answers);
        EXPECT_EQ(texts(), c.replaced);
        EXPECT_EQ(w->undo_count, 2);
        // Right after the command one press undoes it all.
        undo();
        EXPECT_EQ(texts(), (Lines{"one a", "xtwo", "a a", "b"}));
        EXPECT_EQ(texts(sister), texts());
        EXPECT_EQ(w->undo_count, 1);
        // The typing before it is undone as ever.
        undo(2);
        EXPECT_EQ(texts(), (Lines{"one a", "two", "a a", "b"}));
        EXPECT_EQ(w->undo_count, 0);
        EXPECT_EQ(vm_check(), nullptr);
    }
}

TEST_F(UndoReplaceTest, AReplaceThatReplacedNothingLeavesNoRecord) {
    make_window({"a", "b"}, 1, 0);
    replace(ReplaceFwd, "a", "b", {'n'});
    replace(ReplaceFwd, "zzz", "b", {});
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(UndoReplaceTest, ABlockActionAfterAReplaceInTheLoopIsUndoneThenTheReplace) {
    const Lines text{"a1", "a2", "x3", "x4", "end"};
    for (uint16_t last : {uint16_t{'d'}, uint16_t{'u'}, uint16_t{Abort}}) {
        SCOPED_TRACE(last);
        windows.clear();
        w = nullptr;
        block_state_release();
        make_window(text, 1, 0);
        set_settings_text(settings.search_string, "a");
        set_settings_text(settings.replace_string, "b");
        // Inside the loop: a replace-all, then down to line 3 and the action.
        (void)block(BlockingLine, {ReplaceFwd, NewLine, NewLine, 'a', CsrDn, last});
        const Lines replaced{"b1", "b2", "x3", "x4", "end"};
        if (last == Abort) {
            EXPECT_EQ(texts(), replaced);
            ASSERT_EQ(w->undo_count, 1);
        } else {
            EXPECT_EQ(texts(), (Lines{"x4", "end"}));
            ASSERT_EQ(w->undo_count, 2);
            // The corner of the block, then its lines.
            undo(2);
            EXPECT_EQ(texts(), replaced);
        }
        undo_all();
        EXPECT_EQ(texts(), text);
    }
}

// The array full: the replace record's slot drops the oldest 50 records,
// and the block record waiting above it moves down with the others.
TEST_F(UndoReplaceTest, TheBlockRecordSurvivesTheOldestRecordsDroppedBelowIt) {
    make_window({"", "a2", "a3", "end"}, 1, 0);
    for (int i = 0; i < 999; ++i) (void)dispatch_command(w, 'y');
    ASSERT_EQ(w->undo_count, 999);
    place(w, 2, 0);
    set_settings_text(settings.search_string, "a");
    set_settings_text(settings.replace_string, "b");
    (void)block(BlockingLine, {ReplaceFwd, NewLine, NewLine, 'a', 'd'});
    EXPECT_EQ(texts(), (Lines{std::string(999, 'y'), "end"}));
    EXPECT_EQ(w->undo_count, 951);
    undo(2);
    EXPECT_EQ(texts(), (Lines{std::string(999, 'y'), "b2", "b3", "end"}));
    undo(2);
    EXPECT_EQ(texts(), (Lines{std::string(999, 'y'), "a2", "a3", "end"}));
    EXPECT_EQ(w->undo_count, 949);
}

// No memory for the block command's record: the history goes, and neither
// the replacement inside the loop nor the block action is recorded, so no
// record is left to be undone onto lines that moved.
TEST_F(UndoReplaceTest, WithoutTheBlockRecordNothingOfTheLoopIsRecorded) {
    reopen_small_heap();
    make_window({"a1", "a2", "x3"}, 1, 0);
    type(std::string(UNDO_GROWTH, 'y'));  // the array full: the next record needs memory
    place(w, 1, 0);
    starve_heap();
    set_settings_text(settings.search_string, "a");
    set_settings_text(settings.replace_string, "b");
    (void)block(BlockingLine, {ReplaceFwd, NewLine, NewLine, 'a', 'd'});
    EXPECT_EQ(w->undo_count, 0);
    const Lines after = texts();
    EXPECT_EQ(after.back(), "x3");
    undo();
    EXPECT_EQ(status_text().substr(0, 15), "Nothing to undo");
    EXPECT_EQ(texts(), after);
}

}  // namespace
