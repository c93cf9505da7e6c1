/*
 * Holds the table that pairs key codes and command codes with printable names, and the lookups
 * that turn a code back into its name. Key rows come first and keep their place; command rows
 * follow and must stay in byte-wise name order. One macro supplies the command rows both to the
 * writable table and to a constant copy, whose order and count are checked during compilation. At
 * run time the sort confirms that order and moves rows only if it is broken. Both lookups scan
 * their own part of the table from the front, so the earliest matching row wins.
 */
#include "keys/key_names.hh"

#include <algorithm>
#include <cstring>

#include "core/command_codes.hh"

namespace {

// Only ASCII a to z change: 'a' (0x61) gives 0x61 - 0x61 + 0x41 = 0x41, while bytes from 0x80 up
// come back as they are, whatever the locale.
constexpr uint8_t fold(unsigned i) {
    return static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
}

// The one-character names of character keys without a row of their own.
char char_name[2];

}  // namespace

// Q(i) yields eight neighbouring entries, and 32 uses fill all 256. Q(0x60), for instance, gives
// 0x60 itself and then 0x41 to 0x47 for 'a' to 'g'. As fold is constexpr, the values are constants
// and can be used before any start-up code has run.
const uint8_t upper_table[256] = {
#define Q(i) fold(i), fold(i + 1), fold(i + 2), fold(i + 3), fold(i + 4), fold(i + 5), fold(i + 6), fold(i + 7)
    Q(0x00), Q(0x08), Q(0x10), Q(0x18), Q(0x20), Q(0x28), Q(0x30), Q(0x38),
    Q(0x40), Q(0x48), Q(0x50), Q(0x58), Q(0x60), Q(0x68), Q(0x70), Q(0x78),
    Q(0x80), Q(0x88), Q(0x90), Q(0x98), Q(0xA0), Q(0xA8), Q(0xB0), Q(0xB8),
    Q(0xC0), Q(0xC8), Q(0xD0), Q(0xD8), Q(0xE0), Q(0xE8), Q(0xF0), Q(0xF8),
#undef Q
};

