// Sequences sent (all there are):
//   CUP   ESC [ row ; col H   (ESC [ row H for column 1, ESC [ H for home)
//   CUF   ESC [ n C    CUB  ESC [ n D    CUD  ESC [ n B    CUU  ESC [ n A
//         (the count left out when it is 1)
//   CR    0x0D         CR LF  0x0D 0x0A (only to a row that exists below)
//   SGR   ESC [ 0 ; fg ; bg m when the pen is unknown, else ESC [ fg m,
//         ESC [ bg m or ESC [ fg ; bg m for what changed
//   ED    ESC [ 2 J (full repaint only, after ESC [ 0 m)
//   ICH   ESC [ n @    DCH  ESC [ n P   (cells of a row move right / left:
//         text typed or deleted in a line)
//   IL    ESC [ n L    DL   ESC [ n M   (rows move down / up: a line put in
//         or taken out, a scroll; always a DL with an IL, so the rows
//         below the moved block stay where they are)
//         The blanks they bring in are taken as spaces in the pen's
//         background with foreground 7; the cursor is unknown after IL/DL.
//   cursor  ESC [ ? 25 l / ESC [ ? 25 h, DECSCUSR ESC [ 2 SP q (block),
//         ESC [ 4 SP q (underline)
//   glyphs  the UTF-8 or ASCII form of each CP437 byte (system/glyphs.hh)
#include "system/presenter.hh"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "system/glyphs.hh"
#include "system/terminal.hh"
#include "system/video.hh"

