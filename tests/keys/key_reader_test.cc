#include "keys/key_reader.hh"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "core/edit_buffer.hh"
#include "core/editor_state.hh"
#include "keys/key_map.hh"
#include "screen/screen_output.hh"
#include "system/keyboard.hh"
#include "system/presenter.hh"
#include "system/signals.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"

namespace {

// The key reader over the real decoder: bytes as a terminal sends them go
// into the in-memory terminal, codes come out of keyboard_next_key.
// An input hook that pushes `bytes` once the reader has presented the
// screen (as it does before every real wait), or after ten empty reads when
// nothing is presented.
struct LateKeys {
    std::string bytes;
    int empty_reads = 0;
    uint64_t writes = UINT64_MAX;  // the terminal's writes at the first empty read
    std::vector<std::string> status_rows;  // the status row at each empty read
    std::vector<uint16_t> states;
};

void push_late(TestTerminal* t, void* context) {
    auto* late = static_cast<LateKeys*>(context);
    late->status_rows.push_back(test_terminal_row(t, 24));
    late->states.push_back(editor_state);
    if (late->writes == UINT64_MAX) late->writes = test_terminal_writes(t);
    ++late->empty_reads;
    if (test_terminal_writes(t) > late->writes || late->empty_reads == 10) {
        test_terminal_push(t, late->bytes);
        late->writes = UINT64_MAX;
        late->empty_reads = 0;
    }
}

class KeyReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        term = test_terminal_open(80, 25, true);
        compute_screen_metrics();
        video_clear();           // nothing left over from another test
        presenter_invalidate();  // a fresh terminal shows nothing yet
        keyboard_reset();
        ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
        std::memset(&window, 0, sizeof window);
        window.window_count = 1;
        current_window = &window;
        editor_state = 0;
        quote_pending = 0;
        key_reader_stopped = false;
        key_reader_hooks = {};
        key_reader_hooks.idle = [] { ++idle_runs; };
        key_reader_hooks.hangup = [](int signal) { hangups.push_back(signal); };
        idle_runs = 0;
        hangups.clear();
        recorded.clear();
        clear_hangup();
        (void)take_resize_event();
    }
    void TearDown() override {
        key_reader_hooks = {};
        key_reader_stopped = false;
        current_window = nullptr;
        editor_state = 0;
        clear_hangup();
        key_map_clear();
        keyboard_reset();
        test_terminal_close(term);
    }
    uint16_t next_after(const std::string& bytes) {
        test_terminal_push(term, bytes);
        return keyboard_next_key();
    }

    TestTerminal* term = nullptr;
    EditBuffer window{};
    static inline int idle_runs = 0;
    static inline std::vector<int> hangups;
    static inline std::vector<uint16_t> recorded;
};

