// A fixture for undo and the block commands: the editing fixture with every
// command group and the undo recorder installed in the dispatcher,
// a test terminal (the blocking loop looks at the keyboard), and a
// scripted next_key for the keys the blocking loop and the prompts read.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/startup.hh"
#include "edit/block_state.hh"
#include "edit/blocks.hh"
#include "edit/cursor.hh"
#include "edit/deletion.hh"
#include "edit/typing.hh"
#include "edit/undo.hh"
#include "edit_fixture.hh"
#include "keys/key_reader.hh"
#include "system/test_terminal.hh"

namespace undo_test {

inline std::deque<uint16_t> keys;
inline bool keys_ran_dry = false;
// Called at every scripted read (to look at the screen mid-command).
inline void (*on_read)() = nullptr;

// The next scripted key; a script that runs dry fails the test and then
// gives Escape, which ends every reader.
inline uint16_t scripted_key() {
    if (on_read) on_read();
    if (keys.empty()) {
        if (!keys_ran_dry) ADD_FAILURE() << "the key script ran dry";
        keys_ran_dry = true;
        return Abort;
    }
    const uint16_t code = keys.front();
    keys.pop_front();
    return code;
}

// The text as undoing everything since the last save may leave it:
// `saved` with blanks added at line ends and blank lines added at the end.
inline bool as_promised(const std::vector<std::string>& saved, const std::vector<std::string>& now) {
    if (now.size() < saved.size()) return false;
    const auto blanks = [](const std::string& t, size_t from) {
        return t.find_first_not_of(' ', from) == std::string::npos;
    };
    for (size_t i = 0; i < now.size(); ++i) {
        if (i >= saved.size()) {
            if (!blanks(now[i], 0)) return false;
        } else if (now[i].compare(0, saved[i].size(), saved[i]) != 0 || !blanks(now[i], saved[i].size())) {
            return false;
        }
    }
    return true;
}

}  // namespace undo_test

class UndoTest : public EditTest {
  protected:
    TestTerminal* term = nullptr;

    void SetUp() override {
        EditTest::SetUp();
        term = test_terminal_open(80, 25, true);
        video_clear();
        install_command_handlers();
        undo_test::keys.clear();
        undo_test::keys_ran_dry = false;
        undo_test::on_read = nullptr;
        next_key = undo_test::scripted_key;
        line_list_sync_sisters = sync_sister_windows;  // as start-up sets it
        block_state = BlockState{};
    }
    void TearDown() override {
        for (EditBuffer& b : windows) undo_clear(&b);
        block_state_release();
        reset_command_handlers();
        next_key = nullptr;
        line_list_sync_sisters = nullptr;
        test_terminal_close(term);
        term = nullptr;
        EditTest::TearDown();
    }

    // Runs codes through the dispatcher, checking the invariants after each.
    uint16_t send(const std::vector<uint16_t>& codes) {
        uint16_t result = 0;
        for (uint16_t code : codes) {
            result = dispatch_command(current_window, code);
            check_invariants(code);
        }
        return result;
    }
    // Types the characters of `text`.
    void type(const std::string& text) {
        for (unsigned char c : text) (void)send({c});
    }
    // UNDO pressed `times` times.
    void undo(int times = 1) {
        for (int i = 0; i < times; ++i) (void)send({UNDO});
    }
    // Undoes until nothing is left; the presses are bounded.
    void undo_all() {
        for (int i = 0; i < 20000 && w->undo_count > 0; ++i) {
            const UndoRecord r = *undo_newest(w);
            const bool failed = ::testing::Test::HasFailure();
            undo();
            if (!failed && ::testing::Test::HasFailure())
                ADD_FAILURE() << "undoing kind " << int(r.kind) << " state " << int(r.state_byte) << " at "
                              << r.line_number << ":" << r.column;
        }
        EXPECT_EQ(w->undo_count, 0);
    }
    // A blocking command with the keys the loop reads after it.
    uint16_t block(uint16_t command, const std::vector<uint16_t>& loop_keys) {
        undo_test::keys.insert(undo_test::keys.end(), loop_keys.begin(), loop_keys.end());
        return send({command});
    }
    std::string status_text() const { return screen_row(24); }
    // Makes the window 12 columns by 4 rows, so that the view scrolls
    // sideways and down, with the cursor at the start of line 1.
    void narrow_view() {
        w->win_right = 11;
        w->win_width = 12;
        w->win_bottom = 3;
        w->win_height = 4;
        place(w, 1, 0);
    }
};
