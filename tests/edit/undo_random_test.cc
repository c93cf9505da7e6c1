// Random edits, block actions, replacements (also inside the blocking
// loop) and undos on a small file with a sister window: the line lists hold after every command, and undoing everything
// since the last save gives back the text, up to what the undo steps are
// known to leave: an emptied last line below a restored one (DelLine or
// DelEOL on the last line, a column block reaching it), lines appended by
// a column insertion at the end (left blank), and blanks that padded a
// line out to a cursor beyond its end or that overwrite typing at the end
// put back (left at the line's end).
//
// Every other round lets the cursor stand beyond the end of its line and
// types over the end in overwrite mode; those rounds leave NewLine out,
// since the undo of a split joins the lines again and a blank left at the
// end of the upper one would then stand inside the joined line.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.hh"
#include "undo_fixture.hh"

namespace {

using Lines = std::vector<std::string>;

class UndoRandomTest : public UndoTest {
  protected:
    std::mt19937 rng;
    std::vector<std::string> log;
    EditBuffer* sister = nullptr;
    bool padding = false;  // the cursor may stand beyond the end of the text

    uint32_t pick(uint32_t low, uint32_t high) {  // inclusive
        return std::uniform_int_distribution<uint32_t>(low, high)(rng);
    }
    bool chance(int percent) { return pick(1, 100) <= static_cast<uint32_t>(percent); }

    uint16_t length_of(uint32_t number) const {
        return static_cast<uint16_t>(texts()[number - 1].size());
    }
    // The cursor on a random line at a random index inside or at the end
    // of the text, or in a padding round up to four beyond it.
    void place_randomly() {
        const uint32_t number = pick(1, w->line_count);
        place(w, number, static_cast<uint16_t>(pick(0, length_of(number) + (padding ? 4 : 0))));
        w->window_flags |= REDRAW;
    }
    void note(const std::string& what) {
        std::ostringstream s;
        s << what << " at " << w->line_number << ":" << w->line_offset << (w->window_flags & INSERT ? " ins" : " ovr");
        log.push_back(s.str());
    }

    // One random command (or block action) through the dispatcher.
    // False when the round must end: a padding round cannot open lines.
    bool random_step() {
        if (w->line_count < 3 && padding) return false;
        if (w->line_count < 3) {
            // Keep the file from shrinking to nothing: open lines.
            place(w, 1, 0);
            w->window_flags |= INSERT;
            note("grow");
            (void)send({NewLine});
            return true;
        }
        const uint32_t kind = pick(0, 17);
        if (kind != 13) place_randomly();
        switch (kind) {
        case 0:
        case 1: {
            if (chance(30) && (padding || w->line_offset < length_of(w->line_number))) {
                w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT);
            } else {
                w->window_flags |= INSERT;
            }
            const char c = static_cast<char>(chance(20) ? ' ' : 'a' + pick(0, 25));
            note(std::string("type ") + c);
            (void)send({static_cast<uint8_t>(c)});
            break;
        }
        case 2:
            if (padding) {
                note("DelEOL");
                (void)send({DelEOL});
                break;
            }
            w->window_flags |= INSERT;
            note("NewLine");
            (void)send({NewLine});
            break;
        case 3:
            note("DelCurChar");
            (void)send({DelCurChar});
            break;
        case 4:
            note("DelLastChar");
            (void)send({DelLastChar});
            break;
        case 5:
            note("DelLine");
            (void)send({DelLine});
            break;
        case 6:
            note("DelEOL");
            (void)send({DelEOL});
            break;
        case 7:
            note("DelNextWord");
            (void)send({DelNextWord});
            break;
        case 8: line_block(); break;
        case 9:
        case 10: column_block(); break;
        case 11: insert_block(); break;
        case 12:
            if (chance(50)) {
                note("BlockLine");
                (void)send({BlockLine});
            } else {
                note("InsLine");
                (void)send({InsLineBlock});
            }
            break;
        case 16: replace_step(); break;
        default:
            note("UNDO");
            (void)send({UNDO});
            break;
        }
        return true;
    }

    // Random search and replacement strings; a description.
    std::string pick_strings() {
        static const char* const patterns[] = {"a", "in", "x", " ", "wo", "}"};
        static const char* const replacements[] = {"", "Q", "a longer text"};
        set_settings_text(settings.search_string, patterns[pick(0, 5)]);
        set_settings_text(settings.replace_string, replacements[pick(0, 2)]);
        return std::string("\"") + settings.search_string + "\" by \"" + settings.replace_string + "\"";
    }

    // A replace command, answered by a few Y and N and then All or Escape.
    void replace_step() {
        const bool forward = chance(60);
        note(std::string(forward ? "replace " : "replace back ") + pick_strings());
        undo_test::keys = {NewLine, NewLine};
        for (uint32_t i = pick(0, 3); i > 0; --i) undo_test::keys.push_back(chance(60) ? 'y' : 'n');
        undo_test::keys.push_back(chance(70) ? 'a' : Abort);
        (void)send({forward ? ReplaceFwd : ReplaceRev});
        undo_test::keys.clear();
    }

