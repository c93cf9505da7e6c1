#include "screen/prompts.hh"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/command_codes.hh"
#include "core/editor_state.hh"
#include "keys/key_names.hh"
#include "keys/key_reader.hh"
#include "screen/screen_output.hh"
#include "screen/status_line.hh"
#include "system/services.hh"
#include "system/video.hh"

char line_input_copy[LINE_INPUT_MAX_LENGTH + 1];

namespace {

constexpr uint16_t CHARACTER_LIMIT = 0x0100;  // codes below are typed characters

uint16_t upper_case(uint16_t code) { return code < CHARACTER_LIMIT ? upper_table[code] : code; }

// One read of a single-key answer: the row held and prefix keys not
// followed for its duration, both bits as they were afterwards.
uint16_t read_single_key() {
    assert(next_key != nullptr);
    const uint16_t saved = editor_state & (STATUS_HELD | NO_SEQUENCES);
    editor_state |= STATUS_HELD | NO_SEQUENCES;
    uint16_t code = next_key();
    editor_state = static_cast<uint16_t>((editor_state & ~(STATUS_HELD | NO_SEQUENCES)) | saved);
    return code;
}

// The most cells of a prompt's label (the text left of its field) kept for
// drawing it again on a moved status row.
constexpr int LABEL_LIMIT = LINE_INPUT_MAX_LENGTH;

// The state of one line_input call.
struct Field {
    int column, row, width;
    int requested_width;  // the options' width, before cutting at the edge
    uint8_t attribute;
    // A field on the status row follows that row when the terminal's size
    // changes, with the label the caller put left of it.
    bool on_status_row = false;
    int label_length = 0;
    uint8_t label_chars[LABEL_LIMIT];
    uint8_t label_attrs[LABEL_LIMIT];
    int max_length;   // size - 1
    int h = 0;        // cursor index in the copy
    int s = 0;        // first visible index
    int m = 0;        // length of the copy
    bool insert = true;
    bool replace_pending = false;
};

// The question on the status row while an answer is read (the row as the
// caller's show_message left it), for drawing it again on a moved row;
// and whether the cursor was on that row, and in which column.
struct Question {
    int length = 0;
    uint8_t chars[VIDEO_MAX_COLUMNS];
    uint8_t attrs[VIDEO_MAX_COLUMNS];
    bool cursor_on_row = false;
    int cursor_column = 0;
};

// What holds the status row now: a field of line_input or a question,
// innermost first (null between prompts).  Only the innermost is drawn
// again after a change of the screen's size.
struct Holder {
    Holder* outer;
    Field* field;
    Question* question;
};
Holder* held_top = nullptr;

void keep_question(Question& q) {
    q.length = std::clamp(std::min(static_cast<int>(screen_width), video_columns), 0, VIDEO_MAX_COLUMNS);
    const int64_t first = static_cast<int64_t>(status_row) * video_columns;
    for (int c = 0; c < q.length; ++c) {
        q.chars[c] = video_char(first + c);
        q.attrs[c] = video_attr(first + c);
    }
    int column = 0, row = 0;
    get_cursor_pos(&column, &row);
    q.cursor_on_row = row == status_row;
    q.cursor_column = column;
}

// Draws the question on the status row; true when it also placed the
// cursor there (it was on the row when the question was asked).
bool show_question_again(const Question& q) {
    FASTPS2(0, status_row, blank_run, std::min(static_cast<int>(screen_width), blank_run_length), status_attribute);
    for (int c = 0; c < q.length && c < screen_width; ++c)
        FASTPS2(c, status_row, &q.chars[c], 1, q.attrs[c]);
    if (!q.cursor_on_row) return false;
    set_cursor_pos(std::min(q.cursor_column, static_cast<int>(max_column)), status_row);
    return true;
}

// Reads one code with the row held, the question on it kept for drawing
// again.
uint16_t read_under(Question& q, bool follow_prefixes) {
    keep_question(q);
    forget_message();  // the row's text is the question's now
    Holder h{held_top, nullptr, &q};
    held_top = &h;
    uint16_t code = 0;
    if (follow_prefixes) {
        const uint16_t saved = editor_state & STATUS_HELD;
        editor_state |= STATUS_HELD;
        code = next_key();
        editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | saved);
    } else {
        code = read_single_key();
    }
    held_top = h.outer;
    return code;
}

// The field's width: the requested one, cut at the screen's right edge.
int visible_width(const Field& f) {
    return std::clamp(std::min(f.requested_width, static_cast<int>(screen_width) - f.column), 0,
                      static_cast<int>(LINE_INPUT_WIDTH_MASK));
}

