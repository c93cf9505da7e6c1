#include "system/keyboard.hh"

#include <cstdlib>

#include "system/key_decoder.hh"
#include "system/terminal.hh"

namespace {

// Bytes taken from the terminal in one read.
constexpr int READ_CHUNK = 64;
// Reads that may come back early (signals) while an ESC delay runs out
// before the held sequence is resolved regardless.
constexpr int EARLY_WAKE_LIMIT = 8;
constexpr uint32_t ESC_DELAY_LIMIT_MS = 60000;

KeyDecoder decoder;
bool started = false;
bool input_ended = false;

// ESCDELAY when it is a plain number of milliseconds within the limit.
uint32_t esc_delay_from_environment() {
    const char* text = std::getenv("ESCDELAY");
    if (!text || !*text) return DEFAULT_ESC_DELAY_MS;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return DEFAULT_ESC_DELAY_MS;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > ESC_DELAY_LIMIT_MS) return DEFAULT_ESC_DELAY_MS;
    }
    return value;
}

void start() {
    if (started) return;
    decoder_init(&decoder, active_terminal && active_terminal->utf8, esc_delay_from_environment());
    started = true;
}

uint64_t now() { return active_terminal ? active_terminal->clock_ms(active_terminal) : 0; }

void end_input() {
    input_ended = true;
    decoder_flush(&decoder);
}

// A held sequence that may still become a key within the ESC delay.  A
// held string never does, so no one waits for it.
bool held_for_delay() { return decoder_pending(&decoder) && !decoder_in_string(&decoder); }

// No terminal counts as ended input, but only while there is none.
bool ended() { return input_ended || !active_terminal; }

// One terminal read with `timeout_ms`; what came is decoded.  Returns the
// read's result (bytes, 0 on timeout or signal, -1 at the end of input).
int read_some(int timeout_ms) {
    if (ended()) {
        decoder_flush(&decoder);
        return -1;
    }
    uint8_t buffer[READ_CHUNK];
    int n = active_terminal->read_input(active_terminal, buffer, READ_CHUNK, timeout_ms);
    if (n > 0) {
        decoder.utf8 = active_terminal->utf8;
        decoder_feed(&decoder, buffer, n, now());
    } else if (n < 0) {
        end_input();
    }
    return n;
}

// True when a code other than 0x0000 waits; zeros in front are dropped.
bool code_waiting() {
    while (decoder_count(&decoder) > 0 && decoder_peek(&decoder) == 0) {
        uint16_t zero;
        (void)decoder_pop(&decoder, &zero);  // the count says one is there
    }
    return decoder_count(&decoder) > 0;
}

// Ends the held sequence whose time is up at `t`.  A paste ends only when
// no byte waits: its bytes may have waited unread while the editor was busy,
// and the rest of a paste must never be taken for keys.
void expire_held(uint64_t t) {
    if (decoder_in_paste(&decoder) && read_some(0) != 0) return;  // more came: look again
    decoder_expire(&decoder, t);
}

int clamp_wait(uint64_t milliseconds) {
    return milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(milliseconds);
}

// Waits for more of a held sequence until its ESC delay is up, then
// resolves it.  Returns at once when a code becomes waiting.
void settle_pending() {
    int early_wakes = 0;
    while (held_for_delay() && !code_waiting()) {
        uint64_t t = now(), deadline = decoder_deadline(&decoder);
        if (t >= deadline) {
            expire_held(t);
            continue;
        }
        if (early_wakes >= EARLY_WAKE_LIMIT) {
            decoder_flush(&decoder);
            return;
        }
        int n = read_some(clamp_wait(deadline - t));
        if (n == 0) ++early_wakes;
        if (n < 0) return;
    }
}

}  // namespace

uint16_t KEY_STATUS() {
    start();
    for (;;) {
        if (code_waiting()) return decoder_peek(&decoder);
        int n = read_some(0);
        if (n > 0) continue;
        if (n < 0) return code_waiting() ? decoder_peek(&decoder) : 0;
        if (!held_for_delay()) return 0;
        settle_pending();  // then look again, also for typed-ahead input
    }
}

uint16_t IN_KEY() {
    for (;;) {
        uint16_t code = KEY_STATUS();
        if (code) {
            (void)decoder_pop(&decoder, &code);  // KEY_STATUS found it waiting
            return code;
        }
        if (ended()) return 0x001B;
        (void)keyboard_wait(-1);
    }
}

bool keyboard_wait(int timeout_ms) {
    start();
    uint64_t begin = now();
    int early_wakes = 0;
    for (;;) {
        if (code_waiting()) return true;
        if (ended()) return false;
        int wait = -1;
        if (timeout_ms >= 0) {
            uint64_t elapsed = now() - begin;
            wait = elapsed >= static_cast<uint64_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(elapsed);
        }
        // A held sequence bounds the wait by its ESC delay.
        bool for_escape = false;
        if (held_for_delay()) {
            uint64_t t = now(), deadline = decoder_deadline(&decoder);
            if (t >= deadline || early_wakes >= EARLY_WAKE_LIMIT) {
                if (t >= deadline) expire_held(t);
                else decoder_flush(&decoder);
                continue;
            }
            int left = clamp_wait(deadline - t);
            if (wait < 0 || left <= wait) {
                wait = left;
                for_escape = true;
            }
        }
        int n = read_some(wait);
        if (n != 0) continue;
        if (for_escape) {
            ++early_wakes;
            continue;
        }
        return false;  // the timeout, or a signal
    }
}

bool keyboard_inject(uint16_t code) {
    start();
    return decoder_push(&decoder, code);
}

void keyboard_reset() {
    started = false;
    input_ended = false;
    start();
}

bool keyboard_in_paste() {
    start();
    return decoder_in_paste(&decoder);
}

bool keyboard_input_ended() { return ended(); }

uint32_t keyboard_esc_delay_ms() {
    start();
    return decoder.esc_delay_ms;
}
