/*
 * Recovers the cuts behind a set of rectangles by searching for border lines and recursing into
 * the two parts. The cuts are not stored: checking, measuring and laying out each search again on
 * the planned regions, so the plan must not change during a call. tiling_valid runs the recursion
 * as a test, and fit_tiling lays nothing out until it passes, because the later steps use a cut
 * without asking whether one was found. hand_over_area stands apart: it compares edges only and
 * changes the rectangles in place.
 */
#include "core/window_layout.hh"

#include <algorithm>
#include <vector>

namespace {

using Set = std::vector<int>;

// A cut of a region: the border column (vertical) or row (horizontal) and
// the windows on either side of it.
struct Cut {
    bool found = false;
    bool vertical = false;
    int at = 0;
    Set first, second;
};

// A vertical cut divides columns, so its axis runs from left to right; a horizontal one divides
// rows. Both ends are inclusive.
int low(const LayoutRect& r, bool vertical) { return vertical ? r.left : r.top; }
int high(const LayoutRect& r, bool vertical) { return vertical ? r.right : r.bottom; }

// The lowest border line across the whole region, columns before rows.
Cut find_cut(const LayoutRect* plan, const Set& set, const LayoutRect& region) {
    Cut cut;
    for (bool vertical : {true, false}) {
        int best = -1;
        for (int i : set) {
            const int at = high(plan[i], vertical) + 1;
            // A border needs at least one cell after it: in a region of columns 0 to 79, a window
            // ending at 78 or 79 gives 79 or 80 and is passed over.
            if (at >= high(region, vertical) || (best >= 0 && at >= best)) continue;
            bool clean = true, before = false, after = false;
            for (int j : set) {
                if (high(plan[j], vertical) < at) before = true;
                else if (low(plan[j], vertical) > at) after = true;
                else clean = false;
            }
            // A window lying across the line spoils it, and both sides must hold a window. Each
            // part is therefore smaller than the set, which ends the recursions.
            if (clean && before && after) best = at;
        }
        if (best < 0) continue;
        cut.found = true;
        cut.vertical = vertical;
        cut.at = best;
        // No window crosses a clean line, so its far end alone tells the side.
        for (int j : set) (high(plan[j], vertical) < best ? cut.first : cut.second).push_back(j);
        return cut;
    }
    return cut;
}

// The two parts of a region on either side of a border line.
LayoutRect part(const LayoutRect& region, bool vertical, int from, int to) {
    LayoutRect r = region;
    if (vertical) {
        r.left = from;
        r.right = to;
    } else {
        r.top = from;
        r.bottom = to;
    }
    return r;
}

LayoutRect before_cut(const LayoutRect& region, const Cut& cut) {
    return part(region, cut.vertical, low(region, cut.vertical), cut.at - 1);
}

LayoutRect after_cut(const LayoutRect& region, const Cut& cut) {
    return part(region, cut.vertical, cut.at + 1, high(region, cut.vertical));
}

bool same(const LayoutRect& a, const LayoutRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool valid(const LayoutRect* plan, const Set& set, const LayoutRect& region) {
    if (region.left > region.right || region.top > region.bottom) return false;
    // Gaps and overlaps show up here: the last window left must fill its region exactly.
    if (set.size() == 1) return same(plan[set[0]], region);
    const Cut cut = find_cut(plan, set, region);
    return cut.found && valid(plan, cut.first, before_cut(region, cut)) &&
           valid(plan, cut.second, after_cut(region, cut));
}

// The fewest cells the windows of `set` need across (`vertical`: columns)
// or down: one per window and one per border between them.
int min_extent(const LayoutRect* plan, const Set& set, const LayoutRect& region, bool vertical) {
    if (set.size() == 1) return 1;
    const Cut cut = find_cut(plan, set, region);
    const int a = min_extent(plan, cut.first, before_cut(region, cut), vertical);
    const int b = min_extent(plan, cut.second, after_cut(region, cut), vertical);
    // Along the cut's axis the needs add up with the border, otherwise the larger one counts.
    // Three windows side by side need 1 + 1 + 3 = 5 columns but only 1 row.
    return cut.vertical == vertical ? a + 1 + b : std::max(a, b);
}

bool holds(const Set& set, int index) { return std::find(set.begin(), set.end(), index) != set.end(); }

struct Placing {
    const LayoutRect* plan;
    // Must not overlap `plan`, which is still read for later cuts after the first entries are
    // written.
    LayoutRect* out;
    int outside;  // the first column beyond the area
};

void place(const Placing& p, const Set& set, const LayoutRect& planned, const LayoutRect& given,
           int favoured) {
    if (set.size() == 1) {
        p.out[set[0]] = given;
        return;
    }
    const Cut cut = find_cut(p.plan, set, planned);
    const bool v = cut.vertical;
    const LayoutRect plan_first = before_cut(planned, cut), plan_second = after_cut(planned, cut);
    const int min_first = min_extent(p.plan, cut.first, plan_first, v);
    const int min_second = min_extent(p.plan, cut.second, plan_second, v);
    const int total = high(given, v) - low(given, v) + 1;
    if (total >= min_first + 1 + min_second) {
        // With a plan of 0 to 39 and 41 to 79 the cut is at 40, so `first` is 40. In 60 columns
        // `second` gets 19. In 30 it would be -11, so it is raised to 1 and `first` drops to 28.
        int first = cut.at - low(planned, v);
        int second = total - 1 - first;
        if (second < min_second) {
            second = min_second;
            first = total - 1 - second;
        }
        const int start = low(given, v);
        place(p, cut.first, plan_first, part(given, v, start, start + first - 1), favoured);
        place(p, cut.second, plan_second, part(given, v, start + first + 1, high(given, v)), favoured);
        return;
    }
    // No room for both parts: the favoured one takes the area, the other
    // keeps its planned size beyond the right edge.
    const bool first_shown = holds(cut.first, favoured) || !holds(cut.second, favoured);
    const Set& shown = first_shown ? cut.first : cut.second;
    const Set& hidden = first_shown ? cut.second : cut.first;
    const LayoutRect& hidden_plan = first_shown ? plan_second : plan_first;
    place(p, shown, first_shown ? plan_first : plan_second, given, favoured);
    const LayoutRect away{p.outside, given.top, p.outside + hidden_plan.right - hidden_plan.left,
                          given.top + hidden_plan.bottom - hidden_plan.top};
    // The hidden part gets exactly its planned size, so its own cuts all fit and it is only
    // shifted. Parts hidden at different levels start at the same column and may overlap there.
    place(p, hidden, hidden_plan, away, -1);
}

Set everything(int count) {
    Set set(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) set[static_cast<size_t>(i)] = i;
    return set;
}

}  // namespace

bool tiling_valid(const LayoutRect* plan, int count, int columns, int rows) {
    if (plan == nullptr || count < 1 || columns < 1 || rows < 1) return false;
    return valid(plan, everything(count), LayoutRect{0, 0, columns - 1, rows - 1});
}

bool fit_tiling(const LayoutRect* plan, int count, int plan_columns, int plan_rows, int columns,
                int rows, int favoured, LayoutRect* out) {
    if (out == nullptr || columns < 1 || rows < 1 || !tiling_valid(plan, count, plan_columns, plan_rows))
        return false;
    // In 80 columns the area ends at 79 and hidden windows start at 81.
    const Placing p{plan, out, columns + 1};
    place(p, everything(count), LayoutRect{0, 0, plan_columns - 1, plan_rows - 1},
          LayoutRect{0, 0, columns - 1, rows - 1}, favoured);
    return true;
}

bool hand_over_area(LayoutRect* rects, int count, int deleted) {
    if (rects == nullptr || deleted < 0 || deleted >= count) return false;
    const LayoutRect gone = rects[deleted];
    // side 0: on the left, 1: on the right, 2: above, 3: below.
    for (int side = 0; side < 4; ++side) {
        const bool across = side < 2;  // the neighbours grow sideways
        Set found;
        for (int i = 0; i < count; ++i) {
            if (i == deleted) continue;
            const LayoutRect& r = rects[i];
            // Two cells apart means one border between: a neighbour ending at 39 touches a window
            // starting at 41.
            const bool touches = side == 0   ? r.right + 2 == gone.left
                                 : side == 1 ? gone.right + 2 == r.left
                                 : side == 2 ? r.bottom + 2 == gone.top
                                             : gone.bottom + 2 == r.top;
            if (!touches) continue;
            // Along the shared side: within the deleted window's extent.
            const int from = across ? r.top : r.left, to = across ? r.bottom : r.right;
            const int low_end = across ? gone.top : gone.left, high_end = across ? gone.bottom : gone.right;
            if (to < low_end || from > high_end) continue;
            if (from < low_end || to > high_end) {
                found.clear();
                break;  // sticks out beyond the side: this side cannot take it
            }
            found.push_back(i);
        }
        if (found.empty()) continue;
        // The entries come in the caller's order, but the check below walks along the side.
        std::sort(found.begin(), found.end(), [&](int a, int b) {
            return across ? rects[a].top < rects[b].top : rects[a].left < rects[b].left;
        });
        // They must follow each other border by border from end to end.
        int next = across ? gone.top : gone.left;
        bool exact = true;
        for (int i : found) {
            const int from = across ? rects[i].top : rects[i].left;
            const int to = across ? rects[i].bottom : rects[i].right;
            if (from != next) exact = false;
            next = to + 2;
        }
        // For a side of rows 0 to 23 with neighbours 0 to 11 and 13 to 23, `next` goes 0, 13, 25,
        // and 25 - 2 matches the end.
        if (!exact || next - 2 != (across ? gone.bottom : gone.right)) continue;
        // The first write happens here, after all tests for this side, so a failed side leaves no
        // trace. Moving only the facing edge takes in the border too.
        for (int i : found) {
            LayoutRect& r = rects[i];
            if (side == 0) r.right = gone.right;
            else if (side == 1) r.left = gone.left;
            else if (side == 2) r.bottom = gone.bottom;
            else r.top = gone.top;
        }
        return true;
    }
    return false;
}
