// The shipped help file's key table against the default key map: every row
// it lists is the binding the map holds, and every binding of the map is
// listed.
//
// The table lies between the lines "--- key table begins ---" and "--- key
// table ends ---".  Inside it a line is empty, a group heading (ending in
// ":"), the column heading (starting "Keys "), a continuation of the row
// above (starting with a blank), or a row: the keys, the command and what
// it does, in fields apart by two or more blanks.  The keys are key names
// of the name table (or single characters) apart by one blank; the command
// is its name in the name table, or its code as 0xNNNN when it has none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keys/key_map_fixture.hh"
#include "keys/key_names.hh"

namespace {

const char* const HELP_FILE = QUORVANE_SOURCE_DIR "/data/quorvane.hlp";
constexpr char TABLE_BEGINS[] = "--- key table begins ---";
constexpr char TABLE_ENDS[] = "--- key table ends ---";

struct Row {
    int line;
    std::vector<KeyCode> keys;
    std::string command;
};

// The fields of a row, split at runs of two or more blanks.
std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("  ", at);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = text.find_first_not_of(' ', end);
        if (at == std::string::npos) break;
    }
    return fields;
}

// A key name of the name table, or a character standing for itself; false
// for anything else.
bool key_of(const std::string& name, KeyCode* key) {
    for (size_t i = 0; i < KEY_ROW_COUNT; ++i)
        if (name == name_table[i].name) {
            *key = name_table[i].code;
            return true;
        }
    if (name.size() == 1 && name[0] > ' ') {
        *key = static_cast<unsigned char>(name[0]);
        return true;
    }
    return false;
}

std::vector<Row> read_key_table() {
    std::ifstream in(HELP_FILE);
    EXPECT_TRUE(in) << "cannot read " << HELP_FILE;
    std::vector<Row> rows;
    std::string text;
    int line = 0;
    bool inside = false, ended = false;
    while (std::getline(in, text)) {
        ++line;
        if (text == TABLE_BEGINS) {
            inside = true;
            continue;
        }
        if (text == TABLE_ENDS) {
            ended = true;
            break;
        }
        if (!inside || text.empty() || text[0] == ' ' || text.back() == ':' ||
            text.rfind("Keys ", 0) == 0)
            continue;
        const std::vector<std::string> fields = fields_of(text);
        if (fields.size() != 3) {
            ADD_FAILURE() << "line " << line << ": not keys, command and text: " << text;
            continue;
        }
        Row row{line, {}, fields[1]};
        std::istringstream names(fields[0]);
        for (std::string name; names >> name;) {
            KeyCode key = 0;
            if (!key_of(name, &key)) ADD_FAILURE() << "line " << line << ": no key named " << name;
            row.keys.push_back(key);
        }
        rows.push_back(row);
    }
    EXPECT_TRUE(inside && ended) << "the key table's first or last line is missing";
    return rows;
}

// How the table writes a command: its name, or its code when it has none.
std::string command_text(uint16_t code) {
    if (const char* name = command_name(code)) return name;
    char text[8];
    snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

// Every path of the installed map that ends in a command.
void collect_bindings(const KeyMapEntry* table, std::vector<KeyCode>& path,
                      std::vector<std::pair<std::vector<KeyCode>, uint16_t>>& out) {
    for (const KeyMapEntry* e = table; e->key != KEY_MAP_END; ++e) {
        path.push_back(e->key);
        if (e->sub_table) collect_bindings(e->sub_table, path, out);
        else out.push_back({path, e->command});
        path.pop_back();
    }
}

using HelpFileKeys = DefaultMap;

TEST_F(HelpFileKeys, EveryListedKeyGivesItsCommand) {
    const std::vector<Row> rows = read_key_table();
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) {
        const uint16_t code = lookup(row.keys);
        EXPECT_TRUE(code != PrefixKey && code != KeyNotBound)
            << "line " << row.line << ": the keys are not bound to a command";
        EXPECT_EQ(command_text(code), row.command) << "line " << row.line;
    }
}

TEST_F(HelpFileKeys, EveryBindingOfTheDefaultMapIsListed) {
    std::set<std::vector<KeyCode>> listed;
    for (const Row& row : read_key_table()) listed.insert(row.keys);
    std::vector<std::pair<std::vector<KeyCode>, uint16_t>> bindings;
    std::vector<KeyCode> path;
    collect_bindings(key_map_root, path, bindings);
    ASSERT_GT(bindings.size(), 100u);
    for (const auto& [keys, command] : bindings) {
        std::string names;
        for (KeyCode k : keys) names += std::string(names.empty() ? "" : " ") + key_name(k);
        EXPECT_TRUE(listed.count(keys)) << names << " (" << command_text(command)
                                        << ") is not in the help file's key table";
    }
}

}  // namespace
