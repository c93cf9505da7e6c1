/*
 * Checks the bottom status row by setting the fields of one window, calling the drawing functions
 * and comparing the cells they leave in the video grid. Rows are often filled with '#' first, so
 * that a cell left alone can be told from one drawn blank. Field columns count from the right
 * edge: at 80 columns, 41, 54, 62, 66 and 73 are the width less 39, 26, 18, 14 and 7. STATUS_DIRTY
 * asks for a redraw, STATUS_HELD blocks it, and on a clean row the field functions draw when a
 * value differs from the last one drawn.
 */
#include "screen/status_line.hh"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "screen/prompts.hh"
#include "screen/status_row_fixture.hh"

namespace {

using namespace status_row_test;

// Kept apart from the digits that follow: written as one literal, "C\x1012" would take the digits
// into the hex escape.
const std::string C_LABEL = "C\x10";
const std::string R_LABEL = "R\x10";

class StatusLineTest : public StatusRowTest {
  protected:
    // Changes the window's fields without drawing; a name too long for file_name is cut by
    // snprintf.
    void set_window(const char* name, uint16_t flags, uint16_t change, uint16_t column, uint32_t line) {
        std::snprintf(window.file_name, sizeof window.file_name, "%s", name);
        window.window_flags = flags;
        window.change_state = change;
        window.column = column;
        window.line_number = line;
    }
    // Sets the dirty bit first because draw_status_line leaves a clean row alone; the other state
    // bits are kept.
    void draw_full() {
        editor_state |= STATUS_DIRTY;
        draw_status_line();
    }
};

TEST_F(StatusLineTest, LayoutAtEightyColumns) {
    set_window("/home/u/notes.txt", READ_ONLY | INSERT, CHANGED, 12, 345);
    draw_full();
    const std::string expected = RowBuilder(80)
                                     .at(0, "/home/u/notes.txt")
                                     .at(41, "RdOnly Text")
                                     .at(54, "[...i]")
                                     .at(62, "Ch")
                                     .at(66, C_LABEL + "12")
                                     .at(73, R_LABEL + "345")
                                     .row;
    EXPECT_EQ(status_text(), expected);
    // Blank cells between the fields must carry the status attribute too, so the whole row is
    // compared.
    for (int c = 0; c < 80; ++c) EXPECT_EQ(attr_at(c, status_row), status_attribute) << "column " << c;
    EXPECT_EQ(editor_state & STATUS_DIRTY, 0);
    EXPECT_EQ(status_row, 24);
}

TEST_F(StatusLineTest, LayoutFollowsTheScreenWidth) {
    // Every field is placed back from the right edge; the name field gets
    // screen_width - 50 cells; fields that would start left of column 0 are
    // left out, the indicators below 27 columns, the positions at 16 or less.
    struct Case { int width; std::string expected; };
    const std::string name = "/a/rather/long/path/to/some/source/file/of/the/project/main.cc";  // 62
    // The name is 62 characters, so 60 columns leave 60 - 50 = 10 cells and show it from index 52.
    // At 26 columns the indicators would land on 26 - 26 = 0 and are already gone; at 17 "Sv"
    // would land on -1.
    const Case cases[] = {
        {132, RowBuilder(132).at(0, name).at(93, "       Text").at(106, "[...i]").at(114, "Sv")
                  .at(118, C_LABEL + "7").at(125, R_LABEL + "99999").row},
        {60, RowBuilder(60).at(0, name.substr(52)).at(21, "       Text").at(34, "[...i]").at(42, "Sv")
                 .at(46, C_LABEL + "7").at(53, R_LABEL + "99999").row},
        {50, RowBuilder(50).at(11, "       Text").at(24, "[...i]").at(32, "Sv")
                 .at(36, C_LABEL + "7").at(43, R_LABEL + "99999").row},
        {27, RowBuilder(27).at(1, "[...i]").at(9, "Sv").at(13, C_LABEL + "7").at(20, R_LABEL + "99999").row},
        {26, RowBuilder(26).at(8, "Sv").at(12, C_LABEL + "7").at(19, R_LABEL + "99999").row},
        {17, RowBuilder(17).at(3, C_LABEL + "7").at(10, R_LABEL + "99999").row},
        {16, RowBuilder(16).row},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        // Must come before the row is marked, since it clears the grid and recomputes status_row.
        use_size(c.width, 12);
        set_window(name.c_str(), INSERT, UNCHANGED, 7, 99999);
        // The row above must stay untouched: nothing spills off the row.
        mark_row(status_row - 1, '#');
        draw_full();
        EXPECT_EQ(status_text(), c.expected);
        EXPECT_EQ(row_text(status_row - 1), std::string(c.width, '#'));
        for (int col = 0; col < c.width; ++col) ASSERT_EQ(attr_at(col, status_row), status_attribute);
    }
}

TEST_F(StatusLineTest, LongFileNamesShowTheirLastCharacters) {
    struct Case { int width; std::string name; std::string shown; };
    const std::string n31 = "/abcdefghijklmnopqrstuvwxyz/0123";  // 32 characters
    // With one repeated letter, 82 x's can stand for the last 132 - 50 characters; a name drawn
    // from its start would show the slash.
    const std::string n159(159, 'x');
    const Case cases[] = {
        {80, n31.substr(1), n31.substr(2)},  // 31 characters: the last 30
        {80, n31.substr(2), n31.substr(2)},  // exactly 30: whole
        {132, "/" + n159.substr(1), n159.substr(0, 82)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_size(c.width, 25);
        set_window(c.name.c_str(), 0, UNCHANGED, 1, 1);
        draw_full();
        EXPECT_EQ(status_text(0, c.width - 50), c.shown);
        // The 11 cells between the name field and the kind field stay blank even when the name
        // fills its field.
        EXPECT_EQ(status_text(c.width - 50, c.width - 39), std::string(11, ' '));
    }
}

TEST_F(StatusLineTest, KindAndChangeFields) {
    struct Case { uint16_t flags; uint16_t change; const char* kind; const char* indicators; const char* saved; };
    const Case cases[] = {
        {0, UNCHANGED, "       Text", "[....]", "Sv"},
        {BINARY, CHANGED, "       Bin ", "[....]", "Ch"},
        {READ_ONLY | BINARY | INSERT, UNCHANGED, "RdOnly Bin ", "[...i]", "Sv"},
        {READ_ONLY, CHANGED, "RdOnly Text", "[....]", "Ch"},
    };
    // The row is not cleared between cases, so a shorter value must blank what the longer one
    // left: "Bin " after "Text" has to erase the final t.
    for (const Case& c : cases) {
        set_window("f", c.flags, c.change, 1, 1);
        draw_full();
        EXPECT_EQ(status_text(41, 52), c.kind);
        EXPECT_EQ(status_text(54, 60), c.indicators);
        EXPECT_EQ(status_text(62, 64), c.saved);
    }
}

TEST_F(StatusLineTest, NothingIsDrawnWhileHeldOrClean) {
    set_window("f", INSERT, UNCHANGED, 1, 1);
    draw_full();
    mark_row(status_row, '#');
    draw_status_line();  // not dirty
    EXPECT_EQ(status_text(), std::string(80, '#'));

    // Held wins over dirty, and the dirty bit survives, so the redraw stays pending.
    editor_state = STATUS_DIRTY | STATUS_HELD;
    draw_status_line();
    // These values change while drawing is blocked. The field functions must not record them as
    // drawn, or the calls after the release would find no difference and skip them.
    window.column = 40;
    window.window_flags = 0;
    draw_position_fields();
    draw_lock_indicators();
    EXPECT_EQ(status_text(), std::string(80, '#'));
    EXPECT_EQ(editor_state, STATUS_DIRTY | STATUS_HELD);

    // Once the row is free, the fields changed meanwhile are drawn even
    // without STATUS_DIRTY.
    editor_state = 0;
    draw_position_fields();
    draw_lock_indicators();
    EXPECT_EQ(status_text(54, 60), "[....]");
    EXPECT_EQ(status_text(66, 73), C_LABEL + "40   ");
    // The field functions touch their own cells, so the name and kind areas keep the marker.
    EXPECT_EQ(status_text(0, 54), std::string(54, '#'));
}

TEST_F(StatusLineTest, FieldsRedrawOnlyWhenTheirValuesChange) {
    set_window("f", INSERT, UNCHANGED, 5, 10);
    draw_full();
    mark_row(status_row, '#');
    draw_position_fields();
    draw_lock_indicators();
    EXPECT_EQ(status_text(), std::string(80, '#')) << "unchanged values draw nothing";

    // One changed number redraws the whole position group, including the unchanged "Sv" and column
    // 5; the gap at columns 64 and 65 keeps its marker.
    window.line_number = 11;
    draw_position_fields();
    EXPECT_EQ(status_text(62, 80), "Sv##" + C_LABEL + "5    " + R_LABEL + "11   ");
    EXPECT_EQ(status_text(54, 60), "######");

    mark_row(status_row, '#');
    // The saved state belongs to the position group, so changing it alone is enough to trigger
    // that redraw.
    window.change_state = CHANGED;
    draw_position_fields();
    EXPECT_EQ(status_text(62, 64), "Ch");

    window.window_flags = 0;  // insert mode off
    draw_lock_indicators();
    EXPECT_EQ(status_text(54, 60), "[....]");
    EXPECT_EQ(status_text(0, 54), std::string(54, '#'));
}

TEST_F(StatusLineTest, AMessageStaysUntilTheStatusLineIsDirtyAndDrawn) {
    set_window("/src/file.c", INSERT, CHANGED, 3, 42);
    draw_full();
    std::string text(70, 'm');
    // Cycling letters make neighbouring cells differ, so a shifted or partly overwritten message
    // is noticed.
    for (int i = 0; i < 70; ++i) text[i] = static_cast<char>('a' + i % 26);
    show_message(text.c_str());
    EXPECT_NE(editor_state & STATUS_DIRTY, 0);
    EXPECT_EQ(status_text(), text + std::string(10, ' '));

    // The idle refresh while waiting for a key draws over the message.
    draw_position_fields();
    draw_lock_indicators();
    // The values equal those draw_full drew, yet the fields are drawn again here. Message letters
    // remain between them, at columns 60, 61, 64 and 65.
    std::string expected = text + std::string(10, ' ');
    expected.replace(54, 6, "[...i]");
    expected.replace(62, 2, "Ch");
    expected.replace(66, 14, C_LABEL + "3    " + R_LABEL + "42   ");
    EXPECT_EQ(status_text(), expected);

    // The key's arrival brings the status line back.
    draw_status_line();
    // The name has 11 characters; the blank after it shows that the message was erased. No bit was
    // set again, so the field calls had left STATUS_DIRTY on.
    EXPECT_EQ(status_text(0, 12), "/src/file.c ");
    EXPECT_EQ(editor_state & STATUS_DIRTY, 0);
}

TEST_F(StatusLineTest, ShowMessageIsInertDuringAPromptAndOnTheDosScreen) {
    mark_row(status_row, '#');
    editor_state = STATUS_HELD;
    show_message("hello");
    // A refused message must not set STATUS_DIRTY either, so the state word is compared as well.
    EXPECT_EQ(editor_state, STATUS_HELD);
    EXPECT_EQ(status_text(), std::string(80, '#'));

    editor_state = 0;
    // Serves as both dos_screen and current_window; TearDown resets the two pointers.
    EditBuffer console{};
    console.window_flags = DOS_SCREEN;
    dos_screen = &console;
    current_window = &console;
    show_message("hello");
    EXPECT_EQ(editor_state, 0);
    EXPECT_EQ(status_text(), std::string(80, '#'));
    editor_state = STATUS_DIRTY;
    draw_status_line();
    draw_position_fields();
    EXPECT_EQ(status_text(), std::string(80, '#')) << "no status line over the DOS screen";
}

TEST_F(StatusLineTest, MessagesAreCutToTheRow) {
    use_size(40, 10);
    mark_row(status_row - 1, '#');
    std::string text(100, 'x');
    show_message(text.c_str());
    EXPECT_EQ(status_text(), std::string(40, 'x'));
    EXPECT_EQ(row_text(status_row - 1), std::string(40, '#'));
    // A null text is accepted and blanks the row.
    show_message(nullptr);
    EXPECT_EQ(status_text(), std::string(40, ' '));
}

TEST_F(StatusLineTest, ErrorMessagesBeepWhenSoundIsOn) {
    error_message("Key not defined.");
    EXPECT_EQ(bells(), 1);
    // The expected texts end in a blank, so leftovers of a longer earlier message would fail the
    // comparison.
    EXPECT_EQ(status_text(0, 17), "Key not defined. ");
    sound_on = false;
    error_message("Cannot be split further");
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(status_text(0, 24), "Cannot be split further ");

    message_aborted();
    EXPECT_EQ(status_text(0, 16), "Command aborted ");
    message_wait();
    EXPECT_EQ(status_text(0, 15), "Please Wait... ");
    sound_on = true;
    message_no_memory();
    EXPECT_EQ(status_text(0, 26), "*** Not Enough Memory *** ");
    // The count rises by one over the earlier check: the messages shown while sound was off added
    // nothing.
    EXPECT_EQ(bells(), 2);
}

std::string console_text;
// Appends, so text sent in several pieces compares the same as text sent at once. There is no
// context argument, hence the variable outside the test.
void record_console(const char* text) { console_text += text; }

TEST_F(StatusLineTest, NoMemoryOnTheDosScreenGoesToTheConsole) {
    EditBuffer console{};
    console.window_flags = DOS_SCREEN;
    dos_screen = &console;
    current_window = &console;
    mark_row(status_row, '#');
    console_text.clear();
    console_write = record_console;
    message_no_memory();
    console_write = nullptr;
    EXPECT_EQ(console_text, "\r\n*** Not Enough Memory ***");
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(status_text(), std::string(80, '#'));
    message_no_memory();  // no console hook: only the beep
    EXPECT_EQ(bells(), 2);
}

TEST_F(StatusLineTest, WideLineNumbersStayInsideTheRow) {
    // The position block ends at the last column whatever the numbers; the
    // status row is moved up so that a spill onto the next row would show.
    struct Case { uint16_t column; uint32_t line; std::string block; };
    const Case cases[] = {
        // columns M-15 .. M
        {1, 99999, "  " + C_LABEL + "1    " + R_LABEL + "99999"},
        {1, 123456, "  " + C_LABEL + "1   " + R_LABEL + "123456"},
        {12, 12345678, "  " + C_LABEL + "12" + R_LABEL + "12345678"},
        {1, 4294967295u, C_LABEL + "1 " + R_LABEL + "4294967295"},
        {16365, 123456, C_LABEL + "16365 " + R_LABEL + "123456"},
        {16365, 1234567, C_LABEL + "16365" + R_LABEL + "1234567"},
        {65535, 4294967295u, C_LABEL + "65535" + R_LABEL + "4967295"},  // low digits only
        {1, 2, "  " + C_LABEL + "1    " + R_LABEL + "2    "},      // the borrowed cells are blank again
    };
    // 17 is the narrowest width that still shows the positions.
    for (int width : {80, 17}) {
        use_size(width, 25);
        // Set after use_size, which would overwrite it.
        status_row = 10;
        mark_row(status_row + 1, '#');
        const int m = width - 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(width) + " columns, line " + std::to_string(c.line));
            set_window("f", 0, CHANGED, c.column, c.line);
            // Forces the block to be drawn whatever was drawn before.
            editor_state = STATUS_DIRTY;
            draw_position_fields();
            EXPECT_EQ(status_text(m - 15, m + 1), c.block);
            EXPECT_EQ(row_text(status_row + 1), std::string(width, '#'));
        }
    }
}

