#include "edit/blocks.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "config/settings.hh"
#include "edit/block_state.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/services.hh"
#include "system/video.hh"
#include "undo_fixture.hh"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<uint16_t>;

class BlockTest : public UndoTest {
  protected:
    // The block buffer's lines.
    static Lines buffer() {
        Lines out;
        for (VmHandle h = block_state.buffer_head; h != 0; h = line_lock(h)->next) {
            const LineRecord* line = line_lock(h);
            out.emplace_back(line_text(line), line->length);
        }
        return out;
    }
    static uint8_t attr_at(int x, int y) { return video_attr(static_cast<int64_t>(y) * video_columns + x); }
    // A window on a second file (file_id 2, its lines in pages of owner 2).
    EditBuffer* make_other_file(const Lines& lines, uint32_t number, uint16_t offset) {
        vm_set_owner(2);
        EditBuffer* b = make_window(lines, number, offset);
        b->file_id = 2;
        vm_set_owner(1);
        return b;
    }
    // Runs codes on `b` as the current window, checking every list.
    uint16_t send_to(EditBuffer* b, const Codes& codes) {
        current_window = b;
        const uint16_t result =
            run([](EditBuffer*, uint16_t code) { return dispatch_command(current_window, code); }, codes);
        current_window = w;
        return result;
    }
};

TEST_F(BlockTest, ALineBlockMarkedUpOrDownCoversTheSameLines) {
    for (bool downwards : {true, false}) {
        SCOPED_TRACE(downwards ? "down" : "up");
        windows.clear();
        w = nullptr;
        make_window({"a", "b", "c", "d", "e", "f"}, downwards ? 2 : 4, 0);
        EXPECT_EQ(block(BlockingLine, {downwards ? CsrDn : CsrUp, downwards ? CsrDn : CsrUp, 'd'}), RESULT_DONE);
        EXPECT_EQ(texts(), (Lines{"a", "e", "f"}));
        EXPECT_EQ(w->line_number, 2u);
        EXPECT_EQ(cursor_text(), "e");
        EXPECT_EQ(block_state.block_type, BlockingLine);
        undo_all();
        EXPECT_EQ(texts(), (Lines{"a", "b", "c", "d", "e", "f"}));
        block_state_release();
    }
}

TEST_F(BlockTest, CopyWithTheCursorOnTheLastLineMovesItToTheFirst) {
    make_window({"a", "b", "c", "d", "e"}, 2, 0);
    (void)block(BlockingLine, {CsrDn, CsrDn, 'c'});
    EXPECT_EQ(buffer(), (Lines{"b", "c", "d"}));
    EXPECT_EQ(w->line_number, 2u);
    EXPECT_EQ(cursor_text(), "b");
    EXPECT_EQ(texts(), (Lines{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(w->undo_count, 0);  // a copy changes nothing
    EXPECT_TRUE(w->window_flags & REDRAW);
    EXPECT_FALSE(editor_state & (STATUS_HELD | KEEP_ATTRIBUTES | UNDO_SUSPEND));
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
}

// The cursor row goes up by the block's lines but stops at the top row,
// where the block's first line then shows.
TEST_F(BlockTest, CopyOfABlockTallerThanTheRowsAboveBringsItsFirstLineToTheTop) {
    Lines lines;
    for (int i = 1; i <= 60; ++i) lines.push_back(std::string(1, 'L').append(std::to_string(i)));
    make_window(lines, 10, 0);
    ASSERT_EQ(w->cursor_y, 9);
    Codes keys(40, CsrDn);  // to line 50 on the bottom row
    keys.push_back('c');
    (void)block(BlockingLine, keys);
    EXPECT_EQ(w->line_number, 10u);
    EXPECT_EQ(w->cursor_y, 0);
    EXPECT_EQ(cursor_text(), "L10");
    EXPECT_EQ(buffer().size(), 41u);
}

TEST_F(BlockTest, AColumnBlockMarkedFromColumnTenToFiveCoversSixColumns) {
    make_window({"0123456789abcdef", "ABCDEFGHIJKLMNOP"}, 1, 9);
    (void)block(BlockingBlock, {CsrDn, CsrLeft, CsrLeft, CsrLeft, CsrLeft, CsrLeft, 'C'});
    EXPECT_EQ(block_state.first_column, 4);
    EXPECT_EQ(block_state.end_column, 10);
    // Inserted into empty lines of another file, the block is the six columns.
    EditBuffer* other = make_other_file({"", "", "z"}, 1, 0);
    EXPECT_EQ(send_to(other, {InsBlock}), RESULT_DONE);
    EXPECT_EQ(texts(other), (Lines{"456789", "EFGHIJ", "z"}));
}

TEST_F(BlockTest, ColumnDeleteCutsOnlyWhatLinesHaveAndUndoPutsItBack) {
    const Lines lines{"ab", "abcd", "abcdefg", "tail"};
    make_window(lines, 1, 2);
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrRight, CsrRight, 'd'});
    EXPECT_EQ(texts(), (Lines{"ab", "ab", "abfg", "tail"}));
    undo_all();
    EXPECT_EQ(texts(), lines);
}

TEST_F(BlockTest, IndentOfWidthFourPutsFourBlanksInLongerLines) {
    const Lines lines{"a", "abc", "abcdefgh", "tail"};
    make_window(lines, 1, 1);
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrRight, CsrRight, CsrRight, 'i'});
    EXPECT_EQ(texts(), (Lines{"a", "a    bc", "a    bcdefgh", "tail"}));
    undo_all();
    EXPECT_EQ(texts(), lines);
}

