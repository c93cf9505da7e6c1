// libFuzzer target for the two search methods.  Not part of the CMake build:
// `make fuzz` builds it with clang (packages clang and libclang-rt-dev) as
// build/search_fuzz and runs a fixed number of inputs (FUZZ_RUNS; CI runs
// it).  For a longer run:
//   build/search_fuzz -max_total_time=60 -max_len=4096
//
// Input: one flag byte (bit 0: case-sensitive, bit 1: backward), the pattern
// up to the first NUL (at most 159 bytes, as the search field holds), and
// the text after it.  Checks: every compilation ends with a result; every
// find returns a position within the text or a stop code, spends no more
// than its step budget, and reports a match lying within the text; the
// plain method agrees with a naive scan.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keys/key_names.hh"
#include "search/plain_search.hh"
#include "search/regex.hh"
#include "search/search_method.hh"

namespace {

void require(bool condition) {
    if (!condition) abort();
}

int32_t naive(const uint8_t* pattern, size_t L, const uint8_t* text, size_t n, bool exact,
              bool backward) {
    auto fold = [&](uint8_t c) { return exact ? c : upper_table[c]; };
    int32_t found = static_cast<int32_t>(n);
    for (size_t s = 0; L != 0 && s + L <= n; ++s) {
        size_t j = 0;
        while (j < L && fold(text[s + j]) == fold(pattern[j])) ++j;
        if (j == L) {
            found = static_cast<int32_t>(s);
            if (!backward) break;
        }
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool exact = data[0] & 1;
    const bool backward = data[0] & 2;
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(rest, 0, left));
    size_t pattern_length = nul ? size_t(nul - rest) : left;
    std::vector<char> pattern(rest, rest + (pattern_length > 159 ? 159 : pattern_length));
    pattern.push_back('\0');
    const size_t skip = nul ? pattern_length + 1 : left;
    size_t n = left - skip;
    if (n > 0xFFFF) n = 0xFFFF;
    // The text in a block of exactly its size, so a read past it is caught.
    std::vector<char> text(rest + skip, rest + skip + n);
    const uint16_t length16 = static_cast<uint16_t>(n);

    const uint16_t direction = backward ? SEARCH_BACKWARD : SEARCH_FORWARD;
    int result = regex_prepare(pattern.data(), direction, exact);
    require(result >= SEARCH_READY && result <= SEARCH_BAD_EXPRESSION);
    uint16_t match_length = 0;
    int32_t p = regex_find(text.data(), length16, &match_length);
    require(regex_steps_used <= regex_step_budget(length16));
    if (p >= 0) {
        require(p <= static_cast<int32_t>(n));
        if (regex_found) require(p + match_length <= static_cast<int32_t>(n));
    } else {
        require(p == -SEARCH_TOO_COMPLEX || p == -SEARCH_BAD_EXPRESSION);
        require(p != -SEARCH_BAD_EXPRESSION || !regex_ready);
    }

    require(plain_prepare(pattern.data(), direction, exact) == SEARCH_READY);
    p = backward ? plain_find_backward(text.data(), length16, &match_length)
                 : plain_find_forward(text.data(), length16, &match_length);
    require(p == naive(plain_pattern, plain_length, reinterpret_cast<const uint8_t*>(text.data()), n,
                       exact, backward));
    return 0;
}
