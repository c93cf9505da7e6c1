// The arithmetic of the toggle group: tab step counts (with the width 0
// that a table entry without digits gives), the time stamp's form and the
// word lookup's command text.
#include <gtest/gtest.h>

#include <string>

#include "config/toggles.hh"

namespace {

TEST(Toggles, TabStepCountsFollowTheWidth) {
    struct Case {
        int offset, width, forward, backward;
    };
    const Case cases[] = {
        {0, 4, 4, 0}, {5, 4, 3, 1}, {3, 4, 1, 3}, {8, 4, 4, 4}, {6, 4, 2, 2},
        {9, 8, 7, 1}, {1, 1, 1, 1}, {7, 65535, 65528, 7},
        // Width 0: the default 4, never a remainder by 0.
        {0, 0, 4, 0}, {6, 0, 2, 2}, {8, 0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " width " + std::to_string(c.width));
        EXPECT_EQ(tab_forward_steps(c.offset, c.width), c.forward);
        if (c.offset > 0) {
            EXPECT_EQ(tab_backward_steps(c.offset, c.width), c.backward);
        }
    }
}

TEST(Toggles, TimeStampHasTwoDigitFieldsAndNineteenCharacters) {
    char text[32];
    time_stamp_text(LocalTime{2009, 3, 7, 8, 5, 9}, text, sizeof text);
    EXPECT_STREQ(text, "03/07/09 - 08:05:09");
    time_stamp_text(LocalTime{1999, 12, 31, 23, 59, 60}, text, sizeof text);
    EXPECT_STREQ(text, "12/31/99 - 23:59:60");
}

TEST(Toggles, WordLookupQuotesBothWordsForTheInterpreter) {
    char line[128];
    ASSERT_TRUE(word_lookup_command("guiref20.inf", "printf", line, sizeof line));
    EXPECT_STREQ(line, "View 'guiref20.inf' 'printf'");
    ASSERT_TRUE(word_lookup_command("my ref", "it's;$(x)", line, sizeof line));
    EXPECT_STREQ(line, "View 'my ref' 'it'\\''s;$(x)'");
    EXPECT_FALSE(word_lookup_command("ref", "word", line, 12));
}

}  // namespace