TEST_F(StatusLineTest, ErrorHooksShowAndWaitForOneKey) {
    error_hooks.show_error = error_message;
    error_hooks.wait_key = error_wait_key;
    // Two keys are supplied so that a second read would shorten the script further than the final
    // size check allows.
    script = {'x', 'y'};
    editor_state = STATUS_DIRTY;
    critical_error_handler(CRITICAL_NOT_READY);
    // The hooks are global and the fixture does not reset them, so they are cleared before a
    // failing assertion could leave the test.
    error_hooks = ErrorHooks{};
    EXPECT_EQ(status_text(0, 51), "Disk drive or disk error, Press any key to continue");
    EXPECT_EQ(bells(), 1);
    ASSERT_EQ(reads.size(), 1u);
    // Recorded during the wait: drawing is held and the message is already on the row. Both added
    // bits are gone once the handler returns.
    EXPECT_EQ(reads[0].state, STATUS_DIRTY | STATUS_HELD | NO_SEQUENCES);
    EXPECT_EQ(reads[0].row.substr(0, 4), "Disk");
    EXPECT_EQ(editor_state, STATUS_DIRTY);
    EXPECT_EQ(critical_error_flag, 1);
    critical_error_flag = 0;
    EXPECT_EQ(script.size(), 1u);
}

TEST(MessageBuffer, FormatsAndCutsToFit) {
    EXPECT_STREQ(format_message("Save %s? (Y)es, (N)o, (C)ancel", "/a/b"), "Save /a/b? (Y)es, (N)o, (C)ancel");
    // Compares addresses: the result is the shared buffer itself, so the next call overwrites it.
    EXPECT_EQ(format_message("x"), message_buffer);
    std::string huge(1000, 'z');
    format_message("Saving %s", huge.c_str());
    // One byte of the buffer is kept for the terminating null.
    EXPECT_EQ(std::strlen(message_buffer), MESSAGE_BUFFER_SIZE - 1);
}

}  // namespace