// Takes the label cells left of a status-row field from the screen.
void keep_label(Field& f) {
    f.on_status_row = f.row == status_row;
    if (!f.on_status_row) return;
    f.label_length = std::clamp(std::min(f.column, video_columns), 0, LABEL_LIMIT);
    const int64_t first = static_cast<int64_t>(f.row) * video_columns;
    for (int c = 0; c < f.label_length; ++c) {
        f.label_chars[c] = video_char(first + c);
        f.label_attrs[c] = video_attr(first + c);
    }
}

// The view as at the start of the input: the text before the cursor in
// sight, the cursor in the last cell when the text is longer.
void start_view(Field& f) { f.s = f.h < f.width ? 0 : f.h - std::max(f.width - 1, 0); }

// After a change of the screen's size: a status-row field moves to the new
// status row, which gets its label back, and is cut to the new width.
void follow_status_row(Field& f, bool always = false) {
    if (!f.on_status_row || (!always && f.row == status_row && f.width == visible_width(f))) return;
    f.row = status_row;
    const int old_width = f.width;
    f.width = visible_width(f);
    // A field that narrowed scrolled its text out of sight; at its new
    // width the view starts again as at the start of the input, so the
    // text before the cursor is seen again.
    if (f.width != old_width) start_view(f);
    FASTPS2(0, f.row, blank_run, std::min(static_cast<int>(screen_width), blank_run_length), status_attribute);
    for (int c = 0; c < f.label_length && c < screen_width; ++c)
        FASTPS2(c, f.row, &f.label_chars[c], 1, f.label_attrs[c]);
}

// Keeps the cursor inside the visible cells, then draws them and places
// the cursor.
void draw_field(Field& f) {
    if (f.h < f.s) f.s = f.h;
    if (f.h >= f.s + f.width) f.s = f.width > 0 ? f.h - f.width + 1 : f.h;
    int shown = std::clamp(f.m - f.s, 0, f.width);
    FASTPS2(f.column, f.row, line_input_copy + f.s, shown, f.attribute);
    FASTPS2(f.column + shown, f.row, blank_run, std::min(f.width - shown, blank_run_length), f.attribute);
    set_cursor_pos(f.column + f.h - f.s, f.row);
}

// A code that is not an editing command: checks it and types it.  Returns
// false for a command code outside the table (it leaves the
// replace-on-first-key option pending).
bool type_character(Field& f, uint16_t code, uint16_t options) {
    if (options & LINE_INPUT_DIGITS_ONLY) {
        if (code < '0' || code > '9') {
            error_beep();
            return true;
        }
    } else if (code < CHARACTER_LIMIT && (options & LINE_INPUT_UPPER_CASE)) {
        code = upper_case(code);
    }
    // A NUL would end the text where the user typed it: refused like a command.
    if (code >= CHARACTER_LIMIT || code == 0) {
        error_beep();
        return false;
    }
    if (f.h >= f.max_length && !f.replace_pending) {
        error_beep();
        return true;
    }
    if (f.replace_pending) f.s = f.h = f.m = 0;
    if (f.insert) {
        if (f.m >= f.max_length) {
            error_beep();
            return true;
        }
        std::memmove(line_input_copy + f.h + 1, line_input_copy + f.h, static_cast<size_t>(f.m - f.h));
        ++f.m;
    } else if (f.h == f.m) {
        ++f.m;
    }
    line_input_copy[f.h++] = static_cast<char>(code);
    return true;
}

// A paste into the field: its text up to the first line end, typed as
// characters (a pasted line end never accepts the field).  The first
// character refused ends it, with its one beep.
bool type_pasted(Field& f, uint16_t options) {
    const char* text = paste_text();
    const size_t length = paste_length();
    bool spent = false;
    for (size_t i = 0; i < length && text[i] != '\r'; ++i) {
        const int h = f.h, m = f.m;
        const bool replacing = f.replace_pending;
        spent = type_character(f, static_cast<uint8_t>(text[i]), options) || spent;
        f.replace_pending = false;
        if (!replacing && f.h == h && f.m == m) break;
    }
    return spent;
}

}  // namespace

uint16_t read_answer() {
    Question q;
    for (;;) {
        uint16_t code = read_under(q, false);
        if (code < CHARACTER_LIMIT) code = upper_case(code);
        if (code == 'Y' || code == 'N' || code == 'C') return code;
        error_beep();
    }
}

