// A fixture for the editing commands: a fresh heap, an 80 x 25 grid, and
// windows on a line list built from strings, the first one current.  Every
// command a test runs goes through `run`, which checks the invariants after
// each command (check_invariants).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../vm/heap_fixture.hh"
#include "support/line_lists.hh"
#include "config/settings.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/block_state.hh"
#include "edit/undo.hh"
#include "edit/typing.hh"
#include "screen/screen_output.hh"
#include "system/services.hh"
#include "system/video.hh"
#include "text/line_list.hh"

class EditTest : public HeapTest {
  protected:
    std::deque<EditBuffer> windows;
    EditBuffer* w = nullptr;
    bool saved_sound = true;

    void SetUp() override {
        HeapTest::SetUp();
        open();
        vm_set_owner(1);
        video_resize(80, 25);
        compute_screen_metrics();
        editor_state = WINDOW_OUTPUT;
        set_default_settings(settings);
        settings.sound = 0;
        settings.auto_indent = 1;
        saved_sound = sound_on;
        current_window = nullptr;
    }
    void TearDown() override {
        current_window = nullptr;
        editor_state = 0;
        sound_on = saved_sound;  // tests that want the beeps turn it on
        set_default_settings(settings);
        HeapTest::TearDown();
    }

    // A heap whose every request for a new page fails: one page buffer,
    // no extended memory, and a swap file that cannot be written.
    void reopen_small_heap(uint16_t page_size = 0) {
        vm_close();
        no_xms();
        open(page_size);
        vm_set_owner(1);
    }
    static VmHandle nth_line(VmHandle first, uint32_t n) {
        for (uint32_t i = 1; i < n && first != 0; ++i) first = line_lock(first)->next;
        return first;
    }

    // The window (80 x 24 from the top left) on a new list of `lines`, the
    // cursor on line `number` at index `offset`, insert mode.  Lines get 10
    // spare characters, or exactly `capacities[i]` when given.
    EditBuffer* make_window(const std::vector<std::string>& lines, uint32_t number = 1, uint16_t offset = 0,
                            const std::vector<uint16_t>& capacities = {}) {
        EditBuffer& b = windows.emplace_back();
        std::memset(&b, 0, sizeof b);
        BuiltLines list;
        EXPECT_TRUE(append_lines(&list, lines, {}, capacities));
        b.first_line = list.first;
        b.last_line = list.last;
        b.line_count = list.count;
        b.file_id = 1;
        b.win_right = 79;
        b.win_bottom = 23;
        b.win_width = 80;
        b.win_height = 24;
        b.window_flags = INSERT;
        b.change_state = UNCHANGED;
        b.next_window = b.prev_window = b.next_screen = b.prev_screen = &b;
        b.window_count = 1;
        place(&b, number, offset);
        if (w == nullptr) {
            w = &b;
            current_window = w;
        }
        return &b;
    }
    // Puts the window's cursor on line `number` at index `offset`, the view
    // starting at line 1 and column 1 when the cursor fits in it.
    static void place(EditBuffer* b, uint32_t number, uint16_t offset, uint16_t rows_above = UINT16_MAX) {
        b->line_number = number;
        b->cur_line = nth_line(b->first_line, number);
        b->line_offset = offset;
        b->column = static_cast<uint16_t>(offset + 1);
        b->cursor_x = static_cast<uint16_t>(std::min<int>(offset, b->win_right));
        uint32_t above = std::min<uint32_t>(number - 1, b->win_bottom - b->win_top);
        if (rows_above != UINT16_MAX) above = rows_above;
        b->cursor_y = static_cast<uint16_t>(b->win_top + above);
    }
    // A second window on the same file (a sister), in the same screen.
    EditBuffer* make_sister(uint32_t number, uint16_t offset, uint16_t rows_above) {
        EditBuffer& s = windows.emplace_back(*w);
        s.window_flags = INSERT;
        place(&s, number, offset, rows_above);
        insert_window_after(w, &s);
        const uint16_t count = static_cast<uint16_t>(w->window_count + 1);
        for (EditBuffer& b : windows) b.window_count = count;
        return &s;
    }

    std::vector<std::string> texts(const EditBuffer* b = nullptr) const {
        if (b == nullptr) b = w;
        std::vector<std::string> out;
        for (VmHandle h = b->first_line; h != 0; h = line_lock(h)->next) {
            const LineRecord* line = line_lock(h);
            out.emplace_back(line_text(line), line->length);
        }
        return out;
    }
    std::string cursor_text() const {
        const LineRecord* line = line_lock(w->cur_line);
        return std::string(line_text(line), line->length);
    }
    static std::string screen_row(int row) {
        std::string out;
        for (int c = 0; c < video_columns; ++c)
            out += static_cast<char>(video_cells()[2 * (static_cast<int64_t>(row) * video_columns + c)]);
        return out;
    }

    // Runs each code through `handler` on the current window and checks
    // every window's list after each; returns the last result.
    template <typename Handler>
    uint16_t run(Handler handler, const std::vector<uint16_t>& codes) {
        uint16_t result = 0;
        for (uint16_t code : codes) {
            result = handler(w, code);
            check_invariants(code);
        }
        return result;
    }
    // After a command: the heap, the rings of the current window, every
    // window's line list and undo fields, and the block state hold their
    // invariants.
    void check_invariants(uint16_t code) {
        int index = 0;
        for (const EditBuffer& b : windows) {
            const char* broken = line_list_check(&b);
            if (broken == nullptr) broken = undo_check(&b);
            EXPECT_EQ(broken, nullptr) << "window " << index << " after code " << std::hex << code << ": "
                                       << (broken ? broken : "");
            ++index;
        }
        EXPECT_EQ(vm_check(), nullptr);
        const char* broken = windows_check();
        EXPECT_EQ(broken, nullptr) << "after code " << std::hex << code << ": " << (broken ? broken : "");
        broken = block_state_check();
        EXPECT_EQ(broken, nullptr) << "after code " << std::hex << code << ": " << (broken ? broken : "");
    }
    // The cursor fields agree with each other and with the last place.
    void expect_cursor(uint32_t number, uint16_t offset) const {
        EXPECT_EQ(w->line_number, number);
        EXPECT_EQ(w->line_offset, offset);
        EXPECT_EQ(w->column, offset + 1);
        EXPECT_EQ(w->positions[POSITION_LAST_PLACE].line_number, w->line_number);
        EXPECT_EQ(w->positions[POSITION_LAST_PLACE].line_offset, w->line_offset);
        EXPECT_EQ(w->positions[POSITION_LAST_PLACE].column, w->column);
    }
};
