// The C function list and bracket matching over files in the paged heap,
// as the editor holds them (16 KB pages, 3 resident at start-up, the rest
// in extended memory).
//
// BM_ListFunctions scans the medium file of the whole-program benchmark
// (60,000 lines, 3.5 MB of generated C-like text) and sorts its names; it
// must not take longer than a plain search over the same file
// (BM_PlainSearch in search_bench, over the lines in ordinary memory;
// BM_PlainSearchHeapLines here is the same search over the heap's lines).
// BM_BracketMatchFar finds the partner of a "{" 100,000 lines further
// down, BM_BracketReturnFar goes back from there to the last place (the
// "{" in the middle of a 200,000-line file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/wp_table.hh"
#include "core/edit_buffer.hh"
#include "edit/move.hh"
#include "tests/support/line_lists.hh"
#include "search/bracket_match.hh"
#include "search/function_scan.hh"
#include "search/plain_search.hh"
#include "search/search_method.hh"
#include "system/xms.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

struct HeapFile {
    VmHandle first = 0;
    VmHandle last = 0;
    uint32_t count = 0;
    size_t bytes = 0;
};

void open_heap() {
    static bool opened = false;
    if (opened) return;
    std::string dir = (std::filesystem::temp_directory_path() / "quorvane-bench").string();
    std::filesystem::create_directories(dir);
    xms_configure(XmsConfig{});
    if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) std::abort();
    vm_set_owner(1);
    opened = true;
}

HeapFile heap_file(const std::vector<std::string>& lines) {
    open_heap();
    HeapFile f;
    BuiltLines list;
    for (const std::string& text : lines) {
        const auto length = static_cast<uint16_t>(text.size());
        if (append_line(&list, text.data(), length, static_cast<uint16_t>(length + LINE_SPARE)) == 0) std::abort();
        f.bytes += text.size() + 1;
    }
    f.first = list.first;
    f.last = list.last;
    f.count = list.count;
    return f;
}

const HeapFile& medium_file() {
    static HeapFile file = [] {
        std::string path = (std::filesystem::temp_directory_path() / "quorvane-function-bench.c").string();
        std::string error;
        if (wp::generate_file(*wp::find_file_kind("medium"), path, error) != 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return heap_file(lines);
    }();
    return file;
}

void BM_ListFunctions(benchmark::State& state) {
    const HeapFile& file = medium_file();
    uint32_t names = 0;
    for (auto _ : state) {
        FunctionList list{};
        if (scan_function_lines(file.first, &list) != SCAN_OK) std::abort();
        function_list_finish(&list);
        names = list.count;
        benchmark::DoNotOptimize(list.entries);
        function_list_release(&list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.counters["names"] = names;
    state.counters["lines"] = file.count;
}

void BM_PlainSearchHeapLines(benchmark::State& state) {
    const HeapFile& file = medium_file();
    if (plain_method.prepare("wpbench end", SEARCH_FORWARD, true) != SEARCH_READY) std::abort();
    for (auto _ : state) {
        int matches = 0;
        uint16_t length;
        for (VmHandle h = file.first; h != 0;) {
            const LineRecord* line = line_lock(h);
            if (line == nullptr) std::abort();
            int32_t p = plain_method.find_forward(line_text(line), line->length, &length);
            if (p >= 0 && p < line->length) ++matches;
            h = line->next;
        }
        if (matches != 1) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

// 50,000 lines of code with balanced brackets of every kind, a "{", 100,000
// such lines, its "}", and 50,000 lines more: the return to the "{" walks
// 50,000 lines from the nearest line whose number is known.
constexpr uint32_t FAR_LINES = 100000;
constexpr uint32_t AROUND_LINES = 50000;
constexpr uint32_t OPENER_LINE = AROUND_LINES + 1;
constexpr uint16_t OPENER_OFFSET = 14;
const HeapFile& far_file() {
    static HeapFile file = [] {
        std::vector<std::string> lines;
        auto filler = [&](uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                lines.push_back("    if (a[" + std::to_string(i) + "] < b) { c = f(a, b); } /* {x} */");
        };
        filler(AROUND_LINES);
        lines.push_back("int far(void) {");
        filler(FAR_LINES);
        lines.push_back("}");
        filler(AROUND_LINES);
        return heap_file(lines);
    }();
    return file;
}

VmHandle opener_line(const HeapFile& file) {
    VmHandle h = file.first;
    for (uint32_t n = 1; n < OPENER_LINE; ++n) h = line_lock(h)->next;
    return h;
}

void BM_BracketMatchFar(benchmark::State& state) {
    const HeapFile& file = far_file();
    const VmHandle opener = opener_line(file);
    BracketPlace found{};
    for (auto _ : state) {
        if (find_bracket_partner({opener, OPENER_LINE, OPENER_OFFSET}, file.count, &found) != BRACKET_FOUND)
            std::abort();
        if (found.line_number != OPENER_LINE + FAR_LINES + 1) std::abort();
    }
    state.counters["lines"] = FAR_LINES;
}

// LastPlace from the "}" back to the "{".
void BM_BracketReturnFar(benchmark::State& state) {
    const HeapFile& file = far_file();
    EditBuffer w{};
    w.first_line = file.first;
    w.last_line = file.last;
    w.cur_line = opener_line(file);
    w.line_count = file.count;
    w.line_number = OPENER_LINE;
    w.column = OPENER_OFFSET + 1;
    w.line_offset = OPENER_OFFSET;
    w.win_right = 79;
    w.win_top = 1;
    w.win_bottom = 23;
    w.win_height = 23;
    w.cursor_x = OPENER_OFFSET;
    w.cursor_y = 12;
    save_position(&w, POSITION_LAST_PLACE);
    BracketPlace found{};
    if (find_bracket_partner({w.cur_line, w.line_number, w.line_offset}, w.line_count, &found) != BRACKET_FOUND)
        std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        move_to(&w, found.line, static_cast<int32_t>(found.line_number) - static_cast<int32_t>(w.line_number),
                static_cast<uint16_t>(found.offset + 1));
        state.ResumeTiming();
        restore_position(&w, POSITION_LAST_PLACE);
        if (w.line_number != OPENER_LINE) std::abort();
    }
}

BENCHMARK(BM_ListFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearchHeapLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BracketMatchFar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BracketReturnFar)->Unit(benchmark::kMillisecond);

}  // namespace
