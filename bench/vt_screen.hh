// Terminal screen model for the whole-program benchmark.
//
// A small xterm-like emulator: it is fed the bytes an editor writes to its
// terminal and keeps the character grid, so that a benchmark step can wait
// until a given text is visible.  It covers what full-screen editors emit:
// cursor positioning (CUP, HVP, CHA, VPA and the relative moves), erasing
// (ED, EL, ECH), insert and delete of characters and lines (ICH, DCH, IL,
// DL), scrolling regions (DECSTBM, IND, RI, SU, SD), autowrap with the
// deferred wrap of the last column, insert mode, tab stops, the alternate
// screen (47, 1047, 1049), saved cursors, REP, the DEC line-drawing set and
// UTF-8.  Colours and other renditions (SGR), OSC, DCS and mode changes it
// has no use for are parsed and dropped.
//
// Replies: the queries a terminal answers are answered, since programs wait
// for them (some only at their exit): the cursor position report (CSI 6 n),
// the status report (CSI 5 n), primary and secondary device attributes (as
// a plain VT220-class terminal, so no program takes an xterm-only path),
// private mode requests (DECRQM) and the foreground and background colour
// queries (OSC 10 and 11 with "?").
// `take_replies` hands the answers to the caller, which writes them back.
//
// Invariants: 1. the cursor is always inside the grid; 2. the scrolling
// region satisfies 0 <= top < bottom < rows; 3. every cell holds a code
// point, 0 marking the right half of a double-width character.
//
// Limits: a double-width character is recognised by a few block ranges, not
// a full width table; combining marks are dropped; left and right margins
// (DECSLRM) and 8-bit C1 controls are not supported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wp {

class VtScreen {
 public:
  VtScreen(int rows, int cols) : rows_(rows), cols_(cols) { reset(); }

