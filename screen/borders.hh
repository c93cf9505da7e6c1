// The borders between the tiled windows of the current screen.
//
// Every window but the current one contributes the sides of its frame that
// are not on a screen edge (the frame lies one cell outside its text
// rectangle), so each border, which always lies between two windows, is
// drawn by at least one of them.  All inner cells are drawn first (double
// lines), then all end cells: an end on a screen edge continues the line,
// every other end is the small square, so junctions always show as 0xFE.
//
// The segment table is rebuilt each time the borders are drawn.  It holds
// BORDER_SEGMENT_LIMIT segments; a screen with more is drawn in batches of
// that many, each pass (inner cells, then ends) over every batch, so any
// tiling is drawn completely and the table never overflows.
#pragma once

#include <cstdint>

// A border line between two cells, inclusive; x1 = x2 (vertical) or
// y1 = y2 (horizontal).
struct BorderSegment {
    uint16_t x1, y1, x2, y2;
};

constexpr int BORDER_SEGMENT_LIMIT = 96;

// CP437 border glyphs.
constexpr uint8_t BORDER_HORIZONTAL = 0xCD;
constexpr uint8_t BORDER_VERTICAL = 0xBA;
constexpr uint8_t BORDER_JUNCTION = 0xFE;

struct BorderSegmentTable {
    BorderSegment entries[BORDER_SEGMENT_LIMIT];
    int count;  // entries in use
};

// The segments of the latest batch drawn: all of them when the screen has
// at most BORDER_SEGMENT_LIMIT.
extern BorderSegmentTable border_segments;

// Draws every border of current_window's screen in the border attribute,
// then sets STATUS_DIRTY and redraws the status line.  A screen of one
// window has no border.
void draw_borders();

// Draws the status line: draw_status_line, replaceable by tests.  Null: the
// status line is only marked dirty.
extern void (*borders_draw_status_line)();