uint16_t read_under_question(bool follow_prefixes) {
    assert(next_key != nullptr);
    Question q;
    return read_under(q, follow_prefixes);
}

void error_wait_key() {
    if (next_key) (void)read_under_question(false);
}

uint16_t line_input(int column, int row, char* text, int size, uint16_t options, uint8_t attribute) {
    if (text == nullptr || size < 2 || size - 1 > LINE_INPUT_MAX_LENGTH) return Abort;
    assert(next_key != nullptr);

    forget_message();  // a label shown before the field belongs to the prompt
    Field f{};
    f.column = column;
    f.row = row;
    f.attribute = attribute;
    f.max_length = size - 1;
    // The field ends at the screen's right edge.
    f.requested_width = options & LINE_INPUT_WIDTH_MASK;
    f.width = visible_width(f);
    keep_label(f);

    int length = 0;
    while (length < size && text[length] != '\0') ++length;
    if (length > f.max_length) {
        text[0] = '\0';
        length = 0;
    }
    std::memcpy(line_input_copy, text, static_cast<size_t>(length) + 1);
    f.h = f.m = length;
    start_view(f);
    f.replace_pending = (options & LINE_INPUT_REPLACE_FIRST) != 0;

    const uint16_t held_before = editor_state & STATUS_HELD;
    editor_state = static_cast<uint16_t>((editor_state & ~STATUS_DIRTY) | STATUS_HELD);
    int cursor_column = 0, cursor_row = 0;
    get_cursor_pos(&cursor_column, &cursor_row);

    Holder h{held_top, &f, nullptr};
    held_top = &h;
    uint16_t ending = 0;
    while (ending == 0) {
        follow_status_row(f);
        draw_field(f);
        const uint16_t code = next_key();
        bool option_spent = true;
        switch (code) {
            case NullCmd: option_spent = false; break;
            case CsrRight: f.h = std::min(f.h + 1, f.m); break;
            case CsrLeft: f.h = std::max(f.h - 1, 0); break;
            case CsrUp:
            case CsrDn:
                if (options & LINE_INPUT_END_ON_UP_DOWN) ending = code;
                else error_beep();
                break;
            case StartOfLine: f.h = 0; break;
            case EndOfLine: f.h = f.m; break;
            case NewLine: ending = code; break;
            case DOSToggle:
                if (options & LINE_INPUT_END_ON_DOS_TOGGLE) ending = code;
                else error_beep();
                break;
            case DelCurChar:
                if (f.m > 0 && f.h < f.m) {
                    std::memmove(line_input_copy + f.h, line_input_copy + f.h + 1, static_cast<size_t>(f.m - f.h - 1));
                    --f.m;
                }
                break;
            case DelLastChar:
                if (f.h > 0) {
                    std::memmove(line_input_copy + f.h - 1, line_input_copy + f.h, static_cast<size_t>(f.m - f.h));
                    --f.m;
                    --f.h;
                }
                break;
            case DelLine: f.h = f.m = 0; break;
            case ToggleIns: f.insert = !f.insert; break;
            case Abort: ending = code; break;
            case PastedText: option_spent = type_pasted(f, options); break;
            default: option_spent = type_character(f, code, options); break;
        }
        if (option_spent) f.replace_pending = false;
    }

    held_top = h.outer;
    if (ending != Abort) {
        line_input_copy[f.m] = '\0';
        std::memcpy(text, line_input_copy, static_cast<size_t>(f.m) + 1);
    }
    set_cursor_pos(cursor_column, cursor_row);
    editor_state = static_cast<uint16_t>((editor_state & ~STATUS_HELD) | held_before | STATUS_DIRTY);
    return ending;
}

namespace {

bool draw_holder_again(bool always) {
    if (held_top == nullptr) return false;
    if (held_top->question != nullptr) return show_question_again(*held_top->question);
    Field& f = *held_top->field;
    follow_status_row(f, always);
    draw_field(f);
    return true;
}

}  // namespace

bool prompts_follow_screen() { return draw_holder_again(false); }

bool prompts_show_row_again() { return draw_holder_again(true); }

bool prompts_move_field(int column, int row, int width) {
    if (held_top == nullptr || held_top->field == nullptr) return false;
    Field& f = *held_top->field;
    f.column = column;
    f.row = row;
    f.on_status_row = false;
    f.requested_width = width;
    const int old_width = f.width;
    f.width = visible_width(f);
    // As in follow_status_row: a field of another width shows the text
    // before the cursor again.
    if (f.width != old_width) start_view(f);
    draw_field(f);
    return true;
}