namespace {

constexpr char enter_sequence[] =
    "\x1b[?1049h"  // alternate screen
    "\x1b[?1l"     // normal cursor keys
    "\x1b>"        // numeric keypad
    "\x1b[?7l"     // no auto-wrap
    "\x1b[0m\x1b[H\x1b[2J";

constexpr char leave_sequence[] =
    "\x1b[0m"      // pen reset
    "\x1b[?7h"     // auto-wrap back on
    "\x1b[0 q"     // the terminal's default cursor shape
    "\x1b[?25h"    // cursor shown
    "\x1b[?1049l"; // main screen

// What the terminal is known to show.
struct Shown {
    bool valid = false;          // false: repaint everything next frame
    int columns = 0;             // grid size the shadow was made for
    int rows = 0;
    int terminal_columns = 0;    // terminal size at the last frame
    int terminal_rows = 0;
    std::vector<uint8_t> cells;  // shadow, same layout as the grid
    int pen = -1;                // current attribute, -1 unknown
    bool cursor_known = false;   // cursor_column/row are right
    int cursor_column = 0;
    int cursor_row = 0;
    bool wrap_pending = false;   // the last column of the terminal was just written
    int visible = -1;            // 0 hidden, 1 shown, -1 unknown
    int shape = -1;              // CURSOR_BLOCK or CURSOR_UNDERLINE, -1 unknown
};

Shown shown;
std::string frame;  // reused between frames to keep its capacity

void append_number(std::string& out, int n) {
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (length > 0) out += digits[--length];
}

// ESC [ n <final>, with the count left out when it is 1.
void append_relative(std::string& out, int n, char final_byte) {
    out += "\x1b[";
    if (n != 1) append_number(out, n);
    out += final_byte;
}

void append_absolute(std::string& out, int column, int row) {
    out += "\x1b[";
    if (row != 0 || column != 0) append_number(out, row + 1);
    if (column != 0) {
        out += ';';
        append_number(out, column + 1);
    }
    out += 'H';
}

// Horizontal move on the current row from `from` to `to` (not wrap-pending).
void append_horizontal(std::string& out, int from, int to) {
    if (to > from) append_relative(out, to - from, 'C');
    else if (to < from) append_relative(out, from - to, 'D');
}

// Swaps PC colour order (blue 1, red 4) and ANSI order (red 1, blue 4).
int swap_red_blue(int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

int foreground_sgr(int attribute) {
    int colour = swap_red_blue(attribute & 7);
    return (attribute & 8) ? 90 + colour : 30 + colour;
}

int background_sgr(int attribute) {
    int colour = swap_red_blue((attribute >> 4) & 7);
    return (attribute & 0x80) ? 100 + colour : 40 + colour;
}

void set_pen(std::string& out, int attribute) {
    if (shown.pen == attribute) return;
    out += "\x1b[";
    if (shown.pen < 0) {
        out += "0;";
        append_number(out, foreground_sgr(attribute));
        out += ';';
        append_number(out, background_sgr(attribute));
    } else {
        bool fg = (shown.pen & 0x0F) != (attribute & 0x0F);
        bool bg = (shown.pen & 0xF0) != (attribute & 0xF0);
        if (fg) append_number(out, foreground_sgr(attribute));
        if (fg && bg) out += ';';
        if (bg) append_number(out, background_sgr(attribute));
    }
    out += 'm';
    shown.pen = attribute;
}

void append_glyph(std::string& out, uint8_t byte, bool utf8) {
    if (utf8) out.append(cp437_utf8(byte), static_cast<size_t>(cp437_utf8_length(byte)));
    else out += cp437_ascii(byte);
}

int glyph_length(uint8_t byte, bool utf8) { return utf8 ? cp437_utf8_length(byte) : 1; }

// Moves the terminal cursor to (column,row) by the shortest way known.
// `grid` is the row-major cell storage, used to rewrite a short gap of
// unchanged cells instead of moving over it.
void move_to(std::string& out, int column, int row, const uint8_t* grid, bool utf8) {
    if (shown.cursor_known && !shown.wrap_pending && shown.cursor_row == row &&
        shown.cursor_column == column)
        return;
    std::string best;
    append_absolute(best, column, row);
    if (shown.cursor_known) {
        std::string candidate;
        int r = shown.cursor_row;
        int c = shown.cursor_column;
        auto consider = [&] {
            if (candidate.size() < best.size()) best = candidate;
            candidate.clear();
        };
        // From the start of the current row (also ends a pending wrap).
        if (row == r) {
            candidate += '\r';
            append_horizontal(candidate, 0, column);
            consider();
        } else if (row == r + 1) {
            candidate += "\r\n";
            append_horizontal(candidate, 0, column);
            consider();
        }
        if (!shown.wrap_pending) {
            if (row == r) {
                append_horizontal(candidate, c, column);
                consider();
                // Rewriting a gap of unchanged cells in the current pen.
                if (column > c && grid != nullptr) {
                    size_t cost = 0;
                    bool same_pen = true;
                    const uint8_t* cell = grid + 2 * (static_cast<size_t>(row) * video_columns + c);
                    for (int i = 0; i < column - c && same_pen; ++i) {
                        same_pen = cell[2 * i + 1] == shown.pen;
                        cost += static_cast<size_t>(glyph_length(cell[2 * i], utf8));
                    }
                    if (same_pen && cost <= best.size()) {
                        best.clear();
                        for (int i = 0; i < column - c; ++i) append_glyph(best, cell[2 * i], utf8);
                    }
                }
            } else {
                append_relative(candidate, row > r ? row - r : r - row, row > r ? 'B' : 'A');
                append_horizontal(candidate, c, column);
                consider();
            }
        }
    }
    out += best;
    shown.cursor_known = true;
    shown.wrap_pending = false;
    shown.cursor_column = column;
    shown.cursor_row = row;
}

// A blank as ICH, DCH, IL and DL bring it in, in the current pen.
uint8_t blank_attribute() { return static_cast<uint8_t>((shown.pen & 0xF0) | 0x07); }

bool same_cells(const uint8_t* a, const uint8_t* b, int count) {
    return std::memcmp(a, b, static_cast<size_t>(2) * count) == 0;
}

// Moves a block of rows on the terminal and in the shadow when that saves
// rewriting them: grid rows [p, q) equal shadow rows [p + n, q + n) (up) or
// [p - n, q - n) (down).  At most one move per frame; the rows below the
// moved block and above it stay in place.
void move_rows(std::string& out, const uint8_t* grid, uint8_t* shadow, int rows, int columns, bool utf8) {
    const size_t row_bytes = static_cast<size_t>(2) * video_columns;
    auto grid_row = [&](int r) { return grid + r * row_bytes; };
    auto shadow_row = [&](int r) { return shadow + r * row_bytes; };
    std::vector<char> stale(static_cast<size_t>(rows));
    int stale_count = 0;
    for (int r = 0; r < rows; ++r) {
        stale[r] = !same_cells(grid_row(r), shadow_row(r), columns);
        stale_count += stale[r];
    }
    if (stale_count < 3) return;
    int best_gain = 2, best_n = 0, best_p = 0, best_q = 0;
    for (int n = -8; n <= 8; ++n) {
        if (n == 0) continue;
        int r = std::max(0, -n);
        const int end = std::min(rows, rows - n);
        while (r < end) {
            if (!same_cells(grid_row(r), shadow_row(r + n), columns)) {
                ++r;
                continue;
            }
            int p = r;
            int gain = 0;
            for (; r < end && same_cells(grid_row(r), shadow_row(r + n), columns); ++r) gain += stale[r];
            int q = r;
            // The rows that become blank: good rows there are lost.
            int from = n > 0 ? q : p + n;
            for (int b = from; b < from + std::abs(n); ++b)
                if (b >= 0 && b < rows && !stale[b]) --gain;
            if (gain > best_gain) {
                best_gain = gain;
                best_n = n;
                best_p = p;
                best_q = q;
            }
        }
    }
    if (best_n == 0) return;
    const int n = std::abs(best_n);
    // Up (old rows [p + n, q + n) to [p, q)): DL n at p, IL n at q.  Down
    // (old rows [p - n, q - n) to [p, q)): DL n at q - n, IL n at p - n.
    int dl_row, il_row;
    if (best_n > 0) {
        dl_row = best_p;
        il_row = best_q;
    } else {
        dl_row = best_q - n;
        il_row = best_p - n;
    }
    auto apply = [&](int at, char op) {
        move_to(out, 0, at, nullptr, utf8);
        append_relative(out, n, op);
        shown.cursor_known = false;
        uint8_t* first = shadow_row(at);
        uint8_t* last = shadow_row(rows);
        const size_t span = static_cast<size_t>(n) * row_bytes;
        if (op == 'M') {
            std::memmove(first, first + span, static_cast<size_t>(last - first) - span);
            first = last - span;
        } else {
            std::memmove(first + span, first, static_cast<size_t>(last - first) - span);
        }
        for (size_t i = 0; i < span; i += 2) {
            first[i] = ' ';
            first[i + 1] = blank_attribute();
        }
    };
    apply(dl_row, 'M');
    apply(il_row, 'L');
}

// Before a changed row is written: when its cells from the first change on
// are mostly the old ones moved right (typing) or left (deleting), moves
// them on the terminal with ICH or DCH and in the shadow, so only the
// changed cells remain to be sent.
void shift_cells(std::string& out, const uint8_t* g, uint8_t* s, int r, int columns, const uint8_t* grid,
                 bool utf8) {
    int f = 0;
    while (f < columns && g[2 * f] == s[2 * f] && g[2 * f + 1] == s[2 * f + 1]) ++f;
    int l = columns - 1;
    while (l > f && g[2 * l] == s[2 * l] && g[2 * l + 1] == s[2 * l + 1]) --l;
    if (l - f < 6) return;
    auto differs = [](const uint8_t* a, const uint8_t* b) { return a[0] != b[0] || a[1] != b[1]; };
    int before = 0;
    for (int c = f; c <= l; ++c) before += differs(g + 2 * c, s + 2 * c);
    const uint8_t blank[2] = {' ', blank_attribute()};
    int best = before - 5, best_k = 0;
    const int most = std::min(16, l - f);
    for (int k = -most; k <= most; ++k) {
        if (k == 0) continue;
        // The text behind the change must line up: the cell after an
        // insertion is the old first changed one, or the first changed one
        // is the old cell after a deletion.
        if (k > 0 ? differs(g + 2 * (f + k), s + 2 * f) : differs(g + 2 * f, s + 2 * (f - k))) continue;
        int after = 0;
        for (int c = f; c < columns && after < best; ++c) {
            int from = c - k;  // k > 0: ICH of k at f; k < 0: DCH of -k at f
            const uint8_t* old = (k > 0 ? from < f : from >= columns) ? blank : s + 2 * from;
            after += differs(g + 2 * c, old);
        }
        if (after < best) {
            best = after;
            best_k = k;
        }
    }
    if (best_k == 0) return;
    move_to(out, f, r, grid, utf8);
    append_relative(out, std::abs(best_k), best_k > 0 ? '@' : 'P');
    const int k = std::abs(best_k);
    uint8_t* at = s + 2 * f;
    const size_t moved = static_cast<size_t>(2) * (columns - f - k);
    if (best_k > 0) {
        std::memmove(at + 2 * k, at, moved);
    } else {
        std::memmove(at, at + 2 * k, moved);
        at = s + 2 * (columns - k);
    }
    for (int i = 0; i < k; ++i) {
        at[2 * i] = blank[0];
        at[2 * i + 1] = blank[1];
    }
}

}  // namespace

void presenter_invalidate() {
    shown.valid = false;
    shown.pen = -1;
    shown.cursor_known = false;
    shown.wrap_pending = false;
    shown.visible = -1;
    shown.shape = -1;
}

bool presenter_follow_terminal() {
    if (active_terminal == nullptr || active_terminal->get_size == nullptr) return false;
    int columns = 0, rows = 0;
    active_terminal->get_size(active_terminal, &columns, &rows);
    columns = std::clamp(columns, 1, VIDEO_MAX_COLUMNS);
    rows = std::clamp(rows, 1, VIDEO_MAX_ROWS);
    if (columns == video_columns && rows == video_rows) return false;
    video_resize(columns, rows);
    presenter_invalidate();
    return true;
}

void present() {
    Terminal* terminal = active_terminal;
    if (terminal == nullptr) return;
    int terminal_columns = 0, terminal_rows = 0;
    terminal->get_size(terminal, &terminal_columns, &terminal_rows);
    terminal_columns = std::max(terminal_columns, 1);
    terminal_rows = std::max(terminal_rows, 1);
    const bool utf8 = terminal->utf8;
    const uint8_t* grid = video_cells();
    const size_t row_bytes = static_cast<size_t>(2) * video_columns;

    std::string& out = frame;
    out.clear();
    bool full = !shown.valid || shown.columns != video_columns || shown.rows != video_rows ||
                shown.terminal_columns != terminal_columns || shown.terminal_rows != terminal_rows;
    if (full) {
        presenter_invalidate();
        shown.columns = video_columns;
        shown.rows = video_rows;
        shown.terminal_columns = terminal_columns;
        shown.terminal_rows = terminal_rows;
        shown.cells.assign(static_cast<size_t>(2) * video_cell_count(), 0);
        // A whole frame takes about two bytes a cell: one allocation for it.
        out.reserve(static_cast<size_t>(2) * video_cell_count() + 256);
        out += "\x1b[0m\x1b[2J";
    }
    uint8_t* shadow = shown.cells.data();

    const int columns = std::min(video_columns, terminal_columns);
    const int rows = std::min(video_rows, terminal_rows);
    // Moving cells and rows needs the terminal to be the grid's size (the
    // moves reach its edges) and a known pen (the blanks they bring in).
    const bool may_move = !full && shown.pen >= 0 && columns == terminal_columns && rows == terminal_rows &&
                          columns == video_columns && rows == video_rows;
    if (may_move) move_rows(out, grid, shadow, rows, columns, utf8);
    const GlyphBytes* glyphs = cp437_glyphs(utf8);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* g = grid + r * row_bytes;
        uint8_t* s = shadow + r * row_bytes;
        if (!full && std::memcmp(g, s, static_cast<size_t>(2) * columns) == 0) continue;
        if (may_move) shift_cells(out, g, s, r, columns, grid, utf8);
        for (int c = 0; c < columns;) {
            if (!full && g[2 * c] == s[2 * c] && g[2 * c + 1] == s[2 * c + 1]) {
                ++c;
                continue;
            }
            // The run of changed cells from here is written in one go: the
            // cursor moves to its start only, and each cell after it follows
            // where the last one left the cursor.
            int end = full ? columns : c + 1;
            while (end < columns && (g[2 * end] != s[2 * end] || g[2 * end + 1] != s[2 * end + 1])) ++end;
            move_to(out, c, r, grid, utf8);
            char chunk[256];
            size_t n = 0;
            for (int k = c; k < end; ++k) {
                if (g[2 * k + 1] != shown.pen) {
                    out.append(chunk, n);
                    n = 0;
                    set_pen(out, g[2 * k + 1]);
                }
                if (n + 3 > sizeof chunk) {
                    out.append(chunk, n);
                    n = 0;
                }
                const GlyphBytes& glyph = glyphs[g[2 * k]];
                std::memcpy(chunk + n, glyph.bytes, 3);
                n += glyph.length;
            }
            out.append(chunk, n);
            std::memcpy(s + 2 * c, g + 2 * c, static_cast<size_t>(2) * (end - c));
            if (end == terminal_columns) {
                shown.wrap_pending = true;
                shown.cursor_column = end - 1;
            } else {
                shown.cursor_column = end;
            }
            c = end;
        }
    }

