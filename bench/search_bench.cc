// The two search methods over the whole medium file of the whole-program
// benchmark (60,000 lines, 3.5 MB of generated C-like text), for a text
// that only its last line holds ("wpbench end"), each line a separate
// buffer searched one by one as the editor's line walk does; beside
// `grep -c` of the same text over the same file (a child process, timed
// from spawn to exit), the near-limit reference.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/wp_table.hh"
#include "search/plain_search.hh"
#include "search/regex.hh"
#include "search/search_method.hh"

extern char** environ;

namespace {

struct File {
    std::string path;
    std::vector<std::string> lines;
    size_t bytes = 0;
};

const File& medium_file() {
    static File file = [] {
        File f;
        f.path = (std::filesystem::temp_directory_path() / "quorvane-search-bench.c").string();
        std::string error;
        if (wp::generate_file(*wp::find_file_kind("medium"), f.path, error) != 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        std::ifstream in(f.path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            f.bytes += line.size() + 1;
            f.lines.push_back(std::move(line));
        }
        return f;
    }();
    return file;
}

// One search of the whole file, forward from the first line; the number of
// lines that match (1 for the benchmark's texts).
int walk(const SearchMethod& method, const File& file) {
    int matches = 0;
    uint16_t length;
    for (const std::string& line : file.lines) {
        const uint16_t n = static_cast<uint16_t>(line.size());
        int32_t p = method.find_forward(line.data(), n, &length);
        if (p < 0) std::abort();
        if (p < n) ++matches;
    }
    return matches;
}

void search_file(benchmark::State& state, const SearchMethod& method, const char* pattern,
                 bool case_sensitive) {
    const File& file = medium_file();
    if (method.prepare(pattern, SEARCH_FORWARD, case_sensitive) != SEARCH_READY) std::abort();
    for (auto _ : state) {
        int matches = walk(method, file);
        if (matches != 1) std::abort();
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.counters["lines"] = static_cast<double>(file.lines.size());
}

void grep_file(benchmark::State& state, std::vector<std::string> args) {
    const File& file = medium_file();
    args.insert(args.begin(), "grep");
    args.push_back(file.path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child;
        if (posix_spawnp(&child, "grep", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("grep cannot be started");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("grep found no match");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

void BM_PlainSearch(benchmark::State& state) { search_file(state, plain_method, "wpbench end", true); }
void BM_PlainSearchNoCase(benchmark::State& state) {
    search_file(state, plain_method, "WPBENCH END", false);
}
void BM_GrepCount(benchmark::State& state) { grep_file(state, {"-c", "wpbench end"}); }
void BM_GrepCountNoCase(benchmark::State& state) { grep_file(state, {"-ci", "WPBENCH END"}); }

// A simple expression that begins with a character (the first-character
// skip applies) and one that begins with a class (every position is tried).
void BM_RegexSearch(benchmark::State& state) {
    search_file(state, regex_method, "wpb[a-z]*ch e.d", true);
}
void BM_RegexSearchClassFirst(benchmark::State& state) {
    search_file(state, regex_method, "[w]pbench e.d", true);
}
void BM_GrepRegex(benchmark::State& state) { grep_file(state, {"-c", "wpb[a-z]*ch e.d"}); }
void BM_GrepRegexClassFirst(benchmark::State& state) { grep_file(state, {"-c", "[w]pbench e.d"}); }

// The worst a single find can cost: a pathological expression on one long
// line of one letter runs until its step budget is spent.
void BM_RegexBoundHit(benchmark::State& state) {
    const std::string line(static_cast<size_t>(state.range(0)), 'a');
    if (regex_prepare("a*a*a*a*a*a*a*a*b", SEARCH_FORWARD, true) != SEARCH_READY) std::abort();
    uint16_t length;
    for (auto _ : state) {
        int32_t p = regex_find(line.data(), static_cast<uint16_t>(line.size()), &length);
        if (p != -SEARCH_TOO_COMPLEX) std::abort();
    }
    state.counters["steps"] = static_cast<double>(regex_steps_used);
}

BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearchNoCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountNoCase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegexSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexSearchClassFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepRegex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepRegexClassFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegexBoundHit)->Arg(80)->Arg(16000)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace
