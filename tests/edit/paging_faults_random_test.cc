// The whole editor while the heap pages hard and now and then fails: pages
// of 1 KB and two to four buffers (one, when a new buffer is refused early),
// with page-ins (swap-file reads, extended-memory moves), page-outs, new
// buffers and system memory failing at random inside random editing
// commands, block actions, undos, searches, replacements (also inside the
// blocking loop) and file insertions on a file of forty lines with a
// sister window.
//
// After every command, with the faults off: the heap and every window's
// line list hold their invariants, no line of the file is a freed block,
// the sisters share the file's fields, and the cursor fields agree.  What a command may do to the text is checked by
// its kind: insertions only add characters, deletions only take them away,
// a copy changes nothing, and a command that reports out of memory before
// it has changed anything (one key's typing, a split, a join, a line taken
// out or put in) leaves the text exactly as it was.  Each round ends with
// the faults off and every record undone: unless a failure released the
// history on the way, that gives back the text the round began with (up
// to what undo is known to leave, as in the undo test without faults);
// after a release, the text the history began with then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.hh"
#include "core/editor_state.hh"
#include "search/search_commands.hh"
#include "system/services.hh"
#include "text/file_commands.hh"
#include "random_session.hh"

namespace {

using Lines = std::vector<std::string>;

// Every handler result of RESULT_NO_MEMORY, at any depth, since the round
// began; the handlers the fixture installed run underneath.
struct Handlers {
    CommandHandler typing, cursor, deletion, toggles, blocks, files, undo_before, undo_after;
};
Handlers inner;
int no_memory_results = 0;
// Called after each recorder step with its result (set by the test).
void (*history_check)(uint16_t result) = nullptr;

uint16_t counted(uint16_t result) {
    if (result == RESULT_NO_MEMORY) ++no_memory_results;
    return result;
}
uint16_t typing(EditBuffer* w, uint16_t c) { return counted(inner.typing(w, c)); }
uint16_t cursor(EditBuffer* w, uint16_t c) { return counted(inner.cursor(w, c)); }
uint16_t deletion(EditBuffer* w, uint16_t c) { return counted(inner.deletion(w, c)); }
uint16_t toggles(EditBuffer* w, uint16_t c) { return counted(inner.toggles(w, c)); }
uint16_t blocks(EditBuffer* w, uint16_t c) { return counted(inner.blocks(w, c)); }
uint16_t files(EditBuffer* w, uint16_t c) { return counted(inner.files(w, c)); }
uint16_t before(EditBuffer* w, uint16_t c) {
    const uint16_t result = counted(inner.undo_before(w, c));
    if (history_check) history_check(result);
    return result;
}
uint16_t after(EditBuffer* w, uint16_t c) {
    const uint16_t result = inner.undo_after(w, c);
    if (history_check) history_check(result);
    return result;
}

// The faults armed for one command.
struct Armed {
    FileFaults file;
    VmFaults vm;
    int memory = -1;
    int xms_moves = -1;
};

class PagingFaultsTest : public RandomSessionTest {
  protected:
    bool with_xms = false;
    Lines baseline;       // the text the history began with
    bool baseline_known;  // false when the history began inside a command
    bool was_empty = true;
    bool released = false;  // the history went, or a change went unrecorded, inside a command

    static PagingFaultsTest* self;

    void SetUp() override {
        RandomSessionTest::SetUp();
        inner = {command_handlers.typing,  command_handlers.cursor, command_handlers.deletion,
                 command_handlers.toggles, command_handlers.blocks, file_command,
                 command_handlers.undo_before, command_handlers.undo_after};
        command_handlers.typing = typing;
        command_handlers.cursor = cursor;
        command_handlers.deletion = deletion;
        command_handlers.toggles = toggles;
        command_handlers.blocks = blocks;
        command_handlers.files = files;
        command_handlers.undo_before = before;
        command_handlers.undo_after = after;
        self = this;
        history_check = [](uint16_t result) { self->note_recorder(result); };
        insert_name = dir + "/ins.txt";
        std::ofstream(insert_name) << "inserted one\n  and two\n";
    }
    void TearDown() override {
        disarm();
        history_check = nullptr;
        self = nullptr;
        RandomSessionTest::TearDown();
    }

