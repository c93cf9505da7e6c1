// The whole-editor script runner.  Every directory under tests/scripts/cases
// is one case: the editor starts in-process on the in-memory terminal with
// the case's arguments, in a fresh temporary directory holding the case's
// input files, reads the case's keys as a terminal sends them, and the
// checks of the case run against its screens, files, console and exit code.
//
// A case directory holds:
//   args     one argument per line (optional)
//   keys     the key script (optional); see parse_keys
//   files/   input files, copied into the temporary directory (optional)
//   setup    lines "setting NAME VALUE" (a byte of the INI record, or the
//            word record_length, written
//            as the INI file before start), "keymap FILE" (the key-map file
//            setting), "swap DIR" (the swap-path setting), "env NAME VALUE"
//            (set for the run), "search TEXT" / "replace TEXT" (the last
//            search and replace strings of the INI record), "mode FILE OCTAL", or "fault heap_buffer N" /
//            "fault heap_table N" / "fault memory N" (the page buffer, heap
//            table or system allocation after N good ones fails) /
//            "fault read N" (the file read after N good ones fails with
//            EIO, which also raises the critical-error handler) /
//            "fault writes N" (every file write after N good ones fails
//            with ENOSPC: a full disk) /
//            "fault write_eio N" (the file write after N good ones fails
//            with EIO, which also raises the critical-error handler) /
//            "ini_length N" (the INI file cut or padded to N bytes) /
//            "symlink NAME TARGET" (a symbolic link in the work directory) /
//            "history NAME LINE" (the next history entry: NAME in the
//            case's directory at line LINE, column 1) /
//            "text FIELD TEXT" (the text setting macro_file, reference_file
//            or tab_table: the rest of the line) /
//            "inifile NAME BYTES" (a file of the INI directory, such as a
//            macro file; escapes as in expect) /
//            "recovery NAME TEXT" (a recovery copy of NAME left by a run
//            that died: TEXT's lines, "\n" between them; NAME, when it
//            exists, made older than the copy) /
//            "recovery_damaged NAME" (that copy loses its last byte) /
//            "recovery_extended NAME" (that copy gains a byte at its end) /
//            "recovery_altered NAME" (that copy's last text byte changed,
//            its counts kept: TEXT must end with "\n") /
//            "recovery_older NAME" (that copy made older than NAME) /
//            "recovery_foreign NAME" (that copy belongs to another user;
//            needs root) / "recovery_directory_foreign" (the directory of
//            the copies is made and given to another user; needs root)
//            (optional; empty lines and lines starting with # are skipped)
//   expect   the checks, one a line; see the end of the Runs test
//
// Any setup line, check, word or operator the runner does not know fails
// the case with that line, so a typo never makes a check vanish.
//
// The editor's own exit is replaced by a hook that returns, so fatal_exit
// ends editor_main instead of the process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "editor_checks.hh"
#include "key_bytes.hh"
#include "config/settings.hh"
#include "core/editor_state.hh"
#include "core/recovery.hh"
#include "core/startup.hh"
#include "core/windows.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "system/signals.hh"
#include "system/test_terminal.hh"
#include "text/file_load.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace fs = std::filesystem;