// The command rows as written: already in name order, as the check
// below the table makes sure at compile time.
#define COMMAND_ROWS \
    {"Abort", Abort}, {"AboutBox", AboutBox}, {"AutoSearchFwd", AutoSearchFwd}, \
    {"AutoSearchRev", AutoSearchRev}, {"BlockLine", BlockLine}, {"BlockWrt", BlockWrt}, \
    {"BlockingBlock", BlockingBlock}, {"BlockingLine", BlockingLine}, \
    {"BracketMatch", BracketMatch}, {"C_Function", C_Function}, {"Config", Config}, \
    {"CsrDn", CsrDn}, {"CsrLeft", CsrLeft}, {"CsrRight", CsrRight}, {"CsrUp", CsrUp}, \
    {"DOSToggle", DOSToggle}, {"DefineKey", DefineKey}, {"DelCurChar", DelCurChar}, \
    {"DelEOL", DelEOL}, {"DelLastChar", DelLastChar}, {"DelLine", DelLine}, \
    {"DelNextWord", DelNextWord}, {"DelWindow", DelWindow}, {"DispTime", DispTime}, \
    {"DispValues", DispValues}, {"DropMark1", DropMark1}, {"DropMark2", DropMark2}, \
    {"DropMark3", DropMark3}, {"DropMark4", DropMark4}, {"DropMark5", DropMark5}, \
    {"EndOfFile", EndOfFile}, {"EndOfLine", EndOfLine}, {"EndOfWindow", EndOfWindow}, \
    {"FileHistoryList", FileHistoryList}, {"GoMark1", GoMark1}, {"GoMark2", GoMark2}, \
    {"GoMark3", GoMark3}, {"GoMark4", GoMark4}, {"GoMark5", GoMark5}, {"GotoLine", GotoLine}, \
    {"HelpToggle", HelpToggle}, {"InsBlock", InsBlock}, {"InsFile", InsFile}, {"InsLine", InsLine}, \
    {"InsLine", InsLineBlock}, {"InsTime", InsTime}, {"KeyBinding", KeyBinding}, \
    {"KeyNotBound", KeyNotBound}, {"LastPlace", LastPlace}, {"LoadFile", LoadFile}, \
    {"LoadKeyMap", LoadKeyMap}, {"LoadMacro", LoadMacro}, {"MakeTopLine", MakeTopLine}, \
    {"NewLine", NewLine}, {"NextMatch", NextMatch}, {"NextScreen", NextScreen}, \
    {"NextWord", NextWord}, {"NullCmd", NullCmd}, {"PageDn", PageDn}, {"PageUp", PageUp}, \
    {"PickWindow", PickWindow}, {"Play1", Play1}, {"Play2", Play2}, {"Play3", Play3}, \
    {"Play4", Play4}, {"Play5", Play5}, {"PrevMatch", PrevMatch}, {"PrevScreen", PrevScreen}, \
    {"PrevWord", PrevWord}, {"QuickSave", QuickSave}, {"Quit", Quit}, {"QuoteKey", QuoteKey}, \
    {"ReadHorz", ReadHorz}, {"ReadNext", ReadNext}, {"ReadPrev", ReadPrev}, {"ReadVert", ReadVert}, \
    {"RecToggle1", RecToggle1}, {"RecToggle2", RecToggle2}, {"RecToggle3", RecToggle3}, \
    {"RecToggle4", RecToggle4}, {"RecToggle5", RecToggle5}, {"ReplaceFwd", ReplaceFwd}, \
    {"ReplaceRev", ReplaceRev}, {"SaveAll", SaveAll}, {"SaveFile", SaveFile}, \
    {"SaveKeyMap", SaveKeyMap}, {"SaveMacro", SaveMacro}, {"SaveNone", SaveNone}, \
    {"SavePrompt", SavePrompt}, {"SearchFwd", SearchFwd}, {"SearchRev", SearchRev}, \
    {"SkipLeft", SkipLeft}, {"SkipRight", SkipRight}, {"SplitHorz", SplitHorz}, \
    {"SplitVert", SplitVert}, {"StartOfFile", StartOfFile}, {"StartOfLine", StartOfLine}, \
    {"StartOfWindow", StartOfWindow}, {"TabBackward", TabBackward}, {"TabForward", TabForward}, \
    {"ToggleAutoIndent", ToggleAutoIndent}, {"ToggleCase", ToggleCase}, {"ToggleIns", ToggleIns}, \
    {"ToggleRegExp", ToggleRegExp}, {"ToggleSound", ToggleSound}, {"UNDO", UNDO}, \
    {"WindDn", WindDn}, {"WindLeft", WindLeft}, {"WindRight", WindRight}, {"WindUp", WindUp},

