// The settings record and its INI file.  Every user option lives in one
// record, `Settings`, of exactly 4702 bytes; the INI file is that record
// written out byte for byte, so that a file written by one build is read by
// any other.  The record also carries the last search and replace strings
// and the file history (history.hh), so these survive from run to run.
//
// Invariants:
//   1. The in-memory record is the file format: every field sits at its file
//      offset (checked below), multi-byte values are little-endian (the
//      build is refused on a big-endian host) and there is no padding.
//   2. Text fields are NUL-terminated within their 160 bytes; the bytes
//      behind the terminator are part of the format and are kept as read
//      (set_settings_text writes zeros there).
//   3. The INI file on disk is never cut short: a file that holds a record
//      gets the new one written over its bytes (the same length, one
//      write); any other file, or a write over it that did not complete, is
//      replaced by renaming a completely written temporary file over it.
//
// Ownership: `settings` is the one global record, alive for the whole run.
// Start-up fills it with set_default_settings, then read_settings; the
// toggle commands, the configuration dialog and the search commands change
// fields in place; normal exit writes it with write_settings.
//
// The INI file's place: the directory named by QUORVANE_INI when that is
// set, else $XDG_CONFIG_HOME/quorvane, else ~/.config/quorvane; the
// directory is created when the file is first written.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "config/history.hh"

static_assert(std::endian::native == std::endian::little,
              "the settings record is the little-endian INI format");

constexpr size_t SETTINGS_SIZE = 4702;       // bytes of the record and of the INI file
constexpr size_t SETTINGS_TEXT_SIZE = 160;   // bytes of each text field
constexpr const char* SETTINGS_FILE = "Quorvane.ini";

struct Settings {
    uint8_t auto_indent;         // 0x000 auto-indent on NewLine
    uint8_t sound;               // 0x001 beeps on errors and on ToggleIns
    uint8_t make_backup;         // 0x002 ".bak" backup when saving
    uint8_t case_sensitive;      // 0x003 case-sensitive search
    uint8_t regular_expressions; // 0x004 regular-expression searching
    uint8_t strip_trailing;      // 0x005 strip trailing spaces
    uint8_t insert_mode;         // 0x006 new windows start in insert mode
    uint8_t expand_tabs;         // 0x007 expand TABs to spaces when loading
    uint8_t compress_tabs;       // 0x008 compress leading spaces when saving
    uint8_t fast_repeat;         // 0x009 fast keyboard repeat rate
    uint8_t show_history;        // 0x00A list without files: 1 history, 0 pick list
    uint8_t restore_position;    // 0x00B history files return to their position
    uint8_t show_char_value;     // 0x00C show the character's Dec/Hex value
    uint8_t line_count;          // 0x00D screen lines: 25, 43 or 50
    uint8_t text_attribute;      // 0x00E background high nibble, foreground low
    uint8_t block_attribute;     // 0x00F marked blocks and the about box
    uint8_t border_attribute;    // 0x010 window borders
    uint8_t status_attribute;    // 0x011 status line
    uint16_t record_length;      // 0x012 record length of binary files
    char keymap_file[SETTINGS_TEXT_SIZE];     // 0x014 key map loaded at start-up
    char macro_file[SETTINGS_TEXT_SIZE];      // 0x0B4 macro loaded and played at start-up
    char help_file[SETTINGS_TEXT_SIZE];       // 0x154 help file of HelpToggle
    char reference_file[SETTINGS_TEXT_SIZE];  // 0x1F4 reference file of the word lookup
    char swap_path[SETTINGS_TEXT_SIZE];       // 0x294 directory of the swap file
    char tab_table[SETTINGS_TEXT_SIZE];       // 0x334 tab widths by extension
    char search_string[SETTINGS_TEXT_SIZE];   // 0x3D4 last search string
    char replace_string[SETTINGS_TEXT_SIZE];  // 0x474 last replace string
    uint8_t cursor_shape;        // 0x514 1 solid block, 2 underline
    uint8_t quiet_console;       // 0x515 not 0: no console lines
    HistoryEntry history[HISTORY_ENTRIES];    // 0x516 most recent first
};