    if (video_cursor_shape == CURSOR_BLOCK || video_cursor_shape == CURSOR_UNDERLINE) {
        move_to(out, std::clamp(video_cursor_column, 0, columns - 1),
                std::clamp(video_cursor_row, 0, rows - 1), nullptr, utf8);
        if (shown.shape != video_cursor_shape) {
            out += video_cursor_shape == CURSOR_BLOCK ? "\x1b[2 q" : "\x1b[4 q";
            shown.shape = video_cursor_shape;
        }
        if (shown.visible != 1) {
            out += "\x1b[?25h";
            shown.visible = 1;
        }
    } else if (shown.visible != 0) {
        out += "\x1b[?25l";
        shown.visible = 0;
    }

    shown.valid = true;
    if (out.empty()) return;
    if (!terminal->write_output(terminal, reinterpret_cast<const uint8_t*>(out.data()), out.size()))
        presenter_invalidate();
}

std::string_view presenter_enter_bytes() { return {enter_sequence, sizeof enter_sequence - 1}; }

std::string_view presenter_leave_bytes() { return {leave_sequence, sizeof leave_sequence - 1}; }

static bool send(std::string_view bytes) {
    presenter_invalidate();
    if (active_terminal == nullptr) return false;
    return active_terminal->write_output(
        active_terminal, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool presenter_enter() { return send(presenter_enter_bytes()); }

bool presenter_leave() { return send(presenter_leave_bytes()); }
