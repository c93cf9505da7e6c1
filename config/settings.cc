#include "config/settings.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/files.hh"
#include "system/services.hh"

Settings settings;
SettingsScreenHooks settings_screen;

namespace {

constexpr size_t NAME_SIZE = 4096;  // longest INI name, directory or temporary name kept

char ini_path[NAME_SIZE];       // the INI file, "" when there is no place
char ini_directory[NAME_SIZE];  // its directory with a trailing "/"
// Set when the INI file found was not a record: the name it is kept under
// when the settings are next written, "" otherwise.
char damaged_keep[NAME_SIZE];
// Set when a directory stands where the INI file belongs.
bool ini_is_directory = false;

// Appends `part` to the name in `buffer`, keeping a single "/" where the two
// meet.  False when the result does not fit.
bool append(char* buffer, const char* part) {
    size_t n = strlen(buffer);
    if (n > 0 && buffer[n - 1] == '/')
        while (*part == '/') ++part;
    size_t m = strlen(part);
    if (n + m + 1 > NAME_SIZE) return false;
    memcpy(buffer + n, part, m + 1);
    return true;
}

// Builds the directory (with its trailing "/") into `buffer`.
bool find_directory(char* buffer) {
    buffer[0] = '\0';
    if (const char* dir = get_env("QUORVANE_INI")) {
        // A relative name is fixed against the current directory now, so
        // that a later change of directory does not move the INI file.
        if (dir[0] != '/' && !current_directory(buffer, NAME_SIZE)) return false;
        return append(buffer, dir) && append(buffer, "/");
    }
    const char* xdg = get_env("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return append(buffer, xdg) && append(buffer, "/quorvane/");
    const char* home = get_env("HOME");
    if (home && home[0] != '\0') return append(buffer, home) && append(buffer, "/.config/quorvane/");
    return false;
}

constexpr size_t TEXT_FIELDS[] = {
    offsetof(Settings, keymap_file),   offsetof(Settings, macro_file),
    offsetof(Settings, help_file),     offsetof(Settings, reference_file),
    offsetof(Settings, swap_path),     offsetof(Settings, tab_table),
    offsetof(Settings, search_string), offsetof(Settings, replace_string),
};

char* text_field(Settings& record, size_t offset) { return reinterpret_cast<char*>(&record) + offset; }

// Ends every text field within its bytes.
void terminate_texts(Settings& record) {
    for (size_t offset : TEXT_FIELDS) {
        char* field = text_field(record, offset);
        if (memchr(field, '\0', SETTINGS_TEXT_SIZE) == nullptr) field[SETTINGS_TEXT_SIZE - 1] = '\0';
    }
}

// The first free name of "<target>.bad", "<target>.bad.1", ... into
// `out`; false when none fits.
bool free_keep_name(const char* target, char* out) {
    for (int n = 0; n < 1000; ++n) {
        int length = n == 0 ? snprintf(out, NAME_SIZE, "%s.bad", target)
                            : snprintf(out, NAME_SIZE, "%s.bad.%d", target, n);
        if (length < 0 || static_cast<size_t>(length) >= NAME_SIZE) return false;
        if (!file_info(out).exists) return true;
    }
    return false;
}

// The file the INI name stands for: where a symbolic link points.
void ini_target(char* target) {
    if (!resolve_path(ini_path, target, NAME_SIZE)) memcpy(target, ini_path, strlen(ini_path) + 1);
}

// Notes that the INI file is not a record, so that writing keeps it.
void note_damaged() {
    char target[NAME_SIZE];
    ini_target(target);
    ini_is_directory = file_info(target).is_directory;
    if (ini_is_directory || !free_keep_name(target, damaged_keep)) damaged_keep[0] = '\0';
}

// Reads the file into `settings`; the result codes of read_settings.
SettingsResult load_settings() {
    damaged_keep[0] = '\0';
    ini_is_directory = false;
    if (ini_path[0] == '\0') return SETTINGS_NO_FILE;
    int handle = file_open(ini_path, FILE_READ);
    if (handle < 0) {
        // Only a name that exists is a file that cannot be read (a missing
        // name, or a link to one, says so at the open).
        if (file_last_error == ENOENT || !file_info(ini_path).exists) return SETTINGS_NO_FILE;
        note_damaged();
        return SETTINGS_UNREADABLE;
    }
    // One byte more than a record, so that a longer file shows itself.
    static uint8_t buffer[SETTINGS_SIZE + 1];
    long count = file_read(handle, buffer, sizeof buffer);
    (void)file_close(handle);  // read only: the bytes are in, a failed close loses nothing
    if (count < 0 || count != static_cast<long>(SETTINGS_SIZE)) {
        note_damaged();
        return count < 0 ? SETTINGS_UNREADABLE : SETTINGS_WRONG_LENGTH;
    }
    memcpy(&settings, buffer, SETTINGS_SIZE);
    terminate_texts(settings);
    repair_history(settings.history);
    return SETTINGS_READ;
}

// Writes the record through `handle` and closes it: true when all of it
// went out and the close reported no lost write.
bool write_and_close(int handle) {
    bool whole = file_write(handle, &settings, SETTINGS_SIZE) == static_cast<long>(SETTINGS_SIZE);
    return file_close(handle) == 0 && whole;
}

// Writes the record to the new file `name` and puts it in place of `target`.
SettingsResult replace_with_record(const char* name, const char* target, unsigned permissions) {
    int handle = file_create_new(name, 0600);
    if (handle < 0) {
        // A temporary file left by a run that died: it holds nothing of value.
        if (file_delete(name) != 0) return SETTINGS_WRITE_FAILED;
        handle = file_create_new(name, 0600);
        if (handle < 0) return SETTINGS_WRITE_FAILED;
    }
    // No fsync: the rename keeps either the old or the new record visible,
    // and a settings file is not worth milliseconds at every exit.  Edited
    // files are another matter: saving them syncs.
    bool whole = write_and_close(handle);
    if (whole && permissions != 0600) (void)file_set_permissions(name, permissions);
    if (!whole || file_rename(name, target) != 0) {
        (void)file_delete(name);  // a leftover is replaced by the next write
        return SETTINGS_WRITE_FAILED;
    }
    return SETTINGS_WRITTEN;
}

// The first record, where no name exists at all (not even a dangling
// link): made under its own name, and removed again when it cannot be
// written whole, as nothing was there to keep.  False, with nothing done,
// when the name exists.
bool write_first_record(SettingsResult* result) {
    int handle = file_create_new(ini_path, 0600);
    if (handle < 0) return false;
    if (!write_and_close(handle)) {
        (void)file_delete(ini_path);
        *result = SETTINGS_WRITE_FAILED;
        return true;
    }
    // A temporary file left by a run that died holds nothing of value.
    char temporary[NAME_SIZE];
    memcpy(temporary, ini_path, strlen(ini_path) + 1);
    if (append(temporary, ".new")) (void)file_delete(temporary);
    *result = SETTINGS_WRITTEN;
    return true;
}

// Writes the record over the bytes of a file that already holds one (the
// name followed if it is a link): the file keeps its inode, owner, mode and
// links, and its blocks take the new bytes.  Far cheaper than a new file
// renamed over the old one, whose data a journalling file system sends to
// the disk at the rename.  False when there is no such file or the write
// did not complete (the caller then writes a whole new file).
bool overwrite_record() {
    int handle = file_open_to_overwrite(ini_path, static_cast<long long>(SETTINGS_SIZE));
    return handle >= 0 && write_and_close(handle);
}

}  // namespace

bool settings_are_sound(const Settings& record) {
    for (size_t offset : TEXT_FIELDS)
        if (memchr(reinterpret_cast<const char*>(&record) + offset, '\0', SETTINGS_TEXT_SIZE) == nullptr)
            return false;
    return history_is_sound(record.history);
}

void set_settings_text(char (&field)[SETTINGS_TEXT_SIZE], const char* text) {
    size_t n = strnlen(text, SETTINGS_TEXT_SIZE - 1);
    memset(field, 0, SETTINGS_TEXT_SIZE);
    memcpy(field, text, n);
}

void set_default_settings(Settings& record) {
    memset(&record, 0, sizeof record);
    record.auto_indent = 1;
    record.sound = 1;
    record.make_backup = 1;
    record.case_sensitive = 1;
    record.regular_expressions = 0;
    record.strip_trailing = 0;
    record.insert_mode = 1;
    record.expand_tabs = 1;
    record.compress_tabs = 0;
    record.fast_repeat = 1;
    record.show_history = 1;
    record.restore_position = 1;
    record.show_char_value = 0;
    record.line_count = 25;
    record.text_attribute = 0x17;
    record.block_attribute = 0x47;
    record.border_attribute = 0x1E;
    record.status_attribute = 0x1E;
    record.record_length = 80;
    set_settings_text(record.keymap_file, "");
    set_settings_text(record.macro_file, "");
    set_settings_text(record.help_file, "quorvane.hlp");
    set_settings_text(record.reference_file, "guiref20.inf");
    set_settings_text(record.swap_path, "");
    set_settings_text(record.tab_table, ".cpp=4 .hpp=4 .xpp=4 .c=4 .h=4 .asm=8");
    record.cursor_shape = 1;
    record.quiet_console = 0;
}

SettingsResult settings_file_name() {
    ini_path[0] = '\0';
    damaged_keep[0] = '\0';
    if (!find_directory(ini_directory)) {
        ini_directory[0] = '\0';
        return SETTINGS_NO_PLACE;
    }
    memcpy(ini_path, ini_directory, strlen(ini_directory) + 1);
    if (!append(ini_path, SETTINGS_FILE)) {
        ini_path[0] = '\0';
        ini_directory[0] = '\0';
        return SETTINGS_NO_PLACE;
    }
    return SETTINGS_NAME_OK;
}

const char* settings_path() { return ini_path; }

const char* settings_damaged_keep_name() { return damaged_keep[0] != '\0' ? damaged_keep : nullptr; }

bool settings_file_is_directory() { return ini_is_directory; }

const char* settings_directory() { return ini_directory; }

SettingsResult read_settings() {
    SettingsResult result = load_settings();
    apply_settings();
    return result;
}

SettingsResult write_settings() {
    if (ini_path[0] == '\0') return SETTINGS_NO_DIRECTORY;
    // A file that was read as damaged is moved aside below instead.
    if (damaged_keep[0] == '\0' && overwrite_record()) return SETTINGS_WRITTEN;
    if (make_directories(ini_directory, 0700) != 0) return SETTINGS_NO_DIRECTORY;
    SettingsResult first;
    if (write_first_record(&first)) return first;

    // Replace the file a symbolic link points to, not the link itself.
    char target[NAME_SIZE];
    ini_target(target);
    FileInfo old = file_info(target);
    if (old.exists && old.is_directory) return SETTINGS_WRITE_FAILED;
    // A file that was not a record is moved aside, never written over.
    if (damaged_keep[0] != '\0' && old.exists) {
        if (file_info(damaged_keep).exists && !free_keep_name(target, damaged_keep))
            return SETTINGS_WRITE_FAILED;
        if (file_rename(target, damaged_keep) != 0) return SETTINGS_WRITE_FAILED;
        damaged_keep[0] = '\0';
        old = file_info(target);
    }
    unsigned permissions = old.exists ? old.permissions : 0600;

    char temporary[NAME_SIZE];
    memcpy(temporary, target, strlen(target) + 1);
    if (!append(temporary, ".new")) return SETTINGS_WRITE_FAILED;
    return replace_with_record(temporary, target, permissions);
}

void apply_settings() {
    apply_settings_options();
    apply_line_count(false);
}

void apply_settings_options() {
    set_key_repeat(settings.fast_repeat != 0);
    sound_on = settings.sound != 0;
    if (settings_screen.set_attributes)
        settings_screen.set_attributes(settings.text_attribute, settings.block_attribute,
                                       settings.border_attribute, settings.status_attribute);
    if (settings_screen.set_cursor_shape) settings_screen.set_cursor_shape(settings.cursor_shape);
}

void apply_line_count(bool forced) {
    if (!settings_screen.max_row) return;
    int last_row = settings_screen.max_row();
    int wanted = settings.line_count;
    if (last_row == wanted - 1) return;
    if (last_row != 24 && !forced) return;

    // Blank what lies below the cursor before the switch; the screen never
    // reaches beyond its own last row.
    if (settings_screen.cursor_row && settings_screen.clear_row) {
        int bottom = wanted < last_row ? wanted : last_row;
        for (int row = settings_screen.cursor_row() + 1; row <= bottom; ++row)
            settings_screen.clear_row(row);
    }
    if (settings_screen.set_text_mode) settings_screen.set_text_mode(wanted == 43 || wanted == 50 ? wanted : 25);
    if (settings_screen.resize_windows) settings_screen.resize_windows();
}

int tab_width_for(const char* name) {
    // The extension of the file's own name: a dot in a directory name
    // ("~/.config/x", "/srv/web.d/x") is no extension.
    const char* slash = strrchr(name, '/');
    const char* dot = strchr(slash ? slash + 1 : name, '.');
    const char* key = dot ? dot : ".=";
    size_t key_length = strlen(key);
    const char* table = settings.tab_table;
    size_t table_length = strnlen(table, SETTINGS_TEXT_SIZE);

    for (size_t at = 0; at + key_length <= table_length; ++at) {
        if (memcmp(table + at, key, key_length) != 0) continue;
        size_t i = at;
        while (i < table_length && (table[i] < '0' || table[i] > '9')) ++i;
        int width = 0;
        while (i < table_length && table[i] >= '0' && table[i] <= '9') {
            width = width * 10 + (table[i] - '0');
            if (width > 0xFFFF) width = 0xFFFF;
            ++i;
        }
        return width;
    }
    return 4;
}
