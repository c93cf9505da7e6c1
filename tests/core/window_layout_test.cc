#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/window_layout.hh"

namespace {

using Tiling = std::vector<LayoutRect>;

// Splits window `i` as the Read commands do: the new window takes the
// second half, after a border.
void split(Tiling& t, size_t i, bool vertical) {
    LayoutRect& w = t[i];
    LayoutRect added = w;
    if (vertical) {
        added.left = (w.right - w.left + 1) / 2 + w.left + 1;
        w.right = added.left - 2;
    } else {
        added.top = (w.bottom - w.top + 1) / 2 + w.top + 1;
        w.bottom = added.top - 2;
    }
    t.push_back(added);
}

bool inside(const LayoutRect& r, int columns, int rows) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right < columns &&
           r.bottom < rows;
}

bool overlap(const LayoutRect& a, const LayoutRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool equal(const Tiling& a, const Tiling& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
            a[i].bottom != b[i].bottom)
            return false;
    return true;
}

TEST(WindowLayout, EdgeWindowsTakeTheChangeAndTheOthersKeepTheirSize) {
    // Left 0-39 | right 41-79; the right one cut into 0-11 over 13-23.
    Tiling plan{{0, 0, 39, 23}, {41, 0, 79, 11}, {41, 13, 79, 23}};
    Tiling out(3);
    ASSERT_TRUE(fit_tiling(plan.data(), 3, 80, 24, 120, 49, 0, out.data()));
    EXPECT_TRUE(equal(out, Tiling{{0, 0, 39, 48}, {41, 0, 119, 11}, {41, 13, 119, 48}}));
    // Shrinking below the right windows' left edge: they keep one column,
    // the left window gives way.
    ASSERT_TRUE(fit_tiling(plan.data(), 3, 80, 24, 30, 9, 0, out.data()));
    EXPECT_TRUE(equal(out, Tiling{{0, 0, 27, 8}, {29, 0, 29, 6}, {29, 8, 29, 8}}));
}

TEST(WindowLayout, RejectsRectanglesThatAreNoTiling) {
    Tiling overlapping{{0, 0, 40, 23}, {40, 0, 79, 23}};
    Tiling gap{{0, 0, 38, 23}, {41, 0, 79, 23}};
    Tiling short_of_the_edge{{0, 0, 39, 23}, {41, 0, 78, 23}};
    for (const Tiling& t : {overlapping, gap, short_of_the_edge}) {
        EXPECT_FALSE(tiling_valid(t.data(), 2, 80, 24));
        Tiling out(2);
        EXPECT_FALSE(fit_tiling(t.data(), 2, 80, 24, 80, 24, 0, out.data()));
    }
    Tiling whole{{0, 0, 79, 23}};
    EXPECT_TRUE(tiling_valid(whole.data(), 1, 80, 24));
}

// Random tilings through random sequences of sizes, down to one cell: the
// shown windows stay inside and apart, the favoured one is always shown,
// a size that holds every window gives a real tiling, and the planned size
// gives the plan back.
TEST(WindowLayout, AnySequenceOfSizesKeepsWindowsApartAndRestoresThePlan) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const int columns = 20 + static_cast<int>(random() % 200), rows = 6 + static_cast<int>(random() % 60);
        Tiling plan{{0, 0, columns - 1, rows - 1}};
        const int splits = static_cast<int>(random() % 7);
        for (int s = 0; s < splits; ++s) {
            const size_t i = random() % plan.size();
            const bool vertical = random() % 2 == 0;
            const LayoutRect& w = plan[i];
            if ((vertical ? w.right - w.left : w.bottom - w.top) >= 3) split(plan, i, vertical);
        }
        const int n = static_cast<int>(plan.size());
        ASSERT_TRUE(tiling_valid(plan.data(), n, columns, rows));
        for (int step = 0; step < 6; ++step) {
            const int c = 1 + static_cast<int>(random() % (columns + 40));
            const int r = 1 + static_cast<int>(random() % (rows + 20));
            const int favoured = static_cast<int>(random() % plan.size());
            Tiling out(plan.size());
            ASSERT_TRUE(fit_tiling(plan.data(), n, columns, rows, c, r, favoured, out.data()));
            SCOPED_TRACE(::testing::Message() << "round " << round << " size " << c << "x" << r);
            EXPECT_TRUE(inside(out[static_cast<size_t>(favoured)], c, r));
            bool all_shown = true;
            for (int i = 0; i < n; ++i) {
                const LayoutRect& a = out[static_cast<size_t>(i)];
                if (!inside(a, c, r)) {
                    EXPECT_GE(a.left, c);  // beyond the right edge, never cut by it
                    all_shown = false;
                    continue;
                }
                for (int j = i + 1; j < n; ++j) {
                    if (inside(out[static_cast<size_t>(j)], c, r)) {
                        EXPECT_FALSE(overlap(a, out[static_cast<size_t>(j)]));
                    }
                }
            }
            if (all_shown) {
                EXPECT_TRUE(tiling_valid(out.data(), n, c, r));
            }
        }
        Tiling back(plan.size());
        ASSERT_TRUE(fit_tiling(plan.data(), n, columns, rows, columns, rows, 0, back.data()));
        EXPECT_TRUE(equal(back, plan));
    }
}

}  // namespace

