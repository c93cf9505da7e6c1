// The key-map file commands LoadKeyMap and SaveKeyMap.  Both ask for a name
// at the "File:" prompt and use only its last component, always in the
// INI directory (config/settings.hh settings_directory), which also holds
// the key-map file loaded at start-up.
//
// Routing: the macro command handler receives both codes (it records the
// code first while a macro is being recorded) and hands them to
// key_map_file_command.
//
// A load replaces the map only when the whole file is sound ("Key-map
// loaded."); a damaged or unreadable file leaves the map as it was
// ("loading key-map").  A save writes a temporary file beside the old one
// and renames it into place once complete ("Key-map saved."), so a failed
// save ("saving key-map") leaves the old file intact.  The overwrite and
// read-only questions are those of every auxiliary file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit_buffer.hh"

// The key-map file for a typed name: the INI directory followed by the
// name's last component (the current directory when there is no INI
// directory).  False when it does not fit `size`.
[[nodiscard]] bool key_map_file_path(const char* typed, char* out, size_t size);

// LoadKeyMap (0x700D) and SaveKeyMap (0x700E); RESULT_DONE for every code.
[[nodiscard]] uint16_t key_map_file_command(EditBuffer* window, uint16_t code);