namespace {

// ---- the key script ------------------------------------------------------
//
// Characters stand for themselves (newlines are ignored); <Name> is a named
// key (Esc, Enter, Tab, Backspace, Ctl-A .. Ctl-Z, Alt-A .. Alt-Z, F1 ..
// F10, Shift-F1, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
// Ctl-PgUp, Ctl-PgDn, Ctl-Home, Ctl-End, Ctl-Left, Ctl-Right, Ctl-F2) and
// the following are actions done when the editor has read every key before
// them and waits for more:
//   <snap>            records the screen (snapshots are numbered from 1),
//                     the windows' flags and the heap's state
//   <wait>            nothing (separates an Esc from the keys after it)
//   <edit:TEXT>       puts TEXT at the start of the cursor line, as typing
//                     would, and marks the file changed
//   <open:NAME>       opens NAME in a new screen after the current one
//                     (sharing the lines of a window already on it)
//   <hangup:N>        raises the hang-up flag with signal N
//   <pause:MS>        the terminal's clock moves on MS milliseconds
//   <copy:NAME=DEST>  copies NAME's recovery copy, if any, to DEST
//   <resize:CxR>      resizes the terminal and raises the resize flag
//   <disk:NAME=TEXT>  another program writes TEXT (escapes as in expect)
//                     into the file NAME of the working directory
//   <ahead>           the keys up to the next action are typed ahead: they
//                     go in at once, not one at a time after each wait
// The first keys are given when the editor first waits for input (so none
// is typed ahead of start-up).  After the last key the input ends (a still
// running editor then hangs up).

struct Action {
    std::string kind;                // "" for keys only
    std::string argument;
    std::vector<std::string> keys;  // the bytes of each key typed after the action
};

// A known key's bytes; an unknown name fails the case.
std::string script_key_bytes(const std::string& name) {
    std::string bytes = key_bytes(name);
    if (bytes.empty()) ADD_FAILURE() << "unknown key <" << name << ">";
    return bytes;
}

std::vector<Action> parse_keys(const std::string& text) {
    std::vector<Action> actions(1);
    // A paste goes in as one piece, as a terminal sends it: fed key by key,
    // its gaps would end it as an unfinished paste.
    bool pasting = false;
    auto add = [&](const std::string& key) {
        if (pasting && !actions.back().keys.empty()) actions.back().keys.back() += key;
        else actions.back().keys.push_back(key);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') continue;
        if (c != '<') {
            // A character is one key, the bytes of a UTF-8 sequence together.
            std::string key(1, c);
            while (i + 1 < text.size() && (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) key += text[++i];
            add(key);
            continue;
        }
        size_t end = text.find('>', i);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unclosed < in the key script";
            break;
        }
        std::string name = text.substr(i + 1, end - i - 1);
        i = end;
        std::string kind = name.substr(0, name.find(':'));
        std::string argument = name.find(':') == std::string::npos ? "" : name.substr(name.find(':') + 1);
        if (kind == "snap" || kind == "wait" || kind == "edit" || kind == "open" ||
            kind == "hangup" || kind == "resize" || kind == "disk" || kind == "ahead" ||
            kind == "pause" || kind == "copy") {
            actions.push_back({kind, argument, {}});
        } else if (name == "PasteStart") {
            actions.back().keys.push_back(script_key_bytes(name));
            pasting = true;
        } else {
            add(script_key_bytes(name));
            if (name == "PasteEnd") pasting = false;
        }
    }
    return actions;
}

// ---- a run ---------------------------------------------------------------

struct Snapshot {
    std::vector<std::string> rows;
    std::vector<std::vector<uint8_t>> attrs;  // the PC attribute of every cell
    int cursor_column = 0;
    int cursor_row = 0;
    std::map<std::string, uint16_t> flags;  // window flags by file name's last part
    std::string heap_error;                 // vm_check's report, "" when the heap is sound
    std::map<int, int> blocks;              // heap blocks in use by owner tag
    int bells = 0;                          // terminal bells (beeps) so far
};

struct ScriptRun {
    TestTerminal* term = nullptr;
    std::vector<Action> actions;
    size_t next_action = 0;     // actions[0] holds only the first keys
    size_t next_key = 0;        // in the keys of actions[next_action - 1]
    int empty_reads = 0;
    uint64_t last_action_clock = 0;
    std::string broken;         // the first invariant found broken, and when
    bool started = false;
    std::vector<Snapshot> snaps;
    bool input_closed = false;
};


void record_exit(int) {}

bool collect_flags(EditBuffer* w, void* context) {
    auto* flags = static_cast<std::map<std::string, uint16_t>*>(context);
    (*flags)[fs::path(w->file_name).filename().string()] = w->window_flags;
    return true;
}

Snapshot take_snapshot(TestTerminal* t) {
    Snapshot s;
    int rows = 0;
    int columns = 0;
    t->terminal.get_size(&t->terminal, &columns, &rows);
    for (int r = 0; r < rows; ++r) {
        s.rows.push_back(test_terminal_row(t, r));
        std::vector<uint8_t> row;
        for (int c = 0; c < columns; ++c) row.push_back(test_terminal_attr(t, c, r));
        s.attrs.push_back(row);
    }
    test_terminal_cursor(t, &s.cursor_column, &s.cursor_row);
    s.bells = test_terminal_bells(t);
    if (const char* broken = vm_check()) s.heap_error = broken;
    for (uint16_t i = 0; vm_heap.table != nullptr && i < vm_heap.used; ++i)
        if (vm_heap.table[i].state != PAGE_EMPTY) s.blocks[vm_heap.table[i].owner] += vm_heap.table[i].used_blocks;
    if (current_window != nullptr && !(current_window->window_flags & DOS_SCREEN))
        for_each_window(current_window, collect_flags, &s.flags);
    return s;
}

// Puts `text` in front of the cursor line of the current window.
void edit_current_line(const std::string& text) {
    EditBuffer* w = current_window;
    ASSERT_TRUE(w != nullptr && w->cur_line != 0);
    LineRecord* line = line_lock(w->cur_line);
    ASSERT_NE(line, nullptr);
    uint16_t length = line->length;
    std::string old(line_text(line), length);
    VmHandle bigger = line_alloc(w->cur_line, static_cast<uint16_t>(length + text.size() + 10));
    ASSERT_NE(bigger, 0u);
    w->cur_line = bigger;
    sync_line_ends(w);
    line = line_lock(bigger);
    std::string joined = text + old;
    memcpy(line_text(line), joined.data(), joined.size());
    line->length = static_cast<uint16_t>(joined.size());
    w->change_state = CHANGED;
    w->window_flags |= REDRAW;
    sync_sister_windows(w, 0);
}

void open_next_screen(const std::string& name) {
    EditBuffer* w = open_file_in_new_window(name.c_str(), 0);
    ASSERT_NE(w, nullptr);
    EditBuffer* c = current_window;
    w->next_screen = c->next_screen;
    w->prev_screen = c;
    c->next_screen->prev_screen = w;
    c->next_screen = w;
    relink_screen(c);
}

std::string unescape(const std::string& text);

// The name of the recovery copy of NAME in `directory`.
std::string recovery_copy_of(const std::string& name, const fs::path& directory = ".") {
    char path[4400];
    std::string file = (fs::canonical(directory) / name).string();
    if (!recovery_copy_name(file.c_str(), 0, path, sizeof path)) return "";
    return path;
}

void perform(ScriptRun& run, const Action& a) {
    if (a.kind == "snap") {
        run.snaps.push_back(take_snapshot(run.term));
    } else if (a.kind == "edit") {
        edit_current_line(a.argument);
    } else if (a.kind == "open") {
        open_next_screen(a.argument);
    } else if (a.kind == "hangup") {
        raise_hangup(std::stoi(a.argument));
    } else if (a.kind == "disk") {
        size_t equals = a.argument.find('=');
        std::ofstream(a.argument.substr(0, equals), std::ios::binary | std::ios::trunc)
            << unescape(a.argument.substr(equals + 1));
    } else if (a.kind == "pause") {
        test_terminal_advance_clock(run.term, std::stoull(a.argument));
    } else if (a.kind == "copy") {
        size_t equals = a.argument.find('=');
        std::string copy = recovery_copy_of(a.argument.substr(0, equals));
        std::error_code ignored;
        if (fs::exists(copy)) fs::copy_file(copy, a.argument.substr(equals + 1), ignored);
    } else if (a.kind == "resize") {
        int c = std::stoi(a.argument);
        int r = std::stoi(a.argument.substr(a.argument.find('x') + 1));
        test_terminal_resize(run.term, c, r);
        raise_resize_event();
    }
}

// Called whenever the editor finds no input.  An empty read happens several
// times per idle cycle (the poll, the idle step's poll, the wait after the
// screen was presented), and drawing a window polls after every row; after
// eight, and once the editor has waited out two pauses of the key reader
// (the clock moves only while it waits), it has surely presented and
// waits: the editor's invariants are checked, and the next key or action
// is due.  Keys go in one at a time, so the checks run after every key.
void input_hook(TestTerminal* t, void* context) {
    auto* run = static_cast<ScriptRun*>(context);
    if (++run->empty_reads < 8) return;
    const uint64_t now = t->terminal.clock_ms(&t->terminal);
    if (now - run->last_action_clock < 100) return;
    run->last_action_clock = now;
    run->empty_reads = 0;
    if (run->started && run->broken.empty() && !editor_ended) {
        run->broken = editor_check();
        if (!run->broken.empty()) {
            std::string place = "at the start";
            if (run->next_action > 0)
                place = "after key " + std::to_string(run->next_key) + " of part " + std::to_string(run->next_action);
            run->broken += " (" + place + " of the key script)";
        }
    }
    run->started = true;
    if (run->next_action > 0) {
        const Action& current = run->actions[run->next_action - 1];
        if (run->next_key < current.keys.size()) {
            test_terminal_push(t, current.keys[run->next_key++]);
            return;
        }
    }
    if (run->next_action >= run->actions.size()) {
        if (!run->input_closed) test_terminal_close_input(t);
        run->input_closed = true;
        return;
    }
    const Action& a = run->actions[run->next_action++];
    run->next_key = 0;
    perform(*run, a);
    if (a.kind == "ahead") {
        std::string all;
        for (const std::string& key : a.keys) all += key;
        test_terminal_push(t, all);
        run->next_key = a.keys.size();
    } else if (!a.keys.empty()) {
        test_terminal_push(t, a.keys[run->next_key++]);
    }
}

// ---- the case ------------------------------------------------------------

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Expected texts may carry \xHH, \r, \n, \t and \\.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char e = text[++i];
        if (e == 'x' && i + 2 < text.size() + 1) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (e == 'r') out += '\r';
        else if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else out += e;
    }
    return out;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class EditorScript : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/editor_script_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        old_directory = here;
        const char* ini = getenv("QUORVANE_INI");
        old_ini = ini ? ini : "";
        had_ini = ini != nullptr;
    }
    void TearDown() override {
        if (chdir(old_directory.c_str()) != 0) ADD_FAILURE() << "cannot go back";
        if (had_ini) setenv("QUORVANE_INI", old_ini.c_str(), 1);
        else unsetenv("QUORVANE_INI");
        clear_hangup();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    struct SavedVariable {
        std::string name;
        std::string value;
        bool was_set;
    };
    std::vector<SavedVariable> saved_environment;
    fs::path dir;
    std::string old_directory;
    std::string old_ini;
    bool had_ini = false;
};

