#include "system/keyboard.hh"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "system/paste_marks.hh"
#include "system/terminal.hh"

namespace {

// A terminal whose input is a list of byte chunks, each arriving at a given
// time on a simulated clock.  A read waits (moves the clock) up to its
// timeout or the next arrival, whichever is first.
struct FakeTerminal {
    Terminal base;
    struct Chunk {
        uint64_t at;
        std::string bytes;
    };
    std::deque<Chunk> chunks;
    uint64_t clock = 0;
    int signals = 0;      // reads that a signal ends at once
    bool ended = false;   // after the chunks, the input ends for good
    int reads = 0;
};

// The fake in use (the functions get only its Terminal part).
FakeTerminal* current_fake = nullptr;
FakeTerminal* fake(Terminal*) { return current_fake; }

int fake_read(Terminal* t, uint8_t* buffer, int capacity, int timeout_ms) {
    FakeTerminal* f = fake(t);
    ++f->reads;
    if (f->signals > 0) {
        --f->signals;
        return 0;
    }
    if (f->chunks.empty()) {
        if (f->ended) return -1;
        // Nothing will come: a wait without limit stands for one ended by a signal.
        if (timeout_ms > 0) f->clock += static_cast<uint64_t>(timeout_ms);
        return 0;
    }
    FakeTerminal::Chunk& next = f->chunks.front();
    if (next.at > f->clock) {
        if (timeout_ms >= 0 && f->clock + static_cast<uint64_t>(timeout_ms) < next.at) {
            f->clock += static_cast<uint64_t>(timeout_ms);
            return 0;
        }
        f->clock = next.at;
    }
    int n = static_cast<int>(std::min<size_t>(next.bytes.size(), static_cast<size_t>(capacity)));
    std::memcpy(buffer, next.bytes.data(), static_cast<size_t>(n));
    next.bytes.erase(0, static_cast<size_t>(n));
    if (next.bytes.empty()) f->chunks.pop_front();
    return n;
}

bool fake_write(Terminal*, const uint8_t*, size_t) { return true; }
void fake_size(Terminal*, int* columns, int* rows) {
    *columns = 80;
    *rows = 25;
}
uint64_t fake_clock(Terminal* t) { return fake(t)->clock; }

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ESCDELAY");
        terminal.base = Terminal{fake_read, fake_write, fake_size, fake_clock, true};
        current_fake = &terminal;
        active_terminal = &terminal.base;
        keyboard_reset();
    }
    void TearDown() override {
        unsetenv("ESCDELAY");
        active_terminal = nullptr;
        keyboard_reset();
    }
    void arrive(uint64_t at, const std::string& bytes) { terminal.chunks.push_back({at, bytes}); }

    FakeTerminal terminal;
};

TEST_F(Keyboard, StatusPeeksAndInKeyRemoves) {
    EXPECT_EQ(KEY_STATUS(), 0);
    EXPECT_EQ(terminal.clock, 0u);  // it did not wait
    arrive(0, "a\033[A");
    EXPECT_EQ(KEY_STATUS(), 0x0061);
    EXPECT_EQ(KEY_STATUS(), 0x0061);
    EXPECT_EQ(IN_KEY(), 0x0061);
    EXPECT_EQ(KEY_STATUS(), 0x4800);
    EXPECT_EQ(IN_KEY(), 0x4800);
    EXPECT_EQ(KEY_STATUS(), 0);
}

TEST_F(Keyboard, LoneEscapeWaitsTheDelayThenIsEsc) {
    arrive(0, "\033");
    EXPECT_EQ(KEY_STATUS(), 0x001B);
    EXPECT_EQ(terminal.clock, 25u);
    EXPECT_EQ(IN_KEY(), 0x001B);
}

TEST_F(Keyboard, EscapePrefixCompletedInTime) {
    arrive(0, "\033");
    arrive(10, "x");
    EXPECT_EQ(KEY_STATUS(), 0x2D00);
    EXPECT_EQ(terminal.clock, 10u);
    arrive(20, "\033[");
    arrive(30, "1;5");
    arrive(40, "D");
    EXPECT_EQ(IN_KEY(), 0x2D00);
    EXPECT_EQ(IN_KEY(), 0x7300);
}

