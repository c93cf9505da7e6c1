// Macros and the toggles on a real terminal: a macro that searches and
// edits is recorded, played, saved into the INI directory and, named by
// the macro-file setting, runs as the start-up macro of the next run; Tab
// and Shift-Tab at several columns and tab widths; the Ctl-T switches with
// their messages, their effect and the INI bytes they leave.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

// Where the name of the start-up macro file begins in the INI file, byte 180. The macro test
// patches the name in at this place between its two runs, so it has to follow the layout of the
// INI file.
constexpr size_t MACRO_FILE_OFFSET = 0x0B4;

// Waits for a status line that begins with the text; what follows is not compared, so the
// indicators further right may change. The size check comes first because rows[24] exists only in
// a full capture.
bool status_starts(TmuxHarness& tmux, const std::string& text) {
    return tmux.wait_until([&](const std::vector<std::string>& rows) {
        return rows.size() == 25 && text_at(rows[24], 0, text);
    });
}

// Waits until the whole row equals the text, so leftover or additional characters fail the test.
// Trailing blanks do not show in a captured row and cannot be checked this way.
bool row_is(TmuxHarness& tmux, size_t row, const std::string& text) {
    return tmux.wait_until([&](const std::vector<std::string>& rows) {
        return rows.size() > row && rows[row] == text;
    });
}

// Binary mode keeps NUL bytes and newlines as they are, which the patched INI file needs. The
// temporary stream is closed at the end of the statement, so the file is complete before the
// editor starts.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file names are relative to the harness's temporary directory, which is also the work
// directory. The INI directory lies below it, so each harness begins with default settings.
bool start(TmuxHarness& tmux, const std::vector<std::string>& files) {
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = tmux.temp_dir();
    std::vector<std::string> argv = {QUORVANE_BINARY};
    argv.insert(argv.end(), files.begin(), files.end());
    return tmux.start_program(argv, options);
}