    XmsConfig xms_shape(int moves) const {
        XmsConfig c;
        if (!with_xms) {
            c.capacity_kb = -1;
            c.largest_block_kb = 0;
        } else {
            c.capacity_kb = 3;  // three pages there, the others in the swap file
        }
        c.move_countdown = moves;
        return c;
    }
    void disarm() {
        file_faults = FileFaults{};
        vm_faults = VmFaults{};
        memory_faults = MemoryFaults{};
        xms_configure(xms_shape(-1));
        critical_error_flag = 0;
    }
    void arm(const Armed& a) {
        file_faults = a.file;
        vm_faults = a.vm;
        memory_faults.alloc_countdown = a.memory;
        xms_configure(xms_shape(a.xms_moves));
    }
    // Faults for the next command, or none.
    Armed random_faults() {
        Armed a;
        if (chance(25)) return a;
        const int kinds = static_cast<int>(pick(1, 3));
        for (int k = 0; k < kinds; ++k) {
            const int countdown = static_cast<int>(pick(0, 5));
            switch (pick(0, 4)) {
            case 0:
                a.file.read_countdown = countdown;
                a.file.error = EIO;
                break;
            case 1:
                a.file.write_countdown = countdown;
                a.file.error = ENOSPC;
                break;
            case 2: a.xms_moves = countdown; break;
            case 3: a.vm.buffer_countdown = countdown; break;
            default: a.memory = countdown; break;
            }
        }
        a.file.persistent = chance(15);
        return a;
    }

    bool history_empty() const { return w->undo_count == 0 && w->undo_capacity == 0; }
    // After each recorder step, also nested ones: a before step that could
    // not record lets a change through unrecorded, and a history emptied
    // now was released.
    void note_recorder(uint16_t result) {
        if (w == nullptr) return;
        const bool empty = history_empty();
        if (result == RESULT_NO_MEMORY || (empty && !was_empty)) released = true;
        was_empty = empty;
    }
    // After a command: an empty history can only go back to the text as
    // it is now; one that began inside the command, to no text known.
    void note_history_after_command() {
        if (history_empty()) {
            baseline = read_text();
            baseline_known = true;
        } else if (released) {
            baseline_known = false;
        }
        released = false;
        was_empty = history_empty();
    }

    // The heap, every list, the sisters and the cursors, with the faults off.
    void check_all(const char* when_all) {
        const char* when = when_all;
        const char* heap = vm_check();
        ASSERT_TRUE(heap == nullptr) << heap << "\n" << when;
        for (const char* broken : {windows_check(), undo_check(w), block_state_check()})
            ASSERT_TRUE(broken == nullptr) << broken << "\n" << when;
        for (EditBuffer& b : windows) {
            const std::string which = std::string(when_all) + (&b == w ? " (window" : " (sister") + " at line " +
                                      std::to_string(b.line_number) + " row " + std::to_string(b.cursor_y) + " of " +
                                      std::to_string(b.win_top) + ".." + std::to_string(b.win_bottom) + ")";
            when = which.c_str();
            const char* broken = line_list_check(&b);
            ASSERT_TRUE(broken == nullptr) << broken << "\n" << when;
            ASSERT_EQ(b.column, b.line_offset + 1) << when;
            ASSERT_GE(b.cursor_x, b.win_left) << when;
            ASSERT_LE(b.cursor_x, b.win_right) << when;
            ASSERT_GE(b.cursor_y, b.win_top) << when;
            ASSERT_LE(b.cursor_y, b.win_bottom) << when;
            ASSERT_LT(uint32_t{b.cursor_y} - b.win_top, b.line_number) << when << ": rows before the first line";
            if (&b == w) continue;
            ASSERT_EQ(b.first_line, w->first_line) << when;
            ASSERT_EQ(b.last_line, w->last_line) << when;
            ASSERT_EQ(b.line_count, w->line_count) << when;
            ASSERT_EQ(b.undo_records, w->undo_records) << when;
            ASSERT_EQ(b.undo_count, w->undo_count) << when;
            ASSERT_EQ(b.undo_capacity, w->undo_capacity) << when;
        }
        when = when_all;
        // No line of the file is a freed block (a use after free would let
        // the next allocation write over it).
        for (VmHandle h = w->first_line; h != 0;) {
            ASSERT_TRUE(in_use(h)) << when << ": line " << std::hex << h << " is free";
            h = line_lock(h)->next;
        }
        // The block buffer is a chain from its head to its tail.
        VmHandle h = block_state.buffer_head, last = 0;
        for (int n = 0; h != 0 && n < 100000; ++n) {
            const LineRecord* line = line_lock(h);
            ASSERT_NE(line, nullptr) << when;
            last = h;
            h = line->next;
        }
        ASSERT_EQ(last, block_state.buffer_tail) << when << ": the block buffer's tail";
    }

