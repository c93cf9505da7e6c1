// System services: memory blocks for records and lists, tones and waits, the
// keyboard and display status the PC had, the (empty) drive list, and the two
// error hooks.  The hooks call upward into the message line and the key
// reader through function pointers that start-up installs, so this layer
// never includes the ones above it.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks of system memory.  Null on failure; a failed resize leaves the
// block untouched.
[[nodiscard]] void* system_alloc(size_t size);
[[nodiscard]] void* system_resize(void* block, size_t size);
void system_free(void* block);

// Fault injection for tests: when `alloc_countdown` reaches 0 the next
// system_alloc or system_resize fails (once); -1 never.
struct MemoryFaults {
    int alloc_countdown = -1;
};
extern MemoryFaults memory_faults;

// A tone of `frequency` Hz for `duration` ms: the terminal bell.
void tone(unsigned frequency, unsigned duration);
// The error beep: a tone of 400 Hz for 100 ms when `sound_on` is set.
void error_beep();
// Mirrors the sound setting; start-up and the settings code keep it.
extern bool sound_on;

void wait_ms(unsigned milliseconds);

// The local date and time, to the second.
struct LocalTime {
    int year = 0;    // e.g. 2027
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;  // 0 to 60 (a leap second)
};
// False (the fields 0) when the clock or the time zone cannot be read.
[[nodiscard]] bool local_time(LocalTime* out);
// No display adapter to detect: the cell grid is always colour.
void detect_display();
extern bool mono_screen;
// A terminal has no repeat rate to set: nothing happens.
void set_key_repeat(bool fast);
// Caps, Num and Scroll Lock cannot be read from a terminal: always 0.
uint8_t shift_state();
// There are no drive letters: no current drive (0), nothing to select,
// and an empty drive mask.
int current_drive();
void select_drive(int drive);
uint32_t existing_drives();

// Upward hooks, set at start-up.  `show_error` shows a text in the error
// form of the message line (beep first when sound is on); `wait_key` reads
// one key with the status row held and prefix keys not followed.  Unset hooks
// are skipped.
struct ErrorHooks {
    void (*show_error)(const char* text) = nullptr;
    void (*wait_key)() = nullptr;
};
extern ErrorHooks error_hooks;

// The critical-error handler: shows "Disk drive or disk error, Press any
// key to continue" for code 2 and "System Error, Press any key to continue"
// otherwise, waits for a key and sets `critical_error_flag`.  The failing
// call then reports its error.
void critical_error_handler(int code);
// Set to 1 by the critical-error handler; the next file prompt or file open
// sees it, clears it and treats the operation as aborted.
extern uint16_t critical_error_flag;
// Codes of the critical-error handler: 2 drive not ready, 12 general failure.
constexpr int CRITICAL_NOT_READY = 2;
constexpr int CRITICAL_GENERAL_FAILURE = 12;

// The paged heap's error callback: a page could not be made resident.
// Shows "Virtual Memory Error, exit and restart application".
void vm_error_callback(uint32_t handle, int code);