TEST_P(EditorScript, Runs) {
    fs::path source = fs::path(QUORVANE_SOURCE_DIR) / "tests/scripts/cases" / GetParam();
    fs::path work = dir / "work";
    fs::path ini_dir = dir / "ini";
    fs::create_directories(work);
    if (fs::exists(source / "files"))
        fs::copy(source / "files", work, fs::copy_options::recursive);
    setenv("QUORVANE_INI", ini_dir.c_str(), 1);

    // Set-up: INI settings and file modes.
    std::istringstream setup(read_file(source / "setup"));
    Settings record{};
    set_default_settings(record);
    bool write_ini = false;
    long ini_length = -1;  // "ini_length N": the INI file cut or padded to N bytes
    for (std::string line; std::getline(setup, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind, name, value, extra;
        words >> kind >> name >> value >> extra;
        // Each kind takes its words; anything else is a setup line the
        // runner does not understand, and the case fails on it.
        const bool with_value = kind == "setting" || kind == "env" || kind == "fault" || kind == "mode" ||
                                kind == "history" || kind == "symlink";
        const bool name_only = kind == "keymap" || kind == "swap" || kind == "ini_length" ||
                               kind == "recovery_damaged" || kind == "recovery_extended" ||
                               kind == "recovery_altered" || kind == "recovery_older" || kind == "recovery_foreign";
        const bool alone = kind == "recovery_directory_foreign";
        // These take the rest of the line as their text.
        const bool with_text =
            kind == "search" || kind == "replace" || kind == "text" || kind == "inifile" || kind == "recovery";
        if (kind != "search" && kind != "replace" && !(with_text && !name.empty()) && !(alone && name.empty()) &&
            !((with_value && !value.empty() && extra.empty()) || (name_only && !name.empty() && value.empty()))) {
            ADD_FAILURE() << "setup line not understood: " << line;
            continue;
        }
        if (kind == "setting") {
            static const std::map<std::string, size_t> fields = {
                {"quiet_console", offsetof(Settings, quiet_console)},
                {"strip_trailing", offsetof(Settings, strip_trailing)},
                {"sound", offsetof(Settings, sound)},
                {"make_backup", offsetof(Settings, make_backup)},
                {"case_sensitive", offsetof(Settings, case_sensitive)},
                {"regular_expressions", offsetof(Settings, regular_expressions)},
                {"insert_mode", offsetof(Settings, insert_mode)},
                {"auto_indent", offsetof(Settings, auto_indent)},
                {"text_attribute", offsetof(Settings, text_attribute)},
                {"block_attribute", offsetof(Settings, block_attribute)},
                {"border_attribute", offsetof(Settings, border_attribute)},
                {"status_attribute", offsetof(Settings, status_attribute)},
                {"show_history", offsetof(Settings, show_history)},
                {"restore_position", offsetof(Settings, restore_position)},
                {"line_count", offsetof(Settings, line_count)},
                {"cursor_shape", offsetof(Settings, cursor_shape)},
                {"show_char_value", offsetof(Settings, show_char_value)},
            };
            if (name == "record_length") {
                record.record_length = static_cast<uint16_t>(std::stoi(value));
                write_ini = true;
                continue;
            }
            ASSERT_TRUE(fields.count(name)) << "setup line not understood: " << line;
            reinterpret_cast<uint8_t*>(&record)[fields.at(name)] = static_cast<uint8_t>(std::stoi(value));
            write_ini = true;
        } else if (kind == "search" || kind == "replace") {
            // The rest of the line, spaces included.
            std::string text = line.substr(std::min(line.size(), kind.size() + 1));
            set_settings_text(kind == "search" ? record.search_string : record.replace_string, text.c_str());
            write_ini = true;
        } else if (kind == "keymap") {
            set_settings_text(record.keymap_file, (work / name).c_str());
            write_ini = true;
        } else if (kind == "env") {
            const char* old = getenv(name.c_str());
            saved_environment.push_back({name, old ? old : "", old != nullptr});
            setenv(name.c_str(), value.c_str(), 1);
        } else if (kind == "history") {
            int used = 0;
            while (used < HISTORY_ENTRIES && record.history[used].name[0] != '\0') ++used;
            ASSERT_LT(used, HISTORY_ENTRIES);
            snprintf(record.history[used].name, sizeof record.history[used].name, "%s", (work / name).c_str());
            record.history[used].position = StoredPosition{1, static_cast<uint16_t>(std::stoi(value)), 0, 0, 0};
            write_ini = true;
        } else if (kind == "ini_length") {
            ini_length = std::stol(name);
            write_ini = true;
        } else if (kind == "text") {
            static const std::map<std::string, char (Settings::*)[SETTINGS_TEXT_SIZE]> texts = {
                {"macro_file", &Settings::macro_file},
                {"reference_file", &Settings::reference_file},
                {"tab_table", &Settings::tab_table},
            };
            ASSERT_TRUE(texts.count(name)) << name;
            std::string text = line.substr(std::min(line.size(), kind.size() + name.size() + 2));
            set_settings_text(record.*texts.at(name), text.c_str());
            write_ini = true;
        } else if (kind == "inifile") {
            std::string text = line.substr(std::min(line.size(), kind.size() + name.size() + 2));
            fs::create_directories(ini_dir);
            std::ofstream out(ini_dir / name, std::ios::binary);
            const std::string bytes = unescape(text);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        } else if (kind == "swap") {
            set_settings_text(record.swap_path, name.c_str());
            write_ini = true;
        } else if (kind == "fault" && name == "heap_table") {
            vm_faults.table_countdown = std::stoi(value);
        } else if (kind == "fault" && name == "heap_buffer") {
            vm_faults.buffer_countdown = std::stoi(value);
        } else if (kind == "fault" && name == "read") {
            file_faults.read_countdown = std::stoi(value);
            file_faults.error = EIO;
        } else if (kind == "fault" && name == "writes") {
            file_faults.write_countdown = std::stoi(value);
            file_faults.error = ENOSPC;
            file_faults.persistent = true;
        } else if (kind == "fault" && name == "write_eio") {
            file_faults.write_countdown = std::stoi(value);
            file_faults.error = EIO;
        } else if (kind == "fault" && name == "memory") {
            memory_faults.alloc_countdown = std::stoi(value);
        } else if (kind == "mode") {
            fs::permissions(work / name, static_cast<fs::perms>(std::stoi(value, nullptr, 8)));
        } else if (kind == "symlink") {
            fs::create_symlink(value, work / name);
        } else if (kind == "recovery_directory_foreign") {
            if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
            (void)settings_file_name();
            char path[4400];
            ASSERT_TRUE(recovery_copy_name("/x", 0, path, sizeof path));
            fs::path directory = fs::path(path).parent_path();
            fs::create_directories(directory);
            ASSERT_EQ(chown(directory.c_str(), 65534, 65534), 0);
        } else if (kind == "recovery" || kind == "recovery_damaged" || kind == "recovery_extended" ||
                   kind == "recovery_altered" || kind == "recovery_foreign" || kind == "recovery_older") {
            (void)settings_file_name();
            std::string file = (fs::canonical(work) / name).string();
            char path[4400];
            ASSERT_TRUE(recovery_copy_name(file.c_str(), 0, path, sizeof path));
            if (kind == "recovery_damaged") {
                fs::resize_file(path, fs::file_size(path) - 1);
            } else if (kind == "recovery_extended") {
                std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
            } else if (kind == "recovery_altered") {
                // The copy ends with the empty line's two length bytes.
                std::fstream copy(path, std::ios::binary | std::ios::in | std::ios::out);
                copy.seekg(-3, std::ios::end);
                char c = static_cast<char>(copy.get() ^ 0x20);
                copy.seekp(-3, std::ios::end);
                copy.put(c);
            } else if (kind == "recovery_older") {
                fs::last_write_time(path, fs::last_write_time(work / name) - std::chrono::seconds(20));
            } else if (kind == "recovery_foreign") {
                if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
                ASSERT_EQ(chown(path, 65534, 65534), 0);
            } else {
                std::string text = unescape(line.substr(std::min(line.size(), kind.size() + name.size() + 2)));
                std::vector<std::string> lines;
                for (size_t at = 0;;) {
                    size_t end = text.find('\n', at);
                    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
                    if (end == std::string::npos) break;
                    at = end + 1;
                }
                std::vector<const char*> texts;
                std::vector<uint16_t> lengths;
                for (const std::string& l : lines) {
                    texts.push_back(l.data());
                    lengths.push_back(static_cast<uint16_t>(l.size()));
                }
                ASSERT_TRUE(recovery_write_lines(path, file.c_str(), 0, texts.data(), lengths.data(),
                                                 static_cast<uint32_t>(lines.size())));
                if (fs::exists(work / name))
                    fs::last_write_time(work / name, fs::last_write_time(path) - std::chrono::seconds(10));
            }
        } else {
            ADD_FAILURE() << "setup line not understood: " << line;
        }
    }
    if (write_ini) {
        fs::create_directories(ini_dir);
        std::ofstream out(ini_dir / SETTINGS_FILE, std::ios::binary);
        std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
        if (ini_length >= 0) bytes.resize(static_cast<size_t>(ini_length), 'x');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Arguments, keys, and the run.
    std::vector<std::string> args = {"quorvane"};
    std::istringstream arg_lines(read_file(source / "args"));
    for (std::string line; std::getline(arg_lines, line);)
        if (!line.empty()) args.push_back(line);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    ScriptRun run;
    run.actions = parse_keys(read_file(source / "keys"));
    run.term = test_terminal_open(80, 25, true);
    test_terminal_set_input_hook(run.term, input_hook, &run);
    ASSERT_EQ(chdir(work.c_str()), 0);
    void (*old_hook)(int) = exit_hook;
    exit_hook = record_exit;
    int status = editor_main(static_cast<int>(args.size()), argv.data());
    exit_hook = old_hook;
    vm_faults = VmFaults{};
    memory_faults = MemoryFaults{};
    file_faults = FileFaults{};
    for (const SavedVariable& v : saved_environment) {
        if (v.was_set) setenv(v.name.c_str(), v.value.c_str(), 1);
        else unsetenv(v.name.c_str());
    }
    EXPECT_TRUE(editor_ended);
    EXPECT_EQ(run.broken, "");
    Snapshot console = take_snapshot(run.term);
    std::string console_text;
    for (const std::string& r : console.rows) console_text += rtrim(r) + "\n";
    bool alternate_at_end = test_terminal_alternate_screen(run.term);
    const std::string output = test_terminal_output(run.term);
    test_terminal_close(run.term);

    // SCRIPT_DUMP=1 prints every snapshot and the console, for writing cases.
    if (getenv("SCRIPT_DUMP") != nullptr) {
        for (size_t k = 0; k < run.snaps.size(); ++k) {
            printf("--- snap %zu (cursor %d,%d)\n", k + 1, run.snaps[k].cursor_column, run.snaps[k].cursor_row);
            for (size_t r = 0; r < run.snaps[k].rows.size(); ++r)
                printf("%2zu|%s\n", r, rtrim(run.snaps[k].rows[r]).c_str());
        }
        printf("--- console\n%s--- exit %d\n", console_text.c_str(), status);
    }

    // The checks.
    std::istringstream expect(read_file(source / "expect"));
    int line_number = 0;
    for (std::string line; std::getline(expect, line);) {
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE("expect line " + std::to_string(line_number) + ": " + line);
        // A check the runner cannot read fails the case with its line, so a
        // typo never makes a check vanish.
        auto not_understood = [&] { ADD_FAILURE() << "expect line not understood: " << line; };
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (kind == "exit") {
            std::istringstream w(rest);
            int code = 0;
            std::string extra;
            if (!(w >> code) || (w >> extra)) not_understood();
            else EXPECT_EQ(status, code);
        } else if (kind == "snap") {
            // snap K row R = TEXT | snap K row R ~ TEXT | snap K cursor C R |
            // snap K flags NAME has|lacks FLAG | snap K bells N (beeps so far)
            std::istringstream w(rest);
            size_t k = 0;
            std::string what;
            if (!(w >> k >> what)) {
                not_understood();
                continue;
            }
            ASSERT_TRUE(k >= 1 && k <= run.snaps.size()) << "no snapshot " << k;
            const Snapshot& s = run.snaps[k - 1];
            if (what == "row") {
                size_t r = 0;
                std::string op;
                if (!(w >> r >> op)) {
                    not_understood();
                    continue;
                }
                std::string text;
                std::getline(w, text);
                if (!text.empty() && text[0] == ' ') text.erase(0, 1);
                ASSERT_LT(r, s.rows.size());
                if (op == "at") {
                    // snap K row R at C = TEXT: the cells from column C on
                    std::istringstream t(text);
                    size_t column = 0;
                    std::string eq;
                    if (!(t >> column >> eq) || eq != "=") {
                        not_understood();
                        continue;
                    }
                    std::string want;
                    std::getline(t, want);
                    if (!want.empty() && want[0] == ' ') want.erase(0, 1);
                    want = unescape(want);
                    ASSERT_LE(column, s.rows[r].size());
                    EXPECT_EQ(s.rows[r].substr(column, want.size()), want);
                } else if (op == "=") {
                    EXPECT_EQ(rtrim(s.rows[r]), unescape(text));
                } else if (op == "~") {
                    EXPECT_NE(s.rows[r].find(unescape(text)), std::string::npos) << s.rows[r];
                } else {
                    not_understood();
                }
            } else if (what == "attr") {
                // snap K attr C R = HH: the attribute of one cell, in hex
                int c = 0, r = 0;
                std::string eq, hex;
                if (!(w >> c >> r >> eq >> hex) || eq != "=") {
                    not_understood();
                    continue;
                }
                ASSERT_LT(static_cast<size_t>(r), s.attrs.size());
                ASSERT_LT(static_cast<size_t>(c), s.attrs[r].size());
                EXPECT_EQ(s.attrs[r][c], std::stoi(hex, nullptr, 16)) << "cell " << c << "," << r;
            } else if (what == "cursor") {
                int c = 0, r = 0;
                if (!(w >> c >> r)) {
                    not_understood();
                    continue;
                }
                EXPECT_EQ(s.cursor_column, c);
                EXPECT_EQ(s.cursor_row, r);
            } else if (what == "flags") {
                std::string name, op, flag;
                w >> name >> op >> flag;
                static const std::map<std::string, uint16_t> bits = {
                    {"NOT_LOADED", NOT_LOADED}, {"READ_ONLY", READ_ONLY}, {"BINARY", BINARY},
                    {"INSERT", INSERT}};
                if ((op != "has" && op != "lacks") || !bits.count(flag)) {
                    not_understood();
                    continue;
                }
                ASSERT_TRUE(s.flags.count(name)) << "no window on " << name;
                bool has = (s.flags.at(name) & bits.at(flag)) != 0;
                EXPECT_EQ(has, op == "has") << name << " " << flag;
            } else if (what == "heap") {
                // snap K heap sound | snap K heap blocks TAG = N (blocks in
                // use in the pages of owner TAG, a file's id & 0xFF)
                std::string which;
                w >> which;
                if (which == "sound") {
                    EXPECT_EQ(s.heap_error, "");
                } else {
                    ASSERT_EQ(which, "blocks");
                    int tag = 0, n = 0;
                    std::string eq;
                    w >> tag >> eq >> n;
                    EXPECT_EQ(s.blocks.count(tag) ? s.blocks.at(tag) : 0, n) << "owner " << tag;
                }
            } else if (what == "windows") {
                size_t n = 0;
                if (!(w >> n)) not_understood();
                else EXPECT_EQ(s.flags.size(), n);
            } else if (what == "bells") {
                int n = -1;
                if (!(w >> n)) not_understood();
                else EXPECT_EQ(s.bells, n);
            } else {
                not_understood();
            }
        } else if (kind == "console") {
            // console ~ TEXT | console !~ TEXT | console count N TEXT |
            // console cursor C R (where the shell's next output starts)
            std::string op = rest.substr(0, rest.find(' '));
            if (op == "cursor") {
                std::istringstream w(rest.substr(7));
                int c = 0, r = 0;
                w >> c >> r;
                EXPECT_EQ(console.cursor_column, c) << console_text;
                EXPECT_EQ(console.cursor_row, r) << console_text;
                continue;
            }
            if (op == "count") {
                std::istringstream w(rest.substr(6));
                int n = 0;
                w >> n;
                std::string text;
                std::getline(w, text);
                text = unescape(text.substr(1));
                int found = 0;
                for (size_t at = console_text.find(text); at != std::string::npos;
                     at = console_text.find(text, at + 1))
                    ++found;
                EXPECT_EQ(found, n) << console_text;
                continue;
            }
            if ((op != "~" && op != "!~") || rest.find(' ') == std::string::npos) {
                not_understood();
                continue;
            }
            std::string text = unescape(rest.substr(rest.find(' ') + 1));
            bool found = console_text.find(text) != std::string::npos;
            EXPECT_EQ(found, op == "~") << console_text;
        } else if (kind == "output") {
            // output count N TEXT: how often the bytes written to the
            // terminal hold TEXT (what reached the user, screens that a
            // later one covered before any snapshot included)
            std::istringstream w(rest);
            std::string op;
            int n = 0;
            w >> op >> n;
            std::string text;
            std::getline(w, text);
            ASSERT_EQ(op, "count");
            text = unescape(text.substr(std::min<size_t>(1, text.size())));
            int found = 0;
            for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++found;
            EXPECT_EQ(found, n);
        } else if (kind == "main-screen") {
            EXPECT_FALSE(alternate_at_end);
        } else if (kind == "recovery") {
            // recovery NAME absent | recovery NAME present: NAME's copy
            std::istringstream w(rest);
            std::string name, op;
            w >> name >> op;
            EXPECT_EQ(fs::exists(recovery_copy_of(name, work)), op == "present") << name;
        } else if (kind == "file") {
            // file NAME = BYTES | file NAME absent | file NAME mode OCTAL |
            // file NAME has TEXT
            std::istringstream w(rest);
            std::string name, op;
            w >> name >> op;
            std::string text;
            std::getline(w, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            fs::path p = work / name;
            if (op == "absent" && text.empty()) {
                EXPECT_FALSE(fs::exists(p));
            } else if (op == "has") {
                ASSERT_TRUE(fs::exists(p)) << name;
                EXPECT_NE(read_file(p).find(unescape(text)), std::string::npos) << read_file(p);
            } else if (op == "mode") {
                struct stat st {};
                ASSERT_EQ(stat(p.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(std::stoi(text, nullptr, 8)));
            } else if (op == "=") {
                ASSERT_TRUE(fs::exists(p)) << name;
                EXPECT_EQ(read_file(p), unescape(text));
            } else {
                not_understood();
            }
        } else if (kind == "ini") {
            // ini absent | ini size N | ini history I ~ TEXT | ini search = TEXT |
            // ini other NAME size N | ini other NAME = BYTES (another file of
            // the INI directory) | ini byte OFFSET = N (OFFSET in hex) |
            // ini at OFFSET = HH HH ... (the bytes from OFFSET, in hex) |
            // ini text OFFSET = TEXT (the NUL-terminated text at OFFSET)
            fs::path p = ini_dir / SETTINGS_FILE;
            std::istringstream w(rest);
            std::string what;
            w >> what;
            if (what == "other") {
                std::string name, size_word;
                if (!(w >> name >> size_word) || (size_word != "size" && size_word != "=")) {
                    not_understood();
                    continue;
                }
                ASSERT_TRUE(fs::exists(ini_dir / name)) << name;
                if (size_word == "=") {
                    std::string text;
                    std::getline(w, text);
                    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
                    EXPECT_EQ(read_file(ini_dir / name), unescape(text));
                } else {
                    size_t n = 0;
                    w >> n;
                    EXPECT_EQ(fs::file_size(ini_dir / name), n);
                }
            } else if (what == "byte") {
                std::string offset, op;
                int n = 0;
                w >> offset >> op >> n;
                std::string bytes = read_file(p);
                ASSERT_EQ(bytes.size(), SETTINGS_SIZE);
                EXPECT_EQ(static_cast<uint8_t>(bytes[std::stoul(offset, nullptr, 16)]), n) << offset;
            } else if (what == "at" || what == "text") {
                std::string offset_word, op;
                w >> offset_word >> op;
                ASSERT_EQ(op, "=");
                const size_t offset = std::stoul(offset_word, nullptr, 16);
                const std::string bytes = read_file(p);
                ASSERT_EQ(bytes.size(), SETTINGS_SIZE);
                ASSERT_LT(offset, bytes.size());
                if (what == "text") {
                    std::string text;
                    std::getline(w, text);
                    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
                    EXPECT_EQ(std::string(bytes.c_str() + offset), unescape(text));
                } else {
                    size_t at = offset;
                    for (std::string hex; w >> hex; ++at) {
                        ASSERT_LT(at, bytes.size());
                        EXPECT_EQ(static_cast<uint8_t>(bytes[at]), std::stoi(hex, nullptr, 16)) << "offset " << at;
                    }
                }
            } else if (what == "absent") {
                EXPECT_FALSE(fs::exists(p));
            } else if (what == "size") {
                size_t n = 0;
                if (!(w >> n)) {
                    not_understood();
                    continue;
                }
                ASSERT_TRUE(fs::exists(p));
                EXPECT_EQ(fs::file_size(p), n);
            } else if (what == "search" || what == "replace") {
                // ini search = TEXT | ini replace = TEXT
                std::string op, text;
                w >> op;
                if (op != "=") {
                    not_understood();
                    continue;
                }
                std::getline(w, text);
                if (!text.empty() && text[0] == ' ') text.erase(0, 1);
                std::string bytes = read_file(p);
                ASSERT_EQ(bytes.size(), SETTINGS_SIZE);
                Settings stored;
                memcpy(&stored, bytes.data(), sizeof stored);
                EXPECT_EQ(std::string(what == "search" ? stored.search_string : stored.replace_string),
                          unescape(text));
            } else if (what == "history") {
                int index = 0;
                std::string op, text;
                if (!(w >> index >> op) || (op != "=" && op != "~") || index < 0 || index >= HISTORY_ENTRIES) {
                    not_understood();
                    continue;
                }
                std::getline(w, text);
                if (!text.empty() && text[0] == ' ') text.erase(0, 1);
                std::string bytes = read_file(p);
                ASSERT_EQ(bytes.size(), SETTINGS_SIZE);
                Settings stored;
                memcpy(&stored, bytes.data(), sizeof stored);
                std::string name = stored.history[index].name;
                if (op == "=") EXPECT_EQ(name, text.empty() ? "" : (work / text).string());
                else EXPECT_NE(name.find(text), std::string::npos) << name;
            } else {
                not_understood();
            }
        } else if (kind == "main-screen" && rest.empty()) {
            EXPECT_FALSE(alternate_at_end);
        } else {
            not_understood();
        }
    }
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    fs::path root = fs::path(QUORVANE_SOURCE_DIR) / "tests/scripts/cases";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root, ignored))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Script, EditorScript, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
