// Fitting a screen's tiling of windows to a text area of another size.
//
// The windows of a screen tile its text area: splits cut a rectangle in
// two with a one-cell border between the halves, so the tiling is a tree
// of cuts.  fit_tiling rebuilds that tree from the rectangles of a plan
// (the tiling as a command last made it, for the area it was made in) and
// lays it out again in a new area.  At every cut the part before the cut
// (left or upper) keeps its planned size and the part after it takes the
// rest, so the windows that touched the right or bottom edge stretch or
// shrink and the others keep their size; when the part after the cut would
// vanish, the part before it gives way.  The result is the same for a plan
// however many areas it was fitted to before, so shrinking and growing back
// gives the planned tiling again.
//
// When the area cannot hold every window (one cell each and the borders
// between them), the part of a cut that holds the favoured window (the
// current one) gets the whole area and the other part is laid out beyond
// the area's right edge, where it is neither drawn nor given borders.
// Windows that are drawn never overlap and never leave the area.
#pragma once

// One window's text rectangle, inclusive, 0-based.
struct LayoutRect {
    int left, top, right, bottom;
};

// True when `count` rectangles tile the area of `columns` x `rows` cells as
// splits make tilings (borders one cell wide).
[[nodiscard]] bool tiling_valid(const LayoutRect* plan, int count, int columns, int rows);

// Lays out the tiling `plan` of a `plan_columns` x `plan_rows` area in a
// `columns` x `rows` area into `out` (`count` entries, in the plan's
// order), keeping window `favoured` (an index) inside the area.  False,
// with `out` untouched, when the plan is not a valid tiling or an area is
// empty.
[[nodiscard]] bool fit_tiling(const LayoutRect* plan, int count, int plan_columns, int plan_rows,
                              int columns, int rows, int favoured, LayoutRect* out);

// Gives the area of window `deleted` (its rectangle and the border beside
// it) to its neighbours: the windows along one side of it whose edges there
// cover that side exactly, border for border, grow over it - the side on
// the left first, then the right, above, below.  Every cell the deleted
// window had is then covered, and a tiling as splits make it stays one.
// `rects[deleted]` is left as it was.  False, with nothing changed, when no
// side is covered exactly (a layout no split made).
[[nodiscard]] bool hand_over_area(LayoutRect* rects, int count, int deleted);
