// The file selection dialog's listing of a directory of 20,000 entries
// (19,800 files of mixed names and 200 subdirectories): scanning, the
// byte-order sort of the scan and the dialog's case-insensitive sort.  It
// must stay well under 100 ms, so the dialog opens without a visible pause.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "screen/file_selection.hh"
#include "system/dir_scan.hh"

namespace fs = std::filesystem;

namespace {

constexpr int ENTRIES = 20000;
constexpr int DIRECTORIES = 200;

// A directory of ENTRIES entries, made once per run of the program.
const std::string& big_directory() {
    static std::string dir;
    if (!dir.empty()) return dir;
    char pattern[] = "/tmp/quorvane-listing-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    static const char* const stems[] = {"main", "Makefile", "README", "util", "_build", "test", "Zeta", "io"};
    static const char* const extensions[] = {".c", ".h", ".txt", "", ".cc", ".o"};
    for (int i = 0; i < ENTRIES - DIRECTORIES; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%s%05d%s", stems[(i * 7) % 8], (i * 7919) % 100000, extensions[i % 6]);
        std::ofstream(fs::path(dir) / name);
    }
    for (int i = 0; i < DIRECTORIES; ++i) fs::create_directory(fs::path(dir) / ("dir" + std::to_string(i)));
    std::atexit([] { fs::remove_all(dir); });
    return dir;
}

void BM_ListDirectoryOf20000(benchmark::State& state) {
    std::string pattern = big_directory() + "/*.*";
    int count = 0;
    for (auto _ : state) {
        FileListing listing{};
        if (build_file_listing(pattern.c_str(), &listing) != SCAN_OK) std::abort();
        count = listing.count;
        benchmark::DoNotOptimize(listing.items);
        free_file_listing(&listing);
    }
    state.counters["entries"] = count;
}
BENCHMARK(BM_ListDirectoryOf20000)->Unit(benchmark::kMillisecond);

}  // namespace
