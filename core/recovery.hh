// Recovery copies: nothing typed is lost when the editor dies without a
// chance to write anything (SIGKILL, the out-of-memory killer, a power cut).
// While a file is CHANGED its text is kept in a copy in the user's private
// directory "recovery-UID/" of the settings directory; the idle step writes
// it once typing has paused for RECOVERY_PAUSE_MS, or has gone on for
// RECOVERY_EVERY_MS since the copy was last current.  Keys do not wait for
// it: the copy is written in slices of at most RECOVERY_SLICE_MS (or
// RECOVERY_SLICE_BYTES) per idle step, each ending as soon as a key waits;
// a large copy is synced a while after its last slice, when the disk has
// taken most of it; and a command that may change the text abandons the
// copy being written (its file is written over by the next copy, not
// removed on the way of a key).
//
// A copy (`recovery_copy_name`) is one file:
//   "Quorvane recovery copy\n"
//   "file " ABSOLUTE-NAME "\n"
//   "format XXXX lines XXXXXXXXXX bytes XXXXXXXXXXXXXXXXXXXX check XXXXXXXXXXXXXXXX\n"
// then the lines, each as its length (2 bytes, low byte first) and its
// bytes; `check` is the FNV-1a hash of those bytes.  It is written to a new
// private file (0600, exclusive create, never through a link), synced and
// renamed over the copy, so a death half-way leaves the previous copy whole.
//
// Invariants:
//   1. A copy is removed when its file is saved or its changes dropped (no
//      window CHANGED on it at an idle step), at a clean exit, and when a
//      hang-up wrote the file's ".save" copy.
//   2. A copy is loaded only when it is the user's own regular file, names
//      the window's file, and its length, line count and hash all agree;
//      anything else is reported and left where it is.
//   3. Copies this run was told to keep stay untouched: the run then keeps
//      its own copy of that file under the next free slot (".1" ... ".7").
//
// Known limits: two editors of the same user on one file share one copy;
// a large file gets its copy only after a pause long enough to write it
// (measured by bench/recovery_bench: 40 MB in about 0.6 s, 400 MB in about
// 2.7 s); the sync of a large copy cannot be interrupted (under 50 ms for
// 400 MB, measured).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"

constexpr uint64_t RECOVERY_PAUSE_MS = 2000;   // a pause in typing that writes the copy
constexpr uint64_t RECOVERY_EVERY_MS = 5000;   // the oldest a copy gets while typing goes on
constexpr uint64_t RECOVERY_SLICE_MS = 40;     // the most one idle step writes for
constexpr size_t RECOVERY_SLICE_BYTES = 16u << 20;  // ... and the most bytes
constexpr size_t RECOVERY_SYNC_AT_ONCE_BYTES = 1u << 20;  // larger copies are synced later:
constexpr uint64_t RECOVERY_SYNC_DELAY_MS = 300;          // ... this long after their last slice
constexpr int RECOVERY_SLOTS = 8;              // copies one file may have

// Forgets every file of a previous run in this process (start-up).
void recovery_reset();

// After each command of the main loop: a command that may have changed
// text abandons the copy being written and marks the current window's
// file as edited now.  Cursor movements change no text and cost nothing.
void recovery_note_command(uint16_t code);

// From the idle step, while the main loop waits: removes the copies of
// files no longer changed, and writes (a slice of) the copy that is due.
void recovery_idle();

// Asks about the copies of a window's file from a run that ended without
// saving, once per file, after the file was read: R takes the copy's text
// as the window's (CHANGED), D removes the copy, K keeps it.
void recovery_offer(EditBuffer* window);

// The hang-up wrote the file's ".save" copy: its recovery copy goes.
void recovery_forget(uint32_t file_id);

// A clean exit: every copy of this run is removed.
void recovery_remove_all();

// The name of copy `slot` of the file with the absolute name `file_name`
// into `out`; false when there is no settings directory or it does not fit.
[[nodiscard]] bool recovery_copy_name(const char* file_name, int slot, char* out, size_t size);

// Writes a copy of the given lines for `file_name` under `path`, as the
// idle step does (tests make copies of a run that ended with it).  True
// when the copy is whole.
[[nodiscard]] bool recovery_write_lines(const char* path, const char* file_name, uint16_t format,
                                        const char* const* lines, const uint16_t* lengths, uint32_t count);
