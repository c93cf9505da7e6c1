#include "search/regex.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "search/search_method.hh"

namespace {

constexpr int NONE = -1;

// Runs a find on a block of exactly the text's length.  An empty match at
// the end of the text (returned as n) is told apart through regex_found.
struct Found {
    int32_t position;  // NONE, or negative result codes as the find gives them
    uint16_t length;
};

Found run_find(const std::string& text) {
    std::unique_ptr<char[]> block(new char[text.size()]);
    text.copy(block.get(), text.size());
    const uint16_t n = static_cast<uint16_t>(text.size());
    uint16_t length = 0xFFFF;
    int32_t p = regex_find(block.get(), n, &length);
    if (p < 0) return {p, length};
    if (p == n && !regex_found) return {NONE, length};
    return {p, length};
}

Found search(const std::string& pattern, const std::string& text, bool case_sensitive = true) {
    int result = regex_prepare(pattern.c_str(), SEARCH_FORWARD, case_sensitive);
    EXPECT_EQ(result, SEARCH_READY) << pattern;
    return run_find(text);
}

struct Case {
    const char* pattern;
    std::string text;
    bool case_sensitive;
    int position;  // NONE for no match
    int length;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Found f = search(c.pattern, c.text, c.case_sensitive);
        EXPECT_EQ(f.position, c.position) << "/" << c.pattern << "/ on \"" << c.text << "\"";
        if (c.position != NONE && f.position == c.position) {
            EXPECT_EQ(f.length, c.length) << "/" << c.pattern << "/ on \"" << c.text << "\"";
        }
    }
}

TEST(Regex, CharactersAnyAndEscapes) {
    check({
        {"abc", "xxabcx", true, 2, 3},
        {"a.c", "abc", true, 0, 3},
        {"a.c", "ac", true, NONE, 0},
        {"a\\.b", "axb a.b", true, 4, 3},
        {"\\*", "a*", true, 1, 1},
        {"\\[x", "[x", true, 0, 2},
        {"\\$", "a$", true, 1, 1},
        {"\\^", "a^", true, 1, 1},
        {"\\\\", "a\\", true, 1, 1},
        {"\\t", "a\tb", true, 1, 1},
        {"\\n", "a\nb", true, 1, 1},
        {"a\\", "xa\\", true, 1, 2},        // a lone trailing backslash is itself
        {"ABC", "xabc", false, 1, 3},
        {"ABC", "xabc", true, NONE, 0},
        {"\xE9", "\xC9", false, NONE, 0},   // only a-z fold
        {"b", std::string("a\0b", 3), true, 2, 1},  // the search goes on past a NUL
    });
}

TEST(Regex, Anchors) {
    check({
        {"^ab", "abx", true, 0, 2},
        {"^ab", "xab", true, NONE, 0},
        {"^ab", "Abx", false, 0, 2},
        {"^.", "", true, NONE, 0},
        {"ab$", "abab", true, 2, 2},
        {"ab$", "abx", true, NONE, 0},
        {"a$", std::string("a\0b", 3), true, 0, 1},  // a NUL ends the text
        {"a^b", "xa^b", true, 1, 3},    // ^ not first is ordinary
        {"a$b", "a$b", true, 0, 3},     // $ not last is ordinary
        {"^*a", "*a", true, 0, 2},      // * right after ^ is ordinary
        {"*a", "x*a", true, 1, 2},      // * at the start is ordinary
        {"+a", "+a", true, 0, 2},
        {"^$", "", true, 0, 0},         // an empty match at the end of an empty text
        {"^$", "x", true, NONE, 0},
        {"$", "ab", true, 2, 0},
        {"^", "ab", true, 0, 0},
    });
}

TEST(Regex, StarsAndPlusesAreGreedyAndBackTrack) {
    check({
        {"a*", "bbb", true, 0, 0},
        {"a*", "aab", true, 0, 2},
        {"a*", "", true, 0, 0},
        {"x.*y", "xaybyc", true, 0, 5},
        {"a*B", "aab", false, 0, 3},
        {"ba*c", "xbaaacx", true, 1, 5},
        {"ab*c", "ac", true, 0, 2},
        {"a*ab", "aaab", true, 0, 4},
        {"a*a*a*b", "aaab", true, 0, 4},
        {"a**", "aa", true, 0, 2},
        {".*", "abc", true, 0, 3},
        {".*", std::string("ab\0cd", 5), true, 0, 2},
        {"a+", "bab", true, 1, 1},
        {"a+", "baaab", true, 1, 3},
        {"a+", "bbb", true, NONE, 0},
        {"a+*", "b", true, 0, 0},     // * after + repeats zero or more times
        {"a*+", "aa", true, 0, 2},
        {"a++", "baab", true, 1, 2},
        {"[ab]*b", "abab", true, 0, 4},
        {"[ab]*c", "abab", true, NONE, 0},
        {".*\\(a\\)\\1", "xaaxaa", true, 0, 6},
        {"a*$", "baa", true, 1, 2},
    });
}