TEST_F(Keyboard, EscapeDelayFromTheEnvironment) {
    struct Case {
        const char* value;
        uint32_t delay;
    };
    const Case cases[] = {{"100", 100}, {"0", 0}, {"60000", 60000}, {"abc", 25}, {"", 25},
                          {"-5", 25},   {"10ms", 25}, {"70000", 25}, {"99999999999999", 25}};
    for (const Case& c : cases) {
        setenv("ESCDELAY", c.value, 1);
        keyboard_reset();
        EXPECT_EQ(keyboard_esc_delay_ms(), c.delay) << c.value;
    }
    // Read once: changing the variable later does nothing until a reset.
    setenv("ESCDELAY", "100", 1);
    keyboard_reset();
    setenv("ESCDELAY", "7", 1);
    terminal.clock = 1000;
    arrive(1000, "\033");
    EXPECT_EQ(KEY_STATUS(), 0x001B);
    EXPECT_EQ(terminal.clock, 1100u);
}

TEST_F(Keyboard, WaitWakesAtOnceForAKey) {
    EXPECT_FALSE(keyboard_wait(50));
    EXPECT_EQ(terminal.clock, 50u);
    arrive(70, "q");
    EXPECT_TRUE(keyboard_wait(50));
    EXPECT_EQ(terminal.clock, 70u);
    EXPECT_TRUE(keyboard_wait(50));  // still waiting: true at once
    EXPECT_EQ(terminal.clock, 70u);
    EXPECT_EQ(IN_KEY(), 'q');
}

TEST_F(Keyboard, WaitEndsOnASignal) {
    terminal.signals = 1;
    EXPECT_FALSE(keyboard_wait(50));
    EXPECT_EQ(terminal.clock, 0u);
    EXPECT_FALSE(keyboard_wait(-1));  // no limit: ended by the (simulated) signal
}

TEST_F(Keyboard, WaitResolvesAHeldEscape) {
    arrive(0, "\033");
    EXPECT_TRUE(keyboard_wait(50));
    EXPECT_EQ(terminal.clock, 25u);
    EXPECT_EQ(IN_KEY(), 0x001B);
    // A shorter wait than the delay leaves the ESC held.
    arrive(100, "\033");
    terminal.clock = 100;
    EXPECT_FALSE(keyboard_wait(10));
    EXPECT_EQ(KEY_STATUS(), 0x001B);
}

TEST_F(Keyboard, SignalsDuringTheDelayDoNotLoseTheEscape) {
    arrive(0, "\033");
    EXPECT_FALSE(keyboard_wait(0));  // the ESC is read and held
    terminal.signals = 100;          // a storm of early wake-ups
    EXPECT_EQ(KEY_STATUS(), 0x001B);
}

TEST_F(Keyboard, HeldStringIsNotWaitedFor) {
    arrive(0, "\033]11;rgb:00");
    EXPECT_EQ(KEY_STATUS(), 0);
    EXPECT_EQ(terminal.clock, 0u);
    arrive(300, "00/0000\007x");
    EXPECT_TRUE(keyboard_wait(500));
    EXPECT_EQ(IN_KEY(), 'x');
}

TEST_F(Keyboard, InjectedCodesAndZeroIsSkipped) {
    ASSERT_TRUE(keyboard_inject(0x3B00));
    ASSERT_TRUE(keyboard_inject(0x0000));
    ASSERT_TRUE(keyboard_inject('a'));
    arrive(0, "b");
    EXPECT_EQ(KEY_STATUS(), 0x3B00);
    EXPECT_EQ(IN_KEY(), 0x3B00);
    EXPECT_EQ(KEY_STATUS(), 'a');
    EXPECT_EQ(IN_KEY(), 'a');
    EXPECT_EQ(IN_KEY(), 'b');
    ASSERT_TRUE(keyboard_inject(0x0000));
    EXPECT_EQ(KEY_STATUS(), 0);
    EXPECT_FALSE(keyboard_wait(0));
}

