/*
 * Finds a literal pattern by sliding a window over the text and letting the character just outside
 * it decide how far to jump. plain_prepare leaves the folded pattern, its length, the fold table
 * and the skip table in globals that both finds read. A find may rebuild the skip table for its
 * own direction, so even searching changes this shared state.
 */
#include "search/plain_search.hh"

#include <array>
#include <cstring>

#include "keys/key_names.hh"
#include "search/search_method.hh"

uint16_t skip_table[256];
uint8_t plain_pattern[PLAIN_PATTERN_LIMIT];
uint16_t plain_length;
uint16_t skip_direction = SEARCH_FORWARD;

namespace {

constexpr std::array<uint8_t, 256> identity_table = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
    return table;
}();
const uint8_t* fold_table = identity_table.data();  // upper_table when case is ignored

void build_skip_table(uint16_t direction) {
    const uint16_t L = plain_length;
    for (uint16_t& entry : skip_table) entry = L;
    if (direction == SEARCH_FORWARD) {
        // Ascending order lets the last index of a repeated character win: "abcab" gives a 1, b 0
        // and c 2.
        for (uint16_t i = 0; i < L; ++i) skip_table[plain_pattern[i]] = static_cast<uint16_t>(L - 1 - i);
    } else {
        // Descending order leaves the first index, the smallest backward shift.
        for (uint16_t i = L; i-- > 0;) skip_table[plain_pattern[i]] = i;
    }
    skip_direction = direction == SEARCH_FORWARD ? SEARCH_FORWARD : SEARCH_BACKWARD;
}

}  // namespace

int plain_prepare(const char* pattern, uint16_t direction, bool case_sensitive) {
    fold_table = case_sensitive ? identity_table.data() : upper_table;
    size_t length = strlen(pattern);
    if (length > PLAIN_PATTERN_LIMIT) length = PLAIN_PATTERN_LIMIT;
    plain_length = static_cast<uint16_t>(length);
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    for (size_t i = 0; i < length; ++i) plain_pattern[i] = fold_table[static_cast<uint8_t>(pattern[i])];
    build_skip_table(direction);
    return SEARCH_READY;
}

int32_t plain_find_forward(const char* text, uint16_t n, uint16_t* match_length) {
    const int32_t L = plain_length;
    *match_length = plain_length;
    // The length is already stored, so only a result of n tells the caller that nothing matched.
    if (L == 0 || L > n) return n;
    if (skip_direction != SEARCH_FORWARD) build_skip_table(SEARCH_FORWARD);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* fold = fold_table;
    const uint8_t last = plain_pattern[L - 1];
    int32_t s = 0;
    for (;;) {
        if (fold[t[s + L - 1]] == last) {
            int32_t j = L - 2;
            while (j >= 0 && fold[t[s + j]] == plain_pattern[j]) --j;
            if (j < 0) return s;
        }
        if (s + L == n) return n;  // the window ends at the last character
        // Lines up the pattern's last copy of the character behind the window with it: "abc" in
        // "xabxabc" meets x at 3, jumps 4 and matches at 4.
        s += 1 + skip_table[fold[t[s + L]]];
        if (s + L > n) return n;
    }
}

int32_t plain_find_backward(const char* text, uint16_t n, uint16_t* match_length) {
    const int32_t L = plain_length;
    *match_length = plain_length;
    if (L == 0 || L > n) return n;
    if (skip_direction != SEARCH_BACKWARD) build_skip_table(SEARCH_BACKWARD);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* fold = fold_table;
    int32_t s = n - L;
    for (;;) {
        int32_t j = 0;
        while (j < L && fold[t[s + j]] == plain_pattern[j]) ++j;
        if (j == L) return s;
        if (s == 0) return n;  // the window starts at the first character
        // Mirror image: "abc" in "abcxab" starts at 3, sees c at 2, and moves 3 to match at 0.
        s -= 1 + skip_table[fold[t[s - 1]]];
        if (s < 0) return n;
    }
}
