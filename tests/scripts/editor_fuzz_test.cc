// The randomized whole-editor test: the editor runs in-process on the test
// terminal (as the script runner runs it) and reads long random key
// sequences drawn from every key of the default map: movement, typing in
// both modes, deletion, line and column blocks with their action letters,
// the block buffer, undo, search and replace with short patterns full of
// expression metacharacters and random answers, GotoLine, marks, the Read
// commands, InsFile, SaveFile, QuickSave and BlockWrt on a few small files,
// the screen ring, splitting, closing and moving between windows (with the
// save question answered at random), the console screen's command line,
// KeyBinding, DefineKey and the key-map files, macros recorded over a few
// steps or across any (and played into whatever reads next), saved and
// loaded, the toggles and utilities, the file selection dialog
// behind a wild card, the history list, prefix keys followed by any key,
// quoted keys, and resizes of the terminal between 1x1 and 200x60.  The
// console's interpreter is /bin/true, so no random line runs as a command.
// No leaving command is sent until the end; then Esc and SaveAll
// until the editor ends.
//
// After every key, when the editor waits for the next one: the editor's
// invariants hold (editor_checks.hh: the heap, the window rings, every
// window's line list, rectangle and cursor, sister windows sharing their
// list, the undo fields, the block state) and the terminal shows the grid.  At the
// end the editor has ended with code 0 and every file that was changed is
// on disk as its lines were.
//
// Every seed runs in a child process.  A watchdog ends the child with the
// seed and the keys so far when a key does not return: a hang shows as a
// report, not as a stuck test; a crash or sanitizer report fails the seed.
//
// The suite runs a few fixed seeds.  Environment variables for long runs:
//   QUORVANE_FUZZ_SEEDS=N    seeds to run (default: the fixed ones)
//   QUORVANE_FUZZ_FIRST=S    the first seed of such a run (default 1)
//   QUORVANE_FUZZ_KEYS=K     keys per seed
//   QUORVANE_FUZZ_REPLAY=F   runs the key script F (the script runner's
//                            syntax) with the same checks, for minimising
//   QUORVANE_FUZZ_OUT=F      a failing seed's keys are written to F.SEED
//   QUORVANE_FUZZ_HANG=S     the watchdog's bound in seconds (default 120)
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor_checks.hh"
#include "key_bytes.hh"
#include "config/settings.hh"
#include "core/editor_state.hh"
#include "core/startup.hh"
#include "core/windows.hh"
#include "core/command_codes.hh"
#include "text/file_save.hh"
#include "edit/block_state.hh"
#include "screen/screen_output.hh"
#include "system/files.hh"
#include "system/presenter.hh"
#include "system/services.hh"
#include "system/signals.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace fs = std::filesystem;

namespace {

// ---- keys ------------------------------------------------------------------


// A token of a key script: "<Name>", "<resize:CxR>" or one character.
std::vector<std::string> split_script(const std::string& text) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') continue;
        if (text[i] != '<') {
            tokens.emplace_back(1, text[i]);
            continue;
        }
        size_t end = text.find('>', i);
        if (end == std::string::npos) break;
        tokens.push_back(text.substr(i, end - i + 1));
        i = end;
    }
    return tokens;
}

// Typed characters: letters, digits, blanks and the expression
// metacharacters.  '<' starts a name in a key script and '/' could lead a
// file name out of the temporary directory, so neither is typed.
constexpr const char TYPED[] = "abcdexyzABCZ 019 .*+?[]^$\\|(){}-,;:'\"#~!@%&=_\t";
constexpr const char PATTERN[] = "abcxAB .*+?[]^$\\|(){}-";

const char* const MOVES[] = {"<Up>", "<Down>", "<Left>", "<Right>", "<Home>", "<End>", "<PgUp>",
                             "<PgDn>", "<Ctl-Left>", "<Ctl-Right>", "<Ctl-Home>", "<Ctl-End>",
                             "<Ctl-PgUp>", "<Ctl-PgDn>", "<Alt-O>", "<Alt-P>", "<Ctl-P>"};
const char* const EDITS[] = {"<Enter>", "<Tab>", "<Shift-Tab>", "<Backspace>", "<Del>", "<Ins>",
                             "<Ctl-N>", "<Alt-D>", "<Ctl-Y>", "<Alt-K>", "<Alt-N>"};
// Keys whose commands are not built or do little, the macro keys of
// buffer 1 (F6 starts or stops a recording that runs across any steps,
// F5 plays it into whatever reads next) and the character value.
const char* const OTHERS[] = {"<F1>", "<F5>", "<F6>", "<Ctl-G>", "<Alt-Y>", "<Alt-A>",
                              "<Alt-C>", "<Alt-V>", "<Ctl-F10>", "<Shift-F1>", "<Esc>"};
