// Shared pieces of the key-map tests: a fixture that starts every test on
// the default map, and a printout of the whole trie for comparing maps.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "keys/key_map.hh"
#include "system/files.hh"
#include "system/services.hh"

// "key=command" per entry, a prefix followed by its continuations in braces.
inline std::string dump_table(const KeyMapEntry* table) {
    std::string out;
    char text[16];
    for (const KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e) {
        snprintf(text, sizeof text, "%04X=%04X", e->key, e->command);
        out += text;
        if (e->sub_table) {
            out += '{';
            out += dump_table(e->sub_table);
            out += '}';
        }
        out += " ";
    }
    return out;
}

inline std::string dump_map() {
    char end[16];
    snprintf(end, sizeof end, "|end %04X", key_map_root[key_map_count].command);
    return dump_table(key_map_root) + end;
}

inline uint16_t lookup(std::vector<KeyCode> keys) {
    return key_map_lookup(keys.data(), static_cast<int>(keys.size()));
}

inline KeyMapResult bind(std::vector<KeyCode> keys, uint16_t command) {
    return key_map_bind(keys.data(), static_cast<int>(keys.size()), command);
}

class DefaultMap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(key_map_install_default(), KEYMAP_OK); }
    void TearDown() override {
        memory_faults = MemoryFaults{};
        file_faults = FileFaults{};
        EXPECT_TRUE(key_map_check());
        key_map_clear();
    }
};
