// The editor state word and its flags, plain data with no dependencies that
// every layer above the platform reads although it belongs to the editor core.
#pragma once

#include <cstdint>

// Bits of `editor_state`.
constexpr uint16_t STATUS_DIRTY    = 0x01;  // the status line must be drawn again
constexpr uint16_t STATUS_HELD     = 0x02;  // the status row belongs to a prompt or modal screen
constexpr uint16_t WINDOW_OUTPUT   = 0x04;  // window text output and scrolling enabled
constexpr uint16_t CURSOR_FROZEN   = 0x08;  // hardware cursor positioning suppressed
constexpr uint16_t KEEP_ATTRIBUTES = 0x10;  // line rendering writes characters only
constexpr uint16_t NO_SEQUENCES    = 0x20;  // key reader: prefix keys not followed
constexpr uint16_t RAW_KEYS        = 0x40;  // key reader: keys returned untranslated
constexpr uint16_t UNDO_SUSPEND    = 0x80;  // an undo is being carried out

extern uint16_t editor_state;
