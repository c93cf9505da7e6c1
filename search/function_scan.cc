#include "search/function_scan.hh"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "keys/key_names.hh"
#include "system/services.hh"

namespace {

// Token kinds.
enum Kind : int {
    TOKEN_WORD = 0,
    TOKEN_COMMA = 2,
    TOKEN_SEMICOLON = 3,
    TOKEN_HASH = 4,
    TOKEN_OPEN_PAREN = 5,
    TOKEN_CLOSE_PAREN = 6,
    TOKEN_OPEN_BRACE = 7,
    TOKEN_CLOSE_BRACE = 8,
    TOKEN_LINE_END = 9,
    TOKEN_END = 10,
    TOKEN_FAILED = 11,  // a line could not be brought in
};

enum State : int { IDLE, NAME, PARAMS, AFTER, BODY, HASH, DEFINE, SKIPLINE, STATE_COUNT };

// Character classes.  A state skips every character whose class it does
// not name without looking at it further: such a character either gives
// no token at all or a token the state ignores, so skipping it cannot
// change the result.  C_SPECIAL (quotes, "/", backslash) is always looked
// at, since it changes how the characters after it are read.
constexpr uint8_t C_WORD = 0x01;
constexpr uint8_t C_PAREN = 0x02;
constexpr uint8_t C_BRACE = 0x04;
constexpr uint8_t C_SEPARATOR = 0x08;  // "," and ";"
constexpr uint8_t C_HASH = 0x10;
constexpr uint8_t C_SPECIAL = 0x20;
constexpr uint8_t C_ALL = 0x3F;

struct ClassTable {
    uint8_t of[256];
};
constexpr ClassTable make_classes() {
    ClassTable t{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            t.of[c] = C_WORD;
    }
    t.of[static_cast<int>('(')] = t.of[static_cast<int>(')')] = C_PAREN;
    t.of[static_cast<int>('{')] = t.of[static_cast<int>('}')] = C_BRACE;
    t.of[static_cast<int>(',')] = t.of[static_cast<int>(';')] = C_SEPARATOR;
    t.of[static_cast<int>('#')] = C_HASH;
    t.of[static_cast<int>('"')] = t.of[static_cast<int>('\'')] = C_SPECIAL;
    t.of[static_cast<int>('/')] = t.of[static_cast<int>('\\')] = C_SPECIAL;
    return t;
}
constexpr ClassTable classes = make_classes();

// What each state looks at, and whether it needs line ends as tokens.
constexpr uint8_t state_mask[STATE_COUNT] = {
    C_WORD | C_BRACE | C_HASH | C_SPECIAL,  // IDLE: words, "{", "#"
    C_ALL,                                  // NAME: every token but the line end
    C_PAREN | C_SPECIAL,                    // PARAMS: the parentheses
    C_ALL,                                  // AFTER: every token but the line end
    C_BRACE | C_SPECIAL,                    // BODY: the braces
    C_ALL,                                  // HASH: every token
    C_ALL,                                  // DEFINE: every token
    C_SPECIAL,                              // SKIPLINE: the line end alone
};
constexpr bool state_line_ends[STATE_COUNT] = {false, false, false, false, false, true, true, true};

// The states that look at no word: the bytes they stop at, for skipping
// sixteen bytes at a time (a list of six, repeated where shorter).
constexpr unsigned char BODY_STOPS[6] = {'{', '}', '"', '\'', '/', '\\'};
constexpr unsigned char PARAMS_STOPS[6] = {'(', ')', '"', '\'', '/', '\\'};
constexpr unsigned char SKIPLINE_STOPS[6] = {'"', '\'', '/', '\\', '"', '\''};

#ifdef __SSE2__
struct StopVectors {
    __m128i v[6];
};
// Built by the compiler: no start-up code writes them.
constexpr StopVectors stop_vectors(const unsigned char* stops) {
    typedef char Bytes __attribute__((vector_size(16)));
    StopVectors s{};
    for (int k = 0; k < 6; ++k) {
        const char c = static_cast<char>(stops[k]);
        Bytes each = {c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c};
        s.v[k] = (__m128i)each;  // a vector conversion: the same 16 bytes
    }
    return s;
}
constexpr StopVectors body_vectors = stop_vectors(BODY_STOPS);
constexpr StopVectors params_vectors = stop_vectors(PARAMS_STOPS);
constexpr StopVectors skipline_vectors = stop_vectors(SKIPLINE_STOPS);
const StopVectors* const state_stops[STATE_COUNT] = {nullptr,       nullptr, &params_vectors, nullptr,
                                                     &body_vectors, nullptr, nullptr,         &skipline_vectors};

// The positions among sixteen bytes from t whose byte is a stop.
inline unsigned stop_bits(const unsigned char* t, const StopVectors& s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s.v[0]), _mm_cmpeq_epi8(v, s.v[1])),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, s.v[2]), _mm_cmpeq_epi8(v, s.v[3]))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, s.v[4]), _mm_cmpeq_epi8(v, s.v[5])));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#else
struct StopVectors {};
const StopVectors* const state_stops[STATE_COUNT] = {};
#endif

