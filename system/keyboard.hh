// The keyboard operations of the platform layer: the BIOS keyboard services
// (peek at and read the next key code) over the terminal.  Bytes come from
// `active_terminal->read_input`, pass through one KeyDecoder (key_decoder.hh)
// owned here, and wait as BIOS codes in its FIFO.
//
// Invariants:
//   1. The code 0x0000 is never returned: both KEY_STATUS and IN_KEY drop
//      it (only keyboard_inject can queue it, as the BIOS stores it for
//      Ctrl-Break).
//   2. KEY_STATUS never waits, except up to the ESC delay while an ESC
//      prefix (or another incomplete key sequence) is held; a held terminal
//      string (OSC ...) gives no key and is not waited for.
//   3. The terminal is read only while no code is waiting.
//   4. A bracketed paste comes as KEY_PASTE_START, its characters and
//      KEY_PASTE_END or KEY_PASTE_CUT (key_decoder.hh).  While its end has
//      not come, KEY_STATUS waits up to the ESC delay for more of it, and
//      the paste ends for want of its end mark only when a read after the
//      delay finds nothing.
//
// The ESC delay is 25 ms, or the milliseconds in the environment variable
// ESCDELAY (digits only, 0 to 60000; anything else keeps 25), read once at
// the first use and again by keyboard_reset.  When the input ends for good (the
// terminal read reports -1; also while there is no terminal), a held sequence
// is resolved, keyboard_input_ended turns true and IN_KEY gives Esc for want
// of keys, so every reader unwinds; the key reader should then end the editor
// as on a hang-up.
#pragma once

#include <cstdint>

// The next waiting BIOS code, left waiting; 0 when none.
[[nodiscard]] uint16_t KEY_STATUS();

// Waits for the next BIOS code and removes it.
[[nodiscard]] uint16_t IN_KEY();

// Waits until a code is waiting, at most `timeout_ms` (negative: no limit).
// True as soon as one waits; false after the timeout, when a signal ends the
// wait, or when the input has ended.
[[nodiscard]] bool keyboard_wait(int timeout_ms);

// Appends a code as if typed (tests, playback).  False when the queue is
// full and the code was dropped.
[[nodiscard]] bool keyboard_inject(uint16_t code);

// Forgets waiting codes, held bytes, the end of input and the ESC delay.
void keyboard_reset();

// True while the decoder is inside a paste whose end has not come.
[[nodiscard]] bool keyboard_in_paste();

// True once the terminal's input has ended for good.
[[nodiscard]] bool keyboard_input_ended();

// The ESC delay in use (milliseconds).
[[nodiscard]] uint32_t keyboard_esc_delay_ms();