TEST_F(Keyboard, ResetForgetsEverything) {
    arrive(0, "\033[1;5");
    EXPECT_FALSE(keyboard_wait(0));  // held
    ASSERT_TRUE(keyboard_inject('z'));
    keyboard_reset();
    arrive(0, "C");
    EXPECT_EQ(IN_KEY(), 'C');  // not Ctl-Right, and no 'z'
    EXPECT_EQ(KEY_STATUS(), 0);
}

TEST_F(Keyboard, Utf8FlagOfTheTerminal) {
    arrive(0, "\xC3\xA9");
    EXPECT_EQ(IN_KEY(), 0x0082);
    terminal.base.utf8 = false;
    arrive(0, "\x82\xE1");
    EXPECT_EQ(IN_KEY(), 0x0082);
    EXPECT_EQ(IN_KEY(), 0x1E00);  // meta a
}

TEST_F(Keyboard, EndOfInput) {
    arrive(0, "k\033");
    terminal.ended = true;
    EXPECT_EQ(IN_KEY(), 'k');
    EXPECT_EQ(IN_KEY(), 0x001B);  // the held ESC
    EXPECT_TRUE(keyboard_input_ended());
    EXPECT_EQ(KEY_STATUS(), 0);
    EXPECT_FALSE(keyboard_wait(-1));
    EXPECT_EQ(IN_KEY(), 0x001B);  // for want of keys, every reader unwinds
}

TEST_F(Keyboard, NoTerminalIsEndedInput) {
    active_terminal = nullptr;
    keyboard_reset();
    EXPECT_EQ(KEY_STATUS(), 0);
    EXPECT_TRUE(keyboard_input_ended());
    ASSERT_TRUE(keyboard_inject(0x4800));
    EXPECT_EQ(IN_KEY(), 0x4800);
    EXPECT_EQ(IN_KEY(), 0x001B);
    // A terminal installed later is read without a reset.
    active_terminal = &terminal.base;
    EXPECT_FALSE(keyboard_input_ended());
    arrive(0, "v");
    EXPECT_EQ(IN_KEY(), 'v');
}

}  // namespace

namespace {

std::vector<uint16_t> take_codes(int count) {
    std::vector<uint16_t> codes;
    for (int i = 0; i < count; ++i) codes.push_back(IN_KEY());
    return codes;
}

}  // namespace

TEST_F(Keyboard, PasteBytesThatWaitedUnreadStayInThePaste) {
    // The editor was busy long past the delay while the rest of the paste
    // waited: it is still pasted text, never keys.  Through KEY_STATUS and
    // through keyboard_wait alike.
    for (bool through_wait : {false, true}) {
        SCOPED_TRACE(through_wait);
        keyboard_reset();
        terminal.clock = 0;
        arrive(0, "\033[200~ab");
        arrive(5, "\033[21~\033[201~x");
        EXPECT_EQ(take_codes(3), (std::vector<uint16_t>{KEY_PASTE_START, 'a', 'b'}));
        terminal.clock = 1000;
        if (through_wait) {
            EXPECT_TRUE(keyboard_wait(50));
        }
        EXPECT_EQ(take_codes(7), (std::vector<uint16_t>{0x1B, '[', '2', '1', '~', KEY_PASTE_END, 'x'}));
    }
}

TEST_F(Keyboard, PasteWithoutItsEndMarkEndsAfterTheDelay) {
    arrive(0, "\033[200~ab");
    arrive(100, "\033[A");
    EXPECT_EQ(take_codes(3), (std::vector<uint16_t>{KEY_PASTE_START, 'a', 'b'}));
    EXPECT_TRUE(keyboard_in_paste());
    EXPECT_EQ(KEY_STATUS(), KEY_PASTE_END);
    EXPECT_EQ(terminal.clock, 25u);
    EXPECT_FALSE(keyboard_in_paste());
    EXPECT_EQ(take_codes(2), (std::vector<uint16_t>{KEY_PASTE_END, 0x4800}));
}
