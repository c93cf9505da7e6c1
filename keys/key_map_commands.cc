/*
 * Runs the two key-map file commands: a prompt answer is turned into a path in the settings
 * directory, then the map is read from or written to that path. Control passes from
 * key_map_file_command through key_map_file_path to the load or save helper, which reports the
 * outcome on the status line. The typed answer lives in a static buffer that both commands share.
 */
#include "keys/key_map_commands.hh"

#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "keys/key_map.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "text/file_commands.hh"
#include "text/file_load.hh"

namespace {

// The answer of the prompt, kept from one key-map command to the next.
char key_map_answer[FILE_PROMPT_SIZE];

// A result without a text (null) is passed over silently.
void report_failure(KeyMapResult result) {
    if (const char* text = key_map_result_text(result)) error_message(text);
}

void load_key_map(const char* path) {
    int handle = open_aux_file(path, false);
    if (handle < 0) return;
    KeyMapResult result = key_map_read_file(handle);
    (void)file_close(handle);  // read only: the bytes are in, a failed close loses nothing
    if (result == KEYMAP_OK) {
        show_message("Key-map loaded.");
    } else {
        report_failure(result);
    }
}

void save_key_map(const char* path) {
    // The INI directory is created when it is first written to.
    const char* directory = settings_directory();
    if (directory[0] != '\0') (void)make_directories(directory, 0700);
    // The directory is made before this check, so a refusal here still leaves it created.
    if (!aux_file_may_open(path, true)) return;
    KeyMapResult result = key_map_write(path);
    if (result == KEYMAP_OK) {
        show_message("Key-map saved.");
    } else if (result == KEYMAP_OPEN_FAILED) {
        error_message(format_message("error opening file: %s.", path));
    } else {
        report_failure(result);
    }
}

}  // namespace

bool key_map_file_path(const char* typed, char* out, size_t size) {
    const char* slash = strrchr(typed, '/');
    const char* last = slash ? slash + 1 : typed;
    // No separator is added, so a non-empty directory must end in a slash: "maps/my.key" under
    // "/cfg/" gives "/cfg/my.key".
    int n = snprintf(out, size, "%s%s", settings_directory(), last);
    // snprintf returns the full length without the NUL, so n equal to size already means a cut
    // path.
    return n >= 0 && static_cast<size_t>(n) < size;
}

uint16_t key_map_file_command(EditBuffer*, uint16_t code) {
    if (code != LoadKeyMap && code != SaveKeyMap) return RESULT_DONE;
    uint16_t bits = 0;
    if (ask_file_name(key_map_answer, false, &bits) != NewLine) return RESULT_DONE;
    char path[FILE_NAME_SIZE * 2];
    if (!key_map_file_path(key_map_answer, path, sizeof path)) {
        error_message("Bad file name");
        return RESULT_DONE;
    }
    if (code == LoadKeyMap) {
        load_key_map(path);
    } else {
        save_key_map(path);
    }
    return RESULT_DONE;
}