    // Now and then a replace-all at the start of a blocking loop: its
    // record goes below the block command's.  An A left over when nothing
    // matched is ignored by the loop.
    void maybe_replace_in_loop(std::vector<uint16_t>* k) {
        if (!chance(25)) return;
        log.push_back("  inside: replace " + pick_strings());
        k->insert(k->end(), {static_cast<uint16_t>(chance(60) ? ReplaceFwd : ReplaceRev), NewLine, NewLine, 'a'});
    }

    void move_keys(std::vector<uint16_t>* keys_out, int32_t lines, int32_t columns) {
        for (int32_t i = 0; i < std::abs(lines); ++i) keys_out->push_back(lines > 0 ? CsrDn : CsrUp);
        for (int32_t i = 0; i < std::abs(columns); ++i) keys_out->push_back(columns > 0 ? CsrRight : CsrLeft);
    }

    void line_block() {
        const uint32_t end = pick(1, w->line_count);
        std::vector<uint16_t> k;
        maybe_replace_in_loop(&k);
        move_keys(&k, static_cast<int32_t>(end) - static_cast<int32_t>(w->line_number), 0);
        if (chance(20)) k.push_back('x');  // beeps, the loop goes on
        static const uint16_t letters[] = {'c', 'd', 'u', 'D', 'U', Abort};
        const uint16_t letter = letters[pick(0, 5)];
        k.push_back(letter);
        note("line block to " + std::to_string(end) + " " + std::to_string(letter));
        (void)block(BlockingLine, k);
    }

    void column_block() {
        const uint32_t end = pick(1, w->line_count);
        const int32_t columns = static_cast<int32_t>(pick(0, 14)) - 7;
        std::vector<uint16_t> k;
        maybe_replace_in_loop(&k);
        move_keys(&k, static_cast<int32_t>(end) - static_cast<int32_t>(w->line_number),
                  std::max<int32_t>(columns, -static_cast<int32_t>(w->line_offset)));
        static const uint16_t letters[] = {'c', 'd', 'u', 'i', 'I', Abort};
        const uint16_t letter = letters[pick(0, 5)];
        k.push_back(letter);
        note("column block to " + std::to_string(end) + " " + std::to_string(columns) + " " +
             std::to_string(letter));
        (void)block(BlockingBlock, k);
    }

    void insert_block() {
        if (block_state.buffer_head == 0) return;
        if (block_state.block_type == BlockingLine) {
            place_randomly();
            note("InsBlock lines");
            (void)send({InsBlock});
            return;
        }
        uint32_t n = 0;
        for (VmHandle h = block_state.buffer_head; h != 0; h = line_lock(h)->next) ++n;
        // Any line, also near the end, where the insertion appends lines.
        const uint32_t number = pick(1, w->line_count);
        uint16_t shortest = UINT16_MAX;
        for (uint32_t i = 0; i < n && number + i <= w->line_count; ++i)
            shortest = std::min(shortest, length_of(number + i));
        place(w, number, static_cast<uint16_t>(pick(0, shortest + (padding ? 4 : 0))));
        note("InsBlock columns");
        (void)send({InsBlock});
    }

    std::string history() const {
        std::string s;
        for (const std::string& line : log) s += line + "\n";
        return s;
    }
};

TEST_F(UndoRandomTest, UndoingEverythingSinceTheSaveGivesTheTextBack) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        windows.clear();
        w = nullptr;
        block_state_release();
        rng.seed(seed);
        make_window({"int main()", "{", "    int x = 1;", "", "    return x;", "}", "  two words here", "END"});
        if (seed % 2 == 0) narrow_view();
        sister = make_sister(6, 2, 3);
        for (int round = 0; round < 5; ++round) {
            // A save: the history starts here.
            undo_clear(w);
            log.clear();
            padding = round % 2 == 1;
            const Lines saved = texts();
            const int steps = static_cast<int>(pick(1, 30));
            for (int i = 0; i < steps; ++i) {
                if (!random_step()) break;
                ASSERT_FALSE(testing::Test::HasFailure()) << "seed " << seed << " round " << round << "\n"
                                                          << history();
                ASSERT_EQ(sister->undo_count, w->undo_count);
                ASSERT_EQ(sister->line_count, w->line_count);
            }
            log.push_back("undo all");
            undo_all();
            ASSERT_FALSE(testing::Test::HasFailure()) << "seed " << seed << " round " << round << "\n"
                                                      << history();
            ASSERT_TRUE(undo_test::as_promised(saved, texts()))
                << "seed " << seed << " round " << round << "\n" << ::testing::PrintToString(saved) << "\n"
                << ::testing::PrintToString(texts()) << "\n" << history();
            ASSERT_EQ(texts(sister), texts());
        }
        for (EditBuffer& b : windows) undo_clear(&b);
    }
}

}  // namespace
