// The terminal seam: the one record through which the editor reaches a
// terminal.  The real terminal (real_terminal.hh) and the in-memory test
// terminal (test_terminal.hh) both fill it; fault-injection tests may wrap
// either.  Everything above system/ sees only this record and the key
// decoder, cell grid and presenter built on it.
//
// Invariants:
//   1. `active_terminal` is set before any input is read or output sent.
//   2. Output is only ever sent by the presenter (and the bell).
//   3. read_input never blocks longer than its timeout; a signal ends the
//      wait early with 0 so that the key reader can look at its flags.
#pragma once

#include <cstddef>
#include <cstdint>

struct Terminal {
    // Reads up to `capacity` bytes of input.  Waits at most `timeout_ms`
    // milliseconds for the first byte (negative: until input or a signal).
    // Returns the number of bytes read, 0 on timeout or interruption, and
    // -1 when the input has ended for good.
    int (*read_input)(Terminal* self, uint8_t* buffer, int capacity, int timeout_ms);
    // Sends all `count` bytes; false when the output failed.
    bool (*write_output)(Terminal* self, const uint8_t* bytes, size_t count);
    // The size in cells; never smaller than 1 x 1.
    void (*get_size)(Terminal* self, int* columns, int* rows);
    // Milliseconds of a monotonic clock.
    uint64_t (*clock_ms)(Terminal* self);
    // True when glyphs may be sent as UTF-8 (else the ASCII fallback).
    bool utf8;
    // Optional, for a command run with the terminal in its normal mode
    // (system/command): a descriptor the command's output goes to, its
    // input then being empty (-1: the process's own standard files), and
    // the call once the command has ended, which shows that output and
    // closes the descriptor.  Null on a terminal the command reaches
    // through the standard files (the real one).
    int (*command_output)(Terminal* self);
    void (*command_done)(Terminal* self, int fd);
};

// The terminal in use; null until start-up (or a test) sets one.
extern Terminal* active_terminal;

// Rings the terminal bell (the PC speaker's stand-in).
void terminal_bell();