// The line that would pass the limit and those after it stay as they
// were, and the message is seen once the prompt has gone.
TEST_F(BlockTest, IndentStopsBeforeALineThatWouldBeTooLong) {
    const std::string long_line(line_length_limit() - 1, 'b');
    make_window({"abc", long_line, "abc"}, 1, 1);
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrRight, 'i'});
    EXPECT_EQ(texts(), (Lines{"a  bc", long_line, "abc"}));
    EXPECT_EQ(status_text().substr(0, 13), "Line too long");
    undo_all();
    EXPECT_EQ(texts(), (Lines{"abc", long_line, "abc"}));
}

TEST_F(BlockTest, IndentGrowsLinesAndTheCursorLineFollows) {
    make_window({"abcdef", "abcdef"}, 1, 1, {6, 6});
    (void)block(BlockingBlock, {CsrDn, CsrRight, 'I'});
    EXPECT_EQ(texts(), (Lines{"a  bcdef", "a  bcdef"}));
    EXPECT_EQ(cursor_text(), "a  bcdef");
}

TEST_F(BlockTest, InsBlockOfThreeColumnLinesOnTheLastLineAddsThreeLines) {
    make_window({"XYa", "ZWb", "UVc", "top", "end"}, 1, 0);
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrRight, 'c'});
    place(w, 5, 0);
    (void)send({InsBlock});
    EXPECT_EQ(texts(), (Lines{"XYa", "ZWb", "UVc", "top", "XYend", "ZW", "UV", ""}));
    EXPECT_EQ(w->line_count, 8u);
    // Undo takes the columns out; the lines added at the end stay.
    undo_all();
    EXPECT_EQ(texts(), (Lines{"XYa", "ZWb", "UVc", "top", "end", "", "", ""}));
}

TEST_F(BlockTest, InsBlockOfAColumnBlockPadsShortLines) {
    make_window({"XY", "ZW", "abcdef", "a", "z"}, 1, 0);
    (void)block(BlockingBlock, {CsrDn, CsrRight, 'c'});
    place(w, 3, 3);
    (void)send({InsBlock});
    EXPECT_EQ(texts(), (Lines{"XY", "ZW", "abcXYdef", "a  ZW", "z"}));
}

