// The single source of input codes.  Every reader (the main loop, prompts,
// lists, the replace question, the key binder) calls through `next_key`, so
// a playing macro can answer prompts as well as give commands.
//
// keyboard_next_key waits for a key while running the editor's idle step,
// follows prefix keys through the key map and hands the result to the
// macro recorder.  Waiting is: flush the screen (present), then a 50 ms
// wait that any key, or any signal, ends at once.  On every wake-up the
// signal flags are looked at: a resize runs the resize hook, a hang-up
// (SIGHUP, SIGTERM, SIGQUIT, or the terminal's input ending for good) runs
// the hang-up hook, which ends the program.
//
// Invariants:
//   1. Nothing is presented while the console (DOS screen) is current: the
//      grid is not what that screen shows.
//   2. A prefix sequence holds the status row (STATUS_HELD) while it is
//      read and gives it back as it found it: a row that a prompt held
//      gets its cells back, a free row the status line.
//   3. A paste (the terminal's bracketed paste) is read whole, without the
//      idle step or presenting, and given as the one code PastedText with
//      its text waiting in `paste_text`: none of its bytes reaches the key
//      map or a reader as a key, also inside a prefix sequence (the prefix
//      is then dropped).  The text is drawn once, after it has been typed.
//   4. Once the hang-up hook has returned (only a test's exit hook lets it
//      return), every read gives a code that ends the reader that asked:
//      Esc under RAW_KEYS, "C" under NO_SEQUENCES, Abort otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keys/key_names.hh"

// Returns the next code: a command code, a character below 0x0100,
// PrefixKey under NO_SEQUENCES, or an untranslated KeyCode under RAW_KEYS
// or after QuoteKey.  Points at keyboard_next_key normally and at the macro
// player while a macro plays.
extern uint16_t (*next_key)();

// The normal target of next_key.
[[nodiscard]] uint16_t keyboard_next_key();

// Waits for one key and returns it as a KeyCode (no translation, no idle
// step).  A paste is read whole and gives PastedText.
[[nodiscard]] KeyCode read_key();

// The text of the last paste read: its characters as typed, 0x0D for each
// line end (CR, LF or CR LF).  Valid until the next paste is read.
[[nodiscard]] const char* paste_text();
[[nodiscard]] size_t paste_length();
// True when the last paste passed the decoder's limit and was cut there.
[[nodiscard]] bool paste_cut();
// Makes `text` the last paste (not cut): a macro replaying a recorded paste.
void set_paste_text(const char* text, size_t length);

// Set by QuoteKey: the next key is returned untranslated.
extern uint16_t quote_pending;

// What the reader calls upward; start-up fills these in, unset ones are
// skipped.
struct KeyReaderHooks {
    void (*idle)() = nullptr;                 // the idle step, between polls
    void (*resize)() = nullptr;               // the terminal changed its size
    void (*hangup)(int signal) = nullptr;     // end the program (0: the input ended)
    // While the console is current, in place of presenting the grid: shows
    // what the console's reader has to show (its command line).
    void (*console_present)() = nullptr;
    // The macro recorder while a macro is recorded: gets each code and
    // returns the code to hand on (NullCmd after a command it carried out).
    uint16_t (*record)(uint16_t code) = nullptr;
    // Whether the terminal's main screen (the console) is shown, so that
    // nothing is presented over it.  Unset: the console counts as shown
    // while there is no window or the DOS screen is current.  A list shown
    // before the first window (at start-up) is presented this way.
    bool (*console_shown)() = nullptr;
};
extern KeyReaderHooks key_reader_hooks;

// True once the hang-up hook has run (invariant 3).  Tests clear it.
extern bool key_reader_stopped;
