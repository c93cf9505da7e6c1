// The shared scratch buffer: one block of bytes that window drawing builds a
// whole full-width window in, that the block output builds a line in, and
// that the modal lists and dialogs save the screen image into.
//
// It starts as 16,005 bytes of static storage and grows (never shrinks) to
// whatever the screen needs, so a terminal of any size fits: a full-width
// window needs screen_width x text_rows bytes, a saved screen
// screen_image_size bytes.  Growing keeps the contents.
//
// Invariants:
//   1. scratch_buffer is never null and holds scratch_buffer_size bytes.
//   2. scratch_buffer_size >= SCRATCH_BUFFER_MINIMUM.
//
// Pointer lifetime: scratch_buffer stays valid until the next successful
// scratch_reserve that grows it, or scratch_release.  Users that share it do
// not nest: whoever fills it owns its contents until it is done.
#pragma once

#include <cstddef>
#include <cstdint>

// The size the buffer never goes below.
constexpr size_t SCRATCH_BUFFER_MINIMUM = 16005;

extern uint8_t* scratch_buffer;
extern size_t scratch_buffer_size;

// Makes the buffer hold at least `bytes` bytes, keeping what it holds.
// False when memory is short; the buffer is then unchanged.
[[nodiscard]] bool scratch_reserve(size_t bytes);

// The buffer, grown to hold one saved screen (screen_image_size bytes) for
// save_screen and restore_screen; null when it cannot grow that far.
[[nodiscard]] uint8_t* scratch_for_screen_image();

// Gives back the grown storage: the buffer is the built-in 16,005 bytes
// again (the exit path, and tests that start from the initial size).
void scratch_release();