TEST_F(BlockTest, ALineBlockGoesIntoAnotherFileAndUndoTakesItOut) {
    make_window({"one", "two", "three"}, 1, 0);
    (void)block(BlockingLine, {CsrDn, 'C'});
    EditBuffer* other = make_other_file({"x", "y"}, 2, 0);
    (void)send_to(other, {InsBlock});
    EXPECT_EQ(texts(other), (Lines{"x", "one", "two", "y"}));
    EXPECT_EQ(other->line_number, 4u);
    EXPECT_EQ(other->undo_count, 1);
    (void)send_to(other, {UNDO, UNDO});
    EXPECT_EQ(texts(other), (Lines{"x", "y"}));
    EXPECT_EQ(other->undo_count, 0);
    EXPECT_EQ(texts(), (Lines{"one", "two", "three"}));
}

TEST_F(BlockTest, CutOfALineBlockAndItsUndo) {
    const Lines lines{"a", "b", "c", "d"};
    make_window(lines, 3, 0);
    (void)block(BlockingLine, {CsrUp, 'u'});
    EXPECT_EQ(texts(), (Lines{"a", "d"}));
    EXPECT_EQ(buffer(), (Lines{"b", "c"}));
    undo_all();
    EXPECT_EQ(texts(), lines);
    EXPECT_EQ(buffer(), (Lines{"b", "c"}));
}

// The cut lines go whole and their copies come back above the line after
// them; on the file's last line that line is the emptied last line.
TEST_F(BlockTest, CutOfAColumnBlockAndItsUndoAlsoOnTheLastLine) {
    const Lines lines{"abcdef", "ghijkl", "mnopqr"};
    make_window(lines, 2, 1);
    (void)block(BlockingBlock, {CsrDn, CsrRight, CsrRight, 'U'});
    EXPECT_EQ(texts(), (Lines{"abcdef", "gkl", "mqr"}));
    undo_all();
    EXPECT_EQ(texts(), (Lines{"abcdef", "ghijkl", "mnopqr", ""}));
    EXPECT_EQ(w->line_number, 2u);
    // The cut text is in the buffer: inserting it puts it back.
    place(w, 1, 0);
    (void)send({InsBlock});
    EXPECT_EQ(texts(), (Lines{"hijabcdef", "nopghijkl", "mnopqr", ""}));
}

// Each copy goes above its changed line, which is then deleted: the cursor
// ends on the line after the block, and a block reaching the last line
// leaves that line emptied below the copies.
TEST_F(BlockTest, UndoOfAColumnDeleteOrIndentReplacesTheLinesFromTheTop) {
    for (uint16_t action : {uint16_t{'d'}, uint16_t{'i'}}) {
        SCOPED_TRACE(char(action));
        windows.clear();
        make_window({"abcdef", "ghijkl", "mnopqr", "stuvwx"}, 2, 1);
        (void)block(BlockingBlock, {CsrDn, CsrRight, action});
        undo_all();
        EXPECT_EQ(texts(), (Lines{"abcdef", "ghijkl", "mnopqr", "stuvwx"}));
        EXPECT_EQ(w->line_number, 4u);
        EXPECT_EQ(cursor_text(), "stuvwx");
        windows.clear();
        make_window({"abcdef", "ghijkl", "mnopqr"}, 2, 1);
        (void)block(BlockingBlock, {CsrDn, CsrRight, action});
        undo_all();
        EXPECT_EQ(texts(), (Lines{"abcdef", "ghijkl", "mnopqr", ""}));
        EXPECT_EQ(w->line_number, 4u);
    }
}

TEST_F(BlockTest, InAReadOnlyWindowOnlyCopyWorks) {
    const Lines lines{"a", "b", "c"};
    make_window(lines, 1, 0);
    w->window_flags |= READ_ONLY;
    (void)block(BlockingLine, {CsrDn, 'd', 'u', 'c'});
    EXPECT_TRUE(undo_test::keys.empty());
    EXPECT_EQ(texts(), lines);
    EXPECT_EQ(buffer(), (Lines{"a", "b"}));
    (void)send({InsBlock});
    EXPECT_EQ(texts(), lines);
}