// The first position from i on (or n) whose byte is in the state's class
// mask.  The wide form gives the same position as the byte loop.
uint32_t skip_to_stop(const unsigned char* t, uint32_t i, uint32_t n, uint8_t mask, const StopVectors* stops) {
#ifdef __SSE2__
    if (stops != nullptr && n >= 16 && i < n) {
        for (; i + 16 <= n; i += 16)
            if (unsigned bits = stop_bits(t + i, *stops)) return i + static_cast<uint32_t>(__builtin_ctz(bits));
        if (i == n) return n;
        // The last few bytes: the sixteen that end the line, those before
        // i masked off.
        const uint32_t at = n - 16;
        const unsigned bits = stop_bits(t + at, *stops) & ~((1u << (i - at)) - 1u);
        return bits != 0 ? at + static_cast<uint32_t>(__builtin_ctz(bits)) : n;
    }
#else
    (void)stops;
#endif
    while (i < n && !(classes.of[t[i]] & mask)) ++i;
    return i;
}

struct Scanner {
    LineSource source;
    const unsigned char* text = nullptr;
    uint32_t length = 0;
    uint32_t pos = 0;         // characters of the line read: the column
    uint32_t line_ends = 0;   // line ends passed
    bool failed = false;
    char word[FUNCTION_NAME_MAX + 1] = {};  // the last word read
};

// Steps over the end of the current line onto the next one.  False at the
// end of the file or when the next line could not be brought in.
bool next_line(Scanner& s) {
    const char* text = nullptr;
    uint16_t length = 0;
    int r = s.source.fetch(s.source.context, &text, &length);
    if (r != LINE_FETCHED) {
        if (r != LINE_NONE) s.failed = true;
        s.pos = s.length;
        return false;
    }
    s.text = reinterpret_cast<const unsigned char*>(text);
    s.length = length;
    s.pos = 0;
    ++s.line_ends;
    return true;
}

int end_kind(const Scanner& s) { return s.failed ? TOKEN_FAILED : TOKEN_END; }

// After an opening quote: up to and past its closing quote; a backslash
// skips the next character, a line end included.  False at the end.
bool skip_quoted(Scanner& s, unsigned char quote) {
    for (;;) {
        const unsigned char* t = s.text;
        uint32_t i = s.pos;
        const uint32_t n = s.length;
        while (i < n && t[i] != quote && t[i] != '\\') ++i;
        if (i == n) {
            if (!next_line(s)) return false;
            continue;
        }
        if (t[i] == quote) {
            s.pos = i + 1;
            return true;
        }
        if (i + 1 < n) {  // the backslash and the character after it
            s.pos = i + 2;
            continue;
        }
        s.pos = n;  // a backslash at the line's end takes the line end
        if (!next_line(s)) return false;
    }
}

// After "/*": up to and past "*/".  False at the end.
bool skip_block_comment(Scanner& s) {
    for (;;) {
        const unsigned char* t = s.text;
        const uint32_t n = s.length;
        uint32_t i = s.pos;
        while (i + 1 < n) {
            const void* star = memchr(t + i, '*', n - 1 - i);
            if (star == nullptr) break;
            i = static_cast<uint32_t>(static_cast<const unsigned char*>(star) - t);
            if (t[i + 1] == '/') {
                s.pos = i + 2;
                return true;
            }
            ++i;
        }
        if (!next_line(s)) return false;
    }
}

