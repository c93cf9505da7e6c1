// Paste speed from the terminal's bytes to the presented screen: a 1 MB
// program text (lines of 0 to 114 characters with TABs, CR LF line ends)
// between bracketed-paste marks goes through the real decoder and key
// reader, is typed through the dispatcher with the undo recorder, and the
// screen is drawn and presented once.  The heap is at the start-up settings
// (three resident pages, the rest in extended memory); each run starts on
// an empty file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_editor.hh"
#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/startup.hh"
#include "core/windows.hh"
#include "edit/cursor.hh"
#include "edit/deletion.hh"
#include "edit/typing.hh"
#include "edit/undo.hh"
#include "keys/key_map.hh"
#include "keys/key_reader.hh"
#include "screen/render.hh"
#include "screen/screen_output.hh"
#include "system/keyboard.hh"
#include "system/presenter.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "system/xms.hh"
#include "tests/support/line_lists.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

constexpr size_t PASTE_BYTES = 1024 * 1024;

// The paste as a terminal sends it.
std::string paste_bytes() {
    std::string text = "\x1b[200~";
    for (uint32_t n = 0; text.size() < PASTE_BYTES; ++n) {
        const uint32_t length = (n * 2654435761u >> 7) % 115;
        std::string line = n % 3 == 0 ? "\t" : "";
        while (line.size() < length) line += "x = y + 1; ";
        line.resize(length);
        text += line + "\r\n";
    }
    return text + "\x1b[201~";
}

struct Editor : BenchEditor {
    Editor() {
        open(keyboard_next_key);
        presenter_invalidate();
        keyboard_reset();
        if (key_map_install_default() != KEYMAP_OK) std::abort();
        key_reader_hooks = {};
        key_reader_stopped = false;
        BuiltLines list;
        if (append_line(&list, "", 0, LINE_SPARE) == 0) std::abort();
        show(list, 1);
    }
    ~Editor() {
        key_map_clear();
        keyboard_reset();
        close();
    }
};

void BM_Paste1MB(benchmark::State& state) {
    const std::string bytes = paste_bytes();
    uint32_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* editor = new Editor();
        test_terminal_push(editor->term, bytes);
        const uint64_t writes = test_terminal_writes(editor->term);
        state.ResumeTiming();
        if (next_key() != PastedText) std::abort();
        if (dispatch_command(editor->window, PastedText) != RESULT_DONE) std::abort();
        redraw_windows();
        present();
        state.PauseTiming();
        // Drawn once: one write for the whole paste.
        if (test_terminal_writes(editor->term) != writes + 1) std::abort();
        lines = editor->window->line_count;
        delete editor;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["lines"] = lines;
}
BENCHMARK(BM_Paste1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
