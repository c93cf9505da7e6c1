// Random expressions over the expression alphabet against random texts:
// every compilation ends with a result and a well-formed program, every
// find with a result inside the text and within its step budget, and the
// match is the leftmost one that the same expression anchored finds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "search/regex.hh"
#include "search/search_method.hh"

namespace {

// Pieces that make valid expressions likely, and stray ones that do not.
const char* const pieces[] = {"a", "b", "A", ".", "*", "+", "[", "]", "^", "-", "$", "\\",
                              "\\(", "\\)", "\\1", "\\2", "\\n", "[a-b]", "[^a]", "[]-]",
                              "a*", "\\(a*\\)", "\\(.\\)", "\\1*", "b+"};

std::string random_pattern(std::mt19937& random) {
    std::string p;
    size_t pieces_wanted = random() % 12;
    if (random() % 50 == 0) pieces_wanted = 60 + random() % 100;  // near and over the space limit
    for (size_t k = 0; k < pieces_wanted; ++k) p += pieces[random() % std::size(pieces)];
    return p.substr(0, 159);
}

std::string random_text(std::mt19937& random, size_t most) {
    static const char alphabet[] = {'a', 'b', 'A', 'B', '-', ']', '\0', '\xE1', '\n'};
    std::string t(random() % (most + 1), 'a');
    for (char& c : t) c = random() % 3 ? alphabet[random() % 2] : alphabet[random() % 9];
    return t;
}

// Walks the compiled program: known opcodes only, groups 0..8, RE_END
// inside the space.
bool program_is_sound() {
    size_t pc = 1;
    while (pc < EXPRESSION_SPACE_SIZE) {
        uint8_t op = expression_space[pc];
        switch (op) {
        case RE_END: return true;
        case RE_ANY: case RE_ANY | RE_STAR: case RE_EOL: pc += 1; break;
        case RE_CLASS: case RE_CLASS | RE_STAR: pc += 17; break;
        case RE_CHAR: case RE_CHAR | RE_STAR: pc += 2; break;
        case RE_OPEN: case RE_CLOSE: case RE_BACKREF: case RE_BACKREF | RE_STAR:
            if (pc + 1 >= EXPRESSION_SPACE_SIZE || expression_space[pc + 1] >= REGEX_GROUPS) return false;
            pc += 2;
            break;
        default: return false;
        }
    }
    return false;
}

struct Result {
    int32_t position;
    uint16_t length;
    bool found;
};

Result find_in(const std::string& text, size_t from) {
    const size_t n = text.size() - from;
    std::unique_ptr<char[]> block(new char[n]);
    text.copy(block.get(), n, from);
    uint16_t length = 0;
    int32_t p = regex_find(block.get(), static_cast<uint16_t>(n), &length);
    EXPECT_LE(regex_steps_used, regex_step_budget(static_cast<uint16_t>(n)));
    return {p, length, p >= 0 && regex_found};
}

TEST(RegexStress, RandomExpressionsAndTexts) {
    std::mt19937 random(2026);
    int compiled = 0, matched = 0, stopped = 0;
    for (int round = 0; round < 12000; ++round) {
        // Now and then a pathological expression that must hit the bound
        // on a long run of one letter.
        const bool pathological = round % 3000 == 0;
        std::string pattern = random_pattern(random);
        if (pathological) pattern = std::string("a*a*a*a*a*a*a*a*a*") + pieces[random() % 4] + "b";
        if (pattern.empty()) continue;  // keeps the program before it
        const bool exact = random() % 2;
        int result = regex_prepare(pattern.c_str(), SEARCH_FORWARD, exact);
        ASSERT_GE(result, SEARCH_READY) << pattern;
        ASSERT_LE(result, SEARCH_BAD_EXPRESSION) << pattern;
        if (result != SEARCH_READY) {
            ASSERT_FALSE(regex_ready);
            continue;
        }
        ++compiled;
        ASSERT_TRUE(program_is_sound()) << pattern;
        const std::string anchored = "^" + pattern;
        const bool checkable = !pattern.empty() && pattern[0] != '^';
        for (int t = 0; t < 4; ++t) {
            const std::string text = pathological && t == 3 ? std::string(1000, 'a')
                                                            : random_text(random, t == 3 ? 3000 : 40);
            ASSERT_EQ(regex_prepare(pattern.c_str(), SEARCH_FORWARD, exact), SEARCH_READY);
            Result r = find_in(text, 0);
            const int32_t n = static_cast<int32_t>(text.size());
            if (r.position < 0) {
                ASSERT_TRUE(r.position == -SEARCH_TOO_COMPLEX) << pattern << " " << r.position;
                ++stopped;
                continue;
            }
            ASSERT_LE(r.position, n);
            if (!r.found) {
                ASSERT_EQ(r.position, n);
            } else {
                ++matched;
                ASSERT_LE(r.position + r.length, n) << pattern;
            }
            if (!checkable || text.size() > 40) continue;
            // The same expression anchored: no match before the position,
            // the same match at it.
            ASSERT_EQ(regex_prepare(anchored.c_str(), SEARCH_FORWARD, exact), SEARCH_READY) << anchored;
            const int32_t last = r.found ? r.position : n;
            for (int32_t s = 0; s <= last; ++s) {
                Result a = find_in(text, static_cast<size_t>(s));
                if (a.position < 0) break;  // the shorter budget was spent
                if (s < last || !r.found) {
                    ASSERT_FALSE(a.found) << pattern << " at " << s;
                } else {
                    ASSERT_TRUE(a.found) << pattern << " at " << s;
                    ASSERT_EQ(a.position, 0);
                    ASSERT_EQ(a.length, r.length) << pattern;
                }
            }
        }
    }
    // The generator must reach all three outcomes, or the test proves little.
    EXPECT_GT(compiled, 1000);
    EXPECT_GT(matched, 1000);
    EXPECT_GT(stopped, 0);
}

}  // namespace
