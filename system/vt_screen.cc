/*
 * Interprets a stream of terminal output bytes and keeps the resulting screen in one VtScreen,
 * which also holds the parser state. vt_feed passes the bytes singly to feed_byte, a state machine
 * that collects a sequence and hands it to print, control, escape_dispatch, csi_dispatch or
 * string_end. Those change the cursor, modes and cells through a few helpers (scroll, index,
 * move_to, clear_cells), and answers to queries gather in `replies` until vt_take_replies. A
 * default VtScreen has no cells, so vt_reset or vt_resize has to give it a size before bytes are
 * fed or cells are read.
 */
#include "system/vt_screen.hh"

#include <algorithm>

namespace {

using State = VtScreen::State;

// Looks at `alternate_shown` on each call, so a switch of screens redirects later writes at once.
// That makes the order of a switch and a write matter in the callers.
std::vector<VtCell>& grid(VtScreen& s) { return s.alternate_shown ? s.alternate_cells : s.main_cells; }

// Rows lie one after another, so row 2, column 5 of an 80-column screen is element 165. Nothing is
// checked here: callers keep r and c inside the grid.
VtCell& cell(VtScreen& s, int r, int c) { return grid(s)[static_cast<size_t>(r) * s.columns + c]; }

// A cell blanked by an erase, an insertion or a deletion: the pen's background.
VtCell erased(const VtScreen& s) { return VtCell{U' ', VT_DEFAULT_COLOUR, s.bg}; }

// Clamps the column range to the row, so callers may pass an end past the last column, as ECH does
// with a large count. The row itself is not clamped.
void clear_cells(VtScreen& s, int r, int from, int to, VtCell blank) {  // [from, to) of row r
    for (int c = std::max(from, 0); c < std::min(to, s.columns); ++c) cell(s, r, c) = blank;
}

// Scrolls rows [top, bottom] up (n > 0) or down (n < 0) by |n| lines; the
// rows coming in are `blank`.
void scroll(VtScreen& s, int top, int bottom, int n, VtCell blank) {
    const int height = bottom - top + 1;
    // A count beyond the region's height just blanks the whole region, since the copied range is
    // then empty.
    const int count = std::min(n < 0 ? -n : n, height);
    std::vector<VtCell>& g = grid(s);
    auto row_at = [&](int r) { return g.begin() + static_cast<std::ptrdiff_t>(r) * s.columns; };
    if (n > 0) {
        // The ranges overlap, so a move up must copy forwards. With top 2, bottom 5 and n 1, rows
        // 3 to 5 land on rows 2 to 4 and row 5 is blanked.
        std::copy(row_at(top + count), row_at(bottom + 1), row_at(top));
        for (int r = bottom - count + 1; r <= bottom; ++r) clear_cells(s, r, 0, s.columns, blank);
    } else if (n < 0) {
        // A move down copies from the end backwards; a forward copy would overwrite source rows
        // before they are read.
        std::copy_backward(row_at(top), row_at(bottom + 1 - count), row_at(bottom + 1));
        for (int r = top; r < top + count; ++r) clear_cells(s, r, 0, s.columns, blank);
    }
}

// Moves down one line, scrolling only when the cursor is exactly on the region's bottom row. Below
// the region the cursor steps down to the last screen row and then stays there, without scrolling.
// Only this path adds to `scrolls`; SU, IL and DL do not.
void index(VtScreen& s) {
    if (s.row == s.bottom) {
        scroll(s, s.top, s.bottom, 1, VtCell{});
        ++s.scrolls;
    } else if (s.row < s.rows - 1) {
        ++s.row;
    }
}

// The mirror of index at the region's top row, except that the new line takes the pen's background
// and `scrolls` is left alone.
void reverse_index(VtScreen& s) {
    if (s.row == s.top) scroll(s, s.top, s.bottom, -1, erased(s));
    else if (s.row > 0) --s.row;
}

// Takes zero-based positions. In origin mode the row counts from the region's top and cannot leave
// the region: with top 5 and bottom 10, row 2 becomes 7 and row 19 becomes 24, clamped to 10.
void move_to(VtScreen& s, int r, int c) {
    const int low = s.origin ? s.top : 0, high = s.origin ? s.bottom : s.rows - 1;
    if (s.origin) r += s.top;
    s.row = std::clamp(r, low, high);
    s.column = std::clamp(c, 0, s.columns - 1);
    s.pending_wrap = false;
}

// The slot follows the screen shown, so a save and its restore must happen with the same screen
// showing.
VtSavedCursor& saved(VtScreen& s) { return s.alternate_shown ? s.saved_alternate : s.saved_main; }

void save_cursor(VtScreen& s) {
    saved(s) = VtSavedCursor{s.row, s.column, s.pending_wrap, s.origin, s.g0_graphics, s.g1_graphics, s.shifted};
}

void restore_cursor(VtScreen& s) {
    const VtSavedCursor c = saved(s);
    // vt_resize leaves saved cursors as they were, so a saved position may lie outside a screen
    // that has shrunk since; the clamp brings it back in.
    s.row = std::clamp(c.row, 0, s.rows - 1);
    s.column = std::clamp(c.column, 0, s.columns - 1);
    s.pending_wrap = c.pending_wrap;
    s.origin = c.origin;
    s.g0_graphics = c.g0_graphics;
    s.g1_graphics = c.g1_graphics;
    s.shifted = c.shifted;
}

// Decides how many columns print uses. A glyph missing from these ranges takes one column, which
// shifts the rest of its line compared with a terminal that draws it wide.
bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}