// The next token that `state` looks at.
int next_token(Scanner& s, int state) {
    const uint8_t mask = state_mask[state];
    const bool line_ends = state_line_ends[state];
    const StopVectors* stops = state_stops[state];
    for (;;) {
        const unsigned char* t = s.text;
        const uint32_t n = s.length;
        const uint32_t i = skip_to_stop(t, s.pos, n, mask, stops);
        if (i == n) {
            s.pos = n;
            if (!next_line(s)) return end_kind(s);
            if (line_ends) return TOKEN_LINE_END;
            continue;
        }
        const unsigned char c = t[i];
        s.pos = i + 1;
        switch (c) {
        case '"':
        case '\'':
            if (!skip_quoted(s, c)) return end_kind(s);
            continue;
        case '/':
            if (s.pos < n && t[s.pos] == '*') {
                ++s.pos;
                if (!skip_block_comment(s)) return end_kind(s);
            } else if (s.pos < n && t[s.pos] == '/') {
                // The comment takes its line end: no line-end token.
                s.pos = n;
                if (!next_line(s)) return end_kind(s);
            }
            continue;
        case '\\':
            if (s.pos < n) {
                ++s.pos;
            } else if (!next_line(s)) {  // the line end is the skipped character
                return end_kind(s);
            }
            continue;
        case '#':
            if (i == 0) return TOKEN_HASH;
            continue;
        case '(': return TOKEN_OPEN_PAREN;
        case ')': return TOKEN_CLOSE_PAREN;
        case '{': return TOKEN_OPEN_BRACE;
        case '}': return TOKEN_CLOSE_BRACE;
        case ',': return TOKEN_COMMA;
        case ';': return TOKEN_SEMICOLON;
        default: {  // a word
            uint32_t j = i + 1;
            while (j < n && (classes.of[t[j]] & C_WORD)) ++j;
            uint32_t kept = std::min<uint32_t>(j - i, FUNCTION_NAME_MAX);
            memcpy(s.word, t + i, kept);
            s.word[kept] = '\0';
            s.pos = j;
            return TOKEN_WORD;
        }
        }
    }
}

constexpr uint32_t FIRST_CAPACITY = 16;

// Appends a name; false when the list cannot grow.
bool record(FunctionList* list, const char* name, uint32_t line) {
    if (list->count == list->capacity) {
        uint32_t capacity = list->capacity == 0 ? FIRST_CAPACITY : list->capacity * 2;
        void* grown = list->entries == nullptr
                          ? system_alloc(capacity * sizeof(FunctionEntry))
                          : system_resize(list->entries, capacity * sizeof(FunctionEntry));
        if (grown == nullptr) return false;
        list->entries = static_cast<FunctionEntry*>(grown);
        list->capacity = capacity;
    }
    FunctionEntry& e = list->entries[list->count++];
    e.text = nullptr;
    e.line = line;
    size_t length = strnlen(name, FUNCTION_NAME_MAX);
    memcpy(e.name, name, length);
    e.name[length] = '\0';
    return true;
}

bool name_less(const FunctionEntry& a, const FunctionEntry& b) {
    for (int i = 0; i < FUNCTION_SORT_LENGTH; ++i) {
        uint8_t x = upper_table[static_cast<uint8_t>(a.name[i])];
        uint8_t y = upper_table[static_cast<uint8_t>(b.name[i])];
        if (x != y) return x < y;
        if (a.name[i] == '\0') return false;
    }
    return false;
}

struct SortKey {
    uint64_t prefix;
    uint32_t index;
};

// The first eight characters of a name, folded, in one number that orders
// as they do (a shorter name is padded with NULs).
uint64_t folded_prefix(const char* name) {
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        key <<= 8;
        if (name[i] == '\0') {
            key <<= 8 * (7 - i);
            break;
        }
        key |= upper_table[static_cast<uint8_t>(name[i])];
    }
    return key;
}

}  // namespace

