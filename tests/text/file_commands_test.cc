/*
 * Runs the file and key-map commands with a scripted keyboard and checks the windows, the status
 * row and the disk afterwards. A test queues its answers with `type` or straight into `keys`, then
 * `run` sends a code through dispatch_command for current_window, and the prompt draws the codes
 * back out through scripted_key, which records the status row before it hands one over. The whole
 * script must be queued before `run`, because nothing adds keys while a prompt waits, and TearDown
 * fails a test that leaves some unread. The key-map tests use the same fixture with a settings
 * directory of their own.
 */
#include "text/file_commands.hh"
#include "screen/window_commands.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "keys/key_map.hh"
#include "keys/key_map_commands.hh"
#include "core/startup.hh"
#include "screen/borders.hh"
#include "text/file_save.hh"
#include "../keys/key_map_fixture.hh"
#include "file_fixture.hh"

namespace fs = std::filesystem;

namespace {

// The codes the prompts read, and the status row each read saw.  A script
// that runs dry fails the test and then ends whatever reads: Abort ends an
// input line, "C" an answer.
std::deque<uint16_t> keys;
// Entry 0 is the row before the first key was taken, so it shows the prompt with its offer. Tests
// that look at a later prompt clear this first.
std::vector<std::string> rows_seen;
// Read through back() only: clearing rows_seen does not clear this, so the indexes of the two need
// not match.
std::vector<int> cursor_columns_seen;
// Keeps a dry script to one reported failure per test, however many more reads follow.
bool ran_dry = false;

// Gives one byte per cell, so an index into the string is a screen column. The substr offsets in
// the tests rely on that.
std::string status_row_text() {
    std::string row;
    for (int c = 0; c < video_columns; ++c)
        row += static_cast<char>(video_char(static_cast<int64_t>(status_row) * video_columns + c));
    return row;
}

// Stands in for the keyboard through next_key. Row and cursor are recorded before the code is
// returned, so a key's effect shows up in the record of the read after it.
uint16_t scripted_key() {
    rows_seen.push_back(status_row_text());
    cursor_columns_seen.push_back(video_cursor_column);
    if (keys.empty()) {
        if (!ran_dry) ADD_FAILURE() << "the key script ran dry";
        ran_dry = true;
        // rows_seen has just grown, so its parity flips with each read. A reader that ignores one
        // of the two codes gets the other next time and cannot loop for ever.
        return rows_seen.size() % 2 ? Abort : 'C';
    }
    uint16_t code = keys.front();
    keys.pop_front();
    return code;
}

class FileCommandTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        // The terminal is replaced by one of 80 by 25 cells, which the expected geometry rests on:
        // a full window is 80 wide and 24 high, the last row being the status row. The metrics are
        // computed after the new terminal is open, since they depend on its size.
        test_terminal_close(term);
        term = test_terminal_open(80, 25, true);
        video_clear();
        compute_screen_metrics();
        next_key = scripted_key;
        keys.clear();
        rows_seen.clear();
        ran_dry = false;
        // The remembered pattern is a global that the prompts change, so it is put back for each
        // test.
        copy_pattern("*.*");
        install_command_handlers();
        // Relative names typed at a prompt are looked up here. One test moves to another
        // directory, so this has to be set again each time.
        fs::current_path(files);
    }
    void TearDown() override {
        // Keys left over mean that a prompt ended earlier than the test assumed, or never opened.
        EXPECT_TRUE(keys.empty()) << keys.size() << " scripted keys were not read";
        reset_command_handlers();
        FileTest::TearDown();
    }

    static void copy_pattern(const char* text) { snprintf(remembered_pattern, sizeof remembered_pattern, "%s", text); }

    // Scripts an answer typed at the prompt and ended with Enter.
    static void type(const std::string& text) {
        // The cast to uint8_t stops sign extension: where char is signed, the byte 0xC3 would
        // otherwise be queued as the code 0xFFC3.
        for (char c : text) keys.push_back(static_cast<uint8_t>(c));
        keys.push_back(NewLine);
    }

    // A window on the file as the only window of the only screen, current.
    EditBuffer* start(const std::string& name, const std::string& bytes) {
        write(name, bytes);
        EditBuffer* w = open_window(name);
        EXPECT_NE(w, nullptr);
        current_window = w;
        return w;
    }
    // Runs a command through the dispatcher on the current window and keeps
    // any window it made current for freeing.
    uint16_t run(uint16_t code) {
        uint16_t result = dispatch_command(current_window, code);
        // A window is added only if it is not yet listed. Tests therefore take windows.size() == 1
        // as proof that no command made another window current.
        if (std::find(windows.begin(), windows.end(), current_window) == windows.end())
            windows.push_back(current_window);
        // The line list is checked in all listed windows, not just the current one, because
        // windows on the same file share their lines and a change made through one can break
        // another. A null result means the list is sound.
        for (EditBuffer* w : windows) {
            const char* broken = line_list_check(w);
            EXPECT_EQ(broken, nullptr) << (broken ? broken : "");
        }
        return result;
    }
    // The windows of the ring of screens from `w` on, one per screen.
    static std::vector<std::string> screen_names(EditBuffer* w) {
        std::vector<std::string> out;
        EditBuffer* s = w;
        // The limit of ten names ends the walk if a broken ring never comes back to `w`. The back
        // link is checked at each step, so a screen linked in one direction only is caught too.
        do {
            out.push_back(fs::path(s->file_name).filename().string());
            EXPECT_EQ(s->next_screen->prev_screen, s);
            s = s->next_screen;
        } while (s != w && out.size() < 10);
        return out;
    }
};

}  // namespace

