// The random-session driver of the random editing tests: a fixture that
// picks random steps (typing, line ends, the deletions, line and column
// blocks with their loop keys, InsBlock, BlockLine and InsLine, search and
// replace, also inside the blocking loop, InsFile, moves and UNDO) for the
// current window and keeps a log of them, so that a failing seed reads as
// the session that broke.  The tests decide how a step runs (with or
// without faults) and what they check after it.
//
// Padding rounds let the cursor stand beyond the end of its line (and type
// over the end in overwrite mode); they leave NewLine out, since the undo
// of a split joins the lines again and a blank left at the end of the
// upper one would then stand inside the joined line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.hh"
#include "undo_fixture.hh"

class RandomSessionTest : public UndoTest {
  protected:
    using Lines = std::vector<std::string>;

    // What a step may do to the text.
    enum class Effect { ADDS, REMOVES, NONE, ANY };
    struct Step {
        std::vector<uint16_t> codes;  // through the dispatcher, in order
        std::vector<uint16_t> keys;   // for the prompts and the blocking loop
        Effect effect = Effect::ANY;
        bool whole = false;  // all or nothing: a failure leaves the text as it was
    };

    std::mt19937 rng;
    std::vector<std::string> log;
    EditBuffer* sister = nullptr;  // noted beside each step when set
    bool padding = false;          // the cursor may stand beyond the end of the text
    std::string insert_name;       // the file InsFile steps insert; none when empty

    uint32_t pick(uint32_t low, uint32_t high) {  // inclusive
        return std::uniform_int_distribution<uint32_t>(low, high)(rng);
    }
    bool chance(int percent) { return pick(1, 100) <= static_cast<uint32_t>(percent); }

    // The text of `b` (the window when null).  Bounded by the line count,
    // so that a broken list fails the test rather than running on.
    Lines read_text(const EditBuffer* b = nullptr) const {
        if (b == nullptr) b = w;
        Lines out;
        VmHandle h = b->first_line;
        for (uint32_t n = 0; h != 0; ++n) {
            if (n > b->line_count) {
                ADD_FAILURE() << "the list runs past its " << b->line_count << " lines";
                break;
            }
            const LineRecord* line = line_lock(h);
            if (line == nullptr) {
                ADD_FAILURE() << "a line cannot be read";
                break;
            }
            out.emplace_back(line_text(line), line->length);
            h = line->next;
        }
        return out;
    }
    uint16_t length_of(uint32_t number) const {
        const Lines t = read_text();
        return number - 1 < t.size() ? static_cast<uint16_t>(t[number - 1].size()) : 0;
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
        if (sister != nullptr) s << " [sister " << sister->line_number << " row " << sister->cursor_y << "]";
        log.push_back(s.str());
    }
    std::string history() const {
        std::string s;
        for (const std::string& line : log) s += line + "\n";
        return s;
    }

    // One random step for the current window, placed first.  False when the
    // round must end: a file of fewer than three lines grows by NewLine,
    // which a padding round cannot type.
    bool random_step(Step* s) {
        *s = Step{};
        if (w->line_count < 3) {
            if (padding) return false;
            place(w, 1, 0);
            w->window_flags |= INSERT;
            note("grow");
            set(s, {NewLine}, Effect::ADDS, true);
            return true;
        }
        const uint32_t kind = pick(0, 19);
        if (kind != 13) place_randomly();
        switch (kind) {
        case 0:
        case 1: {
            const bool overwrite = chance(30) && (padding || w->line_offset < length_of(w->line_number));
            if (overwrite) {
                w->window_flags = static_cast<uint16_t>(w->window_flags & ~INSERT);
            } else {
                w->window_flags |= INSERT;
            }
            const char c = static_cast<char>(chance(20) ? ' ' : 'a' + pick(0, 25));
            note(std::string("type ") + c);
            set(s, {static_cast<uint8_t>(c)}, overwrite ? Effect::ANY : Effect::ADDS, true);
            break;
        }
        case 2:
            if (padding) {
                note("DelEOL");
                set(s, {DelEOL}, Effect::REMOVES, false);
                break;
            }
            w->window_flags |= INSERT;
            note("NewLine");
            set(s, {NewLine}, Effect::ADDS, true);
            break;
        case 3: note("DelCurChar"); set(s, {DelCurChar}, Effect::REMOVES, true); break;
        case 4: note("DelLastChar"); set(s, {DelLastChar}, Effect::REMOVES, true); break;
        case 5: note("DelLine"); set(s, {DelLine}, Effect::REMOVES, true); break;
        case 6: note("DelEOL"); set(s, {DelEOL}, Effect::REMOVES, false); break;
        case 7: note("DelNextWord"); set(s, {DelNextWord}, Effect::REMOVES, false); break;
        case 8: line_block(s); break;
        case 9:
        case 10: column_block(s); break;
        case 11: insert_block(s); break;
        case 12:
            if (chance(50)) {
                note("BlockLine");
                set(s, {BlockLine}, Effect::NONE, false);
            } else {
                note("InsLine");
                set(s, {InsLineBlock}, Effect::ADDS, true);
            }
            break;
        case 14: search(s); break;
        case 17: replace(s); break;
        case 15:
            if (!padding && !insert_name.empty()) {
                note("InsFile");
                for (char c : insert_name) s->keys.push_back(static_cast<uint8_t>(c));
                s->keys.push_back(NewLine);
                set(s, {InsFile}, Effect::ADDS, true);
                break;
            }
            [[fallthrough]];
        case 16:
            note("moves");
            set(s, {static_cast<uint16_t>(chance(50) ? PageDn : PageUp), CsrDn, EndOfLine}, Effect::NONE, false);
            break;
        default:
            note("UNDO");
            set(s, {UNDO}, Effect::ANY, false);
            break;
        }
        return true;
    }