int scan_functions(LineSource source, FunctionList* list) {
    Scanner s;
    s.source = source;
    // The first line is read without counting a line end before it.
    if (!next_line(s)) return s.failed ? SCAN_LINE_FAILED : SCAN_OK;
    s.line_ends = 0;

    int state = IDLE;
    uint32_t paren_depth = 0;
    uint32_t brace_depth = 0;
    char last_word[FUNCTION_NAME_MAX + 1] = {};
    char remembered[FUNCTION_NAME_MAX + 1] = {};
    for (;;) {
        int kind = next_token(s, state);
        if (kind == TOKEN_END) return SCAN_OK;
        if (kind == TOKEN_FAILED) {
            function_list_release(list);
            return SCAN_LINE_FAILED;
        }
        bool recorded = true;
        switch (state) {
        case IDLE:
            if (kind == TOKEN_WORD) {
                memcpy(last_word, s.word, sizeof last_word);
                state = NAME;
            } else if (kind == TOKEN_HASH) {
                state = HASH;
            } else if (kind == TOKEN_OPEN_BRACE) {
                brace_depth = 1;
                state = BODY;
            }
            break;
        case NAME:
            if (kind == TOKEN_WORD) {
                memcpy(last_word, s.word, sizeof last_word);
            } else if (kind == TOKEN_OPEN_PAREN) {
                memcpy(remembered, last_word, sizeof remembered);
                paren_depth = 1;
                state = PARAMS;
            } else if (kind != TOKEN_LINE_END) {
                state = IDLE;
            }
            break;
        case PARAMS:
            if (kind == TOKEN_OPEN_PAREN) ++paren_depth;
            else if (kind == TOKEN_CLOSE_PAREN && --paren_depth == 0) state = AFTER;
            break;
        case AFTER:
            if (kind == TOKEN_COMMA || kind == TOKEN_SEMICOLON) {
                state = IDLE;  // a declaration or a call
            } else if (kind == TOKEN_OPEN_BRACE) {
                recorded = record(list, remembered, s.line_ends);
                brace_depth = 1;
                state = BODY;
            } else if (kind != TOKEN_LINE_END) {
                recorded = record(list, remembered, s.line_ends);
                state = IDLE;
            }
            break;
        case BODY:
            if (kind == TOKEN_OPEN_BRACE) ++brace_depth;
            else if (kind == TOKEN_CLOSE_BRACE && --brace_depth == 0) state = IDLE;
            break;
        case HASH:
            state = kind == TOKEN_WORD && strcmp(s.word, "define") == 0 ? DEFINE : SKIPLINE;
            break;
        case DEFINE:
            // Only a word has a text to record.
            if (kind == TOKEN_WORD) recorded = record(list, s.word, s.line_ends);
            state = SKIPLINE;
            break;
        case SKIPLINE:
            if (kind == TOKEN_LINE_END) state = IDLE;
            break;
        }
        if (!recorded) {
            function_list_release(list);
            return SCAN_NO_MEMORY;
        }
    }
}

void function_list_finish(FunctionList* list) {
    if (list->count == 0) return;
    // The order is sorted through keys: the first eight folded characters
    // in one number, the whole comparison only between equal keys, and
    // the position in the file last (so equal names keep their order).
    // Without memory for the keys the entries are sorted in place.
    const uint32_t n = list->count;
    auto* keys = static_cast<SortKey*>(system_alloc(n * sizeof(SortKey)));
    auto* sorted = keys ? static_cast<FunctionEntry*>(system_alloc(n * sizeof(FunctionEntry))) : nullptr;
    if (sorted == nullptr) {
        if (keys) system_free(keys);
        std::stable_sort(list->entries, list->entries + n, name_less);
    } else {
        for (uint32_t i = 0; i < n; ++i) keys[i] = {folded_prefix(list->entries[i].name), i};
        const FunctionEntry* entries = list->entries;
        std::sort(keys, keys + n, [entries](const SortKey& a, const SortKey& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            if (name_less(entries[a.index], entries[b.index])) return true;
            if (name_less(entries[b.index], entries[a.index])) return false;
            return a.index < b.index;
        });
        for (uint32_t i = 0; i < n; ++i) sorted[i] = entries[keys[i].index];
        system_free(keys);
        system_free(list->entries);
        list->entries = sorted;
        list->capacity = n;
    }
    for (uint32_t i = 0; i < n; ++i) list->entries[i].text = list->entries[i].name;
}

void function_list_release(FunctionList* list) {
    if (list->entries != nullptr) system_free(list->entries);
    list->entries = nullptr;
    list->count = 0;
    list->capacity = 0;
}