// The last dot of the last component decides, so "x.tar.gz" gives "*.gz" and the dot in "/src.d/"
// does not count. A name without an extension gives "*." when bare but "*.*" behind a directory.
// The leading dot of ".profile" counts as the start of an extension.
TEST(FilePattern, AnswersReduceToThePatternOfTheirDirectory) {
    struct Case {
        const char* answer;
        const char* offered;
    };
    const Case cases[] = {
        {"main.c", "*.c"},
        {"/src/main.c", "/src/*.c"},
        {"/src/lib.d/x.tar.gz", "/src/lib.d/*.gz"},
        {"Makefile", "*."},
        {"/src/Makefile", "/src/*.*"},
        {"/src.d/Makefile", "/src.d/*.*"},
        {"/src/", "/src/*.*"},
        {"*.*", "*.*"},
        {".profile", "*.profile"},
    };
    for (const Case& c : cases) {
        char pattern[FILE_PROMPT_SIZE];
        snprintf(pattern, sizeof pattern, "%s", c.answer);
        reduce_to_directory_pattern(pattern);
        EXPECT_STREQ(pattern, c.offered) << c.answer;
    }
    // Fills the buffer to its last byte: the x's take all but three, and ".c" with its terminating
    // zero takes those. The reduction has to work in place without reading or writing past the
    // end.
    char longest[FILE_PROMPT_SIZE];
    memset(longest, 'x', sizeof longest - 3);
    memcpy(longest + sizeof longest - 3, ".c", 3);
    reduce_to_directory_pattern(longest);
    EXPECT_STREQ(longest, "*.c");
}

TEST_F(FileCommandTest, ThePromptOffersThePatternOfTheLastAnswer) {
    start("a.txt", "one\n");
    fs::create_directory(files / "src");
    write("src/main.c", "int x;\n");
    type(path("src/main.c"));
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    ASSERT_FALSE(rows_seen.empty());
    // The label "File:  " takes seven columns, so the field starts at column 7. The same 7 returns
    // in the other checks of the row.
    EXPECT_EQ(rows_seen[0].substr(0, 12), "File:  *.*  ");
    const std::string offered = path("src") + "/*.c";
    EXPECT_EQ(std::string(remembered_pattern), offered);

    // The next prompt offers it, and the first key typed replaces it.
    rows_seen.clear();
    // The name is relative to the current directory, not to the offered src directory, so the file
    // is written next to a.txt.
    type("b.txt");
    write("b.txt", "bee\n");
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    EXPECT_EQ(rows_seen[0].substr(0, 7 + offered.size() + 1), "File:  " + offered + " ");
    // Each insertion goes before the cursor line and leaves the cursor on the first inserted line,
    // so the later file ends up on top: "bee" before "int x;" before "one".
    EXPECT_EQ(texts(current_window), (std::vector<std::string>{"bee", "int x;", "one", ""}));
    EXPECT_STREQ(remembered_pattern, "*.txt");
}

TEST_F(FileCommandTest, ModePrefixesGiveTheirBitsAndLeaveTheName) {
    EditBuffer* w = start("a.txt", "one\n");
    // 100 bytes without a newline show the cutting of a binary file: lines of 80 and 20
    // characters, then the empty last line.
    write("x.dat", std::string(100, 'b'));
    type("-b " + path("x.dat"));
    ASSERT_EQ(run(ReadNext), RESULT_DONE);
    ASSERT_NE(current_window, w);
    EXPECT_EQ(std::string(current_window->file_name), path("x.dat"));
    EXPECT_TRUE(current_window->window_flags & BINARY);
    EXPECT_FALSE(current_window->window_flags & INSERT);
    EXPECT_EQ(texts(current_window), (std::vector<std::string>{std::string(80, 'b'), std::string(20, 'b'), ""}));
    // The mode prefix is gone from the pattern as well. path("") ends in a slash, so the pattern
    // can be appended directly.
    EXPECT_STREQ(remembered_pattern, (path("") + "*.dat").c_str());
}

