// The C function scanner: the collector's rules on small texts, real C
// sources from the wild against the functions a reader sees there, the
// fast scanner against the literal one on random and damaged texts, the
// sort, and the failures.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "search/function_scan.hh"
#include "search/function_scan_reference.hh"
#include "system/services.hh"

namespace {

using Names = std::vector<std::pair<std::string, uint32_t>>;

struct Lines {
    const std::vector<std::string>* lines;
    size_t next = 0;
    size_t fail_at = SIZE_MAX;  // the fetch of this line fails
};

int fetch(void* context, const char** text, uint16_t* length) {
    auto* l = static_cast<Lines*>(context);
    if (l->next == l->fail_at) return LINE_FAILED;
    if (l->next >= l->lines->size()) return LINE_NONE;
    const std::string& line = (*l->lines)[l->next++];
    *text = line.data();
    *length = static_cast<uint16_t>(line.size());
    return LINE_FETCHED;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

Names scan(const std::vector<std::string>& lines, int* result = nullptr) {
    Lines source{&lines};
    FunctionList list{};
    int r = scan_functions(LineSource{&source, fetch}, &list);
    if (result) *result = r;
    Names names;
    for (uint32_t i = 0; i < list.count; ++i) names.emplace_back(list.entries[i].name, list.entries[i].line);
    function_list_release(&list);
    return names;
}

struct Case {
    const char* what;
    const char* text;
    Names names;  // in the order of the file, with the line ends passed
};

TEST(FunctionScan, CollectorRules) {
    const Case cases[] = {
        {"no functions", "int x;\nchar *p = 0;\n", {}},
        {"empty file", "", {}},
        {"a prototype is not listed, a header with { below is", "int f(void);\nint g(int a)\n{\n}\n", {{"g", 2}}},
        {"a header with its { on the same line", "int h(void) {\n}\nint i(void) {\n}\n", {{"h", 0}, {"i", 2}}},
        {"old-style: the word after ) records", "int k(a, b)\nint a; int b;\n{\n}\n", {{"k", 1}}},
        {"calls in bodies are not listed", "void m(void) {\n call(x);\n other(y) { }\n}\n", {{"m", 0}}},
        {"a macro definition, other preprocessor lines skipped",
         "#include <stdio.h>\n#define MAX(a, b) ((a) > (b))\n#  define  SPACED 1\n#if f(x)\n#endif\n",
         {{"MAX", 1}, {"SPACED", 2}}},
        {"# counts only as a line's first character",
         " #define INDENTED 1\nint after(void) {}\n", {{"after", 1}}},
        {"strings, characters and comments hide brackets",
         "char *s = \"f(){\";\nint q(void) /* ( */ { '}'; \"}\\\"}\"; }\nint r(void) { }\n",
         {{"q", 1}, {"r", 2}}},
        {"// takes its line end", "int a(void) // {\n{\n}\n", {{"a", 1}}},
        {"a comment across lines", "/* int no(void) {\n} */ int yes(void)\n{}\n", {{"yes", 2}}},
        {"a backslash continues a macro", "#define LONG(x) \\\n  foo(x) {\nint s(void) {}\n", {{"LONG", 0}, {"s", 2}}},
        {"a call at file level ends in ;", "TYPE init(void), other(1);\nrun(x);\n", {}},
        {"a line end after a name keeps the name", "static int\nmain\n(int argc)\n{}\n", {{"main", 3}}},
        {"a word after #define that is no word records nothing", "#define (x)\nint t(void) {}\n#define\n",
         {{"t", 1}}},
        {"a brace at file level is a body", "{ int u(void) { } }\nint v(void) {}\n", {{"v", 1}}},
        {"nested parentheses in the list", "int w(int (*cb)(int), char c[(2)]) {}\n", {{"w", 0}}},
        {"the word before the first ( counts", "int (*pick(int))(void) {}\n", {{"int", 0}}},
        {"an unclosed comment ends the file", "int x(void) {}\n/* int y(void) {}\n", {{"x", 0}}},
        {"an unclosed string ends the file", "int x(void) {}\nchar c = '\nint y(void) {}\n", {{"x", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        EXPECT_EQ(scan(split(c.text), &result), c.names);
        EXPECT_EQ(result, SCAN_OK);
        EXPECT_EQ(reference::scan(split(c.text)), c.names);
    }
}

TEST(FunctionScan, LongNamesAreCut) {
    std::string name(100, 'n');
    Names names = scan(split("int " + name + "(void) {}\n#define " + name + "\n"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].first, std::string(FUNCTION_NAME_MAX, 'n'));
    EXPECT_EQ(names[1].first, std::string(FUNCTION_NAME_MAX, 'n'));
}

// Sources from Debian packages (-dev and -doc examples), the start of each
// with its licence header; beside each, the list a reader expects: the
// names in the order of the file and the line the jump puts at the top.
// Two entries show the rules' own limits: a typedef of a function pointer
// lists its return type ("int"), and a macro called before a header on
// the next line takes that header's place ("PRINTF_STYLE" for "die").
TEST(FunctionScan, RealSources) {
    for (const char* name : {"gun.c", "pngtest.c", "nettle-benchmark.c", "git-credential-libsecret.c"}) {
        SCOPED_TRACE(name);
        std::string dir = std::string(QUORVANE_SOURCE_DIR) + "/tests/search/c_sources/";
        std::ifstream in(dir + name, std::ios::binary);
        ASSERT_TRUE(in.good());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        lines.push_back("");  // after the last line end
        std::ifstream listed(dir + name + ".functions");
        ASSERT_TRUE(listed.good());
        std::vector<std::pair<std::string, uint32_t>> expected;
        std::string function;
        uint32_t top = 0;
        while (listed >> function >> top) expected.emplace_back(function, top);
        Names names = scan(lines);
        ASSERT_EQ(names.size(), expected.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i].first, expected[i].first);
            EXPECT_EQ(std::max<uint32_t>(names[i].second, 1), expected[i].second) << names[i].first;
        }
    }
}

// Random texts made of the pieces that matter, and damaged copies of a
// real source: the fast scanner gives exactly the literal one's list.
TEST(FunctionScan, AgreesWithTheLiteralTokenizer) {
    static const char* const pieces[] = {"(", ")", "{", "}", ",", ";", "#", "define", "\n", "\n#",
                                         "\"", "'", "\\", "/", "*", "/*", "*/", "//", " ", "f",
                                         "name_1", "\t", "\x0a", "\xff", "\\\n", "#define ", "x("};
    std::mt19937 random(20270102);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int n = static_cast<int>(random() % 60);
        for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
        std::vector<std::string> lines = split(text);
        ASSERT_EQ(scan(lines), reference::scan(lines)) << text;
    }
    std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/tests/search/c_sources/pngtest.c", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string source = whole.str();
    for (int round = 0; round < 200; ++round) {
        std::string text = source;
        for (int k = 0; k < 8; ++k) text[random() % text.size()] = "\"'/*\\{}()#\n;"[random() % 12];
        std::vector<std::string> lines = split(text);
        ASSERT_EQ(scan(lines), reference::scan(lines)) << "round " << round;
    }
}

// Also when there is no memory for the sort's keys (it then sorts in place).
TEST(FunctionScan, SortIgnoresCaseAndKeepsTheFileOrderOfEqualNames) {
    for (int countdown : {-1, 0, 1}) {
        SCOPED_TRACE(countdown);
        FunctionList list{};
        std::vector<std::string> lines = split(
            "#define beta 1\n#define Bravo 2\n#define alpha 3\n#define BETA 4\n#define Alpha_2 5\n"
            "#define alphabet_soup_a\n#define ALPHABET_SOUP_B\n#define alphabet_soup_a2\n");
        Lines source{&lines};
        ASSERT_EQ(scan_functions(LineSource{&source, fetch}, &list), SCAN_OK);
        memory_faults.alloc_countdown = countdown;
        function_list_finish(&list);
        memory_faults.alloc_countdown = -1;
        std::vector<std::string> sorted;
        for (uint32_t i = 0; i < list.count; ++i) {
            EXPECT_EQ(list.entries[i].text, list.entries[i].name);
            sorted.push_back(list.entries[i].text);
        }
        // Folded to upper case, "_" comes after the letters.
        EXPECT_EQ(sorted, (std::vector<std::string>{"alpha", "alphabet_soup_a", "alphabet_soup_a2",
                                                    "ALPHABET_SOUP_B", "Alpha_2", "beta", "BETA", "Bravo"}));
        function_list_release(&list);
    }
}

TEST(FunctionScan, NamesThatDifferAfterSixtyCharactersAreEqual) {
    std::string stem(60, 'q');
    FunctionList list{};
    std::vector<std::string> lines = split("#define " + stem + "b\n#define " + stem + "a\n");
    Lines source{&lines};
    ASSERT_EQ(scan_functions(LineSource{&source, fetch}, &list), SCAN_OK);
    function_list_finish(&list);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(std::string(list.entries[0].name), stem + "b");  // file order kept
    function_list_release(&list);
}

TEST(FunctionScan, FailuresLeaveNoList) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "int f" + std::to_string(i) + "(void) {}\n";
    std::vector<std::string> lines = split(text);
    for (int countdown : {0, 1, 2}) {
        SCOPED_TRACE(countdown);
        memory_faults.alloc_countdown = countdown;
        Lines source{&lines};
        FunctionList list{};
        EXPECT_EQ(scan_functions(LineSource{&source, fetch}, &list), SCAN_NO_MEMORY);
        EXPECT_EQ(list.entries, nullptr);
        EXPECT_EQ(list.count, 0u);
        memory_faults.alloc_countdown = -1;
    }
    Lines failing{&lines, 0, 30};
    FunctionList list{};
    EXPECT_EQ(scan_functions(LineSource{&failing, fetch}, &list), SCAN_LINE_FAILED);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.count, 0u);
}

}  // namespace
