/*
 * Drives the in-memory terminal through its read, write, size and clock functions and checks what
 * it recorded. Written bytes pass through an interpreter that keeps a 10 x 3 grid of characters
 * and attributes, while input comes from a queue that the test fills. Time is simulated, so a wait
 * costs no real time. The fixture opens a new terminal for each case, so counters and screen start
 * afresh.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/test_terminal.hh"

namespace {

class TestTerminalTest : public ::testing::Test {
  protected:
    TestTerminal* term = nullptr;
    void SetUp() override { term = test_terminal_open(10, 3, true); }
    void TearDown() override { test_terminal_close(term); }
    int read(uint8_t* buffer, int capacity, int timeout) {
        return term->terminal.read_input(&term->terminal, buffer, capacity, timeout);
    }
    void send(const std::string& bytes) {
        ASSERT_TRUE(term->terminal.write_output(&term->terminal, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size()));
    }
};

TEST_F(TestTerminalTest, InputNeverBlocksAndEnds) {
    EXPECT_EQ(active_terminal, &term->terminal);
    uint8_t buffer[4];
    EXPECT_EQ(read(buffer, 4, 25), 0);
    EXPECT_EQ(term->terminal.clock_ms(&term->terminal), 25u);  // the wait took its timeout
    // An endless wait with nothing queued returns 0 at once instead of blocking.
    EXPECT_EQ(read(buffer, 4, -1), 0);
    test_terminal_push(term, "abcdef");
    EXPECT_EQ(test_terminal_pending_input(term), 6u);
    // The capacity limits the read to four of the six bytes; "ef" stays queued for the next one.
    ASSERT_EQ(read(buffer, 4, 0), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    test_terminal_close_input(term);
    ASSERT_EQ(read(buffer, 4, 0), 2);  // what is queued still comes first
    EXPECT_EQ(read(buffer, 4, 0), -1);
    test_terminal_set_clock(term, 1000);
    test_terminal_advance_clock(term, 5);
    EXPECT_EQ(term->terminal.clock_ms(&term->terminal), 1005u);
}

TEST_F(TestTerminalTest, InputHookFeedsAWaitingReader) {
    int calls = 0;
    struct Context { TestTerminal* t; int* calls; } context{term, &calls};
    // The hook runs when a read finds the queue empty. The first call adds nothing, so that read
    // gives 0; the second pushes "k", and the same read returns it.
    test_terminal_set_input_hook(
        term,
        [](TestTerminal* t, void* p) {
            auto* c = static_cast<Context*>(p);
            if (++*c->calls == 2) test_terminal_push(t, "k");
        },
        &context);
    uint8_t b;
    EXPECT_EQ(read(&b, 1, 10), 0);
    EXPECT_EQ(read(&b, 1, 10), 1);
    EXPECT_EQ(b, 'k');
    EXPECT_EQ(calls, 2);
}

TEST_F(TestTerminalTest, ResizeKeepsWhatFitsAndTells) {
    send("ab\r\ncd");
    int hook_calls = 0;
    test_terminal_set_resize_hook(term, [](TestTerminal*, void* p) { ++*static_cast<int*>(p); }, &hook_calls);
    test_terminal_resize(term, 1, 5);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(test_terminal_take_resize(term));
    // Taking the resize flag clears it.
    EXPECT_FALSE(test_terminal_take_resize(term));
    int columns, rows;
    term->terminal.get_size(&term->terminal, &columns, &rows);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(rows, 5);
    // Cells are kept by row and column: of "ab" and "cd" only column 0 fits.
    EXPECT_EQ(test_terminal_row(term, 0), "a");
    EXPECT_EQ(test_terminal_row(term, 1), "c");
    test_terminal_resize(term, 1, 5);  // same size: no news
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(TestTerminalTest, InterpreterBasics) {
    send("\x1b[2;3Hxy\x07\x1b[0;31;104mz");
    // Cursor positions count from 1, so 2;3 is row 1, column 2 here. The bell between "xy" and "z"
    // takes up no cell.
    EXPECT_EQ(test_terminal_row(term, 1), "  xyz     ");
    // Terminal colours number red 1 and blue 4, attributes the other way round. So 31 becomes
    // foreground 4 and 104 becomes background 8 + 1 = 9, together 0x94.
    EXPECT_EQ(test_terminal_attr(term, 4, 1), 0x94);  // red on bright blue
    EXPECT_EQ(test_terminal_attr(term, 2, 1), 0x07);  // default colours
    EXPECT_EQ(test_terminal_bells(term), 1);
    send("\x1b[0m\x1b[3;1H0123456789AB");  // auto-wrap at the bottom scrolls
    EXPECT_EQ(test_terminal_scrolls(term), 1);
    EXPECT_EQ(test_terminal_row(term, 1), "0123456789");
    EXPECT_EQ(test_terminal_row(term, 2), "AB        ");
    send("\x1b[?7l\x1b[1;9Habcd");  // no auto-wrap: the last column is overwritten
    // Column 9 is index 8: "a" lands there, then "b", "c" and "d" all go to index 9 and the last
    // one stays.
    EXPECT_EQ(test_terminal_row(term, 0), "  xyz   ad");  // row 0 scrolled up from row 1
    send("\x1b[2K\x1b[5n\x1b[1m");
    EXPECT_EQ(test_terminal_row(term, 0), std::string(10, ' '));
    EXPECT_EQ(test_terminal_unknown(term), 2);  // the status query and bold
    send("\xE2\x95\x94\xE4\xB8\x80");  // a CP437 glyph, then one outside the table
    // The cursor still stands in the last column with auto-wrap off, so the "?" for the second
    // character replaces the first glyph. Only the second counts as unknown.
    EXPECT_EQ(test_terminal_char(term, 9, 0), '?');
    EXPECT_EQ(test_terminal_unknown(term), 3);
    send("\x1b[?1049h");
    EXPECT_TRUE(test_terminal_alternate_screen(term));
    // The alternate screen starts blank, and the main screen's contents come back when it is left.
    EXPECT_EQ(test_terminal_row(term, 1), std::string(10, ' '));
    send("\x1b[?1049l");
    EXPECT_EQ(test_terminal_row(term, 1), "0123456789");
    EXPECT_GT(test_terminal_bytes_sent(term), 40u);
    EXPECT_EQ(test_terminal_output(term).size(), test_terminal_bytes_sent(term));
}

}  // namespace