TEST_F(BlockTest, ALineBlockIgnoresIAndBeepsAtOtherLetters) {
    sound_on = true;
    settings.sound = 1;
    make_window({"a", "b"}, 1, 0);
    (void)block(BlockingLine, {'i', DelLine, 'x', Abort});
    EXPECT_EQ(test_terminal_bells(term), 1);
    EXPECT_EQ(texts(), (Lines{"a", "b"}));
    // A column block beeps at every code that is not an action.
    (void)block(BlockingBlock, {DelLine, 'q', Abort});
    EXPECT_EQ(test_terminal_bells(term), 3);
}

// In overwrite mode Enter is a cursor move and extends the block; in
// insert mode, or read-only, it is ignored and changes nothing.
TEST_F(BlockTest, EnterMovesInTheLoopOnlyInOverwriteMode) {
    struct Case {
        uint16_t flags;
        uint16_t action;
        Lines after;
    };
    const Case cases[] = {
        {0, 'd', {"d", "e"}},
        {INSERT, 'd', {"b", "c", "d", "e"}},
        {READ_ONLY, 'c', {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        windows.clear();
        make_window({"a", "b", "c", "d", "e"}, 1, 1);
        w->window_flags = static_cast<uint16_t>((w->window_flags & ~INSERT) | c.flags);
        EXPECT_EQ(block(BlockingLine, {NewLine, NewLine, c.action}), RESULT_DONE);
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(buffer().size(), c.flags == READ_ONLY ? 1u : 0u);
        block_state_release();
    }
}

// A replacement inside the loop grows the anchor line (a new handle): the
// block still starts at that line, as it is now.
TEST_F(BlockTest, AReplacementWhileMarkingKeepsTheAnchorLine) {
    make_window({"ab", "ab", "ab", "zz"}, 1, 0, {2, 2, 2, 2});
    set_settings_text(settings.search_string, "ab");
    set_settings_text(settings.replace_string, "abcdefgh");
    (void)block(BlockingLine, {ReplaceFwd, NewLine, NewLine, 'A', 'c'});
    EXPECT_EQ(texts(), (Lines{"abcdefgh", "abcdefgh", "abcdefgh", "zz"}));
    // Replacing all left the cursor on line 3; the copy took it to line 1.
    EXPECT_EQ(buffer(), (Lines{"abcdefgh", "abcdefgh", "abcdefgh"}));
    EXPECT_EQ(w->line_number, 1u);
}

TEST_F(BlockTest, EscapeLeavesTheBufferAsItWas) {
    make_window({"a", "b", "c"}, 1, 0);
    (void)block(BlockingLine, {'c'});
    const VmHandle head = block_state.buffer_head;
    (void)block(BlockingLine, {CsrDn, CsrDn, Abort});
    EXPECT_EQ(block_state.buffer_head, head);
    EXPECT_EQ(buffer(), (Lines{"a"}));
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(BlockTest, TheHighlightFollowsTheCursor) {
    make_window({"aaaa", "bbbb", "cccc", "dddd"}, 2, 2);
    static std::vector<std::string> seen;
    seen.clear();
    undo_test::on_read = [] {
        // Rows 0 to 3, columns 0 to 5: B for the blocking attribute.
        std::string s;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) s += attr_at(x, y) == blocking_attribute ? 'B' : '.';
            s += '/';
        }
        seen.push_back(s);
    };
    (void)block(BlockingBlock, {CsrDn, CsrRight, CsrRight, CsrUp, CsrUp, CsrLeft, CsrLeft, CsrLeft, Abort});
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0], "....../..B.../....../....../");  // the anchor alone
    EXPECT_EQ(seen[3], "....../..BBB./..BBB./....../");  // two lines, three columns
    EXPECT_EQ(seen[8], ".BB.../.BB.../....../....../");  // above and left of the anchor
    seen.clear();
    (void)block(BlockingLine, {CsrDn, Abort});  // from line 1, where the cursor is now
    EXPECT_EQ(seen[1], "BBBBBB/BBBBBB/....../....../");
    EXPECT_NE(status_text().substr(0, 8), "Blocking");  // the status line is back
}

