// Allocating and linking the line blocks of a whole file at the start-up
// settings, for 60,000 and 600,000 lines of the same length mix: the cost
// per line must not grow with the file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "system/xms.hh"
#include "tests/support/line_lists.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

// Line lengths of a program text: 0 to 114 characters, 57 on average, so
// 60,000 lines are a 3.5 MB file.
uint16_t line_length(uint32_t n) { return static_cast<uint16_t>((n * 2654435761u >> 7) % 115); }

void BM_AllocateFileLines(benchmark::State& state) {
    const uint32_t lines = static_cast<uint32_t>(state.range(0));
    std::string dir = (std::filesystem::temp_directory_path() / "quorvane-bench").string();
    std::filesystem::create_directories(dir);
    xms_configure(XmsConfig{});
    uint64_t file_bytes = 0;
    for (uint32_t n = 0; n < lines; ++n) file_bytes += line_length(n) + 1u;
    double pages = 0;
    const std::string text(128, 'x');  // longer than any line_length
    for (auto _ : state) {
        if (vm_open(dir.c_str(), nullptr, 0, 3) != VM_OPEN_OK) std::abort();
        vm_set_owner(1);
        BuiltLines list;
        for (uint32_t n = 0; n < lines; ++n) {
            uint16_t length = line_length(n);
            if (append_line(&list, text.data(), length, static_cast<uint16_t>(length + LINE_SPARE)) == 0)
                std::abort();
        }
        pages = vm_heap.used;
        state.PauseTiming();
        vm_close();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(lines),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_AllocateFileLines)->Arg(60000)->Arg(600000)->Arg(6000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
