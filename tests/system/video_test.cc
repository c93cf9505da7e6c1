/*
 * Checks that the video grid keeps its contents over a resize and cuts every kind of write to its
 * bounds. Cells are addressed by one linear index that runs on from row to row, and it may lie
 * before or after the grid. The grid is global, so the fixture sets it to a blank 80 x 25 before
 * and after each case.
 */
#include <gtest/gtest.h>

#include <random>

#include "system/video.hh"

namespace {

class VideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        video_resize(80, 25);
        video_clear();
    }
    void TearDown() override {
        video_resize(80, 25);
        video_clear();
    }
    // Uses the current width, so the same column and row give another index after a resize.
    static int64_t at(int column, int row) { return static_cast<int64_t>(row) * video_columns + column; }
};

TEST_F(VideoTest, ResizeKeepsWhatFitsAndBlanksTheRest) {
    const uint8_t text[] = "ABCDEFGHIJ";
    video_write(at(75, 2), text, 5, 0x1E);  // cols 75-79 of row 2
    video_write(at(0, 24), text, 3, 0x47);  // last row
    // Cells move by column and row, not by linear index, so columns 75-77 stay where they were in
    // the narrower grid.
    video_resize(78, 30);
    EXPECT_EQ(video_columns, 78);
    EXPECT_EQ(video_rows, 30);
    EXPECT_EQ(video_char(at(75, 2)), 'A');
    EXPECT_EQ(video_char(at(77, 2)), 'C');
    EXPECT_EQ(video_attr(at(77, 2)), 0x1E);
    EXPECT_EQ(video_char(at(0, 3)), ' ');  // 'D','E' were cut with columns 78-79
    EXPECT_EQ(video_char(at(2, 24)), 'C');
    EXPECT_EQ(video_attr(at(2, 24)), 0x47);
    EXPECT_EQ(video_char(at(0, 29)), ' ');
    EXPECT_EQ(video_attr(at(0, 29)), 0x07);
    video_resize(0, -3);  // clamped
    EXPECT_EQ(video_columns, 1);
    EXPECT_EQ(video_rows, 1);
    EXPECT_EQ(video_char(0), ' ');  // (0,0) was blank
}

TEST_F(VideoTest, RunsWrapAcrossRowsAndStopAtTheGridEnds) {
    const uint8_t text[] = "wxyz";
    video_write(at(78, 0), text, 4, 0x17);
    EXPECT_EQ(video_char(at(79, 0)), 'x');
    EXPECT_EQ(video_char(at(0, 1)), 'y');
    video_write(at(78, 24), text, 4, 0x17);  // last two cells only
    EXPECT_EQ(video_char(at(78, 24)), 'w');
    EXPECT_EQ(video_char(at(79, 24)), 'x');
    video_write(-2, text, 4, 0x20);  // the first two fall before the grid
    // The text is cut along with the cells: "w" and "x" belong to cells -2 and -1, so cell 0 gets
    // "y".
    EXPECT_EQ(video_char(0), 'y');
    EXPECT_EQ(video_char(1), 'z');
    EXPECT_EQ(video_char(2), ' ');
    // Only one of the 1000 cells lies inside the grid.
    video_fill(video_cell_count() - 1, '#', 1000, 0x70);
    EXPECT_EQ(video_char(video_cell_count() - 1), '#');
    // The run covers cells -1000 to -2 and so ends short of cell 0.
    video_write_attrs(-1000, 999, 0x11);  // entirely before: nothing
    EXPECT_EQ(video_attr(0), 0x20);
    video_write_chars(video_cell_count(), text, 4);  // entirely after: nothing
    // Reads outside the grid give the blank character and attribute.
    EXPECT_EQ(video_char(-1), VIDEO_BLANK_CHAR);
    EXPECT_EQ(video_attr(video_cell_count()), VIDEO_BLANK_ATTR);
}

TEST_F(VideoTest, RandomWritesNeverLeaveTheGrid) {
    // The fixed seed makes every run use the same sequence.
    std::mt19937 rng(7);
    // The largest grid has 30000 cells, so counts reach 60003 and still fit in the source.
    std::vector<uint8_t> source(70000, 'q');
    const int sizes[][2] = {{1, 1}, {1, 100}, {300, 1}, {300, 100}, {7, 3}};
    for (auto& size : sizes) {
        video_resize(size[0], size[1]);
        int64_t cells = video_cell_count();
        // For the 1 x 1 grid this gives indexes from -6 to 7 and counts from -3 to 5, so negative
        // counts and runs over both ends occur too.
        std::uniform_int_distribution<int64_t> index(-cells - 5, 2 * cells + 5);
        std::uniform_int_distribution<int64_t> count(-3, 2 * cells + 3);
        for (int i = 0; i < 2000; ++i) {
            int64_t n = std::min<int64_t>(count(rng), static_cast<int64_t>(source.size()));
            switch (i % 4) {
            case 0: video_write(index(rng), source.data(), n, 0x12); break;
            case 1: video_write_chars(index(rng), source.data(), n); break;
            case 2: video_write_attrs(index(rng), n, 0x34); break;
            default: video_fill(index(rng), '!', n, 0x56); break;
            }
        }
        EXPECT_EQ(video_cell_count(), cells);
    }
}

}  // namespace