TEST_F(BlockTest, TheLineBlockPromptStopsAfterCut) {
    make_window({"a"}, 1, 0);
    static std::string prompt;
    undo_test::on_read = [] { prompt = screen_row(24); };
    (void)block(BlockingLine, {Abort});
    EXPECT_EQ(prompt.substr(0, 52), "Blocking: <ESC> to abort, <C>opy,  <D>elete,  C<u>t ");
    (void)block(BlockingBlock, {Abort});
    EXPECT_EQ(prompt.substr(0, 62), "Blocking: <ESC> to abort, <C>opy,  <D>elete,  C<u>t,  <I>ndent");
}

// Something wiped the held row while a key was awaited (a resized
// terminal repaints): the prompt is back before the next key is read.
TEST_F(BlockTest, AWipedPromptComesBackAtTheNextKey) {
    make_window({"a", "b"}, 1, 0);
    static std::vector<std::string> rows;
    rows.clear();
    undo_test::on_read = [] {
        rows.push_back(screen_row(24));
        const uint16_t kept = editor_state;
        editor_state = static_cast<uint16_t>(editor_state & ~STATUS_HELD);
        show_message(nullptr);
        editor_state = kept;
    };
    (void)block(BlockingBlock, {CsrDn, 'x', Abort});
    ASSERT_EQ(rows.size(), 3u);
    for (const std::string& row : rows) EXPECT_EQ(row.substr(0, 9), "Blocking:");
}

class BlockWriteTest : public BlockTest {
  protected:
    std::filesystem::path folder;
    void SetUp() override {
        BlockTest::SetUp();
        // A fresh directory per test: tests run in parallel processes.
        std::string pattern = (std::filesystem::temp_directory_path() / "qv_blk_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        block_write_name[0] = '\0';
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        BlockTest::TearDown();
    }
    // BlockWrt with the name typed on the prompt.
    void write_to(const std::string& name) {
        for (char c : name) undo_test::keys.push_back(static_cast<uint8_t>(c));
        undo_test::keys.push_back(NewLine);
        (void)send({BlockWrt});
    }
    std::string file_bytes(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(BlockWriteTest, NoBlockMarked) {
    make_window({"a"}, 1, 0);
    (void)send({BlockWrt});
    EXPECT_EQ(status_text().substr(0, 15), "No block marked");
    (void)send({InsBlock});
    EXPECT_EQ(status_text().substr(0, 15), "No block marked");
}

TEST_F(BlockWriteTest, ALineBlockIsWrittenWithLineFeeds) {
    make_window({"first line", "", "third"}, 1, 0);
    (void)block(BlockingLine, {CsrDn, CsrDn, 'c'});
    write_to((folder / "lines.txt").string());
    EXPECT_EQ(file_bytes("lines.txt"), "first line\n\nthird\n");
    EXPECT_EQ(status_text().substr(0, 14), "Write complete");
    // The name is offered again and replaced by the first key typed.
    EXPECT_EQ(std::string(block_write_name), (folder / "lines.txt").string());
}

TEST_F(BlockWriteTest, AColumnBlockWritesItsColumns) {
    make_window({"abcdef", "ab", "abcdefgh"}, 1, 2);
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrRight, CsrRight, 'c'});
    write_to((folder / "cols.txt").string());
    EXPECT_EQ(file_bytes("cols.txt"), "cde\n\ncde\n");
}

TEST_F(BlockWriteTest, ColumnsBeyondEveryLineWriteOnlyLineEnds) {
    make_window({"ab", "a", "abc"}, 1, 8);
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrRight, 'c'});
    write_to((folder / "empty.txt").string());
    EXPECT_EQ(file_bytes("empty.txt"), "\n\n\n");
}

