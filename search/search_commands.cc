#include "search/search_commands.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/settings.hh"
#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "core/windows.hh"
#include "edit/move.hh"
#include "edit/typing.hh"
#include "edit/undo.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "search/regex.hh"
#include "search/search_method.hh"
#include "text/file_load.hh"
#include "text/line_list.hh"

MatchPosition match_position;

namespace {

constexpr int PROMPT_COLUMN = 10;
constexpr int AUTO_WORD_LIMIT = SETTINGS_TEXT_SIZE - 1;

bool is_white(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Ends an auto-search word: white space and the printable punctuation
// other than the underscore.
bool ends_word(unsigned char c) {
    if (is_white(c)) return true;
    if (c < 0x21 || c > 0x7E || c == '_') return false;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    return !letter && !digit;
}

char arrow_of(bool forward) { return forward ? ARROW_FORWARD : ARROW_BACKWARD; }

// Steps the cursor `delta` characters right (left when negative) along its
// line in one move, as that many CsrRight or CsrLeft would, and like them
// takes the last place; no step at all leaves the last place alone.
void step_cursor(EditBuffer* w, int64_t delta) {
    if (delta == 0) return;
    const uint16_t column =
        static_cast<uint16_t>(std::clamp<int64_t>(int64_t{w->line_offset} + delta + 1, 1, MAX_COLUMN));
    if (column != w->column) move_to(w, w->cur_line, 0, column);
    save_position(w, POSITION_LAST_PLACE);
}

// Clears the message row, writes the arrow and `label` and edits `field`
// (a settings string) at column 10.  False on Abort ("Command aborted").
bool prompt_for(bool forward, const char* label, char* field) {
    FASTPS2(0, status_row, blank_run, screen_width, status_attribute);
    char text[16];
    text[0] = arrow_of(forward);
    std::snprintf(text + 1, sizeof text - 1, "%s", label);
    FASTPS(0, status_row, text, status_attribute);
    char edited[SETTINGS_TEXT_SIZE];
    std::memcpy(edited, field, SETTINGS_TEXT_SIZE);
    edited[SETTINGS_TEXT_SIZE - 1] = '\0';
    const int width = std::clamp<int>(screen_width - 12, 1, LINE_INPUT_WIDTH_MASK);
    const uint16_t options = static_cast<uint16_t>(LINE_INPUT_REPLACE_FIRST | width);
    if (line_input(PROMPT_COLUMN, status_row, edited, SETTINGS_TEXT_SIZE, options, status_attribute) == Abort) {
        message_aborted();
        return false;
    }
    std::memcpy(field, edited, SETTINGS_TEXT_SIZE);
    return true;
}

// Takes the word from the cursor on (after white space) into the search
// string.  Returns the count of characters from the cursor to the word's
// end and sets *word_length; 0 with *word_length 0 when there is no word
// (the search string is then empty too).
int64_t take_cursor_word(const EditBuffer* w, uint16_t* word_length) {
    *word_length = 0;
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) return 0;
    const auto* text = reinterpret_cast<const unsigned char*>(line_text(line));
    uint32_t i = w->line_offset;
    while (i < line->length && is_white(text[i])) ++i;
    const uint32_t start = i;
    while (i < line->length && i - start < AUTO_WORD_LIMIT && !ends_word(text[i])) ++i;
    const uint16_t n = static_cast<uint16_t>(i - start);
    std::memcpy(settings.search_string, text + start, n);
    settings.search_string[n] = '\0';
    *word_length = n;
    if (n == 0) return 0;
    return static_cast<int64_t>(i) - w->line_offset;
}

// One walk's outcome: FOUND with the match in match_position, NONE, or a
// method's stop code (negative).
constexpr int32_t WALK_FOUND = 1;
constexpr int32_t WALK_NONE = 0;

struct Walk {
    const SearchMethod* method;
    bool regex;
    bool anchored;  // a regular expression that starts with ^
    // The matcher's work for the whole command: each find is bounded on its
    // own line, and this bounds a command over many lines, so a pattern that
    // is slow on every line stops with "RE too complex." instead of
    // freezing the editor.  It grows with the text walked.
    uint64_t* steps_left;
};

// Steps a command may spend: a floor, and so many per byte walked.
constexpr uint64_t COMMAND_STEP_FLOOR = uint64_t{1} << 24;
constexpr uint64_t COMMAND_STEPS_PER_BYTE = 128;

// Charges one find of n bytes to the command; false when the command's
// budget is spent.
bool charge(const Walk& walk, uint16_t n) {
    if (!walk.regex) return true;
    *walk.steps_left += COMMAND_STEPS_PER_BYTE * n;
    if (regex_steps_used > *walk.steps_left) return false;
    *walk.steps_left -= regex_steps_used;
    return true;
}

// Whether a find result r over n bytes is a match: below n, or for an
// expression an empty match at the very end (as "$" gives).
bool is_match(const Walk& walk, int32_t r, uint16_t n, bool end_allowed) {
    if (r < n) return true;
    return end_allowed && walk.regex && r == n && regex_found;
}

// Forward from index `offset` of `line`; an empty match right at `offset`
// is passed over when `skip_empty` (the previous match ended there).
int32_t walk_forward(const Walk& walk, VmHandle line, uint32_t number, uint32_t offset, bool skip_empty) {
    while (line != 0) {
        const LineRecord* record = line_lock(line);
        if (record == nullptr) return WALK_NONE;
        const uint16_t length = record->length;
        if (offset <= length && !(walk.anchored && offset != 0)) {
            const uint16_t n = static_cast<uint16_t>(length - offset);
            uint16_t found_length = 0;
            const int32_t r = walk.method->find_forward(line_text(record) + offset, n, &found_length);
            if (r < 0) return r;
            if (!charge(walk, n)) return -SEARCH_TOO_COMPLEX;
            if (is_match(walk, r, n, true)) {
                if (skip_empty && r == 0 && found_length == 0) {
                    ++offset;
                    skip_empty = false;
                    continue;
                }
                match_position = {number, static_cast<uint16_t>(offset + r), line, found_length};
                return WALK_FOUND;
            }
        }
        line = record->next;
        ++number;
        offset = 0;
        skip_empty = false;
    }
    return WALK_NONE;
}

// Backward: the first `offset` characters of `line`, then every earlier
// line whole.  A match always starts before `offset`, so the walk moves on.
int32_t walk_backward(const Walk& walk, VmHandle line, uint32_t number, uint32_t offset) {
    bool first = true;
    while (line != 0) {
        const LineRecord* record = line_lock(line);
        if (record == nullptr) return WALK_NONE;
        const uint16_t length = record->length;
        uint16_t n = length;
        if (first && !(walk.anchored && offset != 0)) n = static_cast<uint16_t>(std::min<uint32_t>(offset, length));
        uint16_t found_length = 0;
        const int32_t r = walk.method->find_backward(line_text(record), n, &found_length);
        if (r < 0) return r;
        if (!charge(walk, n)) return -SEARCH_TOO_COMPLEX;
        // An empty match at the end of the text searched lies at the cursor,
        // unless the cursor stands beyond the end of its line.
        if (is_match(walk, r, n, !first || offset > length)) {
            match_position = {number, static_cast<uint16_t>(r), line, found_length};
            return WALK_FOUND;
        }
        line = record->prev;
        --number;
        first = false;
    }
    return WALK_NONE;
}

enum class Outcome { DONE, NO_MEMORY };

// Puts the replacement over the match in match_position, recorded in
// `run` for undo.  False with *outcome NO_MEMORY when the line could not
// grow or its undo copy could not be kept; false after "Line too long"
// when it would pass the limit.
bool apply_replacement(EditBuffer* w, const char* replacement, uint16_t r, Outcome* outcome, bool* moved,
                       UndoReplaceRun* run) {
    const uint16_t m = match_position.match_length;
    const LineRecord* line = line_lock(match_position.line);
    if (line == nullptr) {
        *outcome = Outcome::NO_MEMORY;
        return false;
    }
    // A match the line no longer holds is left alone.
    if (uint32_t{match_position.offset} + m > line->length) return false;
    const uint32_t new_length = uint32_t{line->length} - m + r;
    const uint16_t limit = line_length_limit();
    if (new_length > limit) {
        message_line_too_long();
        return false;
    }
    // Read before the undo copy is made, which may send the line's page out.
    const uint16_t capacity_now = line->capacity;
    if (!undo_replace_line(w, run, match_position.line, match_position.line_number)) {
        *outcome = Outcome::NO_MEMORY;
        return false;
    }
    if (new_length > capacity_now) {
        const uint32_t capacity = std::min<uint32_t>(new_length + LINE_SPARE, limit);
        const VmHandle grown = line_alloc(match_position.line, static_cast<uint16_t>(capacity));
        if (grown == 0) {
            *outcome = Outcome::NO_MEMORY;
            return false;
        }
        // Every window on the file follows the new handle at once, so that
        // none keeps the freed one when the replacement stops after it.
        replace_line_handle(w, match_position.line, grown);
        match_position.line = grown;
        w->cur_line = grown;
        sync_line_ends(w);
        *moved = true;
    }
    LineRecord* target = line_lock(match_position.line);
    if (target == nullptr) {
        *outcome = Outcome::NO_MEMORY;
        return false;
    }
    char* text = line_text(target);
    const uint16_t at = match_position.offset;
    std::memmove(text + at + r, text + at + m, target->length - at - m);
    std::memcpy(text + at, replacement, r);
    target->length = static_cast<uint16_t>(new_length);
    return true;
}

// The replace question; returns 'Y', 'N', 'A' or Abort.  Any other key
// asks it again.  A resized terminal shows it again on its new status row.
uint16_t ask_replace(EditBuffer* w, bool forward) {
    for (;;) {
        show_message(format_message("%c Replace? (Y)es/(N)o/(A)ll/(ESC)ape to abort.", arrow_of(forward)));
        set_cursor_pos(w->cursor_x, w->cursor_y);
        const uint16_t code = read_under_question(false);
        // Once the program has ended the reader gives only codes that end
        // their readers ('C' here, under NO_SEQUENCES): this one ends too.
        if (code == Abort || key_reader_stopped) return Abort;
        if (code >= 0x80) continue;
        switch (code) {
        case 'y': case 'Y': return 'Y';
        case 'n': case 'N': return 'N';
        case 'a': case 'A': return 'A';
        default: break;
        }
    }
}

bool refresh_sister(EditBuffer* s, void* context) {
    const auto* w = static_cast<const EditBuffer*>(context);
    if (s == w || s->file_id != w->file_id) return true;
    const uint32_t number = std::min(std::max<uint32_t>(s->line_number, 1), w->line_count);
    const VmHandle line = find_line(w, number);
    if (line != 0) {
        s->cur_line = line;
        s->line_number = number;
    }
    return true;
}

// The search proper, after the prompts.  `replace` and `auto_word` (the
// length of an auto-search word, 0 otherwise) shape its messages.
uint16_t search_proper(EditBuffer* w, uint16_t code, bool forward, bool replace, uint16_t auto_word) {
    const SearchMethod& method = current_search_method();
    uint64_t steps_left = COMMAND_STEP_FLOOR;
    Walk walk{&method, settings.regular_expressions != 0,
              settings.regular_expressions != 0 && settings.search_string[0] == '^', &steps_left};
    const char arrow = arrow_of(forward);

    if (settings.search_string[0] == '\0') {
        error_message("No search string set");
        if (replace) {
            show_message(format_message("Total replacements: %d.", 0));
            w->window_flags |= REDRAW;
        }
        return RESULT_DONE;
    }
    const int prepared = method.prepare(settings.search_string, forward ? SEARCH_FORWARD : SEARCH_BACKWARD,
                                        settings.case_sensitive != 0);
    if (prepared != SEARCH_READY) {
        // Failures without a message of their own stay silent.
        if (const char* text = search_message(prepared)) error_message(text);
        return RESULT_DONE;
    }

    char replacement[SETTINGS_TEXT_SIZE];
    std::memcpy(replacement, settings.replace_string, SETTINGS_TEXT_SIZE);
    replacement[SETTINGS_TEXT_SIZE - 1] = '\0';
    const auto r = static_cast<uint16_t>(std::strlen(replacement));

    const uint16_t output_before = editor_state & WINDOW_OUTPUT;
    bool confirming = true;
    bool lines_moved = false;
    bool show_total = replace;
    int count = 0;
    Outcome outcome = Outcome::DONE;
    bool after_match = code == NextMatch;
    match_position.line = w->cur_line;
    UndoReplaceRun run{};

    for (;;) {
        // A cursor beyond the end of its line: forward, the search starts
        // at the last character; backward, every character and the line's
        // end lie before the cursor, so the whole line is searched.
        uint32_t offset = w->line_offset;
        if (const LineRecord* line = line_lock(w->cur_line); forward && line != nullptr && offset > line->length)
            offset = line->length > 0 ? line->length - 1u : 0u;
        const int32_t found = forward ? walk_forward(walk, w->cur_line, w->line_number, offset, after_match)
                                      : walk_backward(walk, w->cur_line, w->line_number, offset);
        if (found < 0) {
            if (const char* text = search_message(static_cast<int>(-found))) error_message(text);
            show_total = false;
            break;
        }
        if (found == WALK_NONE) {
            if (replace) break;
            if (auto_word != 0) {
                if (forward) step_cursor(w, -int64_t{auto_word});
                show_message(format_message("%c Not found: \"%s\"", arrow, settings.search_string));
            } else {
                error_message(format_message("%c No match", arrow));
            }
            break;
        }
        const uint16_t end = static_cast<uint16_t>(match_position.offset + match_position.match_length);
        const uint16_t column = static_cast<uint16_t>((forward ? end : match_position.offset) + 1);
        move_to(w, match_position.line, static_cast<int32_t>(int64_t{match_position.line_number} - w->line_number),
                column);
        if (confirming) w->window_flags |= REDRAW;
        else editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
        if (!replace) {
            show_message(format_message("%c Match found", arrow));
            break;
        }
        after_match = true;
        // A binary window's records keep their length.
        if ((w->window_flags & BINARY) && match_position.match_length != r) {
            error_message("Binary: replacement length must match");
            show_total = false;
            break;
        }
        if (confirming) {
            // The sister windows wait with this one: they get the lines as
            // they are now, not handles a grown line has left behind.
            if (count > 0) {
                sync_sister_windows(w, 0);
                if (lines_moved) for_each_window(w, refresh_sister, w);
            }
            const uint16_t answer = ask_replace(w, forward);
            if (answer == Abort) {
                message_aborted();
                break;
            }
            if (answer == 'N') continue;
            if (answer == 'A') {
                confirming = false;
                editor_state = static_cast<uint16_t>(editor_state & ~WINDOW_OUTPUT);
            }
            w->change_state = CHANGED;
        }
        if (!apply_replacement(w, replacement, r, &outcome, &lines_moved, &run)) {
            show_total = false;
            break;
        }
        ++count;
        w->cur_line = match_position.line;
        sync_line_ends(w);
        // Forward, the next search starts behind the replacement; backward,
        // the cursor stays at the match's start and the search goes on
        // before it.
        if (forward) step_cursor(w, int64_t{r} - match_position.match_length);
        undo_replace_moved(w, &run);
    }

    if (show_total) {
        show_message(format_message("Total replacements: %d.", count));
        w->window_flags |= REDRAW;
    }
    editor_state = static_cast<uint16_t>((editor_state & ~WINDOW_OUTPUT) | output_before);
    if (count > 0) {
        w->window_flags |= REDRAW;
        if (lines_moved) for_each_window(w, refresh_sister, w);
    }
    return outcome == Outcome::NO_MEMORY ? RESULT_NO_MEMORY : RESULT_DONE;
}

}  // namespace