namespace {

TEST(WindowLayout, HandOverGivesTheAreaToTheNeighboursOfOneSide) {
    // Left 0-39 | right 41-79 cut into 0-11 over 13-23.
    struct Case {
        int deleted;
        Tiling after;  // the deleted window's entry as it was
    };
    const Tiling plan{{0, 0, 39, 23}, {41, 0, 79, 11}, {41, 13, 79, 23}};
    const Case cases[] = {
        // The lower right: the upper right takes it (the left one sticks out).
        {2, {{0, 0, 39, 23}, {41, 0, 79, 23}, {41, 13, 79, 23}}},
        // The upper right: the lower right grows up.
        {1, {{0, 0, 39, 23}, {41, 0, 79, 11}, {41, 0, 79, 23}}},
        // The left one: both right windows grow left, the border between
        // them now running across the screen.
        {0, {{0, 0, 39, 23}, {0, 0, 79, 11}, {0, 13, 79, 23}}},
    };
    for (const Case& c : cases) {
        Tiling t = plan;
        ASSERT_TRUE(hand_over_area(t.data(), 3, c.deleted)) << c.deleted;
        EXPECT_TRUE(equal(t, c.after)) << c.deleted;
    }
}

TEST(WindowLayout, HandOverRefusesALayoutNoSplitMakes) {
    // A pinwheel around a middle window: every neighbour sticks out.
    Tiling t{{0, 0, 6, 2}, {8, 0, 10, 6}, {4, 8, 10, 10}, {0, 4, 2, 10}, {4, 4, 6, 6}};
    const Tiling before = t;
    EXPECT_FALSE(hand_over_area(t.data(), 5, 4));
    EXPECT_TRUE(equal(t, before));
}

TEST(WindowLayout, RandomSplitsAndDeletionsAlwaysLeaveATiling) {
    std::mt19937 random(12);
    for (int round = 0; round < 300; ++round) {
        Tiling t{{0, 0, 79, 23}};
        const int splits = 1 + static_cast<int>(random() % 12);
        for (int s = 0; s < splits; ++s) {
            const size_t i = random() % t.size();
            const bool vertical = random() % 2;
            const int extent = vertical ? t[i].right - t[i].left + 1 : t[i].bottom - t[i].top + 1;
            if (extent >= 3) split(t, i, vertical);
        }
        while (t.size() > 1) {
            const int deleted = static_cast<int>(random() % t.size());
            ASSERT_TRUE(hand_over_area(t.data(), static_cast<int>(t.size()), deleted)) << round;
            t.erase(t.begin() + deleted);
            ASSERT_TRUE(tiling_valid(t.data(), static_cast<int>(t.size()), 80, 24)) << round;
        }
        EXPECT_TRUE(equal(t, Tiling{{0, 0, 79, 23}})) << round;
    }
}

}  // namespace