TEST_F(FileCommandTest, AbandonedPromptsDoNothingButSaySo) {
    EditBuffer* w = start("a.txt", "one\n");
    write("b.txt", "bee\n");
    struct Case {
        const char* what;
        std::vector<uint16_t> codes;
        bool disk_error;
    };
    // A complete, valid answer, so that in the disk error case nothing but the flag can be what
    // abandons the prompt.
    std::vector<uint16_t> typed_b = {'b', '.', 't', 'x', 't', NewLine};
    // The first key typed replaces the offered pattern. The empty answer therefore needs DelLine
    // first, as Enter alone would accept the offer. The trailing Abort in four of the cases is
    // read by the file selection dialog, not by the prompt.
    const std::vector<Case> cases = {
        {"Esc", {'b', Abort}, false},
        // These open the file selection dialog, left with Esc.
        {"a wild card", {'*', '.', 't', NewLine, Abort}, false},
        {"a question mark", {'?', '.', 't', 'x', 't', NewLine, Abort}, false},
        {"an empty answer", {DelLine, NewLine, Abort}, false},
        {"an answer starting with a space", {' ', 'b', NewLine, Abort}, false},
        {"a disk error meanwhile", typed_b, true},
    };
    // The window is opened once for all thirty rounds, so any trace one round left in it would
    // fail the rounds after.
    for (uint16_t code : {InsFile, ReadHorz, ReadVert, ReadNext, ReadPrev}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " for code " + std::to_string(code));
            keys.assign(c.codes.begin(), c.codes.end());
            // Set before the prompt opens. The command has to clear it as well as give up, or the
            // next prompt would count as abandoned too.
            critical_error_flag = c.disk_error ? 1 : 0;
            int before = beeps();
            ASSERT_EQ(run(code), RESULT_DONE);
            EXPECT_EQ(message(), "Command aborted");
            // Giving up is no error and stays silent, unlike a bad name, which beeps once.
            EXPECT_EQ(beeps(), before);
            EXPECT_EQ(critical_error_flag, 0);
            EXPECT_EQ(current_window, w);
            EXPECT_EQ(w->window_count, 1);
            EXPECT_EQ(w->next_screen, w);
            EXPECT_EQ(texts(w), (std::vector<std::string>{"one", ""}));
            EXPECT_EQ(w->change_state, UNCHANGED);
        }
    }
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(FileCommandTest, BadNamesOpenNothing) {
    EditBuffer* w = start("a.txt", "one\n");
    fs::create_directory(files / "sub");
    // A directory is refused with and without the slash at its end. InsFile is not in this list
    // because it opens no window.
    for (uint16_t code : {ReadHorz, ReadVert, ReadNext, ReadPrev}) {
        for (const std::string& name : {path("sub"), path("sub") + "/"}) {
            SCOPED_TRACE(name);
            type(name);
            int before = beeps();
            ASSERT_EQ(run(code), RESULT_DONE);
            EXPECT_EQ(message(), "Bad file name");
            EXPECT_EQ(beeps(), before + 1);
            EXPECT_EQ(current_window, w);
            EXPECT_EQ(w->window_count, 1);
            // The full width shows that ReadVert did not leave the window split when the name was
            // refused.
            EXPECT_EQ(w->win_width, 80);
            EXPECT_EQ(w->next_screen, w);
        }
    }
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(FileCommandTest, InsertedLinesGoBeforeTheCursorLine) {
    EditBuffer* w = start("a.txt", "one\ntwo\nthree\n");
    write("ins.txt", "x\r\ny\r\n");
    EditBuffer* sister = open_window("a.txt");  // a second screen on the same file
    ASSERT_NE(sister, nullptr);
    // The ring of screens is linked by hand, first between the two windows, then widened to w,
    // sister, below and back to w. Both directions must agree, since the command finds the other
    // windows on the file by walking it.
    sister->next_screen = sister->prev_screen = w;
    w->next_screen = w->prev_screen = sister;
    sister->line_number = 3;
    sister->cur_line = line_lock(line_lock(sister->first_line)->next)->next;
    sister->cursor_y = 2;  // its view starts at line 1, above the change
    EditBuffer* below = open_window("a.txt");
    ASSERT_NE(below, nullptr);
    below->next_screen = below->prev_screen = w;  // only reached through the ring
    sister->next_screen = below;
    below->prev_screen = sister;
    below->next_screen = w;
    w->prev_screen = below;
    below->line_number = 3;
    below->cur_line = sister->cur_line;
    below->cursor_y = 0;  // its view starts at line 3, below the change

    // On the second line: the file's two lines come before "two".
    w->line_number = 2;
    w->cur_line = line_lock(w->first_line)->next;
    // column counts from 1 and line_offset from 0, so both name the second character of "two".
    w->column = 2;
    w->line_offset = 1;
    type("ins.txt");
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    EXPECT_EQ(message(), "File Inserted");
    EXPECT_EQ(texts(w), (std::vector<std::string>{"one", "x", "y", "two", "three", ""}));
    // Four lines, counting the empty last one, plus the two inserted.
    EXPECT_EQ(w->line_count, 6u);
    EXPECT_EQ(w->line_number, 2u);
    EXPECT_EQ(w->column, 2);
    EXPECT_EQ(w->cur_line, line_lock(w->first_line)->next);
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_TRUE(w->window_flags & REDRAW);
    for (EditBuffer* s : {sister, below}) {
        EXPECT_EQ(s->first_line, w->first_line);
        EXPECT_EQ(s->line_count, 6u);
        EXPECT_EQ(s->change_state, CHANGED);
    }
    EXPECT_EQ(sister->line_number, 3u);  // its view starts above the change
    EXPECT_EQ(below->line_number, 5u);   // shifted with its line
    EXPECT_EQ(std::string(line_text(line_lock(below->cur_line)), 5), "three");

    // On the first line the inserted file's first line becomes the first.
    w->line_number = 1;
    w->cur_line = w->first_line;
    type("ins.txt");
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"x", "y", "one", "x", "y", "two", "three", ""}));
    // Inserting before the first line changes first_line itself, which has to reach the other
    // windows on the file too. The handle 0 in prev marks the start of the list.
    EXPECT_EQ(w->first_line, w->cur_line);
    EXPECT_EQ(sister->first_line, w->first_line);
    EXPECT_EQ(line_lock(w->first_line)->prev, 0u);
}

TEST_F(FileCommandTest, InsertedTabsTakeTheWidthOfTheFilesExtension) {
    EditBuffer* w = start("a.txt", "one\n");
    settings.expand_tabs = 1;
    // The two widths differ, so the result tells which extension was looked up: that of the
    // inserted t.asm gives 8. The window's own .txt is not in the table.
    set_settings_text(settings.tab_table, ".c=4 .asm=8");
    write("t.asm", "a\tb\n");
    fs::create_directory(files / "sub");
    // From here ".." leads back to the directory of t.asm. The typed names then begin with dots
    // that must not be taken for the start of an extension.
    fs::current_path(files / "sub");
    for (const char* typed : {"../t.asm", "./../t.asm"}) {
        SCOPED_TRACE(typed);
        type(typed);
        ASSERT_EQ(run(InsFile), RESULT_DONE);
        EXPECT_EQ(message(), "File Inserted");
        LineRecord* line = line_lock(w->cur_line);
        // The tab becomes eight spaces whatever column it stands in. It does not merely reach to
        // the next tab stop, which would take seven after "a".
        EXPECT_EQ(std::string(line_text(line), line->length), "a        b");
    }
}

