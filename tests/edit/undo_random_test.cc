// Random sessions (random_session.hh: edits, block actions, searches and
// replacements, also inside the blocking loop, and undos) on a small file
// with a sister window: the line lists hold after every command, and undoing everything
// since the last save gives back the text, up to what the undo steps are
// known to leave: an emptied last line below a restored one (DelLine or
// DelEOL on the last line, a column block reaching it), lines appended by
// a column insertion at the end (left blank), and blanks that padded a
// line out to a cursor beyond its end or that overwrite typing at the end
// put back (left at the line's end).
#include <gtest/gtest.h>

#include <string>

#include "random_session.hh"

namespace {

class UndoRandomTest : public RandomSessionTest {};

TEST_F(UndoRandomTest, UndoingEverythingSinceTheSaveGivesTheTextBack) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        windows.clear();
        w = nullptr;
        block_state_release();
        rng.seed(seed);
        make_window({"int main()", "{", "    int x = 1;", "", "    return x;", "}", "  two words here", "END"});
        if (seed % 2 == 0) narrow_view();
        sister = make_sister(6, 2, 3);
        for (int round = 0; round < 5; ++round) {
            // A save: the history starts here.
            undo_clear(w);
            log.clear();
            padding = round % 2 == 1;
            const Lines saved = texts();
            const int steps = static_cast<int>(pick(1, 30));
            for (int i = 0; i < steps; ++i) {
                Step step;
                if (!random_step(&step)) break;
                (void)run_plain(step);
                ASSERT_FALSE(testing::Test::HasFailure()) << "seed " << seed << " round " << round << "\n"
                                                          << history();
                ASSERT_EQ(sister->undo_count, w->undo_count);
                ASSERT_EQ(sister->line_count, w->line_count);
            }
            log.push_back("undo all");
            undo_all();
            ASSERT_FALSE(testing::Test::HasFailure()) << "seed " << seed << " round " << round << "\n"
                                                      << history();
            ASSERT_TRUE(undo_test::as_promised(saved, texts()))
                << "seed " << seed << " round " << round << "\n" << ::testing::PrintToString(saved) << "\n"
                << ::testing::PrintToString(texts()) << "\n" << history();
            ASSERT_EQ(texts(sister), texts());
        }
        for (EditBuffer& b : windows) undo_clear(&b);
    }
}

}  // namespace