    static bool in_use(VmHandle h) {
        const auto* data = static_cast<const uint8_t*>(vm_lock(h));
        if (data == nullptr) return false;
        uint16_t header;
        std::memcpy(&header, data - 2, 2);
        return (header & 1) == 0;
    }
    static std::string joined(const Lines& t, bool keep_blanks) {
        std::string s;
        for (const std::string& line : t) {
            for (char c : line)
                if (keep_blanks || c != ' ') s += c;
            s += '\n';
        }
        return s;
    }
    static bool subsequence(const std::string& small, const std::string& big) {
        size_t i = 0;
        for (char c : big)
            if (i < small.size() && small[i] == c) ++i;
        return i == small.size();
    }
    static bool without_trailing_blanks_equal(const Lines& a, const Lines& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const size_t ea = a[i].find_last_not_of(' '), eb = b[i].find_last_not_of(' ');
            if (a[i].substr(0, ea == std::string::npos ? 0 : ea + 1) != b[i].substr(0, eb == std::string::npos ? 0 : eb + 1))
                return false;
        }
        return true;
    }

    // One step with its faults; the checks afterwards.
    void run_step(const Step& s, const Armed& faults, const std::string& where) {
        const Lines before_text = read_text();
        const int failures_before = no_memory_results;
        const size_t errors_before = callback_log.size();
        undo_test::keys.assign(s.keys.begin(), s.keys.end());
        undo_test::keys_ran_dry = true;  // a script cut short by a failure is no fault
        arm(faults);
        uint16_t result = RESULT_DONE;
        for (uint16_t code : s.codes) result = dispatch_command(current_window, code);
        disarm();
        undo_test::keys.clear();
        note_history_after_command();
        const bool failed = no_memory_results != failures_before || callback_log.size() != errors_before;
        if (failed) log.back() += " (failed)";
        check_all(where.c_str());
        if (testing::Test::HasFatalFailure()) return;
        const Lines now = read_text();
        switch (s.effect) {
        case Effect::ADDS:
            ASSERT_TRUE(subsequence(joined(before_text, true), joined(now, true)))
                << where << ": text went\n" << testing::PrintToString(before_text) << "\n" << testing::PrintToString(now);
            break;
        case Effect::REMOVES:
            ASSERT_TRUE(subsequence(joined(now, false), joined(before_text, false)))
                << where << ": text came\n" << testing::PrintToString(before_text) << "\n" << testing::PrintToString(now);
            break;
        case Effect::NONE:
            ASSERT_EQ(now, before_text) << where;
            break;
        case Effect::ANY: break;
        }
        if (s.whole && result == RESULT_NO_MEMORY) {
            // A join keeps the blanks that padded the line to the cursor.
            ASSERT_TRUE(without_trailing_blanks_equal(now, before_text))
                << where << ": a failed command changed the text\n" << testing::PrintToString(before_text) << "\n"
                << testing::PrintToString(now);
        }
    }
};

PagingFaultsTest* PagingFaultsTest::self = nullptr;

