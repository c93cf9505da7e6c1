/*
 * Wraps the C library's heap, clock and sleep for the layers above, and answers the PC-only
 * queries with fixed values. Errors go out through the installed hooks, and a critical one also
 * leaves a flag for later code to read.
 */
#include "system/services.hh"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "system/terminal.hh"

bool sound_on = true;
bool mono_screen = false;
ErrorHooks error_hooks;
uint16_t critical_error_flag = 0;

MemoryFaults memory_faults;

static bool alloc_fault() {
    if (memory_faults.alloc_countdown < 0) return false;
    // The test sees the value before the decrement: from 1, the first call succeeds, the second
    // fails and leaves -1, so later calls succeed again.
    return memory_faults.alloc_countdown-- == 0;
}

void* system_alloc(size_t size) { return alloc_fault() ? nullptr : malloc(size ? size : 1); }

void* system_resize(void* block, size_t size) {
    // A size of 0 becomes 1, because realloc with 0 may free the block and return null, which
    // callers would take for a failure that kept it.
    return alloc_fault() ? nullptr : realloc(block, size ? size : 1);
}

void system_free(void* block) { free(block); }

void tone(unsigned /*frequency*/, unsigned /*duration*/) { terminal_bell(); }

void error_beep() {
    if (sound_on) tone(400, 100);
}

void wait_ms(unsigned milliseconds) {
    timespec t{static_cast<time_t>(milliseconds / 1000),
               static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep stores the unslept time back in t, so a wait cut short by a signal continues with
    // the remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool local_time(LocalTime* out) {
    *out = LocalTime{};
    const time_t now = time(nullptr);
    tm parts{};
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &parts) == nullptr) return false;
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
    return true;
}

void detect_display() { mono_screen = false; }

void set_key_repeat(bool /*fast*/) {}

uint8_t shift_state() { return 0; }

int current_drive() { return 0; }

void select_drive(int /*drive*/) {}

uint32_t existing_drives() { return 0; }

void critical_error_handler(int code) {
    if (error_hooks.show_error)
        error_hooks.show_error(code == CRITICAL_NOT_READY
                                   ? "Disk drive or disk error, Press any key to continue"
                                   : "System Error, Press any key to continue");
    if (error_hooks.wait_key) error_hooks.wait_key();
    critical_error_flag = 1;
}

void vm_error_callback(uint32_t /*handle*/, int /*code*/) {
    if (error_hooks.show_error) error_hooks.show_error("Virtual Memory Error, exit and restart application");
}