// The prefixes and the continuations that may follow them at random (none
// that leaves, none that opens a "File:" prompt: those come as a whole).
struct Prefix {
    const char* key;
    const char* forbidden;  // continuation letters never sent at random
};
const Prefix PREFIXES[] = {{"<Ctl-A>", ""},   {"<Ctl-D>", ""},  {"<Ctl-K>", "LSls"},
                           {"<Ctl-R>", ""},   {"<Ctl-S>", ""},  {"<Ctl-T>", ""},
                           {"<Alt-W>", ""},   {"<F2>", ""},     {"<Alt-E>", ""},
                           {"<Alt-S>", ""},   {"<Alt-F>", "VHNPSLIvhnpsli"},
                           {"<Alt-J>", ""},   {"<Alt-M>", "LSls"},  {"<Alt-X>", "ZQNPzqnp"}};
const char* const FILE_NAMES[] = {"a.txt", "b.c", "crlf.txt", "empty.txt", "long.txt", "new1.txt",
                                  "new2.c", "sub", "*.txt", "", "out.txt", "a.txt", "-r b.c",
                                  "-b long.txt", "-B crlf.txt", "-rb new3.txt", "a.txt", "b.c", "big.txt", "wide.txt", "wider.txt"};

class Generator {
  public:
    // Seeds after the first few weigh the kinds of step differently, so
    // that some dwell on blocks and undo, others on searching or files.
    explicit Generator(uint32_t seed) : rng(seed) {
        if (seed <= 6) return;
        static const double scale[] = {0, 0.5, 1, 1, 2, 4};
        for (double& w : weights) w *= scale[pick(0, std::size(scale) - 1)];
        weights[0] += 1;  // always some typing and movement
        weights[1] += 1;
    }

    // One step: a key, or a key with what it asks for.
    void step(std::vector<std::string>* out) {
        double total = 0;
        for (double w : weights) total += w;
        double at = std::uniform_real_distribution<double>(0, total)(rng);
        size_t kind = 0;
        while (kind + 1 < std::size(weights) && at >= weights[kind]) at -= weights[kind++];
        switch (kind) {
        case 0: out->push_back(typed()); break;
        case 1: out->push_back(one(MOVES)); break;
        case 2: out->push_back(one(EDITS)); break;
        case 3: block(out); break;
        case 4: out->push_back(one({"<Alt-I>", "<F7>", "<F8>"})); break;
        case 5: out->push_back("<Ctl-U>"); break;
        case 6: search(out); break;
        case 7: out->push_back(one({"<Ctl-F>", "<Ctl-B>"})); break;
        case 8: goto_line(out); break;
        case 9: mark(out); break;
        case 10: file_command(out); break;
        case 11: out->push_back(one({"<F9>", "<F10>", "<F10>"})); break;
        case 12: out->push_back("<Ctl-F2>"); break;
        case 13: key_map(out); break;
        case 14: prefixed(out, PREFIXES[pick(0, std::size(PREFIXES) - 1)]); break;
        case 15: quoted(out); break;
        case 16: out->push_back(one(OTHERS)); break;
        case 17: resize(out); break;
        case 18: lists(out); break;
        case 19: window_command(out); break;
        default: macro(out); break;
        }
    }

  private:
    std::mt19937 rng;
    // Typing, moves, edits, blocks, the block buffer, undo, search, next
    // match, GotoLine, marks, files, screens, QuickSave, key map, prefixes,
    // quoted keys, other keys, resizes, the history list and DefineKey,
    // window commands, macros.
    double weights[21] = {26, 18, 12, 6, 4, 5, 6, 3, 2, 3, 4, 1, 1, 1, 3, 1, 2, 2, 1, 3, 2};