    // Runs a step without faults: its keys scripted, its codes through the
    // dispatcher with the invariants checked after each.
    uint16_t run_plain(const Step& s) {
        undo_test::keys.assign(s.keys.begin(), s.keys.end());
        const uint16_t result = send(s.codes);
        undo_test::keys.clear();
        return result;
    }

  private:
    static void set(Step* s, std::vector<uint16_t> codes, Effect effect, bool whole) {
        s->codes = std::move(codes);
        s->effect = effect;
        s->whole = whole;
    }

    // Random search and replacement strings; a description.
    std::string pick_strings() {
        static const char* const patterns[] = {"a", "in", "x", " ", "wo", "}", "e"};
        static const char* const replacements[] = {"", "Q", "a longer text"};
        set_settings_text(settings.search_string, patterns[pick(0, 6)]);
        set_settings_text(settings.replace_string, replacements[pick(0, 2)]);
        return std::string("\"") + settings.search_string + "\" by \"" + settings.replace_string + "\"";
    }
    void move_keys(std::vector<uint16_t>* k, int32_t lines, int32_t columns) {
        for (int32_t i = 0; i < std::abs(lines); ++i) k->push_back(lines > 0 ? CsrDn : CsrUp);
        for (int32_t i = 0; i < std::abs(columns); ++i) k->push_back(columns > 0 ? CsrRight : CsrLeft);
    }
    // Now and then a replace-all at the start of a blocking loop: its
    // record goes below the block command's, and the text may then change
    // in any way.  An A left over when nothing matched is ignored by the loop.
    bool maybe_replace_in_loop(Step* s) {
        if (!chance(25)) return false;
        log.push_back("  inside: replace " + pick_strings());
        s->keys.insert(s->keys.end(), {static_cast<uint16_t>(chance(60) ? ReplaceFwd : ReplaceRev), NewLine, NewLine, 'a'});
        return true;
    }
    void line_block(Step* s) {
        const uint32_t end = pick(1, w->line_count);
        const bool replaces = maybe_replace_in_loop(s);
        move_keys(&s->keys, static_cast<int32_t>(end) - static_cast<int32_t>(w->line_number), 0);
        if (chance(20)) s->keys.push_back('x');  // beeps, the loop goes on
        static const uint16_t letters[] = {'c', 'd', 'u', 'D', 'U', Abort};
        const uint16_t letter = letters[pick(0, 5)];
        s->keys.push_back(letter);
        note("line block to " + std::to_string(end) + " " + std::to_string(letter));
        set(s, {BlockingLine}, letter == 'c' || letter == Abort ? Effect::NONE : Effect::REMOVES, false);
        if (replaces) s->effect = Effect::ANY;
    }
    void column_block(Step* s) {
        const uint32_t end = pick(1, w->line_count);
        const int32_t columns = static_cast<int32_t>(pick(0, 14)) - 7;
        const bool replaces = maybe_replace_in_loop(s);
        move_keys(&s->keys, static_cast<int32_t>(end) - static_cast<int32_t>(w->line_number),
                  std::max<int32_t>(columns, -static_cast<int32_t>(w->line_offset)));
        static const uint16_t letters[] = {'c', 'd', 'u', 'i', 'I', Abort};
        const uint16_t letter = letters[pick(0, 5)];
        s->keys.push_back(letter);
        note("column block to " + std::to_string(end) + " " + std::to_string(columns) + " " + std::to_string(letter));
        set(s, {BlockingBlock},
            letter == 'c' || letter == Abort ? Effect::NONE
            : letter == 'i' || letter == 'I' ? Effect::ADDS
                                             : Effect::REMOVES,
            false);
        if (replaces) s->effect = Effect::ANY;
    }
    // InsBlock of a column block at any line, also near the end, where the
    // insertion appends lines.
    void insert_block(Step* s) {
        set(s, {InsBlock}, Effect::ADDS, false);
        if (block_state.buffer_head == 0 || block_state.block_type == BlockingLine) {
            note("InsBlock lines");
            return;
        }
        uint32_t n = 0;
        for (VmHandle h = block_state.buffer_head; h != 0; ++n) {
            const LineRecord* line = line_lock(h);
            if (line == nullptr) break;
            h = line->next;
        }
        const uint32_t number = pick(1, w->line_count);
        uint16_t shortest = UINT16_MAX;
        for (uint32_t i = 0; i < n && number + i <= w->line_count; ++i)
            shortest = std::min(shortest, length_of(number + i));
        place(w, number, static_cast<uint16_t>(pick(0, shortest + (padding ? 4 : 0))));
        note("InsBlock columns");
    }
    void search(Step* s) {
        if (!chance(40)) return replace(s);
        note("search for " + pick_strings());
        set(s, {static_cast<uint16_t>(chance(50) ? SearchFwd : SearchRev)}, Effect::NONE, false);
        s->keys = {NewLine};
    }
    // A replace command, answered by a few Y and N and then All or Escape.
    void replace(Step* s) {
        const bool forward = chance(65);
        note(std::string(forward ? "replace " : "replace back ") + pick_strings());
        set(s, {forward ? ReplaceFwd : ReplaceRev}, Effect::ANY, false);
        s->keys = {NewLine, NewLine};
        for (uint32_t i = pick(0, 3); i > 0; --i) s->keys.push_back(chance(60) ? 'y' : 'n');
        s->keys.push_back(chance(70) ? 'a' : Abort);
    }
};