// The array is not const because sort_command_names may move its command rows. The lookups split
// it by position, so a new key row goes before COMMAND_ROWS and needs KEY_ROW_COUNT raised with
// it. A row too many fails to compile, but one too few would leave a null name at the end and
// shift the command rows out of their range. Among key rows with the same code order matters:
// "Ctl-I" stands before "Tab", so 0x0009 is named "Ctl-I".
NameEntry name_table[NAME_TABLE_SIZE] = {
    // Function keys, plain and with Shift, Ctl and Alt.
    {"F1", 0x3B00}, {"F2", 0x3C00}, {"F3", 0x3D00}, {"F4", 0x3E00}, {"F5", 0x3F00},
    {"F6", 0x4000}, {"F7", 0x4100}, {"F8", 0x4200}, {"F9", 0x4300}, {"F10", 0x4400},
    {"Shift-F1", 0x5400}, {"Shift-F2", 0x5500}, {"Shift-F3", 0x5600}, {"Shift-F4", 0x5700},
    {"Shift-F5", 0x5800}, {"Shift-F6", 0x5900}, {"Shift-F7", 0x5A00}, {"Shift-F8", 0x5B00},
    {"Shift-F9", 0x5C00}, {"Shift-F10", 0x5D00},
    {"Ctl-F1", 0x5E00}, {"Ctl-F2", 0x5F00}, {"Ctl-F3", 0x6000}, {"Ctl-F4", 0x6100},
    {"Ctl-F5", 0x6200}, {"Ctl-F6", 0x6300}, {"Ctl-F7", 0x6400}, {"Ctl-F8", 0x6500},
    {"Ctl-F9", 0x6600}, {"Ctl-F10", 0x6700},
    {"Alt-F1", 0x6800}, {"Alt-F2", 0x6900}, {"Alt-F3", 0x6A00}, {"Alt-F4", 0x6B00},
    {"Alt-F5", 0x6C00}, {"Alt-F6", 0x6D00}, {"Alt-F7", 0x6E00}, {"Alt-F8", 0x6F00},
    {"Alt-F9", 0x7000}, {"Alt-F10", 0x7100},
    // Cursor keys.
    {"Home", 0x4700}, {"End", 0x4F00}, {"PgUp", 0x4900}, {"PgDn", 0x5100},
    {"Left", 0x4B00}, {"Right", 0x4D00}, {"Up", 0x4800}, {"Down", 0x5000},
    {"Ctl-Home", 0x7700}, {"Ctl-End", 0x7500}, {"Ctl-PgUp", 0x8400}, {"Ctl-PgDn", 0x7600},
    {"Ctl-Left", 0x7300}, {"Ctl-Right", 0x7400},
    // Control characters.
    {"Ctl-@", 0x0300},
    {"Ctl-A", 0x0001}, {"Ctl-B", 0x0002}, {"Ctl-C", 0x0003}, {"Ctl-D", 0x0004},
    {"Ctl-E", 0x0005}, {"Ctl-F", 0x0006}, {"Ctl-G", 0x0007}, {"Ctl-H", 0x0008},
    {"Ctl-I", 0x0009}, {"Ctl-J", 0x000A}, {"Ctl-K", 0x000B}, {"Ctl-L", 0x000C},
    {"Ctl-M", 0x000D}, {"Ctl-N", 0x000E}, {"Ctl-O", 0x000F}, {"Ctl-P", 0x0010},
    {"Ctl-Q", 0x0011}, {"Ctl-R", 0x0012}, {"Ctl-S", 0x0013}, {"Ctl-T", 0x0014},
    {"Ctl-U", 0x0015}, {"Ctl-V", 0x0016}, {"Ctl-W", 0x0017}, {"Ctl-X", 0x0018},
    {"Ctl-Y", 0x0019}, {"Ctl-Z", 0x001A},
    // Alt with letters (by scan code), digits, minus and equals.
    {"Alt-A", 0x1E00}, {"Alt-B", 0x3000}, {"Alt-C", 0x2E00}, {"Alt-D", 0x2000},
    {"Alt-E", 0x1200}, {"Alt-F", 0x2100}, {"Alt-G", 0x2200}, {"Alt-H", 0x2300},
    {"Alt-I", 0x1700}, {"Alt-J", 0x2400}, {"Alt-K", 0x2500}, {"Alt-L", 0x2600},
    {"Alt-M", 0x3200}, {"Alt-N", 0x3100}, {"Alt-O", 0x1800}, {"Alt-P", 0x1900},
    {"Alt-Q", 0x1000}, {"Alt-R", 0x1300}, {"Alt-S", 0x1F00}, {"Alt-T", 0x1400},
    {"Alt-U", 0x1600}, {"Alt-V", 0x2F00}, {"Alt-W", 0x1100}, {"Alt-X", 0x2D00},
    {"Alt-Y", 0x1500}, {"Alt-Z", 0x2C00},
    {"Alt-1", 0x7800}, {"Alt-2", 0x7900}, {"Alt-3", 0x7A00}, {"Alt-4", 0x7B00},
    {"Alt-5", 0x7C00}, {"Alt-6", 0x7D00}, {"Alt-7", 0x7E00}, {"Alt-8", 0x7F00},
    {"Alt-9", 0x8000}, {"Alt-0", 0x8100},
    {"Alt--", 0x8200}, {"Alt-=", 0x8300},
    // Editing keys.
    {"Esc", 0x001B}, {"Space-Bar", 0x0020}, {"Backspace", 0x0008}, {"Ins", 0x5200},
    {"Del", 0x5300}, {"Tab", 0x0009}, {"Back-tab", 0x0F00},
    {"Ctl-BS", 0x007F}, {"Ctl--", 0x001F}, {"Ctl-\\", 0x001C}, {"Ctl-^", 0x001E},
    {"Ctl-]", 0x001D}, {"Ctl-PrtSc", 0x7200},

    // Command rows, in the order the name sort gives (byte-wise, stable:
    // the InsLine of 0x3011 first), so that start-up only checks it.
    COMMAND_ROWS
};

