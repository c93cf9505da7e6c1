// Key codes and the name table.
//
// A KeyCode is 16 bits: the character for a key that produces one
// (0x0001..0x00FF), otherwise the BIOS scan code times 256.  The name table
// gives keys and commands their printable names:
//   1. Rows 0..131 are key rows (code = KeyCode) in a fixed order; where two
//      rows share a code the earlier one names it (0x0008 is "Ctl-H").
//   2. Rows 132..241 are command rows (code = command code), in name order
//      (byte-wise) so the key binder can list them alphabetically.  They are
//      written in that order (checked at compile time) and sorted again,
//      stably, on every key-map install, which then only checks them; the
//      InsLine row of 0x3011 stays ahead of the one of 0x400C.
// The names are static strings; the table is owned by this module.
#pragma once

#include <cstddef>
#include <cstdint>

using KeyCode = uint16_t;

struct NameEntry {
    const char* name;  // NUL-terminated, static
    uint16_t code;     // KeyCode for key rows, command code for command rows
};

constexpr size_t KEY_ROW_COUNT     = 132;
constexpr size_t COMMAND_ROW_COUNT = 110;
constexpr size_t NAME_TABLE_SIZE   = KEY_ROW_COUNT + COMMAND_ROW_COUNT;

// The whole table; the command rows start at `name_table + KEY_ROW_COUNT`.
extern NameEntry name_table[NAME_TABLE_SIZE];
inline NameEntry* command_rows() { return name_table + KEY_ROW_COUNT; }

// Case folding by unsigned byte: a-z become A-Z, every other byte itself.
extern const uint8_t upper_table[256];

// Reduces a BIOS keyboard code (scan code high, character low) to a KeyCode:
// the character when it is not 0, otherwise the whole code.  0x0000 (what the
// BIOS stores for Ctrl-Break) is never a KeyCode; it is returned unchanged
// and the keyboard routines discard it before calling this.
constexpr KeyCode key_code_from_bios(uint16_t bios) {
    return (bios & 0x00FF) != 0 ? static_cast<KeyCode>(bios & 0x00FF) : bios;
}

// The name of a key: the first key row holding `code`; else, for a code
// below 0x0100, the one-character string of its upper-case form, held in a
// static buffer that the next call overwrites; else null.
[[nodiscard]] const char* key_name(KeyCode code);

// The name of a command: the first command row (in the current order)
// holding `code`, or null.
[[nodiscard]] const char* command_name(uint16_t code);

// Sorts the command rows by name, byte-wise as strcmp: for each position in
// turn, the first row holding the smallest remaining name moves into it.
void sort_command_names();