// Codes outside 0x60 to 0x7E pass unchanged. For example 0x71 picks entry 17, the horizontal line.
char32_t line_drawing(char32_t c) {
    static const char32_t table[] = {  // 0x60 ... 0x7E
        U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘', U'┐', U'┌', U'└', U'┼', U'⎺',
        U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
    return (c >= 0x60 && c <= 0x7E) ? table[c - 0x60] : c;
}

void insert_chars(VtScreen& s, int n) {
    // Limits the count to the cells from the cursor to the row's end. At column 70 of 80, a count
    // of 99 becomes 10: nothing is shifted and columns 70 to 79 are blanked.
    n = std::min(n, s.columns - s.column);
    // Runs from right to left, because each cell is read from n columns to its left and must not
    // have been overwritten yet.
    for (int c = s.columns - 1; c >= s.column + n; --c) cell(s, s.row, c) = cell(s, s.row, c - n);
    clear_cells(s, s.row, s.column, s.column + n, erased(s));
}

void delete_chars(VtScreen& s, int n) {
    n = std::min(n, s.columns - s.column);
    // Runs from left to right, the opposite of insert_chars, since the cells come from the right.
    // The n cells freed at the row's end are then blanked.
    for (int c = s.column; c + n < s.columns; ++c) cell(s, s.row, c) = cell(s, s.row, c + n);
    clear_cells(s, s.row, s.columns - n, s.columns, erased(s));
}

// Puts one glyph at the cursor and advances. The order counts: the glyph is mapped first, a
// combining mark then leaves without touching the cursor or a pending wrap, and the line-drawing
// set is applied only to what is still ASCII.
void print(VtScreen& s, char32_t c) {
    if (s.map_glyph != nullptr) c = s.map_glyph(&s, c);
    if (combining(c)) return;
    if (c < 0x80 && (s.shifted ? s.g1_graphics : s.g0_graphics)) c = line_drawing(c);
    const int width = wide(c) ? 2 : 1;
    // The wrap put off by an earlier glyph in the last column happens only now, when another glyph
    // arrives. A program can therefore fill the bottom right cell without scrolling the screen.
    if (s.pending_wrap && s.autowrap) {
        s.column = 0;
        index(s);
    }
    s.pending_wrap = false;
    if (width == 2 && s.column == s.columns - 1) {  // no room: wrap first, as xterm does
        if (!s.autowrap) return;
        cell(s, s.row, s.column) = VtCell{U' ', s.fg, s.bg};
        s.column = 0;
        index(s);
    }
    // Comes after both wraps, so that the shift is made on the row where the glyph will really
    // stand.
    if (s.insert) insert_chars(s, width);
    cell(s, s.row, s.column) = VtCell{c, s.fg, s.bg};
    // The right half holds 0, which vt_row_text skips, so a wide glyph appears once in the text.
    if (width == 2) cell(s, s.row, s.column + 1) = VtCell{0, s.fg, s.bg};
    s.last_glyph = c;
    // The cursor never passes the last column. On 80 columns a glyph at column 79 leaves it at 79
    // with the wrap pending; with autowrap off, the next glyph overwrites that cell.
    if (s.column + width >= s.columns) {
        s.column = s.columns - 1;
        s.pending_wrap = s.autowrap;
    } else {
        s.column += width;
    }
}

void blank(std::vector<VtCell>& cells) { std::fill(cells.begin(), cells.end(), VtCell{}); }

// `clear` blanks the alternate screen in both directions and never the main one. Asking for the
// screen already shown does nothing, so its contents survive a repeated request. The cursor is
// shared by both screens and does not move here.
void switch_screen(VtScreen& s, bool to_alternate, bool clear) {
    if (to_alternate && !s.alternate_shown) {
        s.alternate_shown = true;
        if (clear) blank(s.alternate_cells);
    } else if (!to_alternate && s.alternate_shown) {
        if (clear) blank(s.alternate_cells);
        s.alternate_shown = false;
    }
}

void set_mode(VtScreen& s, bool private_mode, int mode, bool on) {
    if (!private_mode) {
        if (mode == 4) s.insert = on;
        else ++s.unknown;
        return;
    }
    switch (mode) {
    case 1: s.application_cursor_keys = on; break;
    case 6:
        s.origin = on;
        // Setting or resetting origin mode homes the cursor: to the region's top row when on, to
        // the screen's when off.
        move_to(s, 0, 0);
        break;
    case 7: s.autowrap = on; break;
    case 25: s.cursor_visible = on; break;
    case 47: switch_screen(s, on, false); break;
    // Mode 1047 clears the alternate screen on leaving, hence !on; mode 47 does not clear it at
    // all.
    case 1047: switch_screen(s, on, !on); break;
    case 1048: on ? save_cursor(s) : restore_cursor(s); break;
    case 1049:
        // Entering saves the cursor and homes it on a cleared screen;
        // leaving puts it back.  Either again is nothing.
        if (on == s.alternate_shown) break;
        if (on) {
            // Must come before the switch, because save_cursor writes to the slot of the screen
            // being shown, here the main one.
            save_cursor(s);
            switch_screen(s, true, true);
            s.row = s.column = 0;
            s.pending_wrap = false;
        } else {
            // The main screen must be back before restore_cursor, so that it reads the slot filled
            // on entering.
            switch_screen(s, false, false);
            restore_cursor(s);
        }
        break;
    default: ++s.unknown; break;
    }
}

void control(VtScreen& s, unsigned char c) {
    switch (c) {
    case 0x07: ++s.bells; break;
    case 0x08:
        if (s.column > 0) --s.column;
        s.pending_wrap = false;
        break;
    case 0x09: {
        // Looks for the next stop and settles for the last column. With the default stops on 80
        // columns, column 0 goes to 8 and column 75 goes to 79. The loop's bound also keeps the
        // index inside `tabs`.
        int next = s.column + 1;
        while (next < s.columns - 1 && !s.tabs[next]) ++next;
        s.column = std::min(next, s.columns - 1);
        s.pending_wrap = false;
        break;
    }
    case 0x0A: case 0x0B: case 0x0C:
        index(s);
        s.pending_wrap = false;
        break;
    case 0x0D:
        s.column = 0;
        s.pending_wrap = false;
        break;
    case 0x0E: s.shifted = true; break;
    case 0x0F: s.shifted = false; break;
    default: ++s.unknown; break;
    }
}

// A parameter that is left out and one given as 0 both yield the fallback, so CSI H, CSI 0;0H and
// CSI 1;1H all mean the first cell.
int param(const VtScreen& s, size_t i, int fallback) {
    return (i < s.params.size() && s.params[i] > 0) ? s.params[i] : fallback;
}

// No parameters at all count as a reset. Colours 0 to 7 and the bright 8 to 15 come from separate
// ranges: 31 gives 1, and 94 gives 94 - 90 + 8 = 12.
void apply_sgr(VtScreen& s) {
    if (s.params.empty()) {
        s.fg = s.bg = VT_DEFAULT_COLOUR;
        return;
    }
    for (int p : s.params) {
        if (p == 0) s.fg = s.bg = VT_DEFAULT_COLOUR;
        else if (p >= 30 && p <= 37) s.fg = static_cast<uint8_t>(p - 30);
        else if (p >= 90 && p <= 97) s.fg = static_cast<uint8_t>(p - 90 + 8);
        else if (p == 39) s.fg = VT_DEFAULT_COLOUR;
        else if (p >= 40 && p <= 47) s.bg = static_cast<uint8_t>(p - 40);
        else if (p >= 100 && p <= 107) s.bg = static_cast<uint8_t>(p - 100 + 8);
        else if (p == 49) s.bg = VT_DEFAULT_COLOUR;
        else ++s.unknown;
    }
}

// A query: answered, or counted when queries are not answered.
void reply(VtScreen& s, const std::string& answer) {
    if (s.answer_queries) s.replies += answer;
    else ++s.unknown;
}

// Runs a complete control sequence. The two forms that use an intermediate byte are handled first,
// then other unsupported markers and intermediates are counted and dropped, and the rest is chosen
// by the final byte.
void csi_dispatch(VtScreen& s, unsigned char final) {
    const bool priv = s.private_marker == '?';
    if (priv && s.intermediates == "$" && final == 'p') {  // DECRQM: report a private mode
        const int mode = s.params.empty() ? 0 : s.params[0];
        // The answer is 1 for set, 2 for reset and 0 for a mode not known here. With autowrap on,
        // CSI ?7$p is answered by ESC [?7;1$y.
        int state = 0;  // not recognised
        switch (mode) {
        case 6: state = s.origin ? 1 : 2; break;
        case 7: state = s.autowrap ? 1 : 2; break;
        case 12: state = 2; break;  // the cursor does not blink
        case 25: state = s.cursor_visible ? 1 : 2; break;
        case 47: case 1047: case 1049: state = s.alternate_shown ? 1 : 2; break;
        default: break;
        }
        reply(s, "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y");
        return;
    }
    if (s.private_marker == 0 && s.intermediates == " " && final == 'q') {  // DECSCUSR
        s.cursor_style = s.params.empty() ? 0 : s.params[0];
        return;
    }
    // Past this test there are no intermediates, and the marker is none or '?', except for 'c',
    // which sorts out its markers itself. The cases below rely on this when they test only `priv`.
    if (!s.intermediates.empty() || (s.private_marker != 0 && !priv && final != 'c')) {
        ++s.unknown;
        return;
    }
    // Two readings of the first parameter: `n` is a count or a one-based position, so 0 or nothing
    // means 1; `mode` is a selector, for which 0 is a value of its own.
    const int n = param(s, 0, 1);
    const int mode = s.params.empty() ? 0 : s.params[0];
    switch (final) {
    case '@':
        if (priv) ++s.unknown;
        else insert_chars(s, n);
        s.pending_wrap = false;
        break;
    // The region's top stops the cursor only if it starts at or below it. With top 5, ten lines up
    // from row 7 ends at 5, but from row 3 at 0. Downward moves treat the bottom the same way.
    case 'A': s.row = std::max(s.row - n, s.row >= s.top ? s.top : 0); s.pending_wrap = false; break;
    case 'B': case 'e': s.row = std::min(s.row + n, s.row <= s.bottom ? s.bottom : s.rows - 1); s.pending_wrap = false; break;
    case 'C': case 'a': s.column = std::min(s.column + n, s.columns - 1); s.pending_wrap = false; break;
    case 'D': s.column = std::max(s.column - n, 0); s.pending_wrap = false; break;
    case 'E':
        s.row = std::min(s.row + n, s.row <= s.bottom ? s.bottom : s.rows - 1);
        s.column = 0;
        s.pending_wrap = false;
        break;
    case 'F':
        s.row = std::max(s.row - n, s.row >= s.top ? s.top : 0);
        s.column = 0;
        s.pending_wrap = false;
        break;
    case 'G': case '`': s.column = std::clamp(n - 1, 0, s.columns - 1); s.pending_wrap = false; break;
    case 'H': case 'f': move_to(s, param(s, 0, 1) - 1, param(s, 1, 1) - 1); break;
    case 'd': move_to(s, n - 1, s.column); break;
    case 'I':
        for (int i = 0; i < n; ++i) control(s, 0x09);
        break;
    case 'Z':
        // Steps left once before searching, so a cursor already on a stop goes to the one before.
        // With default stops, column 20 and a count of 2 lead to 16, then 8; with no stop left it
        // ends at column 0.
        for (int i = 0; i < n && s.column > 0; ++i) {
            --s.column;
            while (s.column > 0 && !s.tabs[s.column]) --s.column;
        }
        s.pending_wrap = false;
        break;
    case 'J':
        if (mode == 0) {
            clear_cells(s, s.row, s.column, s.columns, erased(s));
            for (int r = s.row + 1; r < s.rows; ++r) clear_cells(s, r, 0, s.columns, erased(s));
        } else if (mode == 1) {
            for (int r = 0; r < s.row; ++r) clear_cells(s, r, 0, s.columns, erased(s));
            // The cell under the cursor is erased too: clear_cells excludes its end, hence the +
            // 1.
            clear_cells(s, s.row, 0, s.column + 1, erased(s));
        } else if (mode == 2 || mode == 3) {
            for (int r = 0; r < s.rows; ++r) clear_cells(s, r, 0, s.columns, erased(s));
        } else {
            ++s.unknown;
        }
        s.pending_wrap = false;
        break;
    case 'K':
        if (mode == 0) clear_cells(s, s.row, s.column, s.columns, erased(s));
        else if (mode == 1) clear_cells(s, s.row, 0, s.column + 1, erased(s));
        else if (mode == 2) clear_cells(s, s.row, 0, s.columns, erased(s));
        else ++s.unknown;
        s.pending_wrap = false;
        break;
    case 'L':
    case 'M':
        // Outside the scrolling region IL and DL change no line. Inside, the scroll starts at the
        // cursor's row, so the lines above it and those below the region stay put.
        if (s.row >= s.top && s.row <= s.bottom) {
            scroll(s, s.row, s.bottom, final == 'L' ? -n : n, erased(s));
            s.column = 0;
        }
        s.pending_wrap = false;
        break;
    case 'P': delete_chars(s, n); s.pending_wrap = false; break;
    case 'S':
        if (priv) ++s.unknown;
        else scroll(s, s.top, s.bottom, n, erased(s));
        break;
    case 'T':
        // With several parameters xterm takes this final byte as a mouse tracking request, so it
        // must not scroll.
        if (priv || s.params.size() > 1) ++s.unknown;
        else scroll(s, s.top, s.bottom, -n, erased(s));
        break;
    case 'X': clear_cells(s, s.row, s.column, s.column + n, erased(s)); s.pending_wrap = false; break;
    case 'b':
        // Limited to one screenful of cells, as a parameter can be as large as 99999.
        for (int i = 0; i < n && i < s.rows * s.columns; ++i) print(s, s.last_glyph);
        break;
    case 'g':
        if (mode == 0) s.tabs[s.column] = false;
        else if (mode == 3) std::fill(s.tabs.begin(), s.tabs.end(), false);
        break;
    case 'h': case 'l':
        // Runs at least once, so a sequence without parameters is passed on as mode 0 and counted
        // as unknown.
        for (size_t i = 0; i < std::max<size_t>(s.params.size(), 1); ++i)
            set_mode(s, priv, i < s.params.size() ? s.params[i] : 0, final == 'h');
        break;
    case 'm':
        if (priv) ++s.unknown;
        else apply_sgr(s);
        break;
    case 'c':
        if (mode != 0) break;
        if (s.private_marker == 0) reply(s, "\x1b[?62;22c");  // a plain VT220-class terminal
        else if (s.private_marker == '>') reply(s, "\x1b[>1;10;0c");
        else ++s.unknown;
        break;
    case 'n':
        if (priv) ++s.unknown;
        else if (n == 6)
            reply(s, "\x1b[" + std::to_string(s.row + 1 - (s.origin ? s.top : 0)) + ";" +
                         std::to_string(s.column + 1) + "R");
        else if (n == 5) reply(s, "\x1b[0n");
        else ++s.unknown;
        break;
    case 'r': {
        if (priv) {
            ++s.unknown;
            break;
        }
        // On 24 rows CSI 5;20r gives rows 4 to 19, and a bottom left out or too large becomes 23.
        // A region of fewer than two rows is ignored and the old one stays.
        const int t = param(s, 0, 1) - 1, b = std::min(param(s, 1, s.rows) - 1, s.rows - 1);
        if (t < b) {
            s.top = t;
            s.bottom = b;
            // Homing follows the new limits, because in origin mode move_to reads `top` and
            // `bottom`.
            move_to(s, 0, 0);
        }
        break;
    }
    case 's':
        if (priv) ++s.unknown;
        else save_cursor(s);
        break;
    case 'u':
        if (priv) ++s.unknown;
        else restore_cursor(s);
        break;
    default: ++s.unknown; break;  // window operations and the rest
    }
}

void escape_dispatch(VtScreen& s, unsigned char c) {
    switch (c) {
    case '7': save_cursor(s); break;
    case '8': restore_cursor(s); break;
    case 'D': index(s); break;
    case 'E':
        s.column = 0;
        index(s);
        s.pending_wrap = false;
        break;
    case 'H': s.tabs[s.column] = true; break;
    case 'M':
        reverse_index(s);
        s.pending_wrap = false;
        break;
    // The size is passed by value, so it survives the reset overwriting the whole struct. The
    // parser starts afresh as well, which is fine because feed_byte does nothing more after this
    // call.
    case 'c': vt_reset(&s, s.columns, s.rows); break;
    case '=': case '>': break;  // keypad modes: nothing to keep
    case '\\': break;           // a stray string terminator
    default: ++s.unknown; break;
    }
}

// Only the colour queries of an OSC string are acted on.
void string_end(VtScreen& s) {
    s.state = State::ground;
    if (s.osc && s.string == "10;?") reply(s, "\x1b]10;rgb:e5e5/e5e5/e5e5\x1b\\");
    else if (s.osc && s.string == "11;?") reply(s, "\x1b]11;rgb:0000/0000/0000\x1b\\");
    else ++s.unknown;
}

// Handles one byte according to the parser state. The state is kept in VtScreen, so a sequence or
// a UTF-8 character may be split between two calls of vt_feed.
void feed_byte(VtScreen& s, unsigned char c) {
    switch (s.state) {
    case State::ground:
        if (s.utf8_need > 0) {
            if ((c & 0xC0) == 0x80) {
                // Each continuation byte adds six bits. For C3 A9 the lead leaves code 3 with one
                // byte needed, and A9 makes it 0xE9, which is printed.
                s.utf8_code = (s.utf8_code << 6) | (c & 0x3F);
                if (--s.utf8_need == 0) print(s, s.utf8_code);
                return;
            }
            s.utf8_need = 0;
            ++s.unknown;  // a truncated sequence; the byte is then taken afresh
        }
        if (c == 0x1B) {
            s.state = State::escape;
        } else if (c < 0x20) {
            control(s, c);
        } else if (c < 0x7F) {
            print(s, c);
        } else if (c >= 0xC2 && c <= 0xF4) {
            // The lead byte gives the number of bytes to follow, and the mask keeps its payload
            // bits: three, four or five of them.
            s.utf8_need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            s.utf8_code = c & (c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F);
        } else {
            ++s.unknown;  // DEL, a stray continuation byte or an invalid lead
        }
        return;
    case State::escape:
        // Intermediates are cleared here for both plain escapes and control sequences; the CSI
        // branch resets only the other fields.
        s.intermediates.clear();
        if (c == '[') {
            s.params.clear();
            s.private_marker = 0;
            s.have_digit = false;
            s.state = State::csi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
            s.osc = (c == ']');
            s.string.clear();
            s.state = State::string;
        } else if (c >= 0x20 && c <= 0x2F) {
            s.intermediates.push_back(static_cast<char>(c));
            s.state = State::escape_intermediate;
        } else if (c < 0x20) {
            // A control character inside a sequence acts at once and leaves the state alone, so
            // the sequence goes on with the next byte. The intermediate and CSI states do the
            // same.
            control(s, c);
        } else {
            s.state = State::ground;
            escape_dispatch(s, c);
        }
        return;
    case State::escape_intermediate:
        if (c >= 0x20 && c <= 0x2F) {
            s.intermediates.push_back(static_cast<char>(c));
            return;
        }
        if (c < 0x20) {
            control(s, c);
            return;
        }
        // The final byte '0' selects line drawing for that set; other finals select plain text.
        // Which of the two sets print uses depends on `shifted`.
        if (s.intermediates == "(") s.g0_graphics = (c == '0');
        else if (s.intermediates == ")") s.g1_graphics = (c == '0');
        else if (s.intermediates == "#" && c == '8') std::fill(grid(s).begin(), grid(s).end(), VtCell{U'E'});
        else ++s.unknown;
        s.state = State::ground;
        return;
    case State::csi:
        if (c >= '0' && c <= '9') {
            // A parameter is added at its first digit, so `params` stays empty when none was given
            // and the callers' defaults apply.
            if (!s.have_digit) s.params.push_back(0);
            s.have_digit = true;
            int& p = s.params.back();
            // The cap keeps the arithmetic within an int however many digits arrive: the largest
            // value before it is cut is 999999. It also lets the dispatch code add a parameter to
            // a position without overflow.
            p = std::min(p * 10 + (c - '0'), 99999);
        } else if (c == ';' || c == ':') {
            // An empty place before a separator is stored as 0, which keeps later parameters in
            // position: ;5 becomes 0 and 5.
            if (!s.have_digit) s.params.push_back(0);
            s.have_digit = false;
        } else if (c >= '<' && c <= '?') {
            // A marker counts only ahead of the parameters; a later one is ignored.
            if (s.params.empty() && !s.have_digit) s.private_marker = static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x2F) {
            s.intermediates.push_back(static_cast<char>(c));
        } else if (c >= 0x40 && c <= 0x7E) {
            s.state = State::ground;
            csi_dispatch(s, c);
        } else if (c == 0x1B) {
            ++s.unknown;  // a sequence cut short
            s.state = State::escape;
        } else if (c < 0x20) {
            control(s, c);
        }
        return;
    case State::string:  // OSC, DCS, APC, PM, SOS: up to BEL or ST
        if (c == 0x07) {
            string_end(s);
        } else if (c == 0x1B) {
            s.state = State::string_escape;
        } else if (s.string.size() < 64) {
            // Only the first 64 bytes are kept, so a string that never ends cannot grow without
            // limit. The queries compared in string_end are far shorter.
            s.string += static_cast<char>(c);
        }
        return;
    case State::string_escape:
        if (c == '\\') string_end(s);
        else s.state = State::string;
        return;
    }
}

// Picks one to four bytes by the size of the code point. U+2500 falls in the three-byte range and
// gives E2 94 80.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Puts stops at columns 8, 16, 24 and so on. It replaces the whole list, so a resize also discards
// stops set by the program.
void set_tabs(VtScreen& s) {
    s.tabs.assign(static_cast<size_t>(s.columns), false);
    for (int i = 8; i < s.columns; i += 8) s.tabs[static_cast<size_t>(i)] = true;
}

}  // namespace

