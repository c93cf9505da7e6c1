// Costs of the paged heap: a lock of a resident block, allocation churn in
// one owner, and a sequential walk line by line over about 50 MB of line
// blocks with the start-up resident limit (four buffers), once through
// extended memory and once through the swap file, beside the raw cost of
// the page copies such a walk needs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "system/services.hh"
#include "system/xms.hh"
#include "tests/support/line_lists.hh"
#include "text/line_list.hh"
#include "vm/heap.hh"

namespace {

std::string swap_dir() {
    std::string dir = (std::filesystem::temp_directory_path() / "quorvane-bench").string();
    std::filesystem::create_directories(dir);
    return dir;
}

// Line lengths of a program text: 0 to 114 characters, 57 on average.
uint16_t line_length(uint32_t n) { return static_cast<uint16_t>((n * 2654435761u >> 7) % 115); }

constexpr uint32_t WALK_LINES = 600000;

struct Walk {
    VmHandle first = 0;
    uint64_t heap_bytes = 0;
};

// Fills a fresh heap (start-up settings) with WALK_LINES linked lines.
Walk build_lines(bool with_xms) {
    xms_configure(with_xms ? XmsConfig{} : XmsConfig{-1, 0});
    if (vm_open(swap_dir().c_str(), nullptr, 0, 3) != VM_OPEN_OK) std::abort();
    vm_set_owner(1);
    Walk walk;
    BuiltLines list;
    std::string text;
    for (uint32_t n = 0; n < WALK_LINES; ++n) {
        uint16_t length = line_length(n);
        text.assign(length, static_cast<char>('a' + n % 26));
        VmHandle h = append_line(&list, text.data(), length, static_cast<uint16_t>(length + LINE_SPARE));
        if (h == 0) std::abort();
        walk.heap_bytes += vm_block_size(h) + 2u;
    }
    walk.first = list.first;
    return walk;
}

// One pass over every line; returns a checksum so nothing is optimised out.
uint64_t walk_lines(VmHandle first) {
    uint64_t sum = 0;
    for (VmHandle h = first; h;) {
        const LineRecord* line = line_lock(h);
        if (!line) std::abort();
        sum += line->length;
        if (line->length) sum += static_cast<unsigned char>(line_text(line)[0]);
        h = line->next;
    }
    return sum;
}

void BM_WalkLines(benchmark::State& state) {
    bool with_xms = state.range(0) != 0;
    Walk walk = build_lines(with_xms);
    walk_lines(walk.first);  // settle into the steady state of a repeated walk
    uint32_t ins = vm_heap.page_ins;
    uint64_t passes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(walk_lines(walk.first));
        ++passes;
    }
    double page_ins_per_pass = static_cast<double>(vm_heap.page_ins - ins) / static_cast<double>(passes);
    state.counters["pages"] = vm_heap.used;
    state.counters["page_ins_per_pass"] = page_ins_per_pass;
    state.counters["heap_MB"] = static_cast<double>(walk.heap_bytes) / 1e6;
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(WALK_LINES),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * walk.heap_bytes));
    vm_close();
    xms_configure(XmsConfig{});
}
BENCHMARK(BM_WalkLines)->Arg(1)->Arg(0)->ArgName("xms")->Unit(benchmark::kMillisecond)->UseRealTime();

// The page copies a walk needs: for every page it brings in, one page out
// of a victim buffer and one page into it, between four buffers and a store
// as large as the heap.
void BM_RawPageCopies(benchmark::State& state) {
    // As many pages as one walk brings in.
    Walk walk = build_lines(true);
    walk_lines(walk.first);
    uint32_t ins = vm_heap.page_ins;
    walk_lines(walk.first);
    const size_t pages = vm_heap.page_ins - ins;
    vm_close();
    const size_t p = VM_DEFAULT_PAGE_SIZE;
    std::vector<uint8_t> store(pages * p, 1), spare(pages * p, 2);
    std::vector<uint8_t> buffers(4 * p, 3);
    for (auto _ : state) {
        for (size_t i = 0; i < pages; ++i) {
            uint8_t* buffer = &buffers[(i % 4) * p];
            memcpy(&spare[i * p], buffer, p);   // the victim goes out
            memcpy(buffer, &store[i * p], p);   // the page comes in
        }
        benchmark::ClobberMemory();
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_RawPageCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LockResident(benchmark::State& state) {
    if (vm_open(swap_dir().c_str(), nullptr, 0, 3) != VM_OPEN_OK) std::abort();
    VmHandle a = vm_alloc(100), b = vm_alloc(16000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vm_lock(a));
        benchmark::DoNotOptimize(vm_lock(b));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    vm_close();
}
BENCHMARK(BM_LockResident);

// A working set of 2000 blocks in one owner; each step frees one and
// allocates another of a different size.  With the start-up limit most
// steps page; with room for every page none does.
void BM_AllocFreeChurn(benchmark::State& state) {
    uint16_t limit = static_cast<uint16_t>(state.range(0));
    if (vm_open(swap_dir().c_str(), nullptr, 0, limit) != VM_OPEN_OK) std::abort();
    vm_set_owner(1);
    std::vector<VmHandle> live(2000);
    uint32_t n = 0;
    for (auto& h : live) h = vm_alloc(static_cast<uint16_t>(line_length(n++) + 25));
    size_t at = 0;
    for (auto _ : state) {
        vm_free(live[at]);
        live[at] = vm_alloc(static_cast<uint16_t>(line_length(n++) + 25));
        if (!live[at]) std::abort();
        at = (at + 7) % live.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pages"] = vm_heap.used;
    vm_close();
}
BENCHMARK(BM_AllocFreeChurn)->Arg(3)->Arg(VM_MAX_PAGES)->ArgName("limit");

}  // namespace