    uint32_t pick(uint32_t low, uint32_t high) {  // inclusive
        return std::uniform_int_distribution<uint32_t>(low, high)(rng);
    }
    template <size_t N>
    std::string one(const char* const (&table)[N]) {
        return table[pick(0, N - 1)];
    }
    std::string one(std::initializer_list<const char*> table) {
        return *(table.begin() + pick(0, static_cast<uint32_t>(table.size() - 1)));
    }
    std::string typed() {
        const char c = TYPED[pick(0, sizeof TYPED - 2)];
        return c == '\t' ? "<Tab>" : std::string(1, c);
    }
    void text(std::vector<std::string>* out, const char* alphabet, size_t alphabet_size, uint32_t most) {
        for (uint32_t n = pick(0, most); n > 0; --n) out->emplace_back(1, alphabet[pick(0, static_cast<uint32_t>(alphabet_size - 2))]);
    }
    // Any single key that cannot leave: a prefix always comes with a
    // continuation.
    void any_key(std::vector<std::string>* out) {
        const uint32_t kind = pick(0, 9);
        if (kind < 4) out->push_back(typed());
        else if (kind < 6) out->push_back(one(MOVES));
        else if (kind < 8) out->push_back(one(EDITS));
        else if (kind < 9) out->push_back(one(OTHERS));
        else prefixed(out, PREFIXES[pick(0, std::size(PREFIXES) - 1)]);
    }
    void prefixed(std::vector<std::string>* out, const Prefix& p) {
        out->push_back(p.key);
        for (;;) {
            std::vector<std::string> next;
            if (pick(0, 2) == 0) next.push_back(std::string(1, static_cast<char>("ABCDFHILNPRSTVWXZ12345"[pick(0, 21)])));
            else any_key(&next);
            if (next.size() == 1 && next[0].size() == 1 && strchr(p.forbidden, next[0][0]) != nullptr) continue;
            if (strcmp(p.key, "<Alt-F>") == 0 && next[0] == "<Alt-X>") continue;
            out->insert(out->end(), next.begin(), next.end());
            return;
        }
    }
    void quoted(std::vector<std::string>* out) {
        out->push_back("<Ctl-Q>");
        // Down's key code is a file command's code: it would open a prompt.
        std::vector<std::string> next;
        do {
            next.clear();
            any_key(&next);
        } while (next[0] == "<Down>" || next[0] == "<Alt-X>");
        out->insert(out->end(), next.begin(), next.end());
    }
    void block(std::vector<std::string>* out) {
        out->push_back(one({"<Alt-L>", "<Alt-B>"}));
        for (uint32_t n = pick(0, 5); n > 0; --n) out->push_back(pick(0, 4) ? one(MOVES) : typed());
        if (pick(0, 3) != 0) out->push_back(one({"c", "d", "u", "i", "C", "D", "U", "I", "<Esc>"}));
    }
    void search(std::vector<std::string>* out) {
        const uint32_t kind = pick(0, 7);
        const bool replace = kind >= 6;
        if (kind < 2) out->push_back(one({"<F3>", "<F4>"}));
        else if (kind < 4) out->insert(out->end(), {"<Ctl-S>", one({"F", "B", "f", "b"})});
        else if (kind < 6) out->insert(out->end(), {"<Ctl-A>", one({"F", "B"})});
        else out->insert(out->end(), {"<Ctl-R>", one({"F", "B"})});
        if (kind >= 4 && kind < 6) return;  // the word at the cursor
        if (pick(0, 2) == 0) out->push_back("<Ctl-Y>");  // clears the old text
        text(out, PATTERN, sizeof PATTERN, 4);
        out->push_back(pick(0, 9) ? "<Enter>" : "<Esc>");
        if (!replace) return;
        text(out, PATTERN, sizeof PATTERN, 3);
        out->push_back(pick(0, 9) ? "<Enter>" : "<Esc>");
        for (uint32_t n = pick(0, 5); n > 0; --n) out->push_back(one({"y", "n", "a", "Y", "N", "A", "<Esc>", "x"}));
    }
    void goto_line(std::vector<std::string>* out) {
        out->push_back("<Alt-G>");
        for (uint32_t n = pick(0, 4); n > 0; --n) out->emplace_back(1, pick(0, 9) ? static_cast<char>('0' + pick(0, 9)) : 'x');
        out->push_back(pick(0, 6) ? "<Enter>" : "<Esc>");
    }
    void mark(std::vector<std::string>* out) {
        const uint32_t kind = pick(0, 2);
        const std::string digit(1, static_cast<char>('1' + pick(0, 4)));
        if (kind == 0) out->push_back("<Alt-" + digit + ">");
        else if (kind == 1) out->insert(out->end(), {"<Alt-J>", digit});
        else out->push_back("<Ctl-L>");
    }
    // Keys inside a list: moves and type-ahead, never Enter.
    void list_moves(std::vector<std::string>* out) {
        for (uint32_t n = pick(0, 6); n > 0; --n)
            out->push_back(pick(0, 3) ? one({"<Up>", "<Down>", "<PgUp>", "<PgDn>", "<Home>", "<End>", "<Backspace>"})
                                      : typed());
    }
    // The file selection dialog: moves, then Esc, or the type-ahead of a
    // file the work directory holds and Enter.  Esc after
    // that Enter leaves a listing the Enter may have opened instead (the
    // highlight on a directory), so the dialog never wanders off.
    void dialog(std::vector<std::string>* out) {
        list_moves(out);
        if (pick(0, 1) == 0) {
            out->push_back("<Esc>");
            return;
        }
        out->push_back("<Home>");  // clears the type-ahead prefix
        for (char c : std::string("a.txt")) out->emplace_back(1, c);
        out->insert(out->end(), {"<Enter>", "<Esc>"});
    }
    void file_name(std::vector<std::string>* out) {
        if (pick(0, 3) == 0) out->push_back("<Ctl-Y>");
        const std::string name = FILE_NAMES[pick(0, std::size(FILE_NAMES) - 1)];
        for (char c : name) out->emplace_back(1, c);
        const bool enter = pick(0, 7) != 0;
        out->push_back(enter ? "<Enter>" : "<Esc>");
        // An empty answer (the offered text may be a pattern too) or a wild
        // card opens the dialog; an Esc after a plain name does nothing.
        if (enter && (name.empty() || name.find('*') != std::string::npos)) dialog(out);
    }
    // Alt-H (the history may be empty: "No history list", and the Esc
    // does nothing), or DefineKey binding a key no step depends on to a
    // harmless command, or given up on.
    void lists(std::vector<std::string>* out) {
        if (pick(0, 1) == 0) {
            out->push_back("<Alt-H>");
            list_moves(out);
            out->push_back("<Esc>");
            return;
        }
        out->insert(out->end(), {"<Ctl-K>", "D"});
        const uint32_t kind = pick(0, 3);
        if (kind == 0) out->push_back(one({"<Shift-F1>", "<Ctl-F10>"}));
        else if (kind == 1) out->insert(out->end(), {"<Ctl-T>", one({"X", "1", "<Home>"})});
        else if (kind == 2) out->insert(out->end(), {"<Shift-F1>", "<Backspace>", "<Ctl-F10>"});
        out->push_back(kind == 3 || pick(0, 5) == 0 ? "<Esc>" : "<Enter>");
        if (kind == 3 || out->back() == "<Esc>") return;
        list_moves(out);
        if (pick(0, 3) == 0) {
            out->push_back("<Esc>");
            return;
        }
        out->push_back("<Home>");  // clears the type-ahead prefix
        for (char c : std::string(one({"CsrUp", "EndOfFile", "StartOfLine", "DelLine", "UNDO", "NextWord"})))
            out->emplace_back(1, c);
        out->push_back("<Enter>");
    }
    void file_command(std::vector<std::string>* out) {
        const uint32_t kind = pick(0, 7);
        if (kind == 0) out->push_back("<Ctl-W>");
        else out->insert(out->end(), {"<Alt-F>", one({"H", "V", "N", "P", "I", "S", "h", "v", "n"})});
        file_name(out);
        // Whatever the command asks next (overwrite? append?).
        for (uint32_t n = pick(0, 2); n > 0; --n) out->push_back(one({"y", "n", "a", "o", "<Esc>"}));
    }
    void key_map(std::vector<std::string>* out) {
        const uint32_t kind = pick(0, 3);
        if (kind < 2) {
            out->insert(out->end(), {"<Ctl-K>", "B"});
            any_key(out);
            return;
        }
        out->insert(out->end(), {"<Ctl-K>", kind == 2 ? "S" : "L"});
        if (pick(0, 1)) out->push_back("<Ctl-Y>");
        for (char c : std::string("fuzz.map")) out->emplace_back(1, c);
        out->push_back("<Enter>");
        for (uint32_t n = pick(0, 1); n > 0; --n) out->push_back(one({"y", "n", "<Esc>"}));
    }
    void window_command(std::vector<std::string>* out) {
        const uint32_t kind = pick(0, 9);
        if (kind < 3) {
            out->insert(out->end(), {"<Alt-S>", one({"H", "V", "h", "v"})});
        } else if (kind < 6) {
            out->insert(out->end(), {"<Alt-W>", one({"<Up>", "<Down>", "<Left>", "<Right>"})});
        } else if (kind < 8) {
            // The save question of a changed file's last window, if asked.
            out->insert(out->end(), {"<Ctl-D>", "W", one({"y", "n", "c", "N", "<Esc>"})});
        } else {
            out->push_back("<Alt-T>");
            for (uint32_t n = pick(0, 4); n > 0; --n) {
                text(out, TYPED, sizeof TYPED, 4);
                out->push_back(one({"<Enter>", "<Up>", "<Down>", "<Enter>", "<Backspace>"}));
            }
            out->push_back(one({"<Esc>", "<Alt-T>"}));
        }
    }
    // A macro recorded over a few steps, played, or saved to and loaded
    // from one of two files of the INI directory (the overwrite question
    // answered at random).
    void macro(std::vector<std::string>* out) {
        const std::string digit(1, static_cast<char>('1' + pick(0, 4)));
        const uint32_t kind = pick(0, 5);
        if (kind < 2) {
            out->insert(out->end(), {"<Alt-M>", digit});
            for (uint32_t n = pick(0, 4); n > 0; --n) {
                const uint32_t what = pick(0, 4);
                if (what == 0) search(out);
                else if (what == 1) out->push_back(one(EDITS));
                else if (what == 2) out->push_back(one(MOVES));
                else typed_text(out);
            }
            out->insert(out->end(), {"<Alt-M>", digit});
        } else if (kind < 4) {
            out->insert(out->end(), {"<Alt-E>", digit});
        } else {
            out->insert(out->end(), {"<Alt-M>", kind == 4 ? "S" : "L", digit});
            if (pick(0, 1)) out->push_back("<Ctl-Y>");
            for (char c : std::string(one({"m1.mac", "m2.mac"}))) out->emplace_back(1, c);
            out->push_back(pick(0, 7) ? "<Enter>" : "<Esc>");
            for (uint32_t n = pick(0, 1); n > 0; --n) out->push_back(one({"y", "n", "<Esc>"}));
        }
    }
    void typed_text(std::vector<std::string>* out) {
        for (uint32_t n = pick(1, 4); n > 0; --n) out->push_back(typed());
    }
    void resize(std::vector<std::string>* out) {
        uint32_t c = 0, r = 0;
        if (pick(0, 3) == 0) {
            c = pick(1, 12);
            r = pick(1, 6);
        } else {
            c = pick(1, 200);
            r = pick(1, 60);
        }
        out->push_back("<resize:" + std::to_string(c) + "x" + std::to_string(r) + ">");
    }
};

