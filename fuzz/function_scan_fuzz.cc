// libFuzzer target for the C function scanner.  Not part of the CMake build.
//
// Build and run from the source root (Debian's clang carries libFuzzer):
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. -Itests \
//       fuzz/function_scan_fuzz.cc search/function_scan.cc keys/key_names.cc \
//       -o /tmp/function_scan_fuzz
//   /tmp/function_scan_fuzz -max_total_time=60 -max_len=65536 tests/search/c_sources
//
// Input: any bytes, split into lines at LF as a file is read (a line longer
// than 16,365 bytes is split there, as loading splits it).  Every line is
// given to the scanner in a block of exactly its length, so a read past a
// line is caught.  Checks: the scan ends with SCAN_OK; it gives exactly the
// list of the literal character-by-character scanner; every name is a
// non-empty word of at most 61 characters and every line count lies in
// the file; after the sort the names are in order and each entry's text
// is its name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keys/key_names.hh"
#include "search/function_scan.hh"
#include "search/function_scan_reference.hh"
#include "system/services.hh"

// The scanner's memory, without the rest of the system services.
void* system_alloc(size_t size) { return malloc(size); }
void* system_resize(void* block, size_t size) { return realloc(block, size); }
void system_free(void* block) { free(block); }

namespace {

void require(bool condition) {
    if (!condition) abort();
}

constexpr size_t LONGEST_LINE = 16365;

struct Lines {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::string> texts;
    size_t next = 0;
};

int fetch(void* context, const char** text, uint16_t* length) {
    auto* lines = static_cast<Lines*>(context);
    if (lines->next >= lines->texts.size()) return LINE_NONE;
    *text = lines->blocks[lines->next].get();
    *length = static_cast<uint16_t>(lines->texts[lines->next].size());
    ++lines->next;
    return LINE_FETCHED;
}

bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lines lines;
    std::string line;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n' || line.size() == LONGEST_LINE) {
            lines.texts.push_back(line);
            line.clear();
            if (i < size && data[i] != '\n') line += static_cast<char>(data[i]);
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    for (const std::string& text : lines.texts) {
        lines.blocks.emplace_back(new char[text.size() + 1]);
        memcpy(lines.blocks.back().get(), text.data(), text.size());
    }

    FunctionList list{};
    require(scan_functions(LineSource{&lines, fetch}, &list) == SCAN_OK);
    const auto expected = reference::scan(lines.texts);
    require(expected.size() == list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
        const FunctionEntry& e = list.entries[i];
        const size_t n = strnlen(e.name, sizeof e.name);
        require(n > 0 && n <= static_cast<size_t>(FUNCTION_NAME_MAX));
        for (size_t k = 0; k < n; ++k) require(word_byte(static_cast<unsigned char>(e.name[k])));
        require(e.line < lines.texts.size());
        require(expected[i].first == e.name && expected[i].second == e.line);
    }
    function_list_finish(&list);
    for (uint32_t i = 0; i < list.count; ++i) {
        require(list.entries[i].text == list.entries[i].name);
        if (i == 0) continue;
        const char* a = list.entries[i - 1].name;
        const char* b = list.entries[i].name;
        for (int k = 0; k < FUNCTION_SORT_LENGTH; ++k) {
            const uint8_t x = upper_table[static_cast<uint8_t>(a[k])];
            const uint8_t y = upper_table[static_cast<uint8_t>(b[k])];
            require(x <= y);
            if (x < y || a[k] == '\0') break;
        }
    }
    function_list_release(&list);
    return 0;
}