bool is_search_command(uint16_t code) {
    switch (code) {
    case SearchFwd: case SearchRev: case ReplaceFwd: case ReplaceRev:
    case NextMatch: case PrevMatch: case AutoSearchFwd: case AutoSearchRev:
        return true;
    default:
        return false;
    }
}

uint16_t search_command(EditBuffer* w, uint16_t code) {
    if (!is_search_command(code)) return RESULT_DONE;
    const bool forward = code == SearchFwd || code == ReplaceFwd || code == NextMatch || code == AutoSearchFwd;
    const bool replace = code == ReplaceFwd || code == ReplaceRev;
    if (replace && (w->window_flags & READ_ONLY)) return RESULT_DONE;

    uint16_t auto_word = 0;
    if (code == SearchFwd || code == SearchRev || replace) {
        if (!prompt_for(forward, replace ? " Replace: " : " Search : ", settings.search_string)) return RESULT_DONE;
        if (replace && !prompt_for(forward, " With   : ", settings.replace_string)) return RESULT_DONE;
    } else if (code == AutoSearchFwd || code == AutoSearchRev) {
        const int64_t distance = take_cursor_word(w, &auto_word);
        if (auto_word == 0) {
            show_message("No search string set");
            return RESULT_DONE;
        }
        if (code == AutoSearchFwd) step_cursor(w, distance);
    }
    const uint16_t result = search_proper(w, code, forward, replace, auto_word);
    sync_sister_windows(w, 0);
    return result;
}