std::string join(const std::vector<std::string>& tokens, size_t count) {
    std::string text;
    size_t width = 0;
    for (size_t i = 0; i < count && i < tokens.size(); ++i) {
        text += tokens[i];
        width += tokens[i].size();
        if (width > 72) {
            text += '\n';
            width = 0;
        }
    }
    return text;
}

// ---- the checks ------------------------------------------------------------

// What the terminal shows is the cell grid, once the editor has presented
// it (the hook runs inside a read; the frame goes out as it would before a
// wait).
std::string check_screen(TestTerminal* t) {
    if (current_window == nullptr || (current_window->window_flags & DOS_SCREEN)) return "";
    if (!test_terminal_alternate_screen(t)) return "";
    present();
    int columns = 0, rows = 0;
    t->terminal.get_size(&t->terminal, &columns, &rows);
    if (columns != screen_width || rows != max_row + 1) return "";  // a resize not yet taken
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int64_t i = int64_t{r} * screen_width + c;
            if (i >= video_cell_count()) return "the grid is smaller than the screen";
            const uint8_t shown = test_terminal_char(t, c, r);
            const uint8_t cell = video_char(i);
            if (shown != cell && !(cell == 0 && shown == ' ')) {
                std::ostringstream s;
                s << "the terminal shows " << int{shown} << " at " << c << "," << r << " where the grid holds "
                  << int{cell};
                return s.str();
            }
        }
    return "";
}