  // Feeds bytes written by the program.
  void feed(std::string_view bytes) {
    for (unsigned char c : bytes) feed_byte(c);
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool alternate() const { return grid_ == &alt_; }

  // The text of one row in UTF-8, trailing blanks removed.
  std::string row_text(int r) const {
    std::string out;
    const char32_t* cells = &(*grid_)[static_cast<size_t>(r) * cols_];
    int end = cols_;
    while (end > 0 && (cells[end - 1] == U' ')) --end;
    for (int i = 0; i < end; ++i)
      if (cells[i] != 0) append_utf8(out, cells[i]);
    return out;
  }

  // Whether `text` (UTF-8) appears within one row of the visible screen.
  bool contains(std::string_view text) const {
    for (int r = 0; r < rows_; ++r)
      if (row_text(r).find(text) != std::string::npos) return true;
    return false;
  }

  // The whole screen, one line per row, for diagnostics.
  std::string dump() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
      out += row_text(r);
      out += '\n';
    }
    return out;
  }

  // Answers to queries since the last call.
  std::string take_replies() {
    std::string out;
    out.swap(replies_);
    return out;
  }

 private:
  enum class State { ground, escape, escape_intermediate, csi, string, string_escape };

  struct Cursor {
    int row = 0, col = 0;
    bool pending_wrap = false, origin = false;
    bool g0_graphics = false, g1_graphics = false, shifted = false;
  };

  void reset() {
    main_.assign(static_cast<size_t>(rows_) * cols_, U' ');
    alt_ = main_;
    grid_ = &main_;
    row_ = col_ = 0;
    pending_wrap_ = origin_ = insert_ = false;
    autowrap_ = true;
    g0_graphics_ = g1_graphics_ = shifted_ = false;
    top_ = 0;
    bottom_ = rows_ - 1;
    saved_main_ = saved_alt_ = Cursor{};
    tabs_.assign(cols_, false);
    for (int i = 8; i < cols_; i += 8) tabs_[i] = true;
    state_ = State::ground;
    utf8_need_ = 0;
    last_char_ = U' ';
  }

  char32_t& cell(int r, int c) { return (*grid_)[static_cast<size_t>(r) * cols_ + c]; }

  void clear_cells(int r, int from, int to) {  // [from, to) of row r
    for (int c = std::max(from, 0); c < std::min(to, cols_); ++c) cell(r, c) = U' ';
  }

  // Scrolls rows [top, bottom] up (n > 0) or down (n < 0) by |n| lines.
  void scroll(int top, int bottom, int n) {
    int height = bottom - top + 1;
    int count = std::min(n < 0 ? -n : n, height);
    auto row_at = [&](int r) { return grid_->begin() + static_cast<long>(r) * cols_; };
    if (n > 0) {
      std::copy(row_at(top + count), row_at(bottom + 1), row_at(top));
      for (int r = bottom - count + 1; r <= bottom; ++r) clear_cells(r, 0, cols_);
    } else if (n < 0) {
      std::copy_backward(row_at(top), row_at(bottom + 1 - count), row_at(bottom + 1));
      for (int r = top; r < top + count; ++r) clear_cells(r, 0, cols_);
    }
  }

  void index() {
    if (row_ == bottom_) scroll(top_, bottom_, 1);
    else if (row_ < rows_ - 1) ++row_;
  }

  void reverse_index() {
    if (row_ == top_) scroll(top_, bottom_, -1);
    else if (row_ > 0) --row_;
  }

  void move_to(int r, int c) {
    int low = origin_ ? top_ : 0, high = origin_ ? bottom_ : rows_ - 1;
    if (origin_) r += top_;
    row_ = std::clamp(r, low, high);
    col_ = std::clamp(c, 0, cols_ - 1);
    pending_wrap_ = false;
  }

  Cursor& saved() { return grid_ == &alt_ ? saved_alt_ : saved_main_; }

  void save_cursor() {
    saved() = Cursor{row_, col_, pending_wrap_, origin_, g0_graphics_, g1_graphics_, shifted_};
  }

  void restore_cursor() {
    const Cursor s = saved();
    row_ = std::clamp(s.row, 0, rows_ - 1);
    col_ = std::clamp(s.col, 0, cols_ - 1);
    pending_wrap_ = s.pending_wrap;
    origin_ = s.origin;
    g0_graphics_ = s.g0_graphics;
    g1_graphics_ = s.g1_graphics;
    shifted_ = s.shifted;
  }

  static bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  }

  static bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
  }

  static char32_t line_drawing(char32_t c) {
    static const char32_t table[] = {  // 0x60 ... 0x7E
        U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘', U'┐', U'┌', U'└', U'┼', U'⎺',
        U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
    return (c >= 0x60 && c <= 0x7E) ? table[c - 0x60] : c;
  }

  void print(char32_t c) {
    if (combining(c)) return;
    if (c < 0x80 && (shifted_ ? g1_graphics_ : g0_graphics_)) c = line_drawing(c);
    int width = wide(c) ? 2 : 1;
    if (pending_wrap_ && autowrap_) {
      col_ = 0;
      index();
    }
    pending_wrap_ = false;
    if (width == 2 && col_ == cols_ - 1) {  // no room: wrap first, as xterm does
      if (!autowrap_) return;
      cell(row_, col_) = U' ';
      col_ = 0;
      index();
    }
    if (insert_) insert_chars(width);
    cell(row_, col_) = c;
    if (width == 2) cell(row_, col_ + 1) = 0;
    last_char_ = c;
    if (col_ + width >= cols_) {
      col_ = cols_ - 1;
      pending_wrap_ = autowrap_;
    } else {
      col_ += width;
    }
  }

  void insert_chars(int n) {
    n = std::min(n, cols_ - col_);
    for (int c = cols_ - 1; c >= col_ + n; --c) cell(row_, c) = cell(row_, c - n);
    clear_cells(row_, col_, col_ + n);
  }

  void delete_chars(int n) {
    n = std::min(n, cols_ - col_);
    for (int c = col_; c + n < cols_; ++c) cell(row_, c) = cell(row_, c + n);
    clear_cells(row_, cols_ - n, cols_);
  }

  void switch_screen(bool to_alt, bool clear_alt) {
    if (to_alt && grid_ != &alt_) {
      grid_ = &alt_;
      if (clear_alt) std::fill(alt_.begin(), alt_.end(), U' ');
    } else if (!to_alt && grid_ == &alt_) {
      if (clear_alt) std::fill(alt_.begin(), alt_.end(), U' ');
      grid_ = &main_;
    }
  }

  void set_mode(bool private_mode, int mode, bool on) {
    if (!private_mode) {
      if (mode == 4) insert_ = on;
      return;
    }
    switch (mode) {
      case 6:
        origin_ = on;
        move_to(0, 0);
        break;
      case 7: autowrap_ = on; break;
      case 47: switch_screen(on, false); break;
      case 1047: switch_screen(on, !on); break;
      case 1048: on ? save_cursor() : restore_cursor(); break;
      case 1049:
        if (on) {
          save_cursor();
          switch_screen(true, true);
        } else {
          switch_screen(false, false);
          restore_cursor();
        }
        break;
      default: break;
    }
  }

  void control(unsigned char c) {
    switch (c) {
      case 0x08:
        if (col_ > 0) --col_;
        pending_wrap_ = false;
        break;
      case 0x09: {
        int c2 = col_ + 1;
        while (c2 < cols_ - 1 && !tabs_[c2]) ++c2;
        col_ = std::min(c2, cols_ - 1);
        pending_wrap_ = false;
        break;
      }
      case 0x0A: case 0x0B: case 0x0C:
        index();
        pending_wrap_ = false;
        break;
      case 0x0D:
        col_ = 0;
        pending_wrap_ = false;
        break;
      case 0x0E: shifted_ = true; break;
      case 0x0F: shifted_ = false; break;
      default: break;  // BEL and the rest
    }
  }

  int param(size_t i, int fallback) const {
    return (i < params_.size() && params_[i] > 0) ? params_[i] : fallback;
  }

  void csi_dispatch(unsigned char final) {
    const bool priv = private_ == '?';
    if (priv && intermediates_ == "$" && final == 'p') {  // DECRQM: report a private mode
      int mode = params_.empty() ? 0 : params_[0];
      int state = 0;  // not recognised
      switch (mode) {
        case 6: state = origin_ ? 1 : 2; break;
        case 7: state = autowrap_ ? 1 : 2; break;
        case 12: state = 2; break;  // the cursor does not blink
        case 25: state = 1; break;
        case 47: case 1047: case 1049: state = alternate() ? 1 : 2; break;
        default: break;
      }
      replies_ += "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
      return;
    }
    if (!intermediates_.empty() || (private_ != 0 && !priv && final != 'c')) return;
    const int n = param(0, 1);
    switch (final) {
      case '@': if (!priv) insert_chars(n); pending_wrap_ = false; break;
      case 'A': row_ = std::max(row_ - n, row_ >= top_ ? top_ : 0); pending_wrap_ = false; break;
      case 'B': case 'e': row_ = std::min(row_ + n, row_ <= bottom_ ? bottom_ : rows_ - 1); pending_wrap_ = false; break;
      case 'C': case 'a': col_ = std::min(col_ + n, cols_ - 1); pending_wrap_ = false; break;
      case 'D': col_ = std::max(col_ - n, 0); pending_wrap_ = false; break;
      case 'E': row_ = std::min(row_ + n, row_ <= bottom_ ? bottom_ : rows_ - 1); col_ = 0; pending_wrap_ = false; break;
      case 'F': row_ = std::max(row_ - n, row_ >= top_ ? top_ : 0); col_ = 0; pending_wrap_ = false; break;
      case 'G': case '`': col_ = std::clamp(n - 1, 0, cols_ - 1); pending_wrap_ = false; break;
      case 'H': case 'f': move_to(param(0, 1) - 1, param(1, 1) - 1); break;
      case 'd': {
        int c = col_;
        move_to(n - 1, c);
        break;
      }
      case 'I':
        for (int i = 0; i < n; ++i) control(0x09);
        break;
      case 'Z':
        for (int i = 0; i < n && col_ > 0; ++i) {
          --col_;
          while (col_ > 0 && !tabs_[col_]) --col_;
        }
        pending_wrap_ = false;
        break;
      case 'J': {
        int mode = params_.empty() ? 0 : params_[0];
        if (mode == 0) {
          clear_cells(row_, col_, cols_);
          for (int r = row_ + 1; r < rows_; ++r) clear_cells(r, 0, cols_);
        } else if (mode == 1) {
          for (int r = 0; r < row_; ++r) clear_cells(r, 0, cols_);
          clear_cells(row_, 0, col_ + 1);
        } else {
          for (int r = 0; r < rows_; ++r) clear_cells(r, 0, cols_);
        }
        pending_wrap_ = false;
        break;
      }
      case 'K': {
        int mode = params_.empty() ? 0 : params_[0];
        if (mode == 0) clear_cells(row_, col_, cols_);
        else if (mode == 1) clear_cells(row_, 0, col_ + 1);
        else clear_cells(row_, 0, cols_);
        pending_wrap_ = false;
        break;
      }
      case 'L':
        if (row_ >= top_ && row_ <= bottom_) scroll(row_, bottom_, -n), col_ = 0;
        pending_wrap_ = false;
        break;
      case 'M':
        if (row_ >= top_ && row_ <= bottom_) scroll(row_, bottom_, n), col_ = 0;
        pending_wrap_ = false;
        break;
      case 'P': delete_chars(n); pending_wrap_ = false; break;
      case 'S': if (!priv) scroll(top_, bottom_, n); break;
      case 'T': if (!priv && params_.size() <= 1) scroll(top_, bottom_, -n); break;
      case 'X': clear_cells(row_, col_, col_ + n); pending_wrap_ = false; break;
      case 'b':
        for (int i = 0; i < n && i < rows_ * cols_; ++i) print(last_char_);
        break;
      case 'g':
        if (params_.empty() || params_[0] == 0) tabs_[col_] = false;
        else if (params_[0] == 3) std::fill(tabs_.begin(), tabs_.end(), false);
        break;
      case 'h': case 'l':
        for (size_t i = 0; i < std::max<size_t>(params_.size(), 1); ++i)
          set_mode(priv, i < params_.size() ? params_[i] : 0, final == 'h');
        break;
      case 'c':
        if (params_.empty() || params_[0] == 0) {
          if (private_ == 0) replies_ += "\x1b[?62;22c";
          else if (private_ == '>') replies_ += "\x1b[>1;10;0c";
        }
        break;
      case 'n':
        if (priv) break;
        if (n == 6) replies_ += "\x1b[" + std::to_string(row_ + 1 - (origin_ ? top_ : 0)) + ";" +
                                std::to_string(col_ + 1) + "R";
        else if (n == 5) replies_ += "\x1b[0n";
        break;
      case 'r': {
        if (priv) break;
        int t = param(0, 1) - 1, b = param(1, rows_) - 1;
        b = std::min(b, rows_ - 1);
        if (t < b) {
          top_ = t;
          bottom_ = b;
          move_to(0, 0);
        }
        break;
      }
      case 's': if (!priv) save_cursor(); break;
      case 'u': if (!priv) restore_cursor(); break;
      default: break;  // SGR, DA, window operations and the rest
    }
  }

  void escape_dispatch(unsigned char c) {
    switch (c) {
      case '7': save_cursor(); break;
      case '8': restore_cursor(); break;
      case 'D': index(); break;
      case 'E': col_ = 0; index(); pending_wrap_ = false; break;
      case 'H': tabs_[col_] = true; break;
      case 'M': reverse_index(); pending_wrap_ = false; break;
      case 'c': reset(); break;
      default: break;  // keypad modes, ST and others
    }
  }

  void feed_byte(unsigned char c) {
    switch (state_) {
      case State::ground:
        if (utf8_need_ > 0) {
          if ((c & 0xC0) == 0x80) {
            utf8_code_ = (utf8_code_ << 6) | (c & 0x3F);
            if (--utf8_need_ == 0) print(utf8_code_);
            return;
          }
          utf8_need_ = 0;
          print(U'\uFFFD');  // truncated sequence; the byte is then taken afresh
        }
        if (c == 0x1B) {
          state_ = State::escape;
        } else if (c < 0x20) {
          control(c);
        } else if (c < 0x7F) {
          print(c);
        } else if (c >= 0xC2 && c <= 0xF4) {
          utf8_need_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
          utf8_code_ = c & (c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F);
        } else if (c >= 0x80) {
          print(U'\uFFFD');
        }
        return;
      case State::escape:
        intermediates_.clear();
        if (c == '[') {
          params_.clear();
          private_ = 0;
          have_digit_ = false;
          state_ = State::csi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
          osc_ = (c == ']');
          string_.clear();
          state_ = State::string;
        } else if (c >= 0x20 && c <= 0x2F) {
          intermediates_.push_back(static_cast<char>(c));
          state_ = State::escape_intermediate;
        } else if (c < 0x20) {
          control(c);
        } else {
          escape_dispatch(c);
          state_ = State::ground;
        }
        return;
      case State::escape_intermediate:
        if (c >= 0x20 && c <= 0x2F) {
          intermediates_.push_back(static_cast<char>(c));
          return;
        }
        if (c < 0x20) {
          control(c);
          return;
        }
        if (intermediates_ == "(") g0_graphics_ = (c == '0');
        else if (intermediates_ == ")") g1_graphics_ = (c == '0');
        else if (intermediates_ == "#" && c == '8')
          std::fill(grid_->begin(), grid_->end(), U'E');
        state_ = State::ground;
        return;
      case State::csi:
        if (c >= '0' && c <= '9') {
          if (!have_digit_) params_.push_back(0);
          have_digit_ = true;
          int& p = params_.back();
          p = std::min(p * 10 + (c - '0'), 99999);
        } else if (c == ';' || c == ':') {
          if (!have_digit_) params_.push_back(0);
          have_digit_ = false;
        } else if (c >= '<' && c <= '?') {
          if (params_.empty() && !have_digit_) private_ = static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x2F) {
          intermediates_.push_back(static_cast<char>(c));
        } else if (c >= 0x40 && c <= 0x7E) {
          csi_dispatch(c);
          state_ = State::ground;
        } else if (c == 0x1B) {
          state_ = State::escape;
        } else if (c < 0x20) {
          control(c);
        }
        return;
      case State::string:  // OSC, DCS, APC, PM, SOS: up to BEL or ST
        if (c == 0x07) {
          string_end();
        } else if (c == 0x1B) {
          state_ = State::string_escape;
        } else if (string_.size() < 64) {
          string_ += static_cast<char>(c);
        }
        return;
      case State::string_escape:
        if (c == '\\') string_end();
        else state_ = State::string;
        return;
    }
  }

  // Only the colour queries of an OSC string are acted on.
  void string_end() {
    state_ = State::ground;
    if (!osc_) return;
    if (string_ == "10;?") replies_ += "\x1b]10;rgb:e5e5/e5e5/e5e5\x1b\\";
    else if (string_ == "11;?") replies_ += "\x1b]11;rgb:0000/0000/0000\x1b\\";
  }

  static void append_utf8(std::string& out, char32_t c) {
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

  int rows_, cols_;
  std::vector<char32_t> main_, alt_;
  std::vector<char32_t>* grid_ = &main_;
  int row_ = 0, col_ = 0;
  bool pending_wrap_ = false, origin_ = false, insert_ = false, autowrap_ = true;
  bool g0_graphics_ = false, g1_graphics_ = false, shifted_ = false;
  int top_ = 0, bottom_ = 0;
  Cursor saved_main_, saved_alt_;
  std::vector<bool> tabs_;
  State state_ = State::ground;
  std::vector<int> params_;
  std::string intermediates_;
  char private_ = 0;
  bool have_digit_ = false;
  std::string string_;  // the start of an OSC string
  bool osc_ = false;
  int utf8_need_ = 0;
  char32_t utf8_code_ = 0;
  char32_t last_char_ = U' ';
  std::string replies_;
};

}  // namespace wp