TEST_F(KeyReaderTest, KeysAndSequencesBecomeCommandCodes) {
    struct Case {
        const char* bytes;
        uint16_t code;
    } cases[] = {
        {"\x13" "f", SearchFwd},     // Ctl-S f: a lower-case continuation finds F
        {"\x13" "F", SearchFwd},
        {"\x14" "\x1b", Abort},      // Esc after a prefix
        {"\x14" "x", KeyNotBound},   // any other unbound key after a prefix
        {"x", 0x0078},               // an unbound character is itself
        {"\x1b[1;2P", KeyNotBound},  // Shift-F1 is unbound
        {"\x1bOP", HelpToggle},      // F1
        {"\x1bx" "z", SaveAll},      // Alt-X Z
        {"\x1bx" "n", SaveNone},
        {"\x1b[A", CsrUp},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(next_after(cases[i].bytes), cases[i].code) << i;
    // Alt-W and F2 share the table of window moves.
    EXPECT_EQ(next_after("\x1bw\x1b[A"), WindUp);
    EXPECT_EQ(next_after("\x1bOQ\x1b[B"), WindDn);
    EXPECT_TRUE(hangups.empty());
}

TEST_F(KeyReaderTest, NoSequencesGivesThePrefixKeyItselfWithoutChoices) {
    editor_state |= NO_SEQUENCES;
    std::string before = test_terminal_row(term, 24);
    EXPECT_EQ(next_after("\x14"), PrefixKey);
    EXPECT_EQ(next_after("d"), 'd');  // the next key is not a continuation
    EXPECT_EQ(test_terminal_row(term, 24), before);
}

TEST_F(KeyReaderTest, RawKeysAreUntranslatedAndStillRecorded) {
    key_reader_hooks.record = [](uint16_t code) {
        recorded.push_back(code);
        return code;
    };
    editor_state |= RAW_KEYS;
    EXPECT_EQ(next_after("\x14"), 0x0014);
    EXPECT_EQ(next_after("\x1bOP"), 0x3B00);
    EXPECT_EQ(recorded, (std::vector<uint16_t>{0x0014, 0x3B00}));
}

TEST_F(KeyReaderTest, QuoteKeyTakesTheNextKeyLiterallyAndRecordsItOnce) {
    key_reader_hooks.record = [](uint16_t code) {
        recorded.push_back(code);
        return code;
    };
    EXPECT_EQ(next_after("\x11\x1bOP"), 0x3B00);  // Ctl-Q F1
    EXPECT_EQ(next_after("\x11\x11"), 0x0011);    // Ctl-Q Ctl-Q
    EXPECT_EQ(next_after("\x11\x14"), 0x0014);    // a prefix key, quoted
    EXPECT_EQ(recorded, (std::vector<uint16_t>{0x3B00, 0x0011, 0x0014}));
    EXPECT_EQ(quote_pending, 0);
}

TEST_F(KeyReaderTest, RecorderMayReplaceTheCode) {
    key_reader_hooks.record = [](uint16_t) -> uint16_t { return NullCmd; };
    EXPECT_EQ(next_after("\x1bOP"), NullCmd);
}

TEST_F(KeyReaderTest, PrefixShowsItsChoicesWhileWaitingThenTheStatusComesBack) {
    LateKeys late{"d"};
    test_terminal_set_input_hook(term, push_late, &late);
    EXPECT_EQ(next_after("\x14"), DispTime);
    test_terminal_set_input_hook(term, nullptr, nullptr);
    ASSERT_FALSE(late.status_rows.empty());
    const std::string choices =
        "Ctl-T: D=DispTime S=ToggleSound I=ToggleAutoIndent C=ToggleCase R=ToggleRegExp";
    EXPECT_EQ(late.status_rows.back().substr(0, choices.size()), choices);
    EXPECT_TRUE(late.states.back() & STATUS_HELD);
    EXPECT_FALSE(editor_state & STATUS_HELD);
    EXPECT_EQ(idle_runs, 1);  // the idle step ran while the prefix waited
}

TEST_F(KeyReaderTest, APrefixLeavesAnOuterHoldOfTheStatusRow) {
    editor_state |= STATUS_HELD;
    EXPECT_EQ(next_after("\x13" "b"), SearchRev);
    EXPECT_TRUE(editor_state & STATUS_HELD);
}

TEST_F(KeyReaderTest, APrefixInsideAPromptGivesThePromptItsRowBack) {
    // A prompt holds the row; the choices cover it while the prefix waits.
    editor_state |= STATUS_HELD;
    FASTPS2(0, status_row, blank_run, screen_width, 0x1E);
    FASTPS(0, status_row, "Line #", 0x1E);
    FASTPS(9, status_row, "12", 0x70);
    std::vector<uint8_t> before(2u * screen_width);
    save_cells(0, status_row, before.data(), screen_width);
    LateKeys late{"d"};
    test_terminal_set_input_hook(term, push_late, &late);
    EXPECT_EQ(next_after("\x14"), DispTime);
    test_terminal_set_input_hook(term, nullptr, nullptr);
    ASSERT_FALSE(late.status_rows.empty());
    EXPECT_EQ(late.status_rows.back().substr(0, 6), "Ctl-T:");
    std::vector<uint8_t> after(2u * screen_width);
    save_cells(0, status_row, after.data(), screen_width);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(editor_state & STATUS_HELD);
}

TEST_F(KeyReaderTest, IdleStepRunsOnlyWhileNoKeyIsWaiting) {
    test_terminal_push(term, "ab");
    EXPECT_EQ(keyboard_next_key(), 'a');
    EXPECT_EQ(keyboard_next_key(), 'b');
    EXPECT_EQ(idle_runs, 0);  // typed ahead: no idle work, no pause
}

TEST_F(KeyReaderTest, HangupRunsTheHookOnceAndThenEveryReaderUnwinds) {
    raise_hangup(SIGTERM);
    EXPECT_EQ(keyboard_next_key(), Abort);
    EXPECT_EQ(hangups, std::vector<int>{SIGTERM});
    EXPECT_TRUE(key_reader_stopped);
    editor_state |= NO_SEQUENCES;
    EXPECT_EQ(keyboard_next_key(), 'C');  // ends read_answer
    editor_state = RAW_KEYS;
    EXPECT_EQ(keyboard_next_key(), 0x001B);  // ends the key binder
    EXPECT_EQ(hangups.size(), 1u);
}

TEST_F(KeyReaderTest, EndOfInputIsAHangup) {
    test_terminal_close_input(term);
    EXPECT_EQ(keyboard_next_key(), Abort);
    EXPECT_EQ(hangups, std::vector<int>{0});
}

TEST_F(KeyReaderTest, HangupDuringAPrefixEndsItToo) {
    test_terminal_push(term, "\x14");
    test_terminal_set_input_hook(
        term, [](TestTerminal*, void*) { raise_hangup(SIGHUP); }, nullptr);
    EXPECT_EQ(keyboard_next_key(), Abort);
    test_terminal_set_input_hook(term, nullptr, nullptr);
    EXPECT_EQ(hangups, std::vector<int>{SIGHUP});
}

TEST_F(KeyReaderTest, ResizeRunsItsHookOnWakeUp) {
    static int resizes = 0;
    resizes = 0;
    key_reader_hooks.resize = [] { ++resizes; };
    LateKeys late{"w"};
    test_terminal_set_input_hook(term, push_late, &late);
    raise_resize_event();
    EXPECT_EQ(keyboard_next_key(), 'w');
    test_terminal_set_input_hook(term, nullptr, nullptr);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(next_after("q"), 'q');
    EXPECT_EQ(resizes, 1);
}

TEST_F(KeyReaderTest, ScreenIsPresentedBeforeWaitingButNotOnTheConsole) {
    FASTPS(0, 3, "hello", 0x07);
    // A key waits: nothing is presented.
    EXPECT_EQ(next_after("z"), 'z');
    EXPECT_NE(test_terminal_row(term, 3).substr(0, 5), "hello");
    LateKeys late{"y"};
    test_terminal_set_input_hook(term, push_late, &late);
    EXPECT_EQ(keyboard_next_key(), 'y');
    EXPECT_EQ(test_terminal_row(term, 3).substr(0, 5), "hello");
    // On the console the grid is not what the screen shows.
    window.window_flags = DOS_SCREEN;
    FASTPS(0, 4, "world", 0x07);
    EXPECT_EQ(keyboard_next_key(), 'y');
    test_terminal_set_input_hook(term, nullptr, nullptr);
    EXPECT_NE(test_terminal_row(term, 4).substr(0, 5), "world");
}

// The rest of a paste, pushed at the first read that finds nothing.
struct PasteRest {
    std::string bytes;
    uint64_t writes_before = 0;
    uint64_t writes_at_push = 0;
    int idle_at_push = 0;
};

TEST_F(KeyReaderTest, APasteIsReadWholeAsOneCodeWithNothingPresentedMeanwhile) {
    // Also right after a prefix key: the prefix is dropped, the text is not
    // read as its continuation.
    for (const char* before : {"", "\x14"}) {
        SCOPED_TRACE(before);
        static PasteRest rest;
        rest = PasteRest{"d\033[A\x14" "e\033[201~q"};
        FASTPS(0, 3, "frame", 0x07);
        test_terminal_push(term, std::string(before) + "\033[200~ab\r\ncd\t");
        rest.writes_before = test_terminal_writes(term);
        idle_runs = 0;
        test_terminal_set_input_hook(
            term,
            [](TestTerminal* t, void*) {
                if (rest.bytes.empty()) return;
                rest.writes_at_push = test_terminal_writes(t);
                rest.idle_at_push = idle_runs;
                test_terminal_push(t, rest.bytes);
                rest.bytes.clear();
            },
            nullptr);
        EXPECT_EQ(keyboard_next_key(), PastedText);
        test_terminal_set_input_hook(term, nullptr, nullptr);
        EXPECT_EQ(rest.writes_at_push, rest.writes_before);  // not presented inside the paste
        EXPECT_EQ(rest.idle_at_push, 0);
        EXPECT_EQ(std::string(paste_text(), paste_length()), "ab\rcd\td\033[A\x14" "e");
        EXPECT_FALSE(paste_cut());
        EXPECT_EQ(keyboard_next_key(), 'q');
        EXPECT_TRUE(hangups.empty());
    }
}

}  // namespace