// ---- the files at the end ----------------------------------------------------

struct FileText {
    std::string name;
    bool changed = false;
    bool checkable = false;   // saved as a text file in place
    std::string bytes;        // what saving must write
    int windows = 0;
};

struct Files {
    std::map<std::string, FileText> by_name;
    bool strip_and_compress = false;
};

bool collect_file(EditBuffer* w, void* context) {
    auto* files = static_cast<Files*>(context);
    if (w->window_flags & (DOS_SCREEN | NOT_LOADED)) return true;
    FileText& f = files->by_name[w->file_name];
    if (f.windows++ > 0) return true;
    f.name = w->file_name;
    f.changed = w->change_state == CHANGED;
    f.checkable = !(w->window_flags & (BINARY | READ_ONLY)) &&
                  !(w->file_format & (FORMAT_SPLIT_LINES | FORMAT_UNREADABLE));
    const bool crlf = (w->file_format & FORMAT_CRLF) != 0;
    for (VmHandle h = w->first_line; h != 0;) {
        const LineRecord* line = line_lock(h);
        if (line == nullptr) break;
        f.bytes.append(line_text(line), line->length);
        h = line->next;
        // A last line that holds text (once stripped) ends with a line end too.
        const uint16_t kept = settings.strip_trailing ? trimmed_length(line) : line->length;
        if (h != 0 || kept > 0) f.bytes += crlf ? "\r\n" : "\n";
    }
    return true;
}

// With stripping and compression the saver may change blanks: compare the
// rest.
std::string without_blanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

// ---- a run -----------------------------------------------------------------

std::atomic<uint64_t> progress{0};
std::atomic<bool> running{false};

struct FuzzRun {
    TestTerminal* term = nullptr;
    std::vector<std::string> tokens;
    size_t next = 0;
    int empty_reads = 0;
    std::string failure;
    size_t failed_after = 0;     // tokens given when the failure showed
    int ending_rounds = 0;
    Files files;
    bool input_closed = false;
    uint64_t keys = 0;
    int memory_fault = -1;  // armed when the editor first waits: the Nth later allocation fails
    int read_fault = -1;    // so is the Nth later file read (EIO) and the Nth later open
};

FuzzRun* watched_run = nullptr;  // for the watchdog's report
std::mutex watched_mutex;