void vt_reset(VtScreen* screen, int columns, int rows) {
    VtScreen& s = *screen;
    // The counters are carried over too, so a reset sent by the program does not hide what was
    // counted before it.
    const bool answer = s.answer_queries;
    auto* map = s.map_glyph;
    const int bells = s.bells, scrolls = s.scrolls, unknown = s.unknown;
    s = VtScreen{};
    s.answer_queries = answer;
    s.map_glyph = map;
    s.bells = bells;
    s.scrolls = scrolls;
    s.unknown = unknown;
    s.columns = std::max(columns, 1);
    s.rows = std::max(rows, 1);
    s.main_cells.assign(static_cast<size_t>(s.columns) * s.rows, VtCell{});
    s.alternate_cells = s.main_cells;
    s.bottom = s.rows - 1;
    set_tabs(s);
}

void vt_feed(VtScreen* screen, std::string_view bytes) {
    for (unsigned char c : bytes) feed_byte(*screen, c);
}

void vt_resize(VtScreen* screen, int columns, int rows) {
    VtScreen& s = *screen;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    for (std::vector<VtCell>* cells : {&s.main_cells, &s.alternate_cells}) {
        // Copies cell by cell from the top left corner, because the row length may change. Rows
        // beyond the new height are lost from the bottom, and new cells are blank in the default
        // colours.
        std::vector<VtCell> resized(static_cast<size_t>(columns) * rows, VtCell{});
        for (int r = 0; r < std::min(rows, s.rows); ++r)
            for (int c = 0; c < std::min(columns, s.columns); ++c)
                resized[static_cast<size_t>(r) * columns + c] = (*cells)[static_cast<size_t>(r) * s.columns + c];
        cells->swap(resized);
    }
    // Set only after both grids are copied, as the loop needs the old width to find the source
    // cells.
    s.columns = columns;
    s.rows = rows;
    s.row = std::min(s.row, rows - 1);
    s.column = std::min(s.column, columns - 1);
    s.pending_wrap = false;
    s.top = 0;
    s.bottom = rows - 1;
    set_tabs(s);
}

