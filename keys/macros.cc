#include "keys/macros.hh"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "keys/key_map_commands.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "system/signals.hh"
#include "text/file_commands.hh"
#include "text/file_load.hh"
#include "text/file_save.hh"

MacroState macro_state;

namespace {

// The answer of the "File:" prompt, kept from one macro command to the next.
char macro_answer[FILE_PROMPT_SIZE];

// Column of the recording indicator, from the right edge.
constexpr int INDICATOR_FROM_RIGHT = 28;

MacroBuffer& buffer(int n) { return macro_state.buffers[n]; }

bool is_rec_toggle(uint16_t code) { return code >= RecToggle1 && code <= RecToggle5; }
bool is_play(uint16_t code) { return (code >= Play1 && code <= Play5) || code == PlayStartupMacro; }

void release(MacroBuffer& b) {
    system_free(b.codes);
    b = MacroBuffer{};
}

void stop_recording() {
    macro_state.recording = false;
    key_reader_hooks.record = nullptr;
}

void stop_playing() {
    macro_state.playing = false;
    next_key = keyboard_next_key;
}

// "M%d" on the status row while a recording runs; not over a prompt, which
// owns the row then.
void draw_indicator() {
    if (!macro_state.recording || (editor_state & STATUS_HELD)) return;
    const EditBuffer* w = current_window;
    if (w == nullptr || (w->window_flags & DOS_SCREEN)) return;
    char text[8];
    const int length = snprintf(text, sizeof text, "M%d", macro_state.recording_number);
    put_clipped(max_column - INDICATOR_FROM_RIGHT, status_row, text, length, status_attribute);
}

enum class Room { Made, Full, NoMemory };

// Makes room for `count` more codes in the recording buffer.
Room grow_for(MacroBuffer& b, uint32_t count) {
    if (static_cast<uint32_t>(b.length) + count > MACRO_MAX_CODES) return Room::Full;
    if (static_cast<uint32_t>(b.length) + count <= b.capacity) return Room::Made;
    uint32_t capacity = b.capacity;
    while (capacity < static_cast<uint32_t>(b.length) + count) capacity += MACRO_GROWTH;
    if (capacity > MACRO_MAX_CODES) capacity = MACRO_MAX_CODES;
    auto* codes = static_cast<uint16_t*>(system_resize(b.codes, capacity * sizeof(uint16_t)));
    if (codes == nullptr) return Room::NoMemory;
    b.codes = codes;
    b.capacity = static_cast<uint16_t>(capacity);
    return Room::Made;
}

// Starts a recording of buffer n; false (nothing shown) without memory.
bool start_recording(int n) {
    MacroBuffer& b = buffer(n);
    release(b);
    b.codes = static_cast<uint16_t*>(system_alloc(MACRO_GROWTH * sizeof(uint16_t)));
    if (b.codes == nullptr) return false;
    b.capacity = MACRO_GROWTH;
    b.length = 0;
    macro_state.recording = true;
    macro_state.recording_number = n;
    key_reader_hooks.record = macro_record_hook;
    return true;
}

uint16_t rec_toggle(int n) {
    if (macro_state.recording) {
        if (macro_state.recording_number == n) {
            stop_recording();
            show_message(format_message("Stop recording macro #%d.", n));
        } else {
            show_message(format_message("Cannot record macro #%d while recording macro #%d.", n,
                                        macro_state.recording_number));
        }
        return NullCmd;
    }
    // A new recording would free the codes being played.
    if (macro_state.playing && macro_state.playing_number == n) {
        show_message(format_message("Cannot record macro #%d while playing macro #%d.", n, n));
        return NullCmd;
    }
    if (start_recording(n)) show_message(format_message("Start recording macro #%d.", n));
    return NullCmd;
}

uint16_t play(int n) {
    if (macro_state.playing) {
        show_message(format_message("Macro #%d already playing.", macro_state.playing_number));
    } else if (buffer(n).length == 0) {
        show_message(format_message("Macro #%d not defined.", n));
    } else if (macro_state.recording && macro_state.recording_number == n) {
        show_message("Cannot play macro that is recording.");
    } else {
        show_message(format_message("Playing macro #%d.", n));
        macro_state.playing_number = n;
        macro_state.playing = true;
        macro_state.play_position = 0;
        next_key = macro_next_key;
    }
    return NullCmd;
}

// The buffer number for LoadMacro and SaveMacro: 1 to 5, or 0 after Abort.
int ask_buffer(bool load) {
    const char* question =
        load ? "Load macro: Which macro buffer? (1-5): " : "Save macro: Which macro buffer? (1-5): ";
    for (;;) {
        show_message(question);
        const uint16_t code = read_under_question(false);
        if (code >= '1' && code <= '5') return code - '0';
        if (code == Abort || key_reader_stopped) {
            message_aborted();
            return 0;
        }
    }
}

// The file of a macro named at the prompt: its last part in the settings
// directory.  False after "Command aborted" or "Bad file name".
bool ask_macro_file(char* path, size_t size, uint16_t* result) {
    uint16_t bits = 0;
    if (ask_file_name(macro_answer, false, &bits) != NewLine) {
        *result = Abort;
        return false;
    }
    if (!key_map_file_path(macro_answer, path, size)) {
        error_message("Bad file name");
        *result = NullCmd;
        return false;
    }
    return true;
}

// The start-up macro's file: the setting, in the settings directory when a
// bare name is found there.
void startup_macro_path(char* path, size_t size) {
    snprintf(path, size, "%s", settings.macro_file);
    if (strchr(settings.macro_file, '/') != nullptr || settings_directory()[0] == '\0') return;
    char saved[FILE_NAME_SIZE * 2];
    if (!key_map_file_path(settings.macro_file, saved, sizeof saved)) return;
    if (file_info(saved).exists) snprintf(path, size, "%s", saved);
}

void save_macro_file(int n, const char* path) {
    const char* directory = settings_directory();
    if (directory[0] != '\0') (void)make_directories(directory, 0700);
    if (!aux_file_may_open(path, true)) return;
    const MacroBuffer& b = buffer(n);
    std::string bytes(4u * b.length, '\0');
    macro_file_bytes(b.codes, b.length, reinterpret_cast<uint8_t*>(bytes.data()));
    // Written beside the file and renamed over it only when whole.
    static ReplacingWrite replacing;
    if (!replacing_write_begin(replacing, path)) {
        error_message(format_message("error opening file: %s.", path));
        return;
    }
    const bool whole = file_write(replacing.handle, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    if (!replacing_write_finish(replacing, whole) || !whole) {
        error_message("writing macro.");
        return;
    }
    show_message("Macro saved.");
}

// Loads buffer n from the file.  The old macro is replaced only by a whole
// new one: a file that cannot be read leaves it as it was.
void load_macro_file(int n, const char* path) {
    const int handle = open_aux_file(path, false);
    if (handle < 0) return;
    const FileInfo info = file_info(path);
    const long long length = info.size;
    // No whole code in it: nothing changes.
    if (length < 4) {
        (void)file_close(handle);  // nothing read from it
        draw_status_line();
        return;
    }
    if (length / 4 > static_cast<long long>(MACRO_MAX_CODES)) {
        (void)file_close(handle);  // nothing read from it
        error_message("no memory for macro.");
        return;
    }
    const size_t bytes_length = static_cast<size_t>(length);
    auto* bytes = static_cast<uint8_t*>(system_alloc(bytes_length));
    if (bytes == nullptr) {
        (void)file_close(handle);  // nothing read from it
        error_message("no memory for macro.");
        return;
    }
    // file_read reads on until the count or the end of the file.
    const long got = file_read(handle, bytes, bytes_length);
    (void)file_close(handle);  // read only: the bytes are in, a failed close loses nothing
    if (got < 0 || static_cast<size_t>(got) != bytes_length) {
        system_free(bytes);
        error_message("reading macro.");
        critical_error_flag = 0;  // reported
        return;
    }
    // The codes take the front of the same array.
    const size_t count = macro_codes_from_bytes(bytes, bytes_length, reinterpret_cast<uint16_t*>(bytes));
    MacroBuffer& b = buffer(n);
    release(b);
    b.codes = reinterpret_cast<uint16_t*>(bytes);
    b.length = b.capacity = static_cast<uint16_t>(count);
    show_message("Macro loaded.");
}

uint16_t load_or_save(uint16_t code) {
    const bool load = code != SaveMacro;
    int n = STARTUP_MACRO;
    if (code != LoadStartupMacro) {
        n = ask_buffer(load);
        if (n == 0) return Abort;
    }
    if (macro_state.recording && macro_state.recording_number == n) {
        show_message(format_message("Cannot load/save macro #%d while recording macro #%d.", n, n));
        return NullCmd;
    }
    if (load && macro_state.playing && macro_state.playing_number == n) {
        show_message(format_message("Macro aborted: Cannot load macro #%d while playing macro #%d.", n, n));
        error_beep();
        stop_playing();
        return NullCmd;
    }
    if (!load && buffer(n).length == 0) {
        show_message(format_message("Macro #%d not defined.", n));
        return NullCmd;
    }
    char path[FILE_NAME_SIZE * 2];
    if (code == LoadStartupMacro) {
        if (settings.macro_file[0] == '\0') return NullCmd;
        startup_macro_path(path, sizeof path);
    } else {
        uint16_t result = NullCmd;
        if (!ask_macro_file(path, sizeof path, &result)) return result;
    }
    if (load) load_macro_file(n, path);
    else save_macro_file(n, path);
    return NullCmd;
}

// Carries out a macro command; the handler's code (NullCmd, Abort).
uint16_t carry_out(uint16_t code) {
    if (is_rec_toggle(code)) return rec_toggle(code - RecToggle1 + 1);
    if (code == PlayStartupMacro) return play(STARTUP_MACRO);
    if (is_play(code)) return play(code - Play1 + 1);
    return load_or_save(code);
}

bool is_macro_command(uint16_t code) {
    return is_rec_toggle(code) || is_play(code) || code == LoadMacro || code == SaveMacro ||
           code == LoadStartupMacro;
}

// Puts a recorded paste (at `position`: PastedText, its length, its
// characters) back as the key reader's paste; the position after it.
uint16_t replay_paste(const MacroBuffer& b, uint16_t position) {
    uint32_t at = position;
    uint32_t count = at < b.length ? b.codes[at++] : 0;
    if (count > b.length - at) count = b.length - at;  // a damaged file: what is there
    std::string text(count, '\0');
    for (uint32_t i = 0; i < count; ++i) text[i] = static_cast<char>(b.codes[at + i] & 0xFF);
    set_paste_text(text.data(), text.size());
    return static_cast<uint16_t>(at + count);
}

}  // namespace

uint16_t record_code(uint16_t code) {
    MacroBuffer& b = buffer(macro_state.recording_number);
    const size_t paste = code == PastedText ? paste_length() : 0;
    const uint32_t needed =
        code == PastedText ? static_cast<uint32_t>(paste < MACRO_MAX_CODES ? paste + 2 : MACRO_MAX_CODES + 1) : 1u;
    const Room room = grow_for(b, needed);
    if (room == Room::NoMemory) {
        release(b);
        stop_recording();
        return MacroNoMemory;
    }
    if (room == Room::Full) {
        // The macro keeps what it holds and the code still acts (a long
        // paste is typed): only the recording ends.
        stop_recording();
        error_message(format_message("Macro #%d full: recording stopped.", macro_state.recording_number));
        return code;
    }
    b.codes[b.length++] = code;
    if (code == PastedText) {
        const char* text = paste_text();
        b.codes[b.length++] = static_cast<uint16_t>(paste);
        for (size_t i = 0; i < paste; ++i) b.codes[b.length++] = static_cast<uint8_t>(text[i]);
    }
    draw_indicator();
    return code;
}

uint16_t macro_command(EditBuffer*, uint16_t code) {
    draw_indicator();
    if (code == LoadKeyMap || code == SaveKeyMap) return key_map_file_command(current_window, code);
    // Every other code was recorded where it was read.
    if (is_macro_command(code)) (void)carry_out(code);
    return RESULT_DONE;
}

uint16_t macro_record_hook(uint16_t code) {
    draw_indicator();
    if (!macro_state.recording) return code;
    if (editor_state & RAW_KEYS) return record_code(code);
    if (is_rec_toggle(code) || is_play(code)) return carry_out(code);
    if (code == LoadMacro || code == SaveMacro || code == LoadStartupMacro) {
        const uint16_t recorded = record_code(code);
        // A command waiting for keys (a prompt) takes the code as an
        // answer: a second prompt inside it would share its field.
        if (recorded != code || commands_under_way != 0) return recorded;
        return carry_out(code);
    }
    return record_code(code);
}

uint16_t macro_next_key() {
    // A hang-up is not kept waiting by a long macro.
    if (hangup_signal() != 0 || key_reader_stopped) {
        stop_playing();
        return keyboard_next_key();
    }
    const MacroBuffer& b = buffer(macro_state.playing_number);
    if (macro_state.playing && macro_state.play_position < b.length) {
        const uint16_t code = b.codes[macro_state.play_position++];
        if (code == PastedText) macro_state.play_position = replay_paste(b, macro_state.play_position);
        if (!macro_state.recording) return code;
        // The toggle that ends this recording is no part of it.
        if (code == RecToggle1 + macro_state.recording_number - 1) return code;
        return record_code(code);
    }
    stop_playing();
    show_message(format_message("Finished playing macro #%d.", macro_state.playing_number));
    return keyboard_next_key();
}

void macros_reset() {
    for (MacroBuffer& b : macro_state.buffers) release(b);
    macro_state = MacroState{};
    key_reader_hooks.record = nullptr;
    macro_answer[0] = '\0';
    if (next_key == macro_next_key) next_key = keyboard_next_key;
}

void macro_file_bytes(const uint16_t* codes, size_t count, uint8_t* out) {
    memset(out, 0, 4 * count);
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(codes[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(codes[i] >> 8);
    }
}

size_t macro_codes_from_bytes(const uint8_t* bytes, size_t length, uint16_t* out) {
    const size_t count = length / 4;
    // Front to back: code i comes from bytes 2i and 2i + 1, never behind it.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return count;
}