TEST_F(PagingFaultsTest, NoCommandBreaksTheListsOrLosesTextWhenPagesOrMemoryFail) {
    int failed_steps = 0, steps_run = 0, rounds_compared = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        for (EditBuffer& b : windows) undo_clear(&b);
        windows.clear();
        w = nullptr;
        current_window = nullptr;
        block_state_release();
        rng.seed(seed);
        with_xms = seed % 3 == 0;
        // Pages of 1 KB and two, three or four buffers: nearly every line
        // another page, and the undo array room for 50 records.
        vm_close();
        xms_configure(xms_shape(-1));
        open(1024, static_cast<uint16_t>(1 + seed % 3));
        vm_set_owner(1);
        // Forty lines: a few pages of text beside the undo array and the
        // block copies, so that the buffers cannot hold everything.
        Lines text;
        for (int part = 0; part < 4; ++part) {
            const std::string n = std::to_string(part);
            for (const char* line : {"int main(void)", "{", "    int x = 1;  /* a counter of some words */", "",
                                     "    while (x < 100) x = x * 2 + 1;", "    return x;", "}", "  two words here",
                                     "and a last line with text"})
                text.push_back(line + (part > 0 ? " " + n : std::string()));
        }
        text.push_back("END");
        make_window(text);
        if (seed % 2 == 0) narrow_view();
        sister = make_sister(6, 2, 3);
        for (int round = 0; round < 4; ++round) {
            undo_clear(w);
            log.clear();
            padding = round % 2 == 1;
            baseline = read_text();
            baseline_known = true;
            was_empty = true;
            released = false;
            const int steps = static_cast<int>(pick(5, 30));
            for (int i = 0; i < steps; ++i) {
                Step s;
                if (!random_step(&s)) break;
                const Armed faults = random_faults();
                {
                    std::ostringstream f;
                    f << " {r" << faults.file.read_countdown << " w" << faults.file.write_countdown
                      << (faults.file.persistent ? "p" : "") << " x" << faults.xms_moves << " b"
                      << faults.vm.buffer_countdown << " m" << faults.memory << "}";
                    log.back() += f.str();
                }
                std::ostringstream where;
                where << "seed " << seed << " round " << round << " step " << i << "\n" << history();
                run_step(s, faults, where.str());
                if (testing::Test::HasFatalFailure()) return;
                ++steps_run;
                if (log.back().find("(failed)") != std::string::npos) ++failed_steps;
            }
            // Everything undone with the faults off.
            log.push_back("undo all");
            const int failures_before_undo = no_memory_results;
            const size_t errors_before_undo = callback_log.size();
            undo_all();
            std::ostringstream where;
            where << "seed " << seed << " round " << round << " after undoing all\n" << history();
            check_all(where.str().c_str());
            if (testing::Test::HasFatalFailure()) return;
            // With one page buffer left (the others refused), undoing a
            // join of lines in two pages runs out of memory too.
            if (no_memory_results != failures_before_undo || callback_log.size() != errors_before_undo)
                baseline_known = false;
            if (baseline_known) {
                ++rounds_compared;
                ASSERT_TRUE(undo_test::as_promised(baseline, read_text()))
                    << where.str() << testing::PrintToString(baseline) << "\n" << testing::PrintToString(read_text());
            }
            ASSERT_EQ(read_text(sister), read_text());
        }
    }
    // The faults did reach the commands, and most steps still ran.
    EXPECT_GT(failed_steps, steps_run / 20);
    EXPECT_LT(failed_steps, steps_run);
    EXPECT_GT(rounds_compared, 120);
}

}  // namespace

namespace {

// Found by the random test without any fault: an inserted file moved the
// text under the undo records, and undoing them then changed the wrong
// lines.
TEST_F(PagingFaultsTest, AnInsertedFileReleasesTheHistory) {
    make_window({"one", "two", "three"}, 3, 0);
    type("x");
    ASSERT_EQ(w->undo_count, 1);
    place(w, 1, 0);
    for (char c : insert_name) undo_test::keys.push_back(static_cast<uint8_t>(c));
    undo_test::keys.push_back(NewLine);
    (void)send({InsFile});
    const Lines inserted{"inserted one", "  and two", "one", "two", "xthree"};
    ASSERT_EQ(texts(), inserted);
    EXPECT_EQ(w->undo_count, 0);
    undo(2);
    EXPECT_EQ(texts(), inserted);
    EXPECT_EQ(status_text().substr(0, 15), "Nothing to undo");
}

// A sister below a deleted line whose view starts at the top: when the
// file becomes too short for its number, its row follows its line up.
TEST_F(PagingFaultsTest, ASisterOnTheLastLineKeepsNoRowsAboveTheFirstLine) {
    make_window({"a", "b", "c", "d"}, 1, 0);
    EditBuffer* s = make_sister(4, 0, 3);
    (void)send({DelLine});
    EXPECT_EQ(s->line_number, 3u);
    EXPECT_EQ(s->cursor_y, s->win_top + 2);
    EXPECT_EQ(line_list_check(s), nullptr);
}
}  // namespace
