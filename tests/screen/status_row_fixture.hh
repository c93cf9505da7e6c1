// A fixture for the status row and the prompts: a test terminal of a chosen
// size (bells counted there), the grid and metrics following it, one window
// as current_window, and a scripted next_key that records what each read
// saw (the state word, the status row and the cursor).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/edit_buffer.hh"
#include "core/editor_state.hh"
#include "keys/key_reader.hh"
#include "screen/screen_output.hh"
#include "core/command_codes.hh"
#include "system/services.hh"
#include "system/test_terminal.hh"
#include "system/video.hh"

namespace status_row_test {

// What one scripted read saw.
struct Read {
    uint16_t state;
    std::string row;  // the row named by the fixture's `watched_row`
    int cursor_column, cursor_row;
};

inline std::deque<uint16_t> script;
inline std::vector<Read> reads;
inline int watched_row = 0;
inline bool script_ran_dry = false;

// Returns the next scripted code.  A script that runs dry fails the test
// and then ends whatever is reading: Abort ends an input line, and the
// 'C' after it ends an answer.
inline uint16_t scripted_next_key() {
    std::string row;
    for (int c = 0; c < video_columns; ++c)
        row += static_cast<char>(video_char(static_cast<int64_t>(watched_row) * video_columns + c));
    reads.push_back({editor_state, row, video_cursor_column, video_cursor_row});
    if (script.empty()) {
        if (!script_ran_dry) ADD_FAILURE() << "the key script ran dry";
        script_ran_dry = true;
        return reads.size() % 2 ? Abort : 'C';
    }
    uint16_t code = script.front();
    script.pop_front();
    return code;
}

class StatusRowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_size(80, 25);
        std::memset(&window, 0, sizeof window);
        window.column = 1;
        window.line_number = 1;
        window.change_state = UNCHANGED;
        window.window_flags = INSERT;
        current_window = &window;
        dos_screen = nullptr;
        editor_state = 0;
        sound_on = true;
        next_key = scripted_next_key;
        script.clear();
        reads.clear();
        script_ran_dry = false;
        watched_row = status_row;
    }
    void TearDown() override {
        current_window = nullptr;
        dos_screen = nullptr;
        next_key = nullptr;
        editor_state = 0;
        sound_on = true;
        test_terminal_close(term);
        term = nullptr;
        video_resize(80, 25);
        video_clear();
        compute_screen_metrics();
    }

    // A blank terminal and grid of the given size with the metrics from it.
    void use_size(int columns, int rows) {
        test_terminal_close(term);
        term = test_terminal_open(columns, rows, true);
        video_clear();
        compute_screen_metrics();
    }

    static std::string row_text(int row, int from = 0, int to = -1) {
        if (to < 0) to = video_columns;
        std::string s;
        for (int c = from; c < to; ++c)
            s += static_cast<char>(video_char(static_cast<int64_t>(row) * video_columns + c));
        return s;
    }
    static std::string status_text(int from = 0, int to = -1) { return row_text(status_row, from, to); }
    static uint8_t attr_at(int column, int row) {
        return video_attr(static_cast<int64_t>(row) * video_columns + column);
    }
    // Fills a whole row with one marker character (attribute 0x07).
    static void mark_row(int row, char marker) {
        std::string s(video_columns, marker);
        FASTPS2(0, row, s.data(), video_columns, 0x07);
    }
    int bells() { return test_terminal_bells(term); }

    EditBuffer window{};
    TestTerminal* term = nullptr;
};

// A row of `width` spaces with texts placed at columns.
struct RowBuilder {
    std::string row;
    explicit RowBuilder(int width) : row(width, ' ') {}
    RowBuilder& at(int column, const std::string& text) {
        row.replace(column, text.size(), text);
        return *this;
    }
};

}  // namespace status_row_test
