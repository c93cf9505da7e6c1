// Bracket matching and the C function list on a real terminal: Alt-Y on a
// "{" finds its "}" three lines down and Esc leaves the cursor there;
// Alt-J F lists the functions of a real C source and jumps to one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.hh"

namespace {

class BracketsAndFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    }
    static TmuxHarness::Options options_in(TmuxHarness& tmux) {
        TmuxHarness::Options options;
        options.environment = {{"QUORVANE_INI", tmux.temp_dir() + "/ini"}};
        options.directory = tmux.temp_dir();
        return options;
    }
    static std::string cursor(TmuxHarness& tmux) {
        std::string out;
        tmux.tmux({"display-message", "-p", "-t", "main", "#{cursor_x},#{cursor_y}"}, &out);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    static void leave(TmuxHarness& tmux) {
        ASSERT_TRUE(tmux.send_bytes("\x1bxn"));  // Alt-X N
        ASSERT_TRUE(tmux.wait_program_end()) << tmux.screen_text();
        EXPECT_EQ(tmux.program_status(), 0);
    }
};

}  // namespace

TEST_F(BracketsAndFunctions, AltYFindsTheBraceThreeLinesDownAndEscStaysThere) {
    TmuxHarness tmux;
    std::ofstream(tmux.temp_dir() + "/f.c", std::ios::binary)
        << "int f(void) {\n    if (a[1] < b) {\n        c();\n        d();\n    }\n}\n";
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "f.c"}, options_in(tmux)));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_key("Down"));
    ASSERT_TRUE(tmux.send_key("End"));
    ASSERT_TRUE(tmux.send_key("Left"));  // on the "{" of line 2
    ASSERT_TRUE(tmux.send_bytes("\x1by"));  // Alt-Y
    ASSERT_TRUE(tmux.wait_for("ESC to put cursor on matching brace")) << tmux.screen_text();
    EXPECT_TRUE(tmux.wait_until([&](const std::vector<std::string>&) { return cursor(tmux) == "4,4"; }))
        << cursor(tmux);
    ASSERT_TRUE(tmux.send_key("Escape"));
    // The status line comes back with the cursor on the match: line 5,
    // column 5.
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return cell_text(r, 24, 66, "C#5    R#5");
    })) << tmux.screen_text();
    EXPECT_EQ(cursor(tmux), "4,4");
    leave(tmux);
}

TEST_F(BracketsAndFunctions, AltJFListsTheFunctionsOfACFileAndJumpsToOne) {
    TmuxHarness tmux;
    std::filesystem::copy_file(std::string(QUORVANE_SOURCE_DIR) + "/tests/search/c_sources/gun.c",
                               tmux.temp_dir() + "/gun.c");
    ASSERT_TRUE(tmux.start_program({QUORVANE_BINARY, "gun.c"}, options_in(tmux)));
    ASSERT_TRUE(tmux.wait_for("Quorvane  Version")) << tmux.screen_text();
    ASSERT_TRUE(tmux.send_bytes("\x1bj"));  // Alt-J
    ASSERT_TRUE(tmux.send_text("f"));
    // Sorted without regard to case, in the box of width 50.
    ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return cells(r[1]).find("Goto Function") != std::string::npos && cell_text(r, 3, 15, "FLUSHCODE") &&
               cell_text(r, 4, 15, "in") && cell_text(r, 5, 15, "local") && cell_text(r, 6, 15, "NEXT") &&
               cell_text(r, 7, 15, "out") && cell_text(r, 8, 15, "PIECE") && cell_text(r, 9, 15, "SIZE");
    })) << tmux.screen_text();
    EXPECT_NE(tmux.screen_text().find("Select C function to goto,   ESC to abort"), std::string::npos);
    ASSERT_TRUE(tmux.send_text("ou"));
    ASSERT_TRUE(tmux.send_key("Enter"));
    // The header of out() (line 131, its "{" on the next line) at the top.
    EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) {
        return cell_text(r, 0, 0, "local int out(void *out_desc, unsigned char *buf, unsigned len)") &&
               cell_text(r, 1, 0, "{") && cell_text(r, 24, 66, "C#1    R#131");
    })) << tmux.screen_text();
    EXPECT_EQ(cursor(tmux), "0,0");
    leave(tmux);
}
