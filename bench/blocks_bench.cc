// Block and undo speed through the dispatcher, with the heap at the
// start-up settings (three resident pages, the rest in extended memory):
// marking and copying a 10,000-line line block, inserting it, and undoing
// a run of 1,000 typed characters one UNDO at a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_editor.hh"
#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "core/startup.hh"
#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/blocks.hh"
#include "edit/cursor.hh"
#include "edit/deletion.hh"
#include "edit/typing.hh"
#include "edit/undo.hh"
#include "keys/key_reader.hh"
#include "screen/screen_output.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"
#include "system/xms.hh"
#include "tests/support/line_lists.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

constexpr uint32_t BLOCK_LINES = 10000;

// Line lengths of a program text: 0 to 114 characters, 57 on average.
uint16_t line_length(uint32_t n) { return static_cast<uint16_t>((n * 2654435761u >> 7) % 115); }

// The keys the blocking loop reads.
const uint16_t* script = nullptr;
uint16_t scripted_key() { return *script++; }

struct Editor : BenchEditor {
    explicit Editor(uint32_t lines) {
        open(scripted_key);
        block_state = BlockState{};
        BuiltLines list;
        const std::string text(128, 'x');  // longer than any line_length
        for (uint32_t n = 0; n < lines; ++n) {
            const uint16_t length = line_length(n);
            if (append_line(&list, text.data(), length, static_cast<uint16_t>(length + LINE_SPARE)) == 0) std::abort();
        }
        show(list, lines);
    }
    ~Editor() {
        block_state = BlockState{};
        close();
    }
};

// A line block from line 1 to the last line (EndOfFile inside the loop),
// copied: the marking, the jump and the copy of 10,000 lines.
void BM_CopyLineBlock(benchmark::State& state) {
    Editor editor(BLOCK_LINES);
    static const uint16_t keys[] = {EndOfFile, 'c'};
    for (auto _ : state) {
        editor.window->line_number = 1;
        editor.window->cur_line = editor.window->first_line;
        editor.window->cursor_y = 0;
        script = keys;
        if (dispatch_command(editor.window, BlockingLine) != RESULT_DONE) std::abort();
    }
    state.counters["lines"] = BLOCK_LINES;
}
BENCHMARK(BM_CopyLineBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

// InsBlock of the 10,000-line block at line 1; outside the timing, UNDO
// takes the lines out again.
void BM_InsertLineBlock(benchmark::State& state) {
    Editor editor(BLOCK_LINES);
    static const uint16_t keys[] = {EndOfFile, 'c'};
    script = keys;
    if (dispatch_command(editor.window, BlockingLine) != RESULT_DONE) std::abort();
    for (auto _ : state) {
        if (dispatch_command(editor.window, InsBlock) != RESULT_DONE) std::abort();
        state.PauseTiming();
        while (editor.window->undo_count > 0) (void)dispatch_command(editor.window, UNDO);
        if (editor.window->line_count != BLOCK_LINES) std::abort();
        state.ResumeTiming();
    }
    state.counters["lines"] = BLOCK_LINES;
}
BENCHMARK(BM_InsertLineBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 characters typed, then undone: 1,001 UNDO presses (the first
// moves onto the last character).
void BM_UndoTyping(benchmark::State& state) {
    Editor editor(100);
    for (auto _ : state) {
        state.PauseTiming();
        editor.window->line_number = 50;
        editor.window->cur_line = editor.window->first_line;
        for (int i = 1; i < 50; ++i) editor.window->cur_line = line_lock(editor.window->cur_line)->next;
        editor.window->column = 1;
        editor.window->line_offset = 0;
        editor.window->cursor_x = 0;
        editor.window->cursor_y = 10;
        for (int i = 0; i < 1000; ++i) (void)dispatch_command(editor.window, static_cast<uint16_t>('a' + i % 26));
        if (editor.window->undo_count != 1000) std::abort();
        state.ResumeTiming();
        while (editor.window->undo_count > 0) (void)dispatch_command(editor.window, UNDO);
    }
    state.counters["characters"] = 1000;
}
BENCHMARK(BM_UndoTyping)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
