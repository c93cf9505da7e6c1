/*
 * Searches for the bracket that pairs with the one under the cursor and runs the command that
 * shows it. The search walks the linked line records one locked line at a time, keeping a nesting
 * depth, and reports a result code without touching the window. The command turns that code into a
 * message, a memory error or a visit to the partner. A visit saves the position before moving, so
 * that the later LastPlace command has somewhere to return to.
 */
#include "search/bracket_match.hh"

#include <cstdio>
#include <cstring>

#include "core/command_codes.hh"
#include "core/dispatch.hh"
#include "core/editor_state.hh"
#include "edit/move.hh"
#include "keys/key_reader.hh"
#include "screen/prompts.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "text/line_list.hh"

namespace {

// The other member of b's pair, or 0 when b is no bracket.
char partner_of(unsigned char b) {
    switch (b) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    case '<': return '>';
    case '>': return '<';
    default: return 0;
    }
}

bool is_opener(unsigned char b) { return b == '(' || b == '[' || b == '{' || b == '<'; }

// The idle hook may be unset, in which case this does nothing.
void run_idle_step() {
    if (key_reader_hooks.idle) key_reader_hooks.idle();
}

}  // namespace

int find_bracket_partner(BracketPlace from, uint32_t line_count, BracketPlace* found) {
    const LineRecord* line = line_lock(from.line);
    if (line == nullptr) return BRACKET_LINE_FAILED;
    // A cursor past the last character, or on an empty line, has no byte to read, so this test
    // must come before the text is indexed.
    if (from.offset >= line->length) return BRACKET_NOT_A_BRACKET;
    const unsigned char b = static_cast<unsigned char>(line_text(line)[from.offset]);
    const unsigned char p = static_cast<unsigned char>(partner_of(b));
    if (p == 0) return BRACKET_NOT_A_BRACKET;

    // The starting bracket counts as depth 1 and is itself never scanned. In "(a(b)c)" from offset
    // 0, the depth goes to 2 at offset 2, back to 1 at offset 4 and to 0 at offset 6, the partner.
    uint32_t depth = 1;
    VmHandle handle = from.line;
    uint32_t number = from.line_number;
    if (is_opener(b)) {
        // Forwards: the rest of the bracket's line, then every byte of each
        // following line, its first one included.
        uint32_t start = from.offset + 1u;
        for (;;) {
            const unsigned char* t = reinterpret_cast<const unsigned char*>(line_text(line));
            for (uint32_t i = start; i < line->length; ++i) {
                if (t[i] == p) {
                    if (--depth == 0) {
                        *found = {handle, number, static_cast<uint16_t>(i)};
                        return BRACKET_FOUND;
                    }
                } else if (t[i] == b) {
                    ++depth;
                }
            }
            // Either the line count or a zero link ends the search, so the walk never goes beyond
            // line_count.
            if (number >= line_count || line->next == 0) return BRACKET_NO_MATCH;
            handle = line->next;
            ++number;
            line = line_lock(handle);
            if (line == nullptr) return BRACKET_LINE_FAILED;
            start = 0;
        }
    }
    // Backwards: the bytes before the bracket, then each preceding line
    // from its end.
    uint32_t end = from.offset;
    for (;;) {
        const unsigned char* t = reinterpret_cast<const unsigned char*>(line_text(line));
        // The test comes before the decrement, so the unsigned index cannot wrap: an end of 3
        // visits 2, 1, 0, and an end of 0 visits nothing.
        for (uint32_t i = end; i-- > 0;) {
            if (t[i] == p) {
                if (--depth == 0) {
                    *found = {handle, number, static_cast<uint16_t>(i)};
                    return BRACKET_FOUND;
                }
            } else if (t[i] == b) {
                ++depth;
            }
        }
        if (number <= 1 || line->prev == 0) return BRACKET_NO_MATCH;
        handle = line->prev;
        --number;
        line = line_lock(handle);
        if (line == nullptr) return BRACKET_LINE_FAILED;
        end = line->length;
    }
}

uint16_t match_bracket(EditBuffer* w) {
    uint16_t result = RESULT_DONE;
    BracketPlace found{};
    // This starting value stands when the cursor is on no bracket, and leads to the refusal
    // message.
    int searched = BRACKET_NOT_A_BRACKET;
    // Whether the cursor stands on a bracket is known before the idle
    // step; the search itself runs after it.
    const LineRecord* line = line_lock(w->cur_line);
    if (line == nullptr) {
        searched = BRACKET_LINE_FAILED;
    } else if (w->line_offset < line->length &&
               partner_of(static_cast<unsigned char>(line_text(line)[w->line_offset])) != 0) {
        run_idle_step();
        searched = find_bracket_partner({w->cur_line, w->line_number, w->line_offset}, w->line_count, &found);
    }

    if (searched == BRACKET_NOT_A_BRACKET) {
        char text[64];
        snprintf(text, sizeof text, "Can only match these %s %s", BRACKET_OPENERS, BRACKET_CLOSERS);
        error_message(text);
    } else if (searched == BRACKET_NO_MATCH) {
        error_message("No match");
    } else if (searched == BRACKET_LINE_FAILED) {
        result = RESULT_NO_MEMORY;
    } else {
        // Remembers whether the status row was already held, so that the caller's hold survives
        // this command.
        const uint16_t held = editor_state & STATUS_HELD;
        save_position(w, POSITION_LAST_PLACE);
        show_message("ESC to put cursor on matching brace");
        editor_state |= STATUS_HELD;
        move_to(w, found.line, static_cast<int32_t>(found.line_number) - static_cast<int32_t>(w->line_number),
                static_cast<uint16_t>(found.offset + 1u));
        run_idle_step();
        FASTPA(w->cursor_x, w->cursor_y, 1, blocking_attribute);
        set_cursor_pos(w->cursor_x, w->cursor_y);
        // Read as a question, so that a resized terminal shows the message
        // again on its new status row.
        const uint16_t key = read_under_question(false);
        // Puts back only the hold bit; other state bits changed during the wait are kept.
        editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held);
        if (key != Abort) {
            editor_state |= STATUS_DIRTY;
            result = dispatch_command(w, LastPlace);
        }
    }
    editor_state |= STATUS_DIRTY;
    w->window_flags |= REDRAW;
    return result;
}
