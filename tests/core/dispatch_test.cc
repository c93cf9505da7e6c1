/*
 * Follows command codes through dispatch_command(): the undo step before, the handler of the
 * code's group, the undo step after, and then the memory message, the cursor and the value
 * display. Recording functions fill the global command_handlers table and append their name and
 * code to calls, so the path of a command can be read from that list. What they return is set
 * through handler_result and undo_result, which is how a lack of memory or a quit is played. Keys
 * for prompts come from script, and the results are read from the status row, the bell count and
 * the cursor.
 */
#include "core/dispatch.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.hh"
#include "core/windows.hh"
#include "keys/key_map.hh"
#include "screen/status_row_fixture.hh"

namespace {

using status_row_test::script;
using status_row_test::StatusRowTest;

// Which handler entries ran, in order, with their codes.
struct Call {
    std::string entry;
    uint16_t code;
};
// Emptied by SetUp(). A test that dispatches several codes clears it in between when it needs the
// calls of one alone.
std::vector<Call> calls;
// Returned by all the recording handlers. undo_result does the same for undo_before; undo_after
// has no such switch and reports success.
uint16_t handler_result = RESULT_DONE;
uint16_t undo_result = RESULT_DONE;

// The macro's argument becomes both the function and the text in calls, so the names the tests
// compare are the function names. handler_result is read at the time of the call and may be
// changed between two dispatches.
#define RECORDING(name)                                   \
    uint16_t name(EditBuffer*, uint16_t code) {           \
        calls.push_back({#name, code});                   \
        return handler_result;                            \
    }
RECORDING(typing)
RECORDING(cursor)
RECORDING(deletion)
RECORDING(toggles)
RECORDING(blocks)
RECORDING(files)
RECORDING(windows)
RECORDING(macros)
RECORDING(define_key)
RECORDING(key_binding)
#undef RECORDING

uint16_t undo_before(EditBuffer*, uint16_t code) {
    // handlers_run() sorts out the undo steps by the prefix "undo", so the names of both have to
    // start with it.
    calls.push_back({"undo_before", code});
    return undo_result;
}
uint16_t undo_after(EditBuffer*, uint16_t code) {
    calls.push_back({"undo_after", code});
    return RESULT_DONE;
}

class DispatchTest : public StatusRowTest {
  protected:
    void SetUp() override {
        StatusRowTest::SetUp();
        calls.clear();
        handler_result = undo_result = RESULT_DONE;
        // The values go into the table by position. The recorders share one signature, so two of
        // them swapped here would still compile and send codes to the wrong group.
        command_handlers = {typing, cursor,     deletion,    toggles,     blocks,    files,
                            windows, macros,    define_key,  key_binding, undo_before, undo_after,
                            command_not_built};
        set_default_settings(settings);
        window.window_count = 1;
        // The single window is its own neighbour in both rings, so a walk along either comes back
        // to it at once.
        window.next_window = window.prev_window = &window;
        window.next_screen = window.prev_screen = &window;
        window.file_id = 3;
    }
    void TearDown() override {
        // The table is global: recorders left in it would be called by later tests in the same
        // program.
        reset_command_handlers();
        set_default_settings(settings);
        StatusRowTest::TearDown();
    }
    // The handler entries that ran, without the undo steps.
    static std::vector<std::string> handlers_run() {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (c.entry.rfind("undo", 0) != 0) out.push_back(c.entry);
        return out;
    }
};

TEST_F(DispatchTest, EveryGroupReachesItsHandlerBetweenTheUndoSteps) {
    // The codes come from different places in each group. 0x2FFF has no name here and still goes
    // to deletion, so the group follows from the number and not from a list of known commands.
    struct Case {
        uint16_t code;
        const char* entry;
    } cases[] = {
        {'a', "typing"},         {0x00, "typing"},        {NewLine, "typing"},     {CsrUp, "cursor"},
        {C_Function, "cursor"},  {DelLine, "deletion"},   {0x2FFF, "deletion"},    {ToggleIns, "toggles"},
        {InsBlock, "blocks"},    {SaveFile, "files"},     {SaveNone, "files"},     {NextScreen, "windows"},
        {Play1, "macros"},       {QuoteKey, "macros"},    {DefineKey, "define_key"},
        {KeyBinding, "key_binding"},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(dispatch_command(&window, c.code), RESULT_DONE);
        // Three calls also mean that no second handler ran and that the value display stayed off.
        ASSERT_EQ(calls.size(), 3u) << std::hex << c.code;
        EXPECT_EQ(calls[0].entry, "undo_before");
        EXPECT_EQ(calls[1].entry, c.entry) << std::hex << c.code;
        EXPECT_EQ(calls[1].code, c.code);
        EXPECT_EQ(calls[2].entry, "undo_after");
    }
}

TEST_F(DispatchTest, UnboundCodesSayKeyNotDefinedButNullCmdIsSilent) {
    for (uint16_t code : {KeyNotBound, PrefixKey, MacroNoMemory, uint16_t(0x0FFF), uint16_t(0x8000),
                          uint16_t(0xF123)}) {
        // Filled with a known character, so that a message can be told from a row left alone.
        status_row_test::StatusRowTest::mark_row(status_row, '#');
        // Drops the flags the previous message left behind, so each round starts alike.
        editor_state = 0;
        int before = bells();
        EXPECT_EQ(dispatch_command(&window, code), RESULT_DONE);
        EXPECT_EQ(status_text(0, 16), "Key not defined.") << std::hex << code;
        EXPECT_EQ(bells(), before + 1);  // the error form beeps
        EXPECT_TRUE(handlers_run().empty());
    }
    mark_row(status_row, '#');
    int before = bells();
    EXPECT_EQ(dispatch_command(&window, NullCmd), RESULT_DONE);
    EXPECT_EQ(status_text(0, 3), "###");
    EXPECT_EQ(bells(), before);
}

TEST_F(DispatchTest, ReadOnlyWindowAsksBeforeTypingAndDeleting) {
    window.window_flags |= READ_ONLY;
    snprintf(window.file_name, sizeof window.file_name, "/nonexistent-dir/never.txt");
    // The answer to the question the read-only window asks. N drops the command and leaves the
    // flag set, so the next command asks again.
    script = {'N'};
    EXPECT_EQ(dispatch_command(&window, 'x'), RESULT_DONE);
    EXPECT_TRUE(handlers_run().empty());
    EXPECT_TRUE(window.window_flags & READ_ONLY);
    // The before step ran; the after step too (the recorder decides what to keep).
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().entry, "undo_before");

    calls.clear();
    script = {'C'};
    EXPECT_EQ(dispatch_command(&window, DelCurChar), RESULT_DONE);
    EXPECT_TRUE(handlers_run().empty());

    // A file that does not exist yet: Y clears the flag and the key goes on.
    calls.clear();
    script = {'Y'};
    EXPECT_EQ(dispatch_command(&window, 'x'), RESULT_DONE);
    EXPECT_EQ(handlers_run(), std::vector<std::string>{"typing"});
    EXPECT_FALSE(window.window_flags & READ_ONLY);
}

TEST_F(DispatchTest, YesMakesAReadOnlyFileWritable) {
    char dir[] = "/tmp/dispatch_ro_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    snprintf(window.file_name, sizeof window.file_name, "%s/ro.txt", dir);
    FILE* f = fopen(window.file_name, "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(chmod(window.file_name, 0444), 0);
    window.window_flags |= READ_ONLY;
    // The small letter has to count as well as the capital Y used above.
    script = {'y'};
    EXPECT_EQ(dispatch_command(&window, NewLine), RESULT_DONE);
    EXPECT_EQ(handlers_run(), std::vector<std::string>{"typing"});
    struct stat st {};
    ASSERT_EQ(stat(window.file_name, &st), 0);
    // Clearing the window's flag alone would not help a later save: the owner's write bit on disk
    // has to be set too.
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    remove(window.file_name);
    rmdir(dir);
}

TEST_F(DispatchTest, BinaryWindowRefusesDeletionSilently) {
    // No answer is put in script, because this refusal comes without a question, a message or a
    // bell.
    window.window_flags |= BINARY;
    mark_row(status_row, '#');
    int before = bells();
    EXPECT_EQ(dispatch_command(&window, DelLine), RESULT_DONE);
    EXPECT_TRUE(handlers_run().empty());
    EXPECT_EQ(bells(), before);
    EXPECT_EQ(status_text(0, 3), "###");
    // Typing still works in a binary window.
    EXPECT_EQ(dispatch_command(&window, 'q'), RESULT_DONE);
    EXPECT_EQ(handlers_run(), std::vector<std::string>{"typing"});
}

TEST_F(DispatchTest, ReadOnlyWindowIgnoresMacroCodesButNotTheKeyBinder) {
    window.window_flags |= READ_ONLY;
    // Again no answer is prepared: macro codes are dropped without the question that typing
    // raises. DefineKey below has a handler of its own and is let through.
    EXPECT_EQ(dispatch_command(&window, Play1), RESULT_DONE);
    EXPECT_EQ(dispatch_command(&window, LoadStartupMacro), RESULT_DONE);
    EXPECT_TRUE(handlers_run().empty());
    EXPECT_EQ(dispatch_command(&window, DefineKey), RESULT_DONE);
    EXPECT_EQ(handlers_run(), std::vector<std::string>{"define_key"});
}

TEST_F(DispatchTest, MacroGroupResultIsAlwaysDone) {
    // The lack of memory reported by the macros handler must not reach the caller, while the
    // cursor handler in the next test has its result passed on.
    handler_result = RESULT_NO_MEMORY;
    EXPECT_EQ(dispatch_command(&window, Play2), RESULT_DONE);
}

TEST_F(DispatchTest, OutOfMemoryIsReportedOnceAfterTheCommand) {
    handler_result = RESULT_NO_MEMORY;
    undo_result = RESULT_NO_MEMORY;
    int before = bells();
    // Two steps report a lack of memory here, yet there is one message and one bell.
    EXPECT_EQ(dispatch_command(&window, CsrDn), RESULT_NO_MEMORY);
    EXPECT_EQ(status_text(0, 25), "*** Not Enough Memory ***");
    EXPECT_EQ(bells(), before + 1);
    // The before step failed: no after step.
    for (const Call& c : calls) EXPECT_NE(c.entry, "undo_after");

    // Now only the undo step fails. The message still appears, but the result is that of the
    // handler, so the command counts as done.
    handler_result = RESULT_DONE;
    undo_result = RESULT_NO_MEMORY;
    calls.clear();
    EXPECT_EQ(dispatch_command(&window, CsrDn), RESULT_DONE);
    EXPECT_EQ(status_text(0, 25), "*** Not Enough Memory ***");
}

TEST_F(DispatchTest, QuitIsPassedOnWithoutPlacingTheCursor) {
    handler_result = RESULT_QUIT;
    editor_state |= WINDOW_OUTPUT;
    window.cursor_x = 7;
    window.cursor_y = 3;
    // Put away from the window's own position, 7 and 3. After the quit it has to stay here; the
    // second dispatch moves it, which shows that the same set-up would have placed it.
    set_cursor_pos(0, 0);
    EXPECT_EQ(dispatch_command(&window, SaveAll), RESULT_QUIT);
    EXPECT_EQ(video_cursor_column, 0);
    handler_result = RESULT_DONE;
    EXPECT_EQ(dispatch_command(&window, CsrRight), RESULT_DONE);
    EXPECT_EQ(video_cursor_column, 7);
    EXPECT_EQ(video_cursor_row, 3);
}

// A handler that makes another window current, as NextScreen does.
EditBuffer other{};
uint16_t go_to_other(EditBuffer*, uint16_t) {
    current_window = &other;
    return RESULT_DONE;
}

TEST_F(DispatchTest, StepsAfterTheHandlerUseTheNewCurrentWindow) {
    other = {};
    // Wider than one byte and different from the 3 of the first window, so the heap's owner shows
    // both which window was used and that 0x109 was cut to 0x09.
    other.file_id = 0x109;
    other.window_count = 1;
    other.next_window = other.prev_window = other.next_screen = other.prev_screen = &other;
    other.cursor_x = 11;
    other.cursor_y = 5;
    command_handlers.windows = go_to_other;
    editor_state |= WINDOW_OUTPUT;
    EXPECT_EQ(dispatch_command(&window, NextScreen), RESULT_DONE);
    EXPECT_EQ(video_cursor_column, 11);
    EXPECT_EQ(video_cursor_row, 5);
    EXPECT_EQ(vm_heap.current_owner, 0x09);  // the low byte of the new file's id
    // other would otherwise stay the current window after this test.
    current_window = &window;
}

TEST_F(DispatchTest, DecHexDisplayRunsAfterEveryCommand) {
    settings.show_char_value = 1;
    EXPECT_EQ(dispatch_command(&window, CsrLeft), RESULT_DONE);
    ASSERT_EQ(handlers_run(), (std::vector<std::string>{"cursor", "toggles"}));
    EXPECT_EQ(calls.back().code, DispValues);
    // It bypasses the dispatcher: no undo steps around it.
    EXPECT_EQ(calls[calls.size() - 2].entry, "undo_after");
}

// A handler that dispatches two codes of its own, as TabForward does.
uint16_t redispatching(EditBuffer* w, uint16_t) {
    calls.push_back({"outer", 0});
    (void)dispatch_command(w, ' ');
    (void)dispatch_command(w, ' ');
    return RESULT_DONE;
}

TEST_F(DispatchTest, DispatchIsReentrant) {
    // Each inner dispatch has to run its own pair of undo steps to the end inside the outer pair,
    // so the dispatcher must not rely on anything a nested call changes.
    command_handlers.toggles = redispatching;
    EXPECT_EQ(dispatch_command(&window, TabForward), RESULT_DONE);
    std::vector<std::string> order;
    for (const Call& c : calls) order.push_back(c.entry);
    EXPECT_EQ(order, (std::vector<std::string>{"undo_before", "outer", "undo_before", "typing",
                                               "undo_after", "undo_before", "typing", "undo_after",
                                               "undo_after"}));
}

TEST_F(DispatchTest, KeyBindingShowsTheCommandOrThatNoneIsBound) {
    // The recorders show nothing on the screen, so the real handlers are needed here.
    reset_command_handlers();
    ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
    struct Case {
        // The code is what the next key read returns. One with a command name is shown by that
        // name, even KeyNotBound itself; a plain character such as 'x' has none and gets the
        // message.
        uint16_t code;
        std::string shown;
    } cases[] = {{SearchFwd, "SearchFwd"}, {KeyNotBound, "KeyNotBound"}, {'x', "Key(s) not bound."}};
    for (const Case& c : cases) {
        script = {c.code};
        editor_state = 0;
        window.cursor_x = 4;
        window.cursor_y = 2;
        set_cursor_pos(4, 2);
        EXPECT_EQ(dispatch_command(&window, KeyBinding), RESULT_DONE);
        ASSERT_FALSE(status_row_test::reads.empty());
        // The label from column 1, the cursor and then the answer at 12.
        const status_row_test::Read& read = status_row_test::reads.back();
        // The label fills columns 0 to 10 with its leading blank, and column 11 is a blank too,
        // which puts the cursor and the answer at column 12.
        EXPECT_EQ(read.row.substr(0, 11), " Bound key:");
        EXPECT_EQ(read.cursor_column, 12);
        EXPECT_TRUE(read.state & STATUS_HELD);
        EXPECT_EQ(status_text(0, 12 + static_cast<int>(c.shown.size())), " Bound key: " + c.shown);
        // The flag is set only while the prompt waits for the key. Left on, it would outlast the
        // command.
        EXPECT_FALSE(editor_state & STATUS_HELD);
        EXPECT_TRUE(editor_state & STATUS_DIRTY);
        // The prompt had moved the cursor to column 12; after the command it is back at the
        // window's own column.
        EXPECT_EQ(video_cursor_column, 4);
    }
    // The key map is global as well, so it is emptied for the tests that follow.
    key_map_clear();
}

}  // namespace