// The position is not checked. The reference points into the screen's own storage, so it must not
// be kept across a reset or a resize.
const VtCell& vt_cell(const VtScreen* screen, int column, int row) {
    const std::vector<VtCell>& cells = screen->alternate_shown ? screen->alternate_cells : screen->main_cells;
    return cells[static_cast<size_t>(row) * screen->columns + column];
}

std::string vt_row_text(const VtScreen* screen, int row) {
    std::string out;
    // Trims by glyph alone, so trailing spaces with a coloured background go too. As right halves
    // are skipped and characters may take several bytes, an offset in the text is not a column
    // number.
    int end = screen->columns;
    while (end > 0 && vt_cell(screen, end - 1, row).glyph == U' ') --end;
    for (int c = 0; c < end; ++c) {
        const char32_t glyph = vt_cell(screen, c, row).glyph;
        if (glyph != 0) append_utf8(out, glyph);
    }
    return out;
}

// Searches each row after trimming, so text that wraps onto the next row is not found, nor are
// spaces expected after a row's last glyph.
bool vt_contains(const VtScreen* screen, std::string_view text) {
    for (int r = 0; r < screen->rows; ++r)
        if (vt_row_text(screen, r).find(text) != std::string::npos) return true;
    return false;
}

std::string vt_dump(const VtScreen* screen) {
    std::string out;
    for (int r = 0; r < screen->rows; ++r) {
        out += vt_row_text(screen, r);
        out += '\n';
    }
    return out;
}

std::string vt_take_replies(VtScreen* screen) {
    std::string out;
    // The swap hands over the collected answers and leaves `replies` empty, so each answer is
    // returned once.
    out.swap(screen->replies);
    return out;
}
