// The bytes an xterm sends for a key named as the key scripts name it
// ("Esc", "F10", "Ctl-PgDn", "Ctl-A", "Alt-X", ...); shared by the script
// runner and the whole-editor fuzz test.  "" for a name it does not know.
#pragma once

#include <cctype>
#include <map>
#include <string>

inline std::string key_bytes(const std::string& name) {
    static const std::map<std::string, std::string> named = {
        {"Esc", "\x1b"},         {"Enter", "\r"},        {"Tab", "\t"},
        {"Backspace", "\x7f"},   {"F1", "\x1bOP"},       {"F2", "\x1bOQ"},
        {"F3", "\x1bOR"},        {"F4", "\x1bOS"},       {"F5", "\x1b[15~"},
        {"F6", "\x1b[17~"},      {"F7", "\x1b[18~"},     {"F8", "\x1b[19~"},
        {"F9", "\x1b[20~"},      {"F10", "\x1b[21~"},    {"Shift-F1", "\x1b[1;2P"},
        {"Up", "\x1b[A"},        {"Down", "\x1b[B"},     {"Right", "\x1b[C"},
        {"Left", "\x1b[D"},      {"Home", "\x1b[H"},     {"End", "\x1b[F"},
        {"PgUp", "\x1b[5~"},     {"PgDn", "\x1b[6~"},    {"Ins", "\x1b[2~"},
        {"Del", "\x1b[3~"},        {"Ctl-PgUp", "\x1b[5;5~"}, {"Ctl-PgDn", "\x1b[6;5~"},
        {"Ctl-Home", "\x1b[1;5H"}, {"Ctl-End", "\x1b[1;5F"},
        {"Ctl-Left", "\x1b[1;5D"}, {"Ctl-Right", "\x1b[1;5C"}, {"Ctl-F2", "\x1b[1;5Q"},
        {"Shift-Tab", "\x1b[Z"},   {"Ctl-F10", "\x1b[21;5~"},
        // The marks a terminal puts around pasted text.
        {"PasteStart", "\x1b[200~"}, {"PasteEnd", "\x1b[201~"},
    };
    auto it = named.find(name);
    if (it != named.end()) return it->second;
    if (name.size() == 5 && name.rfind("Ctl-", 0) == 0 && name[4] >= 'A' && name[4] <= 'Z')
        return std::string(1, static_cast<char>(name[4] - 'A' + 1));
    if (name.size() == 5 && name.rfind("Alt-", 0) == 0)
        return std::string("\x1b") + static_cast<char>(tolower(name[4]));
    return "";
}