void record_exit(int) {}

void give(FuzzRun& run, const std::string& token) {
    if (token.rfind("<resize:", 0) == 0) {
        const std::string size = token.substr(8, token.size() - 9);
        const int c = std::stoi(size);
        const int r = std::stoi(size.substr(size.find('x') + 1));
        test_terminal_resize(run.term, c, r);
        raise_resize_event();
        return;
    }
    std::string bytes = token.size() == 1 ? token : key_bytes(token.substr(1, token.size() - 2));
    ++run.keys;
    test_terminal_push(run.term, bytes);
}

void close_input(FuzzRun& run) {
    if (!run.input_closed) test_terminal_close_input(run.term);
    run.input_closed = true;
}

// Runs whenever the editor finds no input; after eight empty reads in a row
// it surely waits (a lone Esc has become a key), so the checks run and the
// next key goes in.
void input_hook(TestTerminal* t, void* context) {
    auto* run = static_cast<FuzzRun*>(context);
    ++progress;
    if (run->memory_fault >= 0) {
        memory_faults.alloc_countdown = run->memory_fault;
        run->memory_fault = -1;
    }
    if (run->read_fault >= 0) {
        file_faults.read_countdown = run->read_fault;
        file_faults.open_countdown = run->read_fault * 3;
        file_faults.error = EIO;
        run->read_fault = -1;
    }
    if (++run->empty_reads < 8 || run->input_closed) return;
    run->empty_reads = 0;
    if (run->failure.empty() && !editor_ended) {
        std::string broken = editor_check();
        if (broken.empty()) broken = check_screen(t);
        if (!broken.empty()) {
            run->failure = broken;
            run->failed_after = run->next;
            close_input(*run);
            return;
        }
    }
    if (run->next < run->tokens.size()) {
        give(*run, run->tokens[run->next++]);
        return;
    }
    // The end: N for a question (Esc is no answer), Esc twice to leave any
    // prompt or loop, then SaveAll.
    const int round = run->ending_rounds++;
    if (round >= 40) {
        run->failure = "the editor did not leave after N, Esc and Alt-Z";
        run->failed_after = run->next;
        close_input(*run);
        return;
    }
    if (round % 4 < 3) {
        test_terminal_push(t, round % 4 == 0 ? "n" : "\x1b");
        return;
    }
    run->files.by_name.clear();
    EditBuffer* start = current_window;
    if (start != nullptr && (start->window_flags & DOS_SCREEN)) start = previous_window;
    if (start != nullptr) for_each_window(start, collect_file, &run->files);
    // Y for each file that changed on disk meanwhile (SaveFile and BlockWrt
    // write over the files of other windows); once the editor has ended
    // the rest is never read.
    test_terminal_push(t, "\x1bzyyyyyyyy");
}

struct Outcome {
    std::string failure;   // empty when the run held every check
    size_t failed_after = 0;
    uint64_t keys = 0;
    uint64_t files_checked = 0;  // changed files found on disk as their lines
};