namespace {
// A strcmp-style "less than" usable in constant expressions, where strcmp itself can't be relied
// on. The loop stops at the first difference or at the end of a, so a name that is a prefix of the
// other sorts first.
constexpr bool name_before(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    // Comparing as unsigned char matches strcmp, which the run-time sort uses. Capitals come
    // before small letters: "DOSToggle" precedes "DefineKey" because 'O' (0x4F) is below 'e'
    // (0x65).
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}
// Only a later name that is strictly smaller than its neighbour breaks the order, so equal names
// such as the two "InsLine" rows pass. Their order relative to each other is therefore not checked
// here and must be kept by hand.
constexpr bool in_name_order(const NameEntry* rows, size_t count) {
    // Writing i + 1 < count, not i < count - 1, keeps an empty range from wrapping around in
    // size_t.
    for (size_t i = 0; i + 1 < count; ++i)
        if (name_before(rows[i + 1].name, rows[i].name)) return false;
    return true;
}
// name_table is writable and so can't be read in a constant expression; this copy, expanded from
// the same macro, stands in for it in the checks below.
constexpr NameEntry command_rows_as_written[] = {COMMAND_ROWS};
// Adding or removing a command row must change COMMAND_ROW_COUNT too, or the build stops here.
static_assert(sizeof command_rows_as_written / sizeof command_rows_as_written[0] == COMMAND_ROW_COUNT);
static_assert(in_name_order(command_rows_as_written, COMMAND_ROW_COUNT));
}  // namespace
#undef COMMAND_ROWS

// The scan ends at KEY_ROW_COUNT, so a command code is not looked up among the command rows. For
// 'a' (0x0061) no row matches and the result is "A"; an unlisted code such as 0x8500 gives null.
const char* key_name(KeyCode code) {
    for (size_t i = 0; i < KEY_ROW_COUNT; ++i)
        if (name_table[i].code == code) return name_table[i].name;
    // This bound also keeps the index inside upper_table. Code 0 has no row and gives an empty
    // string, not null.
    if (code < 0x0100) {
        char_name[0] = static_cast<char>(upper_table[code]);
        char_name[1] = '\0';
        return char_name;
    }
    return nullptr;
}

// Two codes may share one name: InsLine and InsLineBlock both come back as "InsLine", so a name
// alone does not identify a command. The returned pointer is to the static text, not to the row,
// and stays good if the rows are sorted later.
const char* command_name(uint16_t code) {
    NameEntry* rows = command_rows();
    for (size_t i = 0; i < COMMAND_ROW_COUNT; ++i)
        if (rows[i].code == code) return rows[i].name;
    return nullptr;
}

// Rows move as whole name and code pairs, and the key rows are not touched. A row index or pointer
// held across a call that really sorts may then refer to another command.
void sort_command_names() {
    NameEntry* rows = command_rows();
    auto before = [](const NameEntry& a, const NameEntry& b) { return strcmp(a.name, b.name) < 0; };
    // A stable sort: rows with equal names keep their relative order.  The
    // table is sorted after the first call, so later key-map installs only
    // check it.
    if (std::is_sorted(rows, rows + COMMAND_ROW_COUNT, before)) return;
    // Reached only when the rows are out of order. With std::sort the two "InsLine" rows could
    // change places.
    std::stable_sort(rows, rows + COMMAND_ROW_COUNT, before);
}