// The reason a window opens read-only outlasts the new window's status line.
TEST_F(FileCommandTest, AReadFileWithSplitLinesSaysWhyItIsReadOnly) {
    // One line of 20000 characters is too long to be kept whole, so reading splits it and the
    // window opens read-only.
    write("long.txt", std::string(20000, 'x') + "\n");
    for (uint16_t code : {ReadNext, ReadPrev, ReadVert, ReadHorz}) {
        SCOPED_TRACE(code);
        EditBuffer* w = start("a.txt", "one\n");
        type("long.txt");
        ASSERT_EQ(run(code), RESULT_DONE);
        ASSERT_NE(current_window, w);
        EXPECT_TRUE(current_window->window_flags & READ_ONLY);
        EXPECT_EQ(message(), split_lines_reason());
    }
}

TEST_F(FileCommandTest, InsFileRefusalsChangeNothing) {
    EditBuffer* w = start("a.txt", "one\n");
    write("empty.txt", "");
    // The counter is compared as a difference, since beeps accumulate over the test.
    int before = beeps();
    type("missing.txt");
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    EXPECT_EQ(message(), "File Not Found");
    EXPECT_EQ(beeps(), before + 1);

    type("/dev/zero");  // never read: it has no end
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    EXPECT_EQ(message(), "Not a regular file: /dev/zero");

    type("empty.txt");
    ASSERT_EQ(run(InsFile), RESULT_DONE);
    EXPECT_EQ(message(), "File is Empty");
    // Checked after all three refusals together: no line was added, and the window was not marked
    // as changed.
    EXPECT_EQ(texts(w), (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(w->line_count, 2u);
    EXPECT_EQ(w->change_state, UNCHANGED);

    // A read-only window does not even ask.
    w->window_flags |= READ_ONLY;
    clear_message();
    rows_seen.clear();
    // Called directly, so that the check seen here is the command's own and not one made by the
    // dispatcher. The rows and the message were cleared before, so any prompt or message would
    // show.
    ASSERT_EQ(file_command(w, InsFile), RESULT_DONE);
    EXPECT_TRUE(rows_seen.empty());
    EXPECT_EQ(message(), "");
    EXPECT_EQ(texts(w), (std::vector<std::string>{"one", ""}));
}

// A disk error that a command has reported is done with: the next prompt
// takes its answer instead of counting as abandoned.
TEST_F(FileCommandTest, AReportedDiskErrorAbortsNoLaterPrompt) {
    EditBuffer* w = start("a.txt", "one\n");
    write("b.txt", "bee\n");
    write("c.txt", "sea\n");
    struct Case {
        const char* what;
        uint16_t code;
        // A pointer to member picks the countdown to arm, so one loop covers failing reads and
        // failing writes.
        int FileFaults::*countdown;
        const char* report;
    };
    const Case cases[] = {
        {"ReadNext reads nothing", ReadNext, &FileFaults::read_countdown, "error reading file ("},
        {"InsFile reads nothing", InsFile, &FileFaults::read_countdown, "error reading file ("},
        {"QuickSave writes nothing", QuickSave, &FileFaults::write_countdown, "Not saved ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QuickSave asks for no name but does nothing on an unchanged window, so it needs the
        // changed state where the others need an answer.
        if (c.code == QuickSave) {
            w->change_state = CHANGED;
        } else {
            type("b.txt");
        }
        file_faults = FileFaults{};
        // A countdown of 0 makes the very next read or write fail with the given error. The faults
        // are reset right after the command, so that the insertion that follows meets a working
        // disk.
        file_faults.*c.countdown = 0;
        file_faults.error = EIO;
        ASSERT_EQ(run(c.code), RESULT_DONE);
        file_faults = FileFaults{};
        // A position of 0 means the message starts with the report. The rest of the text, which
        // gives the cause, is left open.
        EXPECT_EQ(message().find(c.report), 0u) << message();
        EXPECT_EQ(current_window, w);

        // This is the point of the test: had the error flag stayed set, this prompt would end in
        // "Command aborted" although its answer is complete.
        type("c.txt");
        ASSERT_EQ(run(InsFile), RESULT_DONE);
        EXPECT_EQ(message(), "File Inserted");
        LineRecord* line = line_lock(w->cur_line);
        EXPECT_EQ(std::string(line_text(line), line->length), "sea");
    }
}

TEST_F(FileCommandTest, RunningOutOfMemoryWhileReadingChangesNothing) {
    // The heap is opened again without XMS before the window is made, since closing it later would
    // take the window's lines away.
    vm_close();
    no_xms();
    open();
    vm_set_owner(2);
    EditBuffer* w = start("a.txt", "one\n");
    std::string big;
    // 2000 lines of 29 bytes make 58000 bytes, so the read runs out of memory partway instead of
    // fitting into room left in pages already taken.
    for (int i = 0; i < 2000; ++i) big += "a line of the file to insert\n";
    write("big.txt", big);
    for (uint16_t code : {InsFile, ReadVert, ReadNext}) {
        SCOPED_TRACE(code);
        // Every page taken and no new one to be had (again: a failed read
        // gives back what it had taken).
        starve_heap();
        type("big.txt");
        EXPECT_EQ(run(code), RESULT_NO_MEMORY);
        EXPECT_EQ(message(), "*** Not Enough Memory ***");
        // All or nothing: ring, geometry, lines and change state must be as before the command,
        // including the split that ReadVert would have made. vm_check then confirms that the heap
        // itself is still consistent.
        EXPECT_EQ(current_window, w);
        EXPECT_EQ(w->window_count, 1);
        EXPECT_EQ(w->win_width, 80);
        EXPECT_EQ(w->next_screen, w);
        EXPECT_EQ(w->line_count, 2u);
        EXPECT_EQ(texts(w), (std::vector<std::string>{"one", ""}));
        EXPECT_EQ(w->change_state, UNCHANGED);
        EXPECT_EQ(vm_check(), nullptr);
    }
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(FileCommandTest, ReadVertAndReadHorzSplitTheWindow) {
    EditBuffer* w = start("a.txt", "one\n");
    write("b.txt", "bee\n");
    // The cursor is put where neither split leaves it inside the old window: column 60 falls to
    // the right half, and row 20 to the lower one.
    w->cursor_x = 60;
    w->cursor_y = 20;
    type("b.txt");
    ASSERT_EQ(run(ReadVert), RESULT_DONE);
    EditBuffer* right = current_window;
    ASSERT_NE(right, w);
    EXPECT_EQ(std::string(right->file_name), path("b.txt"));
    EXPECT_EQ(texts(right), (std::vector<std::string>{"bee", ""}));
    EXPECT_NE(right->file_id, w->file_id);
    EXPECT_EQ(right->change_state, UNCHANGED);
    EXPECT_EQ(right->line_number, 1u);
    // 80 columns split into 40 on the left (0 to 39), one for the border (40) and 39 on the right
    // (41 to 79). The left window gets the larger part.
    EXPECT_EQ(w->win_left, 0);
    EXPECT_EQ(w->win_right, 39);
    EXPECT_EQ(w->win_width, 40);
    EXPECT_EQ(right->win_left, 41);
    EXPECT_EQ(right->win_right, 79);
    EXPECT_EQ(right->win_width, 39);
    EXPECT_EQ(right->win_top, 0);
    EXPECT_EQ(right->win_height, 24);
    EXPECT_EQ(right->cursor_x, 41);
    EXPECT_EQ(right->cursor_y, 0);
    EXPECT_EQ(w->cursor_x, 39);  // pulled into the narrower window
    EXPECT_EQ(w->next_window, right);
    EXPECT_EQ(right->next_window, w);
    EXPECT_EQ(w->window_count, 2);
    EXPECT_EQ(right->window_count, 2);
    EXPECT_EQ(video_char(5 * video_columns + 40), BORDER_VERTICAL);

    // The left window, split across: 12 rows above, 11 below.
    current_window = w;
    // c.txt was never written, so the window opens as a new file with one empty line.
    type("c.txt");
    ASSERT_EQ(run(ReadHorz), RESULT_DONE);
    EditBuffer* lower = current_window;
    // The same rule for rows: 24 become 12 above (0 to 11), the border in row 12 and 11 below (13
    // to 23). The cursor in row 20 is pulled up to 11.
    EXPECT_EQ(w->win_top, 0);
    EXPECT_EQ(w->win_bottom, 11);
    EXPECT_EQ(w->win_height, 12);
    EXPECT_EQ(lower->win_top, 13);
    EXPECT_EQ(lower->win_bottom, 23);
    EXPECT_EQ(lower->win_height, 11);
    EXPECT_EQ(lower->win_left, 0);
    EXPECT_EQ(lower->win_right, 39);
    EXPECT_EQ(lower->cursor_x, 0);
    EXPECT_EQ(lower->cursor_y, 13);
    EXPECT_EQ(w->cursor_y, 11);
    EXPECT_EQ(texts(lower), (std::vector<std::string>{""}));  // a new file
    // The count is kept in each window of the screen, so a split has to update them all. The new
    // window goes in right after the one that was split, ahead of `right`.
    for (EditBuffer* x : {w, right, lower}) EXPECT_EQ(x->window_count, 3);
    EXPECT_EQ(w->next_window, lower);
    EXPECT_EQ(lower->next_window, right);
    EXPECT_EQ(right->next_window, w);
}

TEST_F(FileCommandTest, SplitsStopAtTheSmallestWindows) {
    EditBuffer* w = start("a.txt", "one\n");
    // Edge and size are stored separately and must agree: a window from column 0 to 20 is 21 wide,
    // and one from row 0 to 6 is 7 high.
    w->win_right = 20;
    w->win_width = 21;
    w->win_bottom = 6;
    w->win_height = 7;
    for (uint16_t code : {ReadVert, ReadHorz}) {
        int before = beeps();
        // The size is checked before the prompt. A prompt would find the script empty and fail the
        // test.
        ASSERT_EQ(run(code), RESULT_DONE);  // no prompt: no key is read
        EXPECT_EQ(message(), "Cannot be split further");
        EXPECT_EQ(beeps(), before + 1);
        EXPECT_EQ(current_window, w);
        EXPECT_EQ(w->window_count, 1);
    }
    EXPECT_TRUE(rows_seen.empty());
    // One more column or row is enough.
    w->win_right = 21;
    w->win_width = 22;
    type("b.txt");
    ASSERT_EQ(run(ReadVert), RESULT_DONE);
    // 22 columns are 11, one for the border and 10.
    EXPECT_EQ(w->win_width, 11);
    EXPECT_EQ(current_window->win_width, 10);
}

TEST_F(FileCommandTest, ReadingAnOpenFileSharesItsLines) {
    EditBuffer* w = start("a.txt", "one\ntwo\n");
    // Marked as changed by hand, to show that the new window takes over the state of the lines it
    // shares instead of starting out as unchanged.
    w->change_state = CHANGED;
    w->line_number = 2;
    w->cur_line = line_lock(w->first_line)->next;
    w->positions[POSITION_FIRST_MARK].line_number = 2;
    type(path("a.txt"));
    ASSERT_EQ(run(ReadHorz), RESULT_DONE);
    EditBuffer* lower = current_window;
    ASSERT_NE(lower, w);
    EXPECT_EQ(message(), "Buffer exists elsewhere");
    EXPECT_EQ(lower->first_line, w->first_line);
    EXPECT_EQ(lower->cur_line, w->first_line);
    EXPECT_EQ(lower->last_line, w->last_line);
    EXPECT_EQ(lower->file_id, w->file_id);
    EXPECT_EQ(lower->change_state, CHANGED);
    EXPECT_EQ(lower->line_count, 3u);
    EXPECT_EQ(lower->line_number, 1u);
    EXPECT_EQ(lower->column, 1);
    EXPECT_EQ(lower->positions[POSITION_FIRST_MARK].line_number, 2u);  // the marks are kept
    EXPECT_EQ(count_file_windows(w->file_id), 2);
}

TEST_F(FileCommandTest, ReadNextAndReadPrevLinkTheNewScreenAndGoThere) {
    EditBuffer* a = start("a.txt", "a\n");
    // std::string(name, 1) takes the first character of the name, so b.txt holds "b".
    for (const char* name : {"b.txt", "c.txt", "d.txt"}) write(name, std::string(name, 1) + "\n");

    type("b.txt");
    ASSERT_EQ(run(ReadNext), RESULT_DONE);
    EditBuffer* b = current_window;
    ASSERT_NE(b, a);
    EXPECT_EQ(texts(b), (std::vector<std::string>{"b", ""}));
    EXPECT_EQ(screen_names(a), (std::vector<std::string>{"a.txt", "b.txt"}));

    type("c.txt");
    ASSERT_EQ(run(ReadNext), RESULT_DONE);
    EditBuffer* c = current_window;
    EXPECT_EQ(screen_names(a), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    type("d.txt");
    ASSERT_EQ(run(ReadPrev), RESULT_DONE);
    EditBuffer* d = current_window;
    // The new screen goes directly before the current one, c.txt, and not at the end of the ring.
    EXPECT_EQ(screen_names(a), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "c.txt"}));
    EXPECT_NE(d, c);
    EXPECT_EQ(d->window_count, 1);
    EXPECT_EQ(d->next_window, d);
    EXPECT_EQ(d->win_width, 80);
    EXPECT_EQ(d->win_height, 24);
    EXPECT_NE(status_row_text().find("d.txt"), std::string::npos);  // the status line of the new screen

    // ReadPrev from the first screen goes in before it, at the ring's end.
    current_window = a;
    type("e.txt");
    ASSERT_EQ(run(ReadPrev), RESULT_DONE);
    EXPECT_EQ(screen_names(a), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "c.txt", "e.txt"}));
}

TEST_F(FileCommandTest, QuickSaveSavesOnlyChangedFiles) {
    EditBuffer* w = start("a.txt", "one\n");
    int before = beeps();
    ASSERT_EQ(run(QuickSave), RESULT_DONE);
    EXPECT_EQ(message(), "No Changes");
    EXPECT_EQ(beeps(), before + 1);

    // A second window on the same file, linked into the same screen by hand, so
    // insert_window_after is followed by setting both counts.
    EditBuffer* sister = open_window("a.txt");
    ASSERT_NE(sister, nullptr);
    insert_window_after(w, sister);
    w->window_count = sister->window_count = 2;
    LineRecord* line = line_lock(w->first_line);
    // The text is changed in the shared record directly, which leaves change_state alone, so it is
    // set by hand in both windows. The save then has to clear it in both.
    line_text(line)[0] = 'O';
    w->change_state = sister->change_state = CHANGED;
    ASSERT_EQ(run(QuickSave), RESULT_DONE);
    EXPECT_EQ(read("a.txt"), "One\n");
    EXPECT_EQ(w->change_state, UNCHANGED);
    EXPECT_EQ(sister->change_state, UNCHANGED);
    EXPECT_EQ(status_row_text().substr(62, 2), "Sv");  // the status line is back
}

TEST_F(FileCommandTest, AFailedSaveIsReportedAndLosesNothing) {
    EditBuffer* w = start("a.txt", "old content\n");
    line_text(line_lock(w->first_line))[0] = 'O';
    w->change_state = CHANGED;
    file_faults.error = ENOSPC;
    // The first write fails as on a full disk. The old content must survive, so the file may not
    // be truncated before the new text has been written.
    file_faults.write_countdown = 0;
    int before = beeps();
    ASSERT_EQ(run(QuickSave), RESULT_DONE);
    EXPECT_EQ(message().rfind("Not saved (", 0), 0u) << message();
    EXPECT_GT(beeps(), before);
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_EQ(read("a.txt"), "old content\n");
    // The directory holds nothing but the file itself, so a failed save leaves no temporary file
    // behind.
    EXPECT_EQ(names_in_files(), (std::vector<std::string>{"a.txt"}));

    // The same through SaveFile under the window's own name.
    file_faults.write_countdown = 0;
    type("");  // Enter: the offered name
    ASSERT_EQ(run(SaveFile), RESULT_DONE);
    EXPECT_EQ(message().rfind("Not saved (", 0), 0u) << message();
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_EQ(read("a.txt"), "old content\n");
}

TEST_F(FileCommandTest, SaveFileWritesACopyAndKeepsTheWindowsName) {
    EditBuffer* w = start("a.txt", "one\r\ntwo\r\n");
    // A copy of the name, so the later comparisons would notice if SaveFile changed the window's
    // own.
    const std::string own = w->file_name;

    // The prompt offers the window's own name; Enter on an unchanged window.
    type("");
    ASSERT_EQ(run(SaveFile), RESULT_DONE);
    // The window's own name is offered here, not the remembered pattern, though the answer still
    // updates that pattern.
    EXPECT_EQ(rows_seen[0].substr(0, 7 + own.size()), "File:  " + own);
    EXPECT_EQ(message(), "No Changes");
    EXPECT_STREQ(remembered_pattern, (path("") + "*.txt").c_str());

    // Another name: a copy, the window unchanged and still on its file.
    type("copy.txt");
    ASSERT_EQ(run(SaveFile), RESULT_DONE);
    // The CR LF line ends come back unchanged in the copy.
    EXPECT_EQ(read("copy.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(std::string(w->file_name), own);
    EXPECT_EQ(w->change_state, UNCHANGED);
    EXPECT_NE(status_row_text().find("/a.txt "), std::string::npos);  // the status line names the window's file
    EXPECT_EQ(status_row_text().find("copy.txt"), std::string::npos);

    // A changed window: the copy holds the change, and the window stays
    // CHANGED, since its own file still holds the old text.
    line_text(line_lock(w->first_line))[0] = 'O';
    w->change_state = CHANGED;
    type("-r second.txt");  // a mode prefix is dropped here
    ASSERT_EQ(run(SaveFile), RESULT_DONE);
    EXPECT_EQ(read("second.txt"), "One\r\ntwo\r\n");
    EXPECT_EQ(read("a.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(std::string(w->file_name), own);
    EXPECT_EQ(w->change_state, CHANGED);
    // Elsewhere a prefix gives the window its mode. Here it must neither reach the window nor
    // become part of the file name.
    EXPECT_FALSE(w->window_flags & READ_ONLY);

    // Under its own name, typed relatively: the save itself.
    w->change_state = CHANGED;
    type("a.txt");
    ASSERT_EQ(run(SaveFile), RESULT_DONE);
    // The typed name is relative and the window's is a full path, so they have to be recognised as
    // the same file. Only then is the window marked as unchanged.
    EXPECT_EQ(read("a.txt"), "One\r\ntwo\r\n");
    EXPECT_EQ(w->change_state, UNCHANGED);
}

TEST_F(FileCommandTest, TheFieldEndsAtTheRowsEndOnAnyWidth) {
    const std::string name = "a_rather_long_name_to_show_whether_the_field_scrolls.txt";
    for (int columns : {80, 300}) {
        SCOPED_TRACE(columns);
        // A new terminal changes the number of columns, so the metrics are computed again before a
        // window is opened on it.
        test_terminal_close(term);
        term = test_terminal_open(columns, 25, true);
        video_clear();
        compute_screen_metrics();
        EditBuffer* w = start(name, "one\n");
        rows_seen.clear();
        // Two codes make two reads: entry 1 of rows_seen is the row after EndOfLine took effect,
        // and Abort then leaves the prompt without saving.
        keys = {EndOfLine, Abort};
        ASSERT_EQ(run(SaveFile), RESULT_DONE);
        ASSERT_EQ(rows_seen.size(), 2u);
        const std::string own = w->file_name;
        // The field gets the columns after the label, at most 255: 73 on 80 columns, and 255
        // rather than 293 on 300.
        const size_t width = static_cast<size_t>(std::min(columns - 7, 255));
        // At the end of the text the cursor stays inside the row, on the
        // cell after the last character shown.
        const size_t shown = std::min(own.size(), width - 1);
        // One cell of the field is kept for the cursor. On 80 columns at most 72 characters show,
        // the tail of a longer name, and the cursor then stands at 7 + 72 = 79, the last column.
        EXPECT_EQ(rows_seen[1].substr(7, shown), own.substr(own.size() - shown));
        EXPECT_EQ(cursor_columns_seen.back(), static_cast<int>(7 + shown));
        EXPECT_LT(cursor_columns_seen.back(), columns);
    }
}

TEST_F(FileCommandTest, SaveFileRefusesReadOnlyAndBadTargets) {
    EditBuffer* w = start("a.txt", "one\n");
    write("locked.txt", "keep\n");
    // Taking away the write permission makes the existing file a target that SaveFile must refuse
    // rather than replace.
    fs::permissions(path("locked.txt"), fs::perms::owner_read);
    fs::create_directory(files / "sub");
    for (const std::string& name : {std::string("locked.txt"), std::string("sub"), std::string("sub/")}) {
        SCOPED_TRACE(name);
        type(name);
        int before = beeps();
        ASSERT_EQ(run(SaveFile), RESULT_DONE);
        EXPECT_EQ(message(), "Read only or bad file name");
        EXPECT_EQ(beeps(), before + 1);
    }
    EXPECT_EQ(read("locked.txt"), "keep\n");
    EXPECT_EQ(std::string(w->file_name), path("a.txt"));

    // Esc: the window's name stays, nothing is written.
    keys = {'x', Abort};
    ASSERT_EQ(run(SaveFile), RESULT_DONE);
    EXPECT_EQ(message(), "Command aborted");
    EXPECT_EQ(std::string(w->file_name), path("a.txt"));

    // A read-only window does not ask at all.
    w->window_flags |= READ_ONLY;
    w->change_state = CHANGED;
    rows_seen.clear();
    // The window counts as changed, so there would be something to save. That a.txt keeps its text
    // shows that the read-only flag alone stops the command.
    ASSERT_EQ(file_command(w, SaveFile), RESULT_DONE);
    EXPECT_TRUE(rows_seen.empty());
    EXPECT_EQ(read("a.txt"), "one\n");
}

TEST_F(FileCommandTest, LoadFileAndTheUnusedCodesDoNothing) {
    EditBuffer* w = start("a.txt", "one\n");
    // Cleared first, so that an empty message at the end proves that none of these codes wrote
    // one.
    clear_message();
    for (uint16_t code : {LoadFile, uint16_t(0x500B), uint16_t(0x500C), SaveAll, SavePrompt,
                          SaveNone, SaveAllUnnamed, uint16_t(0x5FFF)}) {
        EXPECT_EQ(file_command(w, code), RESULT_DONE) << code;
    }
    EXPECT_TRUE(rows_seen.empty());
    EXPECT_EQ(message(), "");
    EXPECT_EQ(current_window, w);
}

namespace {

// Adds a private settings directory and a fresh default key map to the fixture, so key-map files
// never touch the user's own.
class KeyMapFileTest : public FileCommandTest {
protected:
    fs::path ini;
    void SetUp() override {
        FileCommandTest::SetUp();
        ini = fs::path(dir) / "config" / "quorvane";  // created by the first save
        // settings_file_name takes its directory from this variable, so the variable is set first.
        // The base SetUp has to run before that, as the path is built from its `dir`.
        setenv("QUORVANE_INI", ini.c_str(), 1);
        ASSERT_EQ(settings_file_name(), SETTINGS_NAME_OK);
        ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
        start("a.txt", "one\n");
    }
    void TearDown() override {
        // Checked before the map is cleared, while a damaged one could still be seen.
        EXPECT_TRUE(key_map_check());
        key_map_clear();
        // The name is worked out again once the variable is gone, so that later tests do not keep
        // this directory.
        unsetenv("QUORVANE_INI");
        (void)settings_file_name();
        FileCommandTest::TearDown();
    }
    static std::string dump() { return dump_map(); }
};

}  // namespace

TEST_F(KeyMapFileTest, ASavedMapLoadsBackToTheSameBindings) {
    const KeyCode f9 = 0x4300;
    const KeyCode sequence[] = {0x2100, 'X', 'Y'};  // Alt-F X Y
    // One binding on a single key and one on a sequence of three, so that the saved file has to
    // carry nested prefixes too.
    ASSERT_EQ(key_map_bind(&f9, 1, QuickSave), KEYMAP_OK);
    ASSERT_EQ(key_map_bind(sequence, 3, InsFile), KEYMAP_OK);
    const std::string saved = dump();

    // Only the last component counts: the file goes to the INI directory.
    type(path("elsewhere") + "/my.map");
    ASSERT_EQ(run(SaveKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "Key-map saved.");
    ASSERT_TRUE(fs::exists(ini / "my.map"));
    EXPECT_FALSE(fs::exists(path("elsewhere")));

    // Back to the defaults, and the dump must differ, or a load that did nothing would pass the
    // test.
    ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
    ASSERT_NE(dump(), saved);
    type("my.map");
    ASSERT_EQ(run(LoadKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "Key-map loaded.");
    EXPECT_EQ(dump(), saved);
    EXPECT_EQ(key_map_lookup(&f9, 1), QuickSave);
    EXPECT_EQ(key_map_lookup(sequence, 3), InsFile);
}

TEST_F(KeyMapFileTest, SavingOverAMapAsksFirst) {
    type("my.map");
    ASSERT_EQ(run(SaveKeyMap), RESULT_DONE);
    const std::string first = [&] {
        std::ifstream in(ini / "my.map", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The length is given because the bytes include zeros, at which a plain C string would end.
    ASSERT_EQ(first.substr(0, 4), std::string("\x01\x00\x00\x01", 4));

    const KeyCode f9 = 0x4300;
    ASSERT_EQ(key_map_bind(&f9, 1, QuickSave), KEYMAP_OK);
    type("my.map");
    // Read by the overwrite question, after the file name and its Enter. The question is the last
    // row recorded, hence back() below.
    keys.push_back('N');
    ASSERT_EQ(run(SaveKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "Command aborted");
    const std::string question = "Overwrite file: \"" + (ini / "my.map").string() + "\" ? (Y)es (N)o  :";
    EXPECT_EQ(rows_seen.back().substr(0, question.size()), question);
    EXPECT_EQ(fs::file_size(ini / "my.map"), first.size());

    type("my.map");
    // The answer is accepted in lower case as well as in upper case.
    keys.push_back('y');
    ASSERT_EQ(run(SaveKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "Key-map saved.");
    EXPECT_EQ(fs::file_size(ini / "my.map"), first.size());  // F9 was bound already, to PrevScreen

    // A full disk: the message, and the old file is still whole.
    file_faults.error = ENOSPC;
    // The user has agreed to the overwrite, and still the old file must stay until the new one is
    // written.
    file_faults.write_countdown = 0;
    const KeyCode f11 = 0x8500;
    ASSERT_EQ(key_map_bind(&f11, 1, QuickSave), KEYMAP_OK);
    type("my.map");
    keys.push_back('Y');
    ASSERT_EQ(run(SaveKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "saving key-map");
    EXPECT_EQ(fs::file_size(ini / "my.map"), first.size());
}

TEST_F(KeyMapFileTest, ADamagedOrMissingMapLeavesTheMapAlone) {
    const std::string before = dump();
    type("missing.map");
    ASSERT_EQ(run(LoadKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "File: \"" + (ini / "missing.map").string() + "\" not found.");

    // Created by hand, since no save has run in this test that would have made the directory.
    fs::create_directories(ini);
    {
        std::ofstream out(ini / "bad.map", std::ios::binary);
        out << std::string("\x01\x00\x00\x01\x05\x00", 6);  // a prefix whose block ends early
    }
    int beeps_before = beeps();
    type("bad.map");
    ASSERT_EQ(run(LoadKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "loading key-map");
    EXPECT_EQ(beeps(), beeps_before + 1);
    // The file fails partway through, so whatever was read up to there must not show in the live
    // map.
    EXPECT_EQ(dump(), before);

    keys = {Abort};
    ASSERT_EQ(run(LoadKeyMap), RESULT_DONE);
    EXPECT_EQ(message(), "Command aborted");
    EXPECT_EQ(dump(), before);
}