// Writes the INI file: settings that differ from seed to seed.
void write_settings(const fs::path& ini_dir, uint32_t seed, bool* strip_and_compress) {
    std::mt19937 rng(seed * 7919u + 1);
    const auto coin = [&rng]() { return static_cast<uint8_t>(rng() & 1); };
    Settings record{};
    set_default_settings(record);
    record.regular_expressions = coin();
    record.case_sensitive = coin();
    record.insert_mode = coin();
    record.auto_indent = coin();
    record.make_backup = coin();
    record.expand_tabs = coin();
    record.sound = 0;
    const bool blanks = (seed & 1) != 0;
    record.strip_trailing = blanks;
    record.compress_tabs = blanks;
    *strip_and_compress = blanks;
    fs::create_directories(ini_dir);
    std::ofstream out(ini_dir / SETTINGS_FILE, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

Outcome run_editor(uint32_t seed, const std::vector<std::string>& tokens) {
    Outcome outcome;
    char pattern[] = "/tmp/editor_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        outcome.failure = "no temporary directory";
        return outcome;
    }
    const fs::path dir = pattern;
    const fs::path work = dir / "work";
    const fs::path ini_dir = dir / "ini";
    fs::create_directories(work / "sub");
    write_file(work / "a.txt", "alpha beta gamma\n\tindented line\nshort\n\n  two blanks  \nlast line\n");
    write_file(work / "b.c", "int main(void) {\n    int a[3] = {1, 2, 3};\n    return a[0] + a[2];\n}\n");
    write_file(work / "crlf.txt", "one\r\ntwo\r\nthree (3) [x]\r\n");
    write_file(work / "empty.txt", "");
    write_file(work / "long.txt", std::string(300, 'x') + " tail\n" + std::string(90, '.') + "\n");
    std::string big;
    for (int i = 1; i <= 2000; ++i) {
        if (i % 7 == 0) big += '\t';
        big.append(static_cast<size_t>(i % 13), ' ');
        big += "line ";
        big += std::to_string(i);
        big += i % 5 == 0 ? " (a|b) [x]*  \n" : " abc\n";
    }
    write_file(work / "big.txt", big);
    // The help file that F1 shows: long enough to page, one line wider
    // than any screen.
    std::string help;
    for (int i = 1; i <= 80; ++i) help += "help line " + std::to_string(i) + (i == 7 ? std::string(250, '-') : "") + "\n";
    write_file(work / "quorvane.hlp", help);
    // A line just short of the longest one (typing reaches the limit) and
    // one beyond it (the file is split and never saved).
    write_file(work / "wide.txt", std::string(16360, 'w') + "\nend\n");
    write_file(work / "wider.txt", "start\n" + std::string(17000, 'v') + "\n");

    FuzzRun run;
    run.tokens = tokens;
    // Some seeds run out of system memory once, somewhere in the run.
    if (seed % 5 == 2 && seed > 6) run.memory_fault = static_cast<int>(seed * 2654435761u % 40);
    // Others meet a failing disk once.
    if (seed % 5 == 3 && seed > 6) run.read_fault = static_cast<int>(seed * 2654435761u % 12);
    write_settings(ini_dir, seed, &run.files.strip_and_compress);
    const bool strip_and_compress = run.files.strip_and_compress;

    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) here[0] = 0;
    const char* old_ini = getenv("QUORVANE_INI");
    const std::string saved_ini = old_ini ? old_ini : "";
    setenv("QUORVANE_INI", ini_dir.c_str(), 1);
    setenv("COMSPEC", "/bin/true", 1);

    std::vector<std::string> args = {"quorvane", "a.txt", "b.c", "crlf.txt"};
    if (seed % 3 == 0) args.push_back("long.txt");
    if (seed % 4 == 1) args.push_back("big.txt");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    static const int sizes[][2] = {{80, 25}, {80, 25}, {40, 10}, {132, 43}, {20, 5}, {200, 60}};
    const int* size = seed <= 6 ? sizes[0] : sizes[seed % std::size(sizes)];
    run.term = test_terminal_open(size[0], size[1], true);
    test_terminal_set_input_hook(run.term, input_hook, &run);
    int status = -1;
    if (chdir(work.c_str()) == 0) {
        void (*old_hook)(int) = exit_hook;
        exit_hook = record_exit;
        {
            std::lock_guard<std::mutex> lock(watched_mutex);
            watched_run = &run;
        }
        running = true;
        status = editor_main(static_cast<int>(args.size()), argv.data());
        running = false;
        {
            std::lock_guard<std::mutex> lock(watched_mutex);
            watched_run = nullptr;
        }
        exit_hook = old_hook;
    }
    test_terminal_close(run.term);
    memory_faults = MemoryFaults{};
    file_faults = FileFaults{};
    clear_hangup();
    if (here[0] != 0 && chdir(here) != 0) outcome.failure = "cannot go back";
    if (old_ini) setenv("QUORVANE_INI", saved_ini.c_str(), 1);
    else unsetenv("QUORVANE_INI");

    outcome.keys = run.keys;
    outcome.failure = run.failure;
    outcome.failed_after = run.failed_after;
    if (outcome.failure.empty() && (!editor_ended || status != 0)) {
        outcome.failure = "the editor ended with code " + std::to_string(status);
        outcome.failed_after = tokens.size();
    }
    if (outcome.failure.empty()) {
        for (const auto& [name, f] : run.files.by_name) {
            if (!f.changed || !f.checkable || !fs::is_regular_file(name)) continue;
            // A save the failing disk refused left an emergency copy instead.
            if (fs::exists(name + ".save")) continue;
            std::ifstream in(name, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            const std::string disk = s.str();
            const bool same = strip_and_compress ? without_blanks(disk) == without_blanks(f.bytes) : disk == f.bytes;
            ++outcome.files_checked;
            if (!same) {
                outcome.failure = "saved " + fs::path(name).filename().string() + " differs from its lines: " +
                                  std::to_string(disk.size()) + " bytes on disk, " +
                                  std::to_string(f.bytes.size()) + " in the editor";
                outcome.failed_after = tokens.size();
                break;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return outcome;
}

// Ends the process with a report when no key comes back within the bound.
class Watchdog {
  public:
    Watchdog() : thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    uint32_t seed = 0;

  private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    void watch() {
        const char* bound_text = getenv("QUORVANE_FUZZ_HANG");
        const int bound = bound_text ? atoi(bound_text) : 120;
        uint64_t last = progress;
        auto since = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            wake.wait_for(lock, std::chrono::seconds(1));
            const uint64_t now = progress;
            if (now != last || !running) {
                last = now;
                since = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - since < std::chrono::seconds(bound)) continue;
            std::lock_guard<std::mutex> run_lock(watched_mutex);
            fprintf(stderr, "\nHANG: seed %u, a key did not return within %d s; the keys so far:\n", seed, bound);
            if (watched_run != nullptr) {
                if (!watched_run->failure.empty()) fprintf(stderr, "after: %s\n", watched_run->failure.c_str());
                fprintf(stderr, "%s\n", join(watched_run->tokens, watched_run->next).c_str());
            }
            fflush(stderr);
            std::abort();
        }
    }
};

std::vector<std::string> tokens_for(uint32_t seed, size_t keys) {
    Generator g(seed);
    std::vector<std::string> tokens;
    while (tokens.size() < keys) g.step(&tokens);
    return tokens;
}

void report(uint32_t seed, const std::vector<std::string>& tokens, const Outcome& o) {
    const std::string script = join(tokens, o.failed_after);
    if (const char* out_name = getenv("QUORVANE_FUZZ_OUT")) {
        std::ofstream out(std::string(out_name) + "." + std::to_string(seed), std::ios::binary);
        out << script << "\n";
    }
    ADD_FAILURE() << "seed " << seed << ": " << o.failure << "\nafter " << o.failed_after << " keys:\n" << script;
}

size_t env_number(const char* name, size_t fallback) {
    const char* text = getenv(name);
    return text && *text ? static_cast<size_t>(strtoull(text, nullptr, 10)) : fallback;
}

// Runs one seed in a child process, so that a crash or a sanitizer report
// ends only that seed and every seed starts from the same state (whatever
// a run leaves in the editor's globals stays in its child).
Outcome run_isolated(uint32_t seed, const std::vector<std::string>& tokens) {
    Outcome o;
    int channel[2];
    if (pipe(channel) != 0) {
        o.failure = "no pipe";
        return o;
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        o.failure = "no child process";
        return o;
    }
    if (child == 0) {
        close(channel[0]);
        Outcome result;
        {
            Watchdog watchdog;
            watchdog.seed = seed;
            result = run_editor(seed, tokens);
        }
        const std::string message = std::to_string(result.keys) + "\n" + std::to_string(result.files_checked) +
                                    "\n" + std::to_string(result.failed_after) + "\n" + result.failure;
        size_t written = 0;
        while (written < message.size()) {
            const ssize_t n = write(channel[1], message.data() + written, message.size() - written);
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        o.failure = WIFSIGNALED(status) ? "crashed with signal " + std::to_string(WTERMSIG(status))
                                        : "ended with status " + std::to_string(WEXITSTATUS(status));
        o.failed_after = tokens.size();
        return o;
    }
    std::istringstream in(message);
    std::string line;
    std::getline(in, line);
    o.keys = std::stoull(line);
    std::getline(in, line);
    o.files_checked = std::stoull(line);
    std::getline(in, line);
    o.failed_after = std::stoull(line);
    std::getline(in, o.failure, '\0');
    return o;
}

TEST(EditorFuzz, RandomKeysKeepEveryInvariant) {
    if (const char* replay = getenv("QUORVANE_FUZZ_REPLAY")) {
        Watchdog watchdog;
        std::ifstream in(replay, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::vector<std::string> tokens = split_script(s.str());
        const uint32_t seed = static_cast<uint32_t>(env_number("QUORVANE_FUZZ_FIRST", 1));
        watchdog.seed = seed;
        const Outcome o = run_editor(seed, tokens);
        if (!o.failure.empty()) report(seed, tokens, o);
        return;
    }
    const size_t count = env_number("QUORVANE_FUZZ_SEEDS", 0);
    const size_t first = env_number("QUORVANE_FUZZ_FIRST", 1);
    const size_t keys = env_number("QUORVANE_FUZZ_KEYS", 1500);
    std::vector<uint32_t> seeds;
    // 7003: a disk error while a recovery copy was written ran the copy's
    // idle pass again inside its own wait, which freed the copy under way.
    if (count == 0) seeds = {1, 2, 3, 4, 5, 6, 7003};
    for (size_t i = 0; i < count; ++i) seeds.push_back(static_cast<uint32_t>(first + i));
    uint64_t total = 0, files = 0;
    for (uint32_t seed : seeds) {
        const std::vector<std::string> tokens = tokens_for(seed, keys);
        const Outcome o = run_isolated(seed, tokens);
        total += o.keys;
        files += o.files_checked;
        if (!o.failure.empty()) report(seed, tokens, o);
    }
    RecordProperty("keys", std::to_string(total));
    if (count != 0)
        printf("fuzz: %zu seeds from %zu, %llu keys, %llu saved files checked\n", seeds.size(), first,
               static_cast<unsigned long long>(total), static_cast<unsigned long long>(files));
}

}  // namespace