TEST(RealMacros, RecordedPlayedSavedAndRunAtTheNextStart) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    const std::string notes = tmux.temp_dir() + "/notes.txt";
    write_file(notes, "alpha one\nbeta one\ngamma one\n");
    ASSERT_TRUE(start(tmux, {"notes.txt"}));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("F6"));
    ASSERT_TRUE(status_starts(tmux, "Start recording macro #1.")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("C-s"));
    ASSERT_TRUE(tmux.send_text("f"));
    ASSERT_TRUE(tmux.wait_for("Search"));
    ASSERT_TRUE(tmux.send_text("one"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    // The search leaves the cursor behind the match, so the typed character is appended to "one".
    ASSERT_TRUE(tmux.send_text("!"));
    ASSERT_TRUE(row_is(tmux, 0, "alpha one!")) << tmux.screen_text();
    // The recording indicator at max_column - 28.
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& rows) {
        // The last column is 79, and 79 - 28 gives 51.
        return rows.size() == 25 && text_at(rows[24], 51, "M1");
    })) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("F6"));
    ASSERT_TRUE(status_starts(tmux, "Stop recording macro #1.")) << tmux.screen_text();

    // Playing searches on from the cursor, which stands behind the first "one!", so it is the
    // second line that gets its mark. The third stays as it was, as the saved file shows.
    ASSERT_TRUE(tmux.send_key("F5"));
    ASSERT_TRUE(row_is(tmux, 1, "beta one!")) << tmux.screen_text();
    EXPECT_TRUE(status_starts(tmux, "Finished playing macro #1.")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("M-m"));
    ASSERT_TRUE(tmux.send_text("s"));
    ASSERT_TRUE(status_starts(tmux, "Save macro: Which macro buffer? (1-5):")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("1"));
    ASSERT_TRUE(status_starts(tmux, "File:")) << tmux.screen_text();
    // Ctl-Y empties the prompt, so the name consists of the typed text alone.
    ASSERT_TRUE(tmux.send_key("C-y"));
    ASSERT_TRUE(tmux.send_text("start.mac"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(status_starts(tmux, "Macro saved.")) << tmux.screen_text();
    // The name was typed without a directory, and the file is found in the INI directory, not in
    // the work directory.
    const std::string macro = TmuxHarness::read_file(tmux.temp_dir() + "/ini/start.mac");
    // The length 12 has to be given because the literal contains NUL bytes; without it the string
    // would end at the first of them. With the 12 zero bytes behind it the file has 24 bytes.
    EXPECT_EQ(macro, std::string("\x1a\x10o\0n\0e\0\x17\x10!\0", 12) + std::string(12, '\0'));

    // Alt-X Z saves the changed files on the way out, unlike Alt-X N, which drops the changes.
    ASSERT_TRUE(tmux.send_bytes("\x1bxz"));
    ASSERT_TRUE(tmux.wait_program_end());
    ASSERT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(notes), "alpha one!\nbeta one!\ngamma one\n");

    // The macro-file setting names it: the next run plays it first.
    const std::string ini_path = tmux.temp_dir() + "/ini/Quorvane.ini";
    std::string ini = TmuxHarness::read_file(ini_path);
    // Makes sure that the editor has written a full INI file, so that the patch falls inside it.
    ASSERT_EQ(ini.size(), 4702u);
    // Nine characters and the closing NUL, which cuts off whatever the field held behind them.
    const std::string name("start.mac\0", 10);
    // As many bytes are replaced as are put in, so bytes 180 to 189 change, the fields behind them
    // stay in place and the size remains 4702.
    ini.replace(MACRO_FILE_OFFSET, name.size(), name);
    write_file(ini_path, ini);

    // A second harness with a work directory of its own, but with the INI directory of the first,
    // where the setting and the macro are.
    TmuxHarness second;
    write_file(second.temp_dir() + "/notes.txt", "alpha one!\nbeta one!\ngamma one\n");
    TmuxHarness::Options options;
    options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
    options.directory = second.temp_dir();
    ASSERT_TRUE(second.start_program({QUORVANE_BINARY, "notes.txt"}, options));
    // No key has been sent yet, so the change can only come from the start-up macro. It finds
    // "one" in the first line and types its mark directly behind it, ahead of the one already
    // there.
    ASSERT_TRUE(row_is(second, 0, "alpha one!!")) << second.screen_text();
    // The save prompt offers buffers 1 to 5; the start-up macro is played from number 6.
    EXPECT_TRUE(status_starts(second, "Finished playing macro #6.")) << second.screen_text();
    ASSERT_TRUE(second.send_bytes("\x1bxz"));
    ASSERT_TRUE(second.wait_program_end());
    EXPECT_EQ(second.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(second.temp_dir() + "/notes.txt"),
              "alpha one!!\nbeta one!\ngamma one\n");
}

