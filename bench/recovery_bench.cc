// The recovery copy of a large changed file, written by the idle step as
// the editor does it: the generated 40 MB file (600,000 lines) and a 400 MB
// one (6,000,000 lines) read into the heap at the start-up settings (three
// resident pages, extended memory, then the swap file).  Reported: the
// time from the pause to the finished copy (synced and renamed into place),
// the idle steps it took (with the key reader's 50 ms poll between them),
// and the longest of them, which is the most a key typed meanwhile can wait; and the cost of a key that arrives while the
// copy is being written (it abandons the copy) and of the idle step after
// it (which removes the partial copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/wp_table.hh"
#include "config/settings.hh"
#include "core/dispatch.hh"
#include "core/recovery.hh"
#include "core/windows.hh"
#include "screen/screen_output.hh"
#include "system/keyboard.hh"
#include "system/test_terminal.hh"
#include "system/xms.hh"
#include "text/file_load.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

namespace fs = std::filesystem;

uint64_t clock_offset = 0;  // moves the editor's clock past a pause

uint64_t real_clock(Terminal*) {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
           clock_offset;
}

double now_us() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Editor {
    TestTerminal* term = nullptr;
    EditBuffer* window = nullptr;
    std::string dir;
    std::string copy;

    explicit Editor(long lines) {
        dir = (fs::temp_directory_path() / "quorvane-recovery-bench").string();
        fs::create_directories(dir);
        std::string file = dir + "/text" + std::to_string(lines) + ".c";
        if (!fs::exists(file)) {
            wp::FileKind kind = *wp::find_file_kind("large");
            kind.name = "recovery";
            kind.lines = lines;
            kind.bytes = kind.bytes / 600000 * lines;
            std::string error;
            if (wp::generate_file(kind, file, error) != 0) std::abort();
        }
        setenv("QUORVANE_INI", (dir + "/ini").c_str(), 1);
        (void)settings_file_name();
        set_default_settings(settings);
        settings.expand_tabs = 0;
        xms_configure(XmsConfig{});
        if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) std::abort();
        term = test_terminal_open(80, 25, true);
        term->terminal.clock_ms = real_clock;
        keyboard_reset();
        compute_screen_metrics();
        window = new_edit_buffer();
        if (window == nullptr) std::abort();
        window->file_id = 2;
        vm_set_owner(2);
        char name[FILE_NAME_SIZE];
        snprintf(name, sizeof name, "%s", file.c_str());
        if (!set_file_name(window, name, sizeof name)) std::abort();
        if (load_file(window, false, 0) != LOAD_DONE) std::abort();
        window->change_state = CHANGED;
        current_window = previous_window = window;
        char path[4400];
        if (!recovery_copy_name(window->file_name, 0, path, sizeof path)) std::abort();
        copy = path;
        recovery_reset();
        commands_under_way = 0;
    }
    ~Editor() {
        recovery_remove_all();
        recovery_reset();
        line_free_list(window->first_line);
        current_window = previous_window = nullptr;
        free_edit_buffer(window);
        test_terminal_close(term);
        vm_close();
    }
    // A typed key, then a pause long enough for the copy.
    void key_then_pause() {
        recovery_note_command('x');
        clock_offset += RECOVERY_PAUSE_MS + 100;
    }
};

void BM_CopyAfterAPause(benchmark::State& state) {
    Editor editor(state.range(0));
    double longest = 0;
    int steps = 0;
    for (auto _ : state) {
        editor.key_then_pause();
        (void)fs::remove(editor.copy);
        steps = 0;
        while (!fs::exists(editor.copy)) {
            double start = now_us();
            recovery_idle();
            double took = now_us() - start;
            if (took > longest) longest = took;
            if (getenv("STEPS")) fprintf(stderr, "step %d %.1f ms\n", steps, took / 1000);
            if (++steps > 100000) std::abort();
            // The key reader's poll between idle steps.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    state.counters["idle_steps"] = steps;
    state.counters["longest_step_ms"] = longest / 1000;
    state.counters["copy_MB"] = static_cast<double>(fs::file_size(editor.copy)) / 1e6;
}
BENCHMARK(BM_CopyAfterAPause)->Arg(600000)->Arg(6000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A key while the copy is half written: the key's own cost (the copy is
// abandoned) and the next idle step's (the partial copy removed).
void BM_KeyDuringTheCopy(benchmark::State& state) {
    Editor editor(state.range(0));
    double key_longest = 0;
    double idle_longest = 0;
    for (auto _ : state) {
        editor.key_then_pause();
        for (int i = 0; i < 20; ++i) recovery_idle();  // part of the copy
        double start = now_us();
        recovery_note_command('y');
        double key = now_us() - start;
        start = now_us();
        recovery_idle();
        double idle = now_us() - start;
        if (key > key_longest) key_longest = key;
        if (idle > idle_longest) idle_longest = idle;
    }
    state.counters["key_longest_ms"] = key_longest / 1000;
    state.counters["idle_after_longest_ms"] = idle_longest / 1000;
}
BENCHMARK(BM_KeyDuringTheCopy)->Arg(600000)->Arg(6000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