TEST_F(BlockWriteTest, AnAbandonedPromptWritesNothing) {
    make_window({"a"}, 1, 0);
    (void)block(BlockingLine, {'c'});
    undo_test::keys = {'z', Abort};
    (void)send({BlockWrt});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(BlockTest, BlockLineAndInsLine) {
    make_window({"a", "b", "c"}, 2, 0);
    (void)send({InsLineBlock});
    EXPECT_EQ(status_text().substr(0, 14), "No Line Marked");
    (void)send({BlockLine});
    EXPECT_EQ(status_text().substr(0, 11), "Line Marked");
    place(w, 3, 0);
    (void)send({InsLineBlock, InsLineBlock});
    EXPECT_EQ(texts(), (Lines{"a", "b", "b", "b", "c"}));
    EXPECT_EQ(cursor_text(), "c");
    EXPECT_EQ(w->line_number, 5u);
    undo_all();
    EXPECT_EQ(texts(), (Lines{"a", "b", "c"}));
    // A read-only window can mark but not insert.
    w->window_flags |= READ_ONLY;
    (void)send({BlockLine, InsLineBlock});
    EXPECT_EQ(texts(), (Lines{"a", "b", "c"}));
}

TEST_F(BlockTest, OutOfMemoryInACopyEmptiesTheBufferAndIsReportedOnce) {
    sound_on = true;
    settings.sound = 1;
    reopen_small_heap();
    make_window({"a", "b", "c"}, 1, 0);
    (void)block(BlockingLine, {'c'});
    starve_heap();
    EXPECT_EQ(block(BlockingLine, {CsrDn, 'u'}), RESULT_NO_MEMORY);
    EXPECT_EQ(status_text().substr(0, 25), "*** Not Enough Memory ***");
    EXPECT_EQ(test_terminal_bells(term), 1);
    EXPECT_EQ(block_state.buffer_head, 0u);
    EXPECT_EQ(texts(), (Lines{"a", "b", "c"}));  // nothing cut
    EXPECT_EQ(w->undo_count, 0);
}

TEST_F(BlockTest, OutOfMemoryInADeleteStopsAfterTheLinesItCouldSave) {
    reopen_small_heap();
    const std::vector<uint16_t> capacities(6, 40);
    const Lines lines{"a1cd", "a2cd", "a3cd", "a4cd", "a5cd", "a6cd"};
    make_window(lines, 1, 1, capacities);
    type("x");  // the record array exists; the line is now ax1cd
    // Room for exactly two line copies.
    const VmHandle room1 = vm_alloc(40 + LINE_BLOCK_EXTRA), room2 = vm_alloc(40 + LINE_BLOCK_EXTRA);
    starve_heap();
    vm_free(room1);
    vm_free(room2);
    EXPECT_EQ(block(BlockingBlock, {CsrDn, CsrDn, CsrDn, CsrDn, CsrDn, 'd'}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), (Lines{"axcd", "a2d", "a3cd", "a4cd", "a5cd", "a6cd"}));
    EXPECT_EQ(w->undo_count, 2);
    undo_all();
    EXPECT_EQ(texts(), lines);
}

// No copy of the marked line could be made: nothing was inserted, so
// nothing is left to undo (an undo would delete the user's line).
TEST_F(BlockTest, OutOfMemoryInInsLineLeavesNoRecord) {
    reopen_small_heap();
    make_window({"a", "b", "c"}, 1, 0);
    type("x");
    undo_all();  // the record array exists
    (void)send({BlockLine});
    place(w, 2, 0);
    starve_heap();
    EXPECT_EQ(send({InsLineBlock}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), (Lines{"a", "b", "c"}));
    EXPECT_EQ(w->undo_count, 0);
    undo(2);
    EXPECT_EQ(texts(), (Lines{"a", "b", "c"}));
}

TEST_F(BlockTest, OutOfMemoryInAnInsertionStopsWithAConsistentList) {
    reopen_small_heap();
    make_window({"ab", "cd", "ef", "gh"}, 1, 0, {2, 2, 2, 2});
    (void)block(BlockingBlock, {CsrDn, CsrDn, CsrDn, CsrRight, 'c'});
    undo_clear(w);  // no record array whose release would make room
    starve_heap();
    EXPECT_EQ(send({InsBlock}), RESULT_NO_MEMORY);
    EXPECT_TRUE(editor_state & WINDOW_OUTPUT);
    EXPECT_EQ(texts(), (Lines{"ab", "cd", "ef", "gh"}));
}

}  // namespace