TEST(RealToggles, TabAndShiftTabStepToTheStopsOfEachWidth) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    write_file(tmux.temp_dir() + "/a.c", "\n");
    write_file(tmux.temp_dir() + "/b.asm", "\n");
    ASSERT_TRUE(start(tmux, {"a.c", "b.asm"}));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();

    // Width 4: from columns 0, 1 and 6.
    ASSERT_TRUE(tmux.send_key("Tab"));
    ASSERT_TRUE(tmux.send_text("x"));
    ASSERT_TRUE(tmux.send_key("Tab"));
    ASSERT_TRUE(tmux.send_text("yz"));
    ASSERT_TRUE(tmux.send_key("Tab"));
    ASSERT_TRUE(tmux.send_text("w"));
    ASSERT_TRUE(row_is(tmux, 0, "    x   yz  w")) << tmux.screen_text();
    // Shift-Tab from 13 deletes one, from 12 four.
    ASSERT_TRUE(tmux.send_key("BTab"));
    ASSERT_TRUE(row_is(tmux, 0, "    x   yz")) << tmux.screen_text();  // trailing blanks trimmed
    // Going back from 12 to 8 removes y, z and the two blanks, so the mark lands directly on the
    // stop at column 8.
    ASSERT_TRUE(tmux.send_key("BTab"));
    ASSERT_TRUE(tmux.send_text("!"));
    ASSERT_TRUE(row_is(tmux, 0, "    x   !")) << tmux.screen_text();

    // Width 8 on the next screen: from 0 and 3; overwrite mode only moves.
    ASSERT_TRUE(tmux.send_key("F10"));
    ASSERT_TRUE(tmux.wait_for("b.asm")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_text("abc"));
    // From column 3 the next stop is 8, so five blanks come before the d; with width 4 it would be
    // a single one.
    ASSERT_TRUE(tmux.send_key("Tab"));
    ASSERT_TRUE(tmux.send_text("d"));
    ASSERT_TRUE(row_is(tmux, 0, "abc     d")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("IC"));
    // The two steps go from 9 to 8 and from 8 to 0. Nothing is deleted in overwrite mode, so Z
    // replaces the a and the rest of the row stays.
    ASSERT_TRUE(tmux.send_key("BTab"));
    ASSERT_TRUE(tmux.send_key("BTab"));
    ASSERT_TRUE(tmux.send_text("Z"));
    ASSERT_TRUE(row_is(tmux, 0, "Zbc     d")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_bytes("\x1bxz"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    // Both files are saved, including the one no longer on the screen, and their gaps are blanks,
    // not tab characters.
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/a.c"), "    x   !\n");
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/b.asm"), "Zbc     d\n");
}

TEST(RealToggles, CtlTSwitchesSayTheirStateActAndAreSaved) {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxHarness tmux;
    write_file(tmux.temp_dir() + "/t.txt", "  alpha\nbeta\n");
    ASSERT_TRUE(start(tmux, {"t.txt"}));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version 2.8")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("C-t"));
    ASSERT_TRUE(tmux.send_text("i"));
    ASSERT_TRUE(status_starts(tmux, "Auto indent OFF")) << tmux.screen_text();
    // Enter on an indented line now indents nothing.
    ASSERT_TRUE(tmux.send_key("End"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.send_text("x"));
    ASSERT_TRUE(row_is(tmux, 1, "x")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_key("C-t"));
    ASSERT_TRUE(tmux.send_text("c"));
    ASSERT_TRUE(status_starts(tmux, "Case sensitive OFF")) << tmux.screen_text();
    // Upper case finds lower case now.
    ASSERT_TRUE(tmux.send_key("C-PPage"));
    ASSERT_TRUE(tmux.send_key("F3"));
    ASSERT_TRUE(tmux.wait_for("Search"));
    ASSERT_TRUE(tmux.send_key("C-y"));
    ASSERT_TRUE(tmux.send_text("BETA"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    ASSERT_TRUE(tmux.send_text("!"));
    ASSERT_TRUE(row_is(tmux, 2, "beta!")) << tmux.screen_text();

    // X is no switch: the key is not defined and nothing changes.
    ASSERT_TRUE(tmux.send_key("C-t"));
    ASSERT_TRUE(tmux.send_text("x"));
    // The message shows that the sequence was used up: had the x reached the text, the saved file
    // would contain it.
    ASSERT_TRUE(status_starts(tmux, "Key not defined.")) << tmux.screen_text();

    ASSERT_TRUE(tmux.send_bytes("\x1bxz"));
    ASSERT_TRUE(tmux.wait_program_end());
    EXPECT_EQ(tmux.program_status(), 0);
    EXPECT_EQ(TmuxHarness::read_file(tmux.temp_dir() + "/t.txt"), "  alpha\nx\nbeta!\n");
    const std::string ini = TmuxHarness::read_file(tmux.temp_dir() + "/ini/Quorvane.ini");
    // The size is asserted first, as the single bytes are read by index below. The two switched
    // settings must be 0, while the two untouched ones show that saving did not disturb their
    // neighbours.
    ASSERT_EQ(ini.size(), 4702u);
    EXPECT_EQ(ini[0], 0);  // auto-indent
    EXPECT_EQ(ini[1], 1);  // sound, untouched
    EXPECT_EQ(ini[3], 0);  // case-sensitive search
    EXPECT_EQ(ini[4], 0);  // regular expressions, untouched
}

}  // namespace
