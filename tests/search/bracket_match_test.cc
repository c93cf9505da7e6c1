// The partner search of BracketMatch over line lists in the heap: the
// nesting of the bracket's own pair, both directions across lines (the
// first byte of a following line and empty lines included), and what is
// not a bracket.
#include "search/bracket_match.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit_fixture.hh"
#include "edit/move.hh"

namespace {

class BracketSearch : public EditTest {};

struct Case {
    const char* what;
    std::vector<std::string> lines;
    uint32_t line;    // the cursor: line number and offset
    uint16_t offset;
    int result;
    uint32_t found_line;  // the partner, when found
    uint16_t found_offset;
};

TEST_F(BracketSearch, FindsThePartnerOfItsOwnPairOnly) {
    const Case cases[] = {
        {"outer opener", {"a(b(c)d)e"}, 1, 1, BRACKET_FOUND, 1, 7},
        {"inner opener", {"a(b(c)d)e"}, 1, 3, BRACKET_FOUND, 1, 5},
        {"closer searches back", {"a(b(c)d)e"}, 1, 7, BRACKET_FOUND, 1, 1},
        {"other kinds are ignored", {"([)]"}, 1, 0, BRACKET_FOUND, 1, 2},
        {"only another kind follows", {"(a] b", "x"}, 1, 0, BRACKET_NO_MATCH, 0, 0},
        {"angle brackets of a comparison", {"if (a < b && c > d)"}, 1, 6, BRACKET_FOUND, 1, 15},
        {"square brackets", {"x[a[1]]"}, 1, 1, BRACKET_FOUND, 1, 6},
        {"the first byte of the next line", {"f() {", "}"}, 1, 4, BRACKET_FOUND, 2, 0},
        {"over empty lines forwards", {"{", "", "", "  }"}, 1, 0, BRACKET_FOUND, 4, 2},
        {"over empty lines backwards", {"{", "", "", "}"}, 4, 0, BRACKET_FOUND, 1, 0},
        {"the end of the line above", {"a{", "}"}, 2, 0, BRACKET_FOUND, 1, 1},
        {"nothing before the first line", {"x)", "y"}, 1, 1, BRACKET_NO_MATCH, 0, 0},
        {"nothing after the last line", {"{{", "}"}, 1, 0, BRACKET_NO_MATCH, 0, 0},
        {"a letter", {"abc"}, 1, 1, BRACKET_NOT_A_BRACKET, 0, 0},
        {"beyond the end of the line", {"()"}, 1, 2, BRACKET_NOT_A_BRACKET, 0, 0},
        {"an empty line", {""}, 1, 0, BRACKET_NOT_A_BRACKET, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows.clear();
        w = nullptr;
        EditBuffer* b = make_window(c.lines, c.line, c.offset);
        BracketPlace found{};
        ASSERT_EQ(find_bracket_partner({b->cur_line, b->line_number, b->line_offset}, b->line_count, &found),
                  c.result);
        if (c.result != BRACKET_FOUND) continue;
        EXPECT_EQ(found.line_number, c.found_line);
        EXPECT_EQ(found.offset, c.found_offset);
        EXPECT_EQ(found.line, find_line(b, c.found_line));
    }
}

}  // namespace