namespace {

// An insertion that stopped part-way is undone over the lines it reached
// only; the lines below keep their text.
TEST_F(BlockTest, UndoOfAColumnInsertionStoppedByALongLineKeepsTheLinesBelow) {
    const std::string long_line(16363, 'b');
    make_window({"WXYZ", "WXYZ", "WXYZ", "short4line", long_line, "cccccccccc"}, 1, 0);
    (void)block(BlockingBlock, {CsrDn, CsrRight, CsrDn, CsrRight, CsrRight, 'c'});
    place(w, 4, 0);
    (void)send({InsBlock});
    EXPECT_EQ(status_text().substr(0, 13), "Line too long");
    const Lines inserted{"WXYZ", "WXYZ", "WXYZ", "WXYZshort4line", long_line, "cccccccccc"};
    EXPECT_EQ(texts(), inserted);
    undo_all();
    EXPECT_EQ(texts(), (Lines{"WXYZ", "WXYZ", "WXYZ", "short4line", long_line, "cccccccccc"}));
}

TEST_F(BlockTest, UndoOfALineInsertionStoppedByLackOfMemoryKeepsTheLinesBelow) {
    reopen_small_heap();
    make_window({"a", "b", "c", "d", "e", "f"}, 1, 0, std::vector<uint16_t>(6, 40));
    type("x");
    undo_all();  // the record array stays for the next record
    (void)block(BlockingLine, {CsrDn, CsrDn, 'c'});
    place(w, 5, 0);
    // Room for the undo record's data and exactly one line copy.
    const VmHandle room2 = vm_alloc(sizeof(BlockUndoRecord)), room1 = vm_alloc(40 + LINE_BLOCK_EXTRA);
    starve_heap();
    vm_free(room1);
    vm_free(room2);
    EXPECT_EQ(send({InsBlock}), RESULT_NO_MEMORY);
    EXPECT_EQ(texts(), (Lines{"a", "b", "c", "d", "a", "e", "f"}));
    EXPECT_EQ(w->undo_count, 1);
    undo_all();
    EXPECT_EQ(texts(), (Lines{"a", "b", "c", "d", "e", "f"}));
}

TEST_F(BlockTest, InsBlockInAReadOnlyOrBinaryWindowDoesNothingEvenWithAnEmptyBuffer) {
    for (uint16_t flag : {uint16_t{READ_ONLY}, uint16_t{BINARY}}) {
        windows.clear();
        make_window({"a", "b"}, 1, 0);
        w->window_flags |= flag;
        (void)send({InsBlock});
        EXPECT_EQ(status_text().find("No block marked"), std::string::npos);
        EXPECT_EQ(texts(), (Lines{"a", "b"}));
        EXPECT_EQ(w->undo_count, 0);
    }
}

// block_state_check finds a buffer whose ends disagree and reversed
// columns.
TEST(BlockStateCheck, FindsEndsThatDisagreeAndReversedColumns) {
    block_state = BlockState{};
    EXPECT_EQ(block_state_check(), nullptr);
    block_state.buffer_tail = 0x10002;
    EXPECT_STREQ(block_state_check(), "block buffer head and tail disagree");
    block_state = BlockState{};
    block_state.block_type = BlockingBlock;
    block_state.first_column = 5;
    block_state.end_column = 3;
    EXPECT_STREQ(block_state_check(), "block columns reversed");
    block_state = BlockState{};
}

}  // namespace