TEST(Regex, Classes) {
    check({
        {"[abc]", "xxb", true, 2, 1},
        {"[a-z]+", "12abc3", true, 2, 3},
        {"[a-c]", "xc", true, 1, 1},        // a range holds its last member
        {"[a-c]", "`d", true, NONE, 0},     // and nothing either side of it
        {"[^a-c]", "cd", true, 1, 1},
        {"[^a-z]", "abc1", true, 3, 1},
        {"[^a-z]", "abc", true, NONE, 0},  // not the end of the text
        {"[]x]", "a]", true, 1, 1},
        {"[]x]", "ax", true, 1, 1},
        {"[^]x]", "]xa", true, 2, 1},
        {"[-a]", "x-", true, 1, 1},
        {"[a-]", "x-", true, 1, 1},
        {"[z-a]", "m", true, NONE, 0},      // a reversed range is its two ends
        {"[z-a]", "-z", true, 1, 1},
        {"[z-a]", "a", true, 0, 1},
        {"[a-c-e]", "d-", true, 1, 1},     // a dash after a range is a member
        {"[\\]]", "]", true, 0, 1},
        {"[\\\\]", "\\", true, 0, 1},
        {"[\\t]", "a\t", true, 1, 1},
        {"[\\n]", "a\n", true, 1, 1},
        {"[a]", "A", false, NONE, 0},       // classes are always exact
        {"[a]", "\xE1", true, 0, 1},        // by the low seven bits of the text
        {"[^a]", "\x80", true, NONE, 0},    // code 0 is never a member
        {"[\xE1]", "a\xE1", true, 0, 1},    // a member above 0x7F counts by its low bits
    });
}

TEST(Regex, GroupsAndBackReferences) {
    check({
        {"\\(ab\\)\\1", "abab", true, 0, 4},
        {"\\(ab\\)\\1", "abac", true, NONE, 0},
        {"\\(ab\\)\\1", "abAB", false, 0, 4},
        {"\\(ab\\)\\1", "abAB", true, NONE, 0},
        {"\\(a*\\)b\\1", "aabaa", true, 0, 5},
        {"\\(a*\\)b\\1$", "aaba", true, 1, 3},
        {"\\(\\)\\1", "x", true, 0, 0},         // an empty group
        {"\\(\\)\\1*", "x", true, 0, 0},        // an empty group starred ends
        {"x\\(a*\\)\\1*y", "xy", true, 0, 2},
        {"\\(a\\)\\1*", "aaaa", true, 0, 4},
        {"\\(ab\\)\\1*x", "ababababx", true, 0, 9},
        {"\\(ab\\)\\1*abx", "ababababx", true, 0, 9},  // backing off whole copies
        {"\\(a\\(b\\)\\)\\2\\1", "abbab", true, 0, 5},
        {"\\(a\\)\\(b\\)\\2\\1", "xabba", true, 1, 4},
        {"\\(.\\)\\1", "abccd", true, 2, 2},
        {"\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\9", "abcdefghii", true, 0, 10},
    });
    ASSERT_EQ(search("x\\(ab*\\)y\\(c\\)", "zxabbyc").position, 1);
    EXPECT_EQ(group_start[0], 2);
    EXPECT_EQ(group_end[0], 5);
    EXPECT_EQ(group_start[1], 6);
    EXPECT_EQ(group_end[1], 7);
    EXPECT_EQ(match_start, 1);
    EXPECT_EQ(match_end, 7);
}

