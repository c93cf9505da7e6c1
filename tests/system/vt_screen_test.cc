// The terminal interpreter of the test terminal and the whole-program
// benchmark on byte strings such as editors write.
#include "system/vt_screen.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A screen of `rows` by `columns` that answers queries, as the benchmark's.
VtScreen make_screen(int rows, int columns) {
  VtScreen screen;
  // vt_reset takes the columns before the rows, the other way round from this helper, so the two
  // arguments are swapped on purpose.
  vt_reset(&screen, columns, rows);
  return screen;
}

// One byte string fed to a blank screen and what it leaves behind. Rows past the end of `rows` are
// not compared, while an empty string in it demands a blank row.
struct ScreenCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> rows;  // the first rows expected, trailing blanks trimmed
};

TEST(VtScreen, DrawsWhatEditorsSend) {
  // The expected texts follow from the cursor on a 5 by 10 screen. In the second case "hello"
  // leaves the cursor at column 5 (from 0), three back is 2, "xy" ends at 4 and the rest is
  // erased: "hexy". One down and two right is column 6, hence six blanks before "q".
  const ScreenCase cases[] = {
      {"text, CR LF and absolute moves", "ab\r\ncd\x1b[3;5Hx\x1b[1;2Hz", {"az", "cd", "    x"}},
      {"relative moves and erase to end of line", "hello\x1b[3Dxy\x1b[K\x1b[B\x1b[2Cq", {"hexy", "      q"}},
      {"erase display from the cursor and whole",
       "one\r\ntwo\r\nthree\x1b[2;2H\x1b[J", {"one", "t", ""}},
      {"insert and delete characters", "abcdef\x1b[1;3H\x1b[2@XY\x1b[1;1H\x1b[P", {"bXYcdef"}},
      {"insert and delete lines", "1\r\n2\r\n3\x1b[2;1H\x1b[L\x1b[1;1H\x1b[M", {"", "2", "3"}},
      {"scrolling region: LF at its bottom scrolls only it",
       "top\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\x1b[r\x1b[4;1Hlast", {"top", "b", "c", "last"}},
      {"reverse index at the region's top scrolls down", "a\r\nb\x1b[1;2r\x1b[1;1H\x1bMz", {"z", "a"}},
      {"deferred wrap at the last column", "xxxxxxxxxxy", {"xxxxxxxxxx", "y"}},
      {"CR in the pending-wrap state stays on the row", "xxxxxxxxxx\rA", {"Axxxxxxxxx"}},
      {"SGR, OSC and private modes are dropped",
       "\x1b[1;31mred\x1b[m\x1b]0;title\x07\x1b[?25l\x1b[?1h ok", {"red ok"}},
      {"UTF-8 and the line-drawing set", "\xc3\xa9t\xc3\xa9 \x1b(0qx\x1b(B-", {"\xc3\xa9t\xc3\xa9 \xe2\x94\x80\xe2\x94\x82-"}},
      {"tabs and REP", "a\tb\x1b[1b", {"a       bb"}},
      {"erase characters", "abcdef\x1b[1;2H\x1b[3X", {"a   ef"}},
      {"ED 1 and EL 1 clear up to the cursor", "abc\r\ndef\x1b[2;2H\x1b[1K\x1b[1;1H", {"abc", "  f"}},
  };
  for (const ScreenCase& c : cases) {
    // A new screen for each case, so that modes such as a scrolling region or the line-drawing set
    // do not carry over.
    VtScreen screen = make_screen(5, 10);
    vt_feed(&screen, c.bytes);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(vt_row_text(&screen, static_cast<int>(r)), c.rows[r]) << c.name;
  }
}

TEST(VtScreen, AlternateScreenKeepsTheMainOne) {
  VtScreen screen = make_screen(4, 20);
  vt_feed(&screen, "shell prompt");
  vt_feed(&screen, "\x1b[?1049h\x1b[H\x1b[2Jeditor text");
  EXPECT_TRUE(vt_contains(&screen, "editor text"));
  EXPECT_FALSE(vt_contains(&screen, "shell prompt"));
  vt_feed(&screen, "\x1b[?1049l");
  EXPECT_TRUE(vt_contains(&screen, "shell prompt"));
  EXPECT_FALSE(vt_contains(&screen, "editor text"));
  // "shell prompt" is 12 characters long, so the cursor stood at column 12 when the alternate
  // screen was entered.
  EXPECT_EQ(screen.column, 12);  // the cursor saved on entry is back
}

TEST(VtScreen, SequencesSplitAcrossFeedsAndQueriesAnswered) {
  VtScreen screen = make_screen(3, 20);
  // One byte per feed cuts through the escape sequences and through the three-byte character, so
  // the parser has to keep its state between calls. The cursor starts at column 4 (from 1), and
  // "ok ", three cells, plus one line-drawing cell bring it to 8, the column in the reply.
  for (char c : std::string("\x1b[2;4Hok \xe2\x94\x80\x1b[6n")) vt_feed(&screen, std::string(1, c));
  EXPECT_EQ(vt_row_text(&screen, 1), "   ok \xe2\x94\x80");
  EXPECT_EQ(vt_take_replies(&screen), "\x1b[2;8R");
  vt_feed(&screen, "\x1b[>c\x1b]11;?\x1b\\\x1b[?12$p");
  EXPECT_EQ(vt_take_replies(&screen), "\x1b[>1;10;0c\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?12;2$y");
  // Taking the replies empties them, so a second call returns nothing.
  EXPECT_EQ(vt_take_replies(&screen), "");
}

}  // namespace
