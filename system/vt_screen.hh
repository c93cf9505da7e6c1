// The terminal interpreter of the in-memory test terminal and of the
// whole-program benchmark: a small xterm-like screen fed the bytes a
// program writes to its terminal, keeping the cells (glyph and colours),
// the cursor and the modes, so that a test reads back what a user would
// see and a benchmark step can wait until a text is visible.
//
// It covers what full-screen editors emit: cursor positioning (CUP, HVP,
// CHA, VPA and the relative moves), erasing (ED, EL, ECH), insert and
// delete of characters and lines (ICH, DCH, IL, DL), scrolling regions
// (DECSTBM, IND, RI, SU, SD), autowrap with the deferred wrap of the last
// column, insert mode, tab stops, the alternate screen (47, 1047, 1049),
// saved cursors, REP, the DEC line-drawing set, UTF-8, SGR colours, the
// cursor's visibility and shape (DECSCUSR), cursor-key and keypad modes,
// and BEL (counted).  Erasing, inserting and deleting blank the cells in
// the pen's background (a line scrolled in by a line feed is blank in the
// default colours).
//
// Queries (the cursor position and status reports, device attributes,
// DECRQM, the OSC 10 and 11 colour queries) are answered when
// `answer_queries` is set, as the benchmark's peers wait for them;
// `vt_take_replies` hands the answers over.  Everything the interpreter
// does not act on (an unanswered query among them) is counted in
// `unknown`, so a test sees a program send what a terminal would not
// understand.
//
// Invariants: 1. the cursor is always inside the grid; 2. the scrolling
// region satisfies 0 <= top < bottom < rows (or top == bottom == 0 on a
// one-row screen); 3. every cell holds a code point, 0 marking the right
// half of a double-width character.
//
// Limits: a double-width character is recognised by a few block ranges,
// not a full width table; combining marks are dropped; left and right
// margins (DECSLRM) and 8-bit C1 controls are not supported; renditions
// other than colours are counted as unknown and otherwise ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A colour of a cell or of the pen: 0-15 (ANSI, 8-15 the bright ones) or
// the terminal's default.
constexpr uint8_t VT_DEFAULT_COLOUR = 0xFF;

struct VtCell {
    char32_t glyph = U' ';
    uint8_t fg = VT_DEFAULT_COLOUR;
    uint8_t bg = VT_DEFAULT_COLOUR;
};

// A cursor saved by DECSC, CSI s or 1048/1049, one per screen.
struct VtSavedCursor {
    int row = 0;
    int column = 0;
    bool pending_wrap = false;
    bool origin = false;
    bool g0_graphics = false;
    bool g1_graphics = false;
    bool shifted = false;
};

struct VtScreen {
    int rows = 0;
    int columns = 0;
    // Answer queries (see above); off, they count as unknown.
    bool answer_queries = true;
    // When set, every printed glyph goes through it first: the test
    // terminal keeps its cells in the code page the editor draws with.
    char32_t (*map_glyph)(VtScreen* screen, char32_t glyph) = nullptr;

    // Counters.
    int bells = 0;
    int scrolls = 0;  // lines scrolled off by a line feed, an index or a wrap
    int unknown = 0;

    // The screens: rows * columns cells each; `alternate_shown` picks one.
    std::vector<VtCell> main_cells;
    std::vector<VtCell> alternate_cells;
    bool alternate_shown = false;

    // The cursor and the modes.
    int row = 0;
    int column = 0;
    bool pending_wrap = false;
    bool origin = false;
    bool insert = false;
    bool autowrap = true;
    bool cursor_visible = true;
    int cursor_style = 0;  // the last DECSCUSR parameter
    bool application_cursor_keys = false;
    bool g0_graphics = false;
    bool g1_graphics = false;
    bool shifted = false;
    uint8_t fg = VT_DEFAULT_COLOUR;  // the pen
    uint8_t bg = VT_DEFAULT_COLOUR;
    int top = 0;  // the scrolling region, rows top to bottom
    int bottom = 0;
    VtSavedCursor saved_main;
    VtSavedCursor saved_alternate;
    std::vector<bool> tabs;
    char32_t last_glyph = U' ';  // for REP
    std::string replies;

    // The parser.
    enum class State { ground, escape, escape_intermediate, csi, string, string_escape } state = State::ground;
    std::vector<int> params;
    std::string intermediates;
    char private_marker = 0;
    bool have_digit = false;
    std::string string;  // the start of an OSC string
    bool osc = false;
    int utf8_need = 0;
    char32_t utf8_code = 0;
};

// Makes `screen` a blank screen of the given size (each at least 1) in its
// power-on state; `answer_queries` and `map_glyph` are kept.
void vt_reset(VtScreen* screen, int columns, int rows);
// Feeds bytes written by the program.
void vt_feed(VtScreen* screen, std::string_view bytes);
// A new size: both screens keep what fits, the cursor is moved inside and
// the scrolling region is the whole screen again.
void vt_resize(VtScreen* screen, int columns, int rows);

// The cell at `column`, `row` of the screen shown (inside the grid).
[[nodiscard]] const VtCell& vt_cell(const VtScreen* screen, int column, int row);
// The text of one row in UTF-8, trailing blanks removed.
[[nodiscard]] std::string vt_row_text(const VtScreen* screen, int row);
// Whether `text` (UTF-8) appears within one row of the screen shown.
[[nodiscard]] bool vt_contains(const VtScreen* screen, std::string_view text);
// The whole screen, one line per row, for diagnostics.
[[nodiscard]] std::string vt_dump(const VtScreen* screen);
// Answers to queries since the last call.
[[nodiscard]] std::string vt_take_replies(VtScreen* screen);
