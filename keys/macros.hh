// Keyboard macros: five user buffers (1 to 5) and the start-up buffer 6,
// each a list of the 16-bit codes that next_key delivered, command codes
// and typed characters alike, the answers to prompts included.
//
// Recording goes through the key reader's record hook: while a recording
// runs, every code the reader is about to return comes here first.  The
// macro commands themselves (RecToggle, Play) are carried out by the hook
// and give NullCmd; LoadMacro and SaveMacro are recorded first and carried
// out there too when the main loop is the reader, so that their answers
// are recorded after them.  Playing points next_key at macro_next_key,
// which hands out the stored codes one by one: every reader (commands,
// prompts, lists) replays what was recorded.
//
// A paste is kept whole in a macro: PastedText, the number of its
// characters, then the characters one per code.  Played back, the text is
// put back as the key reader's paste before PastedText is returned, so the
// paste is replayed as the same text by whichever reader takes it.
//
// Macro files: 4 bytes per code, the codes as little-endian 16-bit words in
// the first half, zero bytes in the second half (not read back).  Files
// named at the prompt live in the settings directory; the start-up macro
// is the macro-file setting, looked up there first.
//
// Invariants:
//   1. Playback never nests: a Play while any macro plays only says so.
//      The playing buffer is never changed while it plays (LoadMacro of it
//      stops the playback first, RecToggle of it is refused), so a playback
//      ends after at most `length` codes, whatever the macro holds.
//   2. `length` <= `capacity` <= MACRO_MAX_CODES; `codes` is null exactly
//      when `capacity` is 0.
//   3. The record hook is installed exactly while a recording runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"

constexpr int MACRO_BUFFERS = 6;         // 1 to 5 the user's, 6 the start-up macro
constexpr int STARTUP_MACRO = 6;
constexpr uint16_t MACRO_GROWTH = 50;    // codes added each time a recording fills its array
constexpr uint32_t MACRO_MAX_CODES = 65535;

struct MacroBuffer {
    uint16_t* codes = nullptr;
    uint16_t length = 0;
    uint16_t capacity = 0;
};

struct MacroState {
    MacroBuffer buffers[MACRO_BUFFERS + 1];  // index 0 unused
    bool recording = false;
    int recording_number = 0;  // 1 to 5
    bool playing = false;
    int playing_number = 0;    // 1 to 6
    uint16_t play_position = 0;
};
extern MacroState macro_state;

// The dispatcher's handler of group 0x7000 (but DefineKey and KeyBinding):
// the macro commands, and LoadKeyMap and SaveKeyMap handed on to the key
// map.  Returns RESULT_DONE.
[[nodiscard]] uint16_t macro_command(EditBuffer* window, uint16_t code);

// The key reader's record hook while a recording runs (see above): the code
// to hand on, NullCmd after a macro command it carried out, Abort after an
// aborted prompt, MacroNoMemory when the code could not be stored.
uint16_t macro_record_hook(uint16_t code);

// next_key while a macro plays.
uint16_t macro_next_key();

// Stores a code in the macro being recorded; the code, or MacroNoMemory
// when the array could not grow (the macro is then released and the
// recording ends).
uint16_t record_code(uint16_t code);

// Releases every buffer and ends recording and playback (start-up, tests).
void macros_reset();

// The bytes of a macro file for `count` codes, written into `out` (4 x
// count bytes); and the codes of a file's bytes (length / 4 of them).
void macro_file_bytes(const uint16_t* codes, size_t count, uint8_t* out);
size_t macro_codes_from_bytes(const uint8_t* bytes, size_t length, uint16_t* out);
