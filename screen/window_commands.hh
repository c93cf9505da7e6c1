// The window commands of group 0x6000 as far as they are built: moving to
// the next and the previous screen.  A screen not read yet is read by the
// idle step once it is current (core/startup.hh), so the first visit shows
// the "Reading" message on the status row.
//
// The other codes of the group (splitting, closing and moving between the
// windows of a screen, the window list, the console screen) are not built
// yet and do nothing: window_command returns RESULT_DONE for them.
#pragma once

#include <cstdint>

#include "core/edit_buffer.hh"

// Carries out one command of group 0x6000 for `window` (the current
// window).  NextScreen and PrevScreen make the window that next_screen or
// prev_screen names current, with the status line drawn for it.  Always
// RESULT_DONE.
[[nodiscard]] uint16_t window_command(EditBuffer* window, uint16_t code);
