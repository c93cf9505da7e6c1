#include "search/plain_search.hh"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "keys/key_names.hh"
#include "search/search_method.hh"

namespace {

constexpr int NONE = -1;

// The text is copied into a block of exactly its length, so a read past
// either end is caught under the address sanitizer.
struct Found {
    int32_t position;
    uint16_t length;
};

Found plain_find(const std::string& pattern, const std::string& text, uint16_t direction,
                 bool case_sensitive) {
    EXPECT_EQ(plain_prepare(pattern.c_str(), direction, case_sensitive), SEARCH_READY);
    std::unique_ptr<char[]> block(new char[text.size()]);
    text.copy(block.get(), text.size());
    const uint16_t n = static_cast<uint16_t>(text.size());
    uint16_t length = 0xFFFF;
    int32_t p = direction == SEARCH_FORWARD ? plain_find_forward(block.get(), n, &length)
                                            : plain_find_backward(block.get(), n, &length);
    return {p == n ? NONE : p, length};
}

struct Case {
    const char* pattern;
    const char* text;
    bool case_sensitive;
    int forward;   // expected leftmost position, or NONE
    int backward;  // expected rightmost position, or NONE
};

TEST(PlainSearch, TableOfCases) {
    const Case cases[] = {
        {"ab", "abab", true, 0, 2},
        {"ab", "xxab", true, 2, 2},          // a match at the very end
        {"ab", "abxx", true, 0, 0},          // a match at the very start
        {"abc", "abc", true, 0, 0},          // the window is the whole text
        {"abc", "ab", true, NONE, NONE},     // pattern longer than the text
        {"a", "", true, NONE, NONE},
        {"a", "a", true, 0, 0},              // L = 1
        {"a", "bbab", true, 2, 2},
        {"a", "abba", true, 0, 3},
        {"a", "bbb", true, NONE, NONE},
        {"abcab", "abcaabcab", true, 4, 4},  // a partial match, then a shift by the last 'a'
        {"abcab", "abcabcaab", true, 0, 0},
        {"abc", "xyzabc", true, 3, 3},       // characters outside the pattern skip L+1
        {"needle", "needlneedle", true, 5, 5},
        {"aab", "aaaab", true, 2, 2},
        {"aba", "ababa", true, 0, 2},        // overlapping matches
        {"ABC", "xabc", false, 1, 1},        // folding
        {"ABC", "aBc", false, 0, 0},
        {"aBc", "ABC", false, 0, 0},
        {"abc", "ABC", true, NONE, NONE},
        {"Ab", "xaBAb", false, 1, 3},        // the shift character is folded too
        {"\xE9", "\xC9", false, NONE, NONE}, // bytes of 0x80 and above match only themselves
        {"\xE9", "x\xE9", false, 1, 1},
        {"a\x01", "A\x01", false, 0, 0},
    };
    for (const Case& c : cases) {
        Found f = plain_find(c.pattern, c.text, SEARCH_FORWARD, c.case_sensitive);
        EXPECT_EQ(f.position, c.forward) << c.pattern << " in " << c.text << " forward";
        EXPECT_EQ(f.length, strlen(c.pattern));
        Found b = plain_find(c.pattern, c.text, SEARCH_BACKWARD, c.case_sensitive);
        EXPECT_EQ(b.position, c.backward) << c.pattern << " in " << c.text << " backward";
    }
}

TEST(PlainSearch, SkipTableByDirection) {
    ASSERT_EQ(plain_prepare("abcab", SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(skip_table['a'], 1);  // last occurrence wins
    EXPECT_EQ(skip_table['b'], 0);
    EXPECT_EQ(skip_table['c'], 2);
    EXPECT_EQ(skip_table['x'], 5);
    ASSERT_EQ(plain_prepare("abcab", SEARCH_BACKWARD, true), SEARCH_READY);
    EXPECT_EQ(skip_table['a'], 0);  // first occurrence wins
    EXPECT_EQ(skip_table['b'], 1);
    EXPECT_EQ(skip_table['c'], 2);
    EXPECT_EQ(skip_table['x'], 5);
    ASSERT_EQ(plain_prepare("aB", SEARCH_FORWARD, false), SEARCH_READY);
    EXPECT_EQ(skip_table['B'], 0);  // folded entries
    EXPECT_EQ(skip_table['b'], 2);
}

TEST(PlainSearch, EmptyPatternNeverMatches) {
    Found f = plain_find("", "abc", SEARCH_FORWARD, true);
    EXPECT_EQ(f.position, NONE);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(plain_find("", "abc", SEARCH_BACKWARD, true).position, NONE);
}

// A find in the direction not prepared still gives the right answer.
TEST(PlainSearch, OtherDirectionThanPrepared) {
    const char text[] = {'x', 'a', 'b', 'a', 'b', 'y'};
    uint16_t length;
    ASSERT_EQ(plain_prepare("ab", SEARCH_BACKWARD, true), SEARCH_READY);
    EXPECT_EQ(plain_find_forward(text, 6, &length), 1);
    EXPECT_EQ(plain_find_backward(text, 6, &length), 3);
    EXPECT_EQ(plain_find_forward(text, 6, &length), 1);
}

TEST(PlainSearch, LongestPatternIsKept) {
    std::string pattern(PLAIN_PATTERN_LIMIT, 'q');
    std::string text = "x" + pattern + "x";
    Found f = plain_find(pattern, text, SEARCH_FORWARD, true);
    EXPECT_EQ(f.position, 1);
    EXPECT_EQ(f.length, PLAIN_PATTERN_LIMIT);
}

// Random patterns and texts over a small alphabet (so that partial matches
// and shifts by characters in the pattern are common), against a naive scan.
TEST(PlainSearch, AgreesWithNaiveScan) {
    std::mt19937 random(7);
    const char alphabet[] = "abAB\xE1\xC1";
    auto fold = [](bool exact, char c) { return exact ? uint8_t(c) : upper_table[uint8_t(c)]; };
    for (int round = 0; round < 20000; ++round) {
        auto draw = [&](size_t most) {
            std::string s(random() % (most + 1), ' ');
            for (char& c : s) c = alphabet[random() % 6];
            return s;
        };
        std::string pattern = draw(5);
        if (pattern.empty()) pattern.push_back('a');
        std::string text = draw(24);
        bool exact = random() % 2;
        int first = NONE, last = NONE;
        for (size_t s = 0; s + pattern.size() <= text.size(); ++s) {
            size_t j = 0;
            while (j < pattern.size() && fold(exact, text[s + j]) == fold(exact, pattern[j])) ++j;
            if (j == pattern.size()) {
                if (first == NONE) first = int(s);
                last = int(s);
            }
        }
        ASSERT_EQ(plain_find(pattern, text, SEARCH_FORWARD, exact).position, first)
            << pattern << " in " << text << " exact " << exact;
        ASSERT_EQ(plain_find(pattern, text, SEARCH_BACKWARD, exact).position, last)
            << pattern << " in " << text << " exact " << exact;
    }
}

}  // namespace