static_assert(sizeof(Settings) == SETTINGS_SIZE);
static_assert(offsetof(Settings, auto_indent) == 0x000);
static_assert(offsetof(Settings, sound) == 0x001);
static_assert(offsetof(Settings, make_backup) == 0x002);
static_assert(offsetof(Settings, case_sensitive) == 0x003);
static_assert(offsetof(Settings, regular_expressions) == 0x004);
static_assert(offsetof(Settings, strip_trailing) == 0x005);
static_assert(offsetof(Settings, insert_mode) == 0x006);
static_assert(offsetof(Settings, expand_tabs) == 0x007);
static_assert(offsetof(Settings, compress_tabs) == 0x008);
static_assert(offsetof(Settings, fast_repeat) == 0x009);
static_assert(offsetof(Settings, show_history) == 0x00A);
static_assert(offsetof(Settings, restore_position) == 0x00B);
static_assert(offsetof(Settings, show_char_value) == 0x00C);
static_assert(offsetof(Settings, line_count) == 0x00D);
static_assert(offsetof(Settings, text_attribute) == 0x00E);
static_assert(offsetof(Settings, block_attribute) == 0x00F);
static_assert(offsetof(Settings, border_attribute) == 0x010);
static_assert(offsetof(Settings, status_attribute) == 0x011);
static_assert(offsetof(Settings, record_length) == 0x012);
static_assert(offsetof(Settings, keymap_file) == 0x014);
static_assert(offsetof(Settings, macro_file) == 0x0B4);
static_assert(offsetof(Settings, help_file) == 0x154);
static_assert(offsetof(Settings, reference_file) == 0x1F4);
static_assert(offsetof(Settings, swap_path) == 0x294);
static_assert(offsetof(Settings, tab_table) == 0x334);
static_assert(offsetof(Settings, search_string) == 0x3D4);
static_assert(offsetof(Settings, replace_string) == 0x474);
static_assert(offsetof(Settings, cursor_shape) == 0x514);
static_assert(offsetof(Settings, quiet_console) == 0x515);
static_assert(offsetof(Settings, history) == 0x516);

// The one settings record.
extern Settings settings;

// Fills in the built-in defaults over a zeroed record: every option, the
// named files, and empty key-map, macro, swap, search and replace fields and
// history.
void set_default_settings(Settings& record);

// Copies `text` into a text field, cut to 159 bytes, and zeros the rest of
// the field.
void set_settings_text(char (&field)[SETTINGS_TEXT_SIZE], const char* text);

// Checks invariant 2 for every text field, and the history's invariants
// (tests call it after every step).
[[nodiscard]] bool settings_are_sound(const Settings& record);

// Results of the INI file's operations; each function names the ones it
// gives.
enum class SettingsResult {
    // settings_file_name
    SETTINGS_NAME_OK,
    SETTINGS_NO_PLACE,      // no usable directory, or the name is too long
    // read_settings.  The two failures are told apart: a file that could
    // not be read at all versus one that was read but is not a record.
    SETTINGS_READ,          // the file was read into `settings`
    SETTINGS_NO_FILE,       // no INI file (or no place for one)
    SETTINGS_UNREADABLE,    // it exists but cannot be opened or read
    SETTINGS_WRONG_LENGTH,  // not exactly 4702 bytes: ignored
    // write_settings
    SETTINGS_WRITTEN,
    SETTINGS_NO_DIRECTORY,  // no place, or the directory cannot be created
    SETTINGS_WRITE_FAILED,  // the new file could not be written whole
};
using enum SettingsResult;