// The program bytes, opcode by opcode.
TEST(Regex, CompiledProgram) {
    ASSERT_EQ(regex_prepare("^a.[b]*\\(c\\)\\1$", SEARCH_FORWARD, true), SEARCH_READY);
    std::vector<uint8_t> expected = {1, RE_CHAR, 'a', RE_ANY, RE_CLASS | RE_STAR};
    for (int b = 0; b < 16; ++b) expected.push_back(b == 'b' / 8 ? 1 << ('b' % 8) : 0);
    for (uint8_t byte : {RE_OPEN, uint8_t(0), RE_CHAR, uint8_t('c'), RE_CLOSE, uint8_t(0),
                         RE_BACKREF, uint8_t(0), RE_EOL, RE_END})
        expected.push_back(byte);
    EXPECT_EQ(std::vector<uint8_t>(expression_space, expression_space + expected.size()), expected);

    ASSERT_EQ(regex_prepare("[^a]", SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(expression_space[2], 0xFE);  // code 0 stays out of a negated class
    EXPECT_EQ(expression_space[2 + 'a' / 8], 0xFF & ~(1 << ('a' % 8)));

    auto program = [](const char* pattern) {
        EXPECT_EQ(regex_prepare(pattern, SEARCH_FORWARD, true), SEARCH_READY) << pattern;
        size_t end = 1;
        while (expression_space[end] != RE_END) ++end;  // none of these has a class
        return std::vector<uint8_t>(expression_space, expression_space + end + 1);
    };
    EXPECT_EQ(program("a+"), program("aa*"));
    EXPECT_EQ(program("\\(a\\)\\1+"), program("\\(a\\)\\1\\1*"));
    EXPECT_EQ(program("a+*"), program("a*"));
    EXPECT_EQ(program("a*+"), program("a*"));
    EXPECT_EQ(program("a++"), program("aa*"));
}

TEST(Regex, CompileFailures) {
    struct Failure {
        std::string pattern;
        int result;
    };
    std::string nine_groups, ten_groups;
    for (int g = 0; g < 9; ++g) nine_groups += "\\(x\\)";
    ten_groups = nine_groups + "\\(x\\)";
    const Failure failures[] = {
        {"[abc", SEARCH_NULL_IN_CLASS},
        {"[", SEARCH_NULL_IN_CLASS},
        {"[]", SEARCH_NULL_IN_CLASS},
        {"[^", SEARCH_NULL_IN_CLASS},
        {"[a\\", SEARCH_NULL_IN_CLASS},
        {"[a-", SEARCH_NULL_IN_CLASS},
        {"[a-\\", SEARCH_NULL_IN_CLASS},
        {"\\(a", SEARCH_BAD_EXPRESSION},
        {"a\\)", SEARCH_BAD_EXPRESSION},
        {"\\1", SEARCH_BAD_EXPRESSION},
        {"\\(a\\)\\2", SEARCH_BAD_EXPRESSION},
        {"\\(a\\(b\\)\\1\\)", SEARCH_BAD_EXPRESSION},  // group 1 is still open
        {"\\(a\\)*", SEARCH_BAD_EXPRESSION},
        {"\\(a\\)+", SEARCH_BAD_EXPRESSION},
        {"\\(*a\\)", SEARCH_RE_ERROR},
        {"\\(+a\\)", SEARCH_RE_ERROR},
        {ten_groups, SEARCH_BAD_EXPRESSION},
        {"a\nb", SEARCH_BAD_EXPRESSION},
        {"[a\n]", SEARCH_BAD_EXPRESSION},
    };
    for (const Failure& f : failures) {
        ASSERT_EQ(regex_prepare("a", SEARCH_FORWARD, true), SEARCH_READY);
        EXPECT_EQ(regex_prepare(f.pattern.c_str(), SEARCH_FORWARD, true), f.result) << f.pattern;
        // The failed program never runs, not even the one before it.
        EXPECT_EQ(run_find("a").position, -SEARCH_BAD_EXPRESSION) << f.pattern;
    }
    EXPECT_EQ(regex_prepare(nine_groups.c_str(), SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_STREQ(search_message(SEARCH_NO_SPACE), "No expression space.");
    EXPECT_STREQ(search_message(SEARCH_NULL_IN_CLASS), "Null value in C-class.");
    EXPECT_STREQ(search_message(SEARCH_RE_ERROR), "RE error.");
    EXPECT_STREQ(search_message(SEARCH_TOO_COMPLEX), "RE too complex.");
    EXPECT_EQ(search_message(SEARCH_BAD_EXPRESSION), nullptr);
}

TEST(Regex, EmptyPatternKeepsTheProgram) {
    ASSERT_EQ(regex_prepare("b", SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(regex_prepare("", SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(run_find("ab").position, 1);
    ASSERT_EQ(regex_prepare("[", SEARCH_FORWARD, true), SEARCH_NULL_IN_CLASS);
    EXPECT_EQ(regex_prepare("", SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(run_find("ab").position, -SEARCH_BAD_EXPRESSION);
}

// The 256-byte space: 14 classes fit with RE_END, a 15th does not; 127
// characters fit, 128 do not, nor does the longest search text.
TEST(Regex, ExpressionSpaceLimits) {
    std::string classes;
    for (int k = 0; k < 14; ++k) classes += "[a]";
    EXPECT_EQ(regex_prepare(classes.c_str(), SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(expression_space[EXPRESSION_SPACE_SIZE - 17], RE_END);
    EXPECT_EQ(search(classes, std::string(1, 'x').append(14, 'a')).position, 1);
    EXPECT_EQ(regex_prepare((classes + "[a]").c_str(), SEARCH_FORWARD, true), SEARCH_NO_SPACE);
    EXPECT_EQ(regex_prepare((classes + "+").c_str(), SEARCH_FORWARD, true), SEARCH_NO_SPACE);

    std::string chars(127, 'a');
    EXPECT_EQ(regex_prepare(chars.c_str(), SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(expression_space[EXPRESSION_SPACE_SIZE - 1], RE_END);
    EXPECT_EQ(search(chars, "b" + chars).position, 1);
    EXPECT_EQ(regex_prepare((chars + "a").c_str(), SEARCH_FORWARD, true), SEARCH_BAD_EXPRESSION);
    EXPECT_EQ(regex_prepare((chars + "+").c_str(), SEARCH_FORWARD, true), SEARCH_BAD_EXPRESSION);
    EXPECT_EQ(regex_prepare(std::string(159, '.').c_str(), SEARCH_FORWARD, true), SEARCH_READY);
    EXPECT_EQ(regex_prepare(std::string(159, 'x').c_str(), SEARCH_FORWARD, true),
              SEARCH_BAD_EXPRESSION);
    // A class as the last element: with 18 bytes left it fits, with 16 not.
    EXPECT_EQ(regex_prepare((std::string(119, 'a') + ".[b]").c_str(), SEARCH_FORWARD, true),
              SEARCH_NO_SPACE);
    EXPECT_EQ(regex_prepare((std::string(118, 'a') + ".[b]").c_str(), SEARCH_FORWARD, true),
              SEARCH_READY);
    EXPECT_EQ(search(std::string(118, 'a') + ".[b]", std::string(118, 'a') + "xb").position, 0);
}

// A program holding an opcode the matcher does not know stops the search.
TEST(Regex, UnknownOpcodeStops) {
    ASSERT_EQ(regex_prepare("a", SEARCH_FORWARD, true), SEARCH_READY);
    const uint8_t hand_made[] = {0, RE_OPEN | RE_STAR, 0, RE_END};
    memcpy(expression_space, hand_made, sizeof hand_made);
    EXPECT_EQ(run_find("abc").position, -SEARCH_RE_ERROR);
    const uint8_t bad_group[] = {0, RE_OPEN, 9, RE_END};
    memcpy(expression_space, bad_group, sizeof bad_group);
    EXPECT_EQ(run_find("abc").position, -SEARCH_RE_ERROR);
}

// A pathological expression on a long line hits the step bound and says so;
// the same expression on a short line, and plain expressions on long ones,
// finish well within it.
TEST(Regex, StepBoundStopsPathologicalSearch) {
    const std::string line(2000, 'a');
    Found f = search("a*a*a*a*a*a*a*a*b", line);
    EXPECT_EQ(f.position, -SEARCH_TOO_COMPLEX);
    EXPECT_EQ(regex_steps_used, regex_step_budget(2000));
    EXPECT_EQ(search("a*a*a*a*a*a*a*a*b", "aaaab").position, 0);
    EXPECT_EQ(search("a*a*a*b", "aaaa").position, NONE);
    EXPECT_LT(regex_steps_used, regex_step_budget(4));

    const std::string long_line(16000, 'x');
    EXPECT_EQ(search("x*y", long_line).position, NONE);
    EXPECT_EQ(search("[a-z]*q", long_line + "q").position, 0);
    EXPECT_EQ(search("xy", long_line + "y").position, 15999);
    EXPECT_LT(regex_steps_used, regex_step_budget(16001) / 100);
}

// An empty match: the caller steps one character on, so a walk over the
// line ends after n + 1 finds.
TEST(Regex, EmptyMatchesLetAWalkProgress) {
    ASSERT_EQ(regex_prepare("x*", SEARCH_FORWARD, true), SEARCH_READY);
    const std::string line = "axxbx";
    int finds = 0;
    std::vector<std::pair<int, int>> matches;
    for (size_t offset = 0; offset <= line.size(); ++finds) {
        Found f = run_find(line.substr(offset));
        ASSERT_GE(f.position, 0);
        matches.emplace_back(int(offset) + f.position, f.length);
        offset += size_t(f.position) + (f.length == 0 ? 1 : f.length);
    }
    std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 2}, {3, 0}, {4, 1}, {5, 0}};
    EXPECT_EQ(matches, expected);
    EXPECT_LE(finds, int(line.size()) + 1);
}

}  // namespace
