/*
 * Serves one shared block, first from static storage, then from the heap once a request is larger;
 * comparing scratch_buffer with built_in tells which of the two is in use.
 */
#include "screen/scratch_buffer.hh"

#include <cstring>

#include "screen/screen_output.hh"
#include "system/services.hh"

namespace {

uint8_t built_in[SCRATCH_BUFFER_MINIMUM];

}  // namespace

uint8_t* scratch_buffer = built_in;
size_t scratch_buffer_size = SCRATCH_BUFFER_MINIMUM;

bool scratch_reserve(size_t bytes) {
    if (bytes <= scratch_buffer_size) return true;
    uint8_t* grown = nullptr;
    // Static storage cannot be resized or freed, so the first growth allocates and copies. The
    // globals change only after success.
    if (scratch_buffer == built_in) {
        grown = static_cast<uint8_t*>(system_alloc(bytes));
        if (grown == nullptr) return false;
        std::memcpy(grown, built_in, SCRATCH_BUFFER_MINIMUM);
    } else {
        grown = static_cast<uint8_t*>(system_resize(scratch_buffer, bytes));
        if (grown == nullptr) return false;
    }
    scratch_buffer = grown;
    scratch_buffer_size = bytes;
    return true;
}

uint8_t* scratch_for_screen_image() {
    return scratch_reserve(screen_image_size) ? scratch_buffer : nullptr;
}

void scratch_release() {
    if (scratch_buffer != built_in) system_free(scratch_buffer);
    scratch_buffer = built_in;
    scratch_buffer_size = SCRATCH_BUFFER_MINIMUM;
}