// Builds the INI file's name from the environment (once, at start-up; tests
// call it again after changing the environment).  QUORVANE_INI names the
// directory when it is set; an empty value means the current directory.
// Else $XDG_CONFIG_HOME/quorvane when that is an absolute name, else
// $HOME/.config/quorvane.  Without any of these there is no INI file:
// reading finds nothing and writing fails.
[[nodiscard]] SettingsResult settings_file_name();
// The INI file's full name ("" when there is no place for it), and its
// directory with a trailing "/" (also where key-map files are kept).  Both
// live until the next settings_file_name.
const char* settings_path();
const char* settings_directory();

// Reads the INI file into `settings`.  On any result but SETTINGS_READ the
// record keeps what it held (the defaults at start-up) and the file is left
// alone; an INI file that exists but is not a record (unreadable, or of
// another length) is then kept by the next write_settings under a free name
// (settings_damaged_keep_name), so the user's old settings are never lost.  A record read from a file gets every text field and history name
// terminated within its field and its history repaired (history.hh).
// Whatever the result, the settings are then applied (apply_settings).
[[nodiscard]] SettingsResult read_settings();

// The name a damaged INI file found by read_settings will be kept under
// ("Quorvane.ini.bad", or ".bad.1" ... when that exists), or null when the
// file read was sound, missing, or has been moved aside already.
[[nodiscard]] const char* settings_damaged_keep_name();

// True when the INI name found by read_settings is a directory: nothing
// can be read from it or written in its place.
[[nodiscard]] bool settings_file_is_directory();

// Writes `settings` as the INI file.  A regular file of 4702 bytes (where
// the name points, when it is a symbolic link) gets the record written over
// its bytes, keeping its inode, owner, mode and hard links.  Otherwise, and
// when that write fails, a temporary file beside it gets all 4702 bytes and
// is renamed over the INI file, so that a failure there leaves the file as
// it was.  A damaged INI file found at start-up is first renamed to its
// keep name; when that fails nothing is written.  An INI file that is a
// symbolic link is replaced where the link points; an existing file keeps
// its permissions, a new one gets 0600.  The directory is created when
// missing.
[[nodiscard]] SettingsResult write_settings();

// How the settings reach the screen.  The screen layer sits beside this
// module, so start-up fills these in; unset entries are skipped.
struct SettingsScreenHooks {
    int (*max_row)() = nullptr;                  // the screen's last row (rows - 1)
    int (*cursor_row)() = nullptr;               // the hardware cursor's row
    void (*clear_row)(int row) = nullptr;        // blank a row, attribute 0x07
    void (*set_text_mode)(int lines) = nullptr;  // 25, 43 or 50 lines; the terminal keeps its size
    void (*resize_windows)() = nullptr;          // refit the windows, if there are any
    void (*set_cursor_shape)(uint8_t shape) = nullptr;  // 1 solid block, 2 underline
    // The four colour attributes: text, blocking, border, status.
    void (*set_attributes)(uint8_t text, uint8_t block, uint8_t border, uint8_t status) = nullptr;
};
extern SettingsScreenHooks settings_screen;

// Applies the record: apply_settings_options, then the line count (not
// forced).
void apply_settings();

// The part of applying that never changes the screen's size: the keyboard
// repeat rate, the sound mirror of services.hh, the four colour attributes
// and the cursor shape.
void apply_settings_options();

// Switches the screen to the configured line count.  Nothing happens when
// the screen already has it, nor, unless `forced`, when the screen did not
// have 25 lines: a screen started in 43 or 50 lines stays that way.
void apply_line_count(bool forced);

// The tab width for a file name, from the tab table: the key is the text
// from the name's first "." to its end (".=" for a name without "."); the
// first place where the key occurs in the table, byte for byte, gives the
// width as the first run of digits from there on.  Quirks kept on purpose:
// ".c" also matches inside ".cpp=4"; a "." in a directory name makes that
// the key (which normally matches nothing); a key that is not found gives 4;
// a match without digits after it gives 0, which callers must treat as "no
// tab stops" rather than divide by.  A run of digits above 65535 gives 65535.
[[nodiscard]] int tab_width_for(const char* name);
