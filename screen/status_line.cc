#include "screen/status_line.hh"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/edit_buffer.hh"
#include "core/editor_state.hh"
#include "screen/screen_output.hh"
#include "system/services.hh"

char message_buffer[MESSAGE_BUFFER_SIZE];
void (*console_write)(const char* text) = nullptr;
void (*message_present)() = nullptr;

namespace {

// Field positions as offsets back from max_column.
constexpr int READ_ONLY_FIELD = 38;
constexpr int INDICATOR_FIELD = 25;
constexpr int CHANGE_FIELD = 17;
constexpr int POSITION_BLOCK = 13;  // "C" 10h, column, "R" 10h, line
// Columns of the name field are screen_width minus this.
constexpr int NAME_FIELD_RESERVE = 50;

// Digit cells of the position block: 5 for the column, 5 for the line, and
// the two blank cells left of the block that a very wide pair may borrow.
constexpr int NUMBER_CELLS = 10;
constexpr int BORROWED_CELLS = 2;

// The narrowest screens that still show the indicators / position fields.
constexpr int INDICATOR_MIN_WIDTH = 27;
constexpr int POSITION_MIN_WIDTH = 17;

constexpr uint8_t CAPS_LOCK = 0x40;
constexpr uint8_t NUM_LOCK = 0x20;
constexpr uint8_t SCROLL_LOCK = 0x10;

constexpr char RIGHT_TRIANGLE = 0x10;

// What the fields showed when they were last drawn; zero at start so the
// first drawing always happens.
uint8_t remembered_shift = 0;
uint16_t remembered_flags = 0;
uint16_t remembered_column = 0;
uint32_t remembered_line = 0;
uint16_t remembered_change = 0;
bool block_widened = false;  // the last position block borrowed the blank cells

// Rewritten in place before each drawing.
char indicator_text[] = "[....]";

// The last message shown, and whether it is still on the row (no status
// line drawn since), so that a new status row after a change of the
// screen's size shows it again until the next key.
char kept_message[MESSAGE_BUFFER_SIZE];
bool message_on_row = false;

// The window whose status the row shows, or null when the row is not ours
// to draw on (no window yet, or the DOS screen).
const EditBuffer* status_window() {
    const EditBuffer* w = current_window;
    if (w == nullptr || w == dos_screen || (w->window_flags & DOS_SCREEN)) return nullptr;
    return w;
}

// Writes `length` characters at `column` of the status row: a field that
// would start left of the row is left out, and the field is cut at the
// row's end, so nothing lands on another row.
void put_field(int column, const char* text, int length) {
    put_clipped(column, status_row, text, length, status_attribute);
}

void put_field(int column, const char* text) {
    put_field(column, text, static_cast<int>(std::strlen(text)));
}

// Clears `count` cells from blank_run (never more than it holds).
void put_blanks(int column, int count) {
    put_field(column, blank_run, std::min(count, blank_run_length));
}

// Length of a text that may lack its NUL within `limit` bytes.
int bounded_length(const char* text, int limit) {
    int n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

// A number left-aligned in `cells` cells, padded from blank_run.
void put_number(int column, const char* digits, int cells) {
    int length = static_cast<int>(std::strlen(digits));
    put_field(column, digits, length);
    put_blanks(column + length, cells - length);
}

void draw_indicators(const EditBuffer& w, uint8_t shift) {
    indicator_text[1] = (shift & CAPS_LOCK) ? 'c' : '.';
    indicator_text[2] = (shift & NUM_LOCK) ? 'n' : '.';
    indicator_text[3] = (shift & SCROLL_LOCK) ? 's' : '.';
    indicator_text[4] = (w.window_flags & INSERT) ? 'i' : '.';
    put_field(max_column - INDICATOR_FIELD, indicator_text);
}

// "Ch"/"Sv", then "C" 10h column "R" 10h line, fitted as the header says.
void draw_positions(const EditBuffer& w) {
    const int m = max_column;
    put_field(m - CHANGE_FIELD, w.change_state == CHANGED ? "Ch" : "Sv");

    char column[8], line[12];
    int column_digits = std::snprintf(column, sizeof column, "%u", static_cast<unsigned>(w.column));
    int line_digits = std::snprintf(line, sizeof line, "%lu", static_cast<unsigned long>(w.line_number));

    int available = NUMBER_CELLS;
    if (column_digits + line_digits > available) available += BORROWED_CELLS;
    int line_cells = std::max(5, line_digits);
    int column_cells = available - line_cells;
    if (column_cells < column_digits) {  // not even the borrowed cells suffice
        column_cells = column_digits;
        line_cells = available - column_cells;
    }
    const char* line_shown = line + (line_digits > line_cells ? line_digits - line_cells : 0);

    bool widened = available > NUMBER_CELLS;
    int start = m - POSITION_BLOCK - (widened ? BORROWED_CELLS : 0);
    if (block_widened && !widened) put_blanks(m - POSITION_BLOCK - BORROWED_CELLS, BORROWED_CELLS);
    block_widened = widened;

    const char column_label[] = {'C', RIGHT_TRIANGLE, 0};
    const char line_label[] = {'R', RIGHT_TRIANGLE, 0};
    put_field(start, column_label);
    put_number(start + 2, column, column_cells);
    put_field(start + 2 + column_cells, line_label);
    put_number(start + 4 + column_cells, line_shown, line_cells);
}

}  // namespace

const char* format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
    va_end(args);
    if (n < 0) message_buffer[0] = '\0';
    return message_buffer;
}

void draw_status_line() {
    if ((editor_state & STATUS_DIRTY) == 0 || (editor_state & STATUS_HELD)) return;
    const EditBuffer* w = status_window();
    if (w == nullptr) return;

    put_blanks(0, screen_width);
    draw_lock_indicators();
    draw_position_fields();

    int name_cells = std::max(0, screen_width - NAME_FIELD_RESERVE);
    int name_length = bounded_length(w->file_name, FILE_NAME_SIZE);
    int skip = std::max(0, name_length - name_cells);
    put_field(0, w->file_name + skip, name_length - skip);

    char kind[16];
    std::snprintf(kind, sizeof kind, "%s %s", (w->window_flags & READ_ONLY) ? "RdOnly" : "      ",
                  (w->window_flags & BINARY) ? "Bin " : "Text");
    put_field(max_column - READ_ONLY_FIELD, kind);

    editor_state &= static_cast<uint16_t>(~STATUS_DIRTY);
    message_on_row = false;
}

void draw_lock_indicators() {
    const EditBuffer* w = status_window();
    if (w == nullptr) return;
    uint8_t shift = shift_state();
    bool changed = shift != remembered_shift || w->window_flags != remembered_flags;
    if (!changed && (editor_state & STATUS_DIRTY) == 0) return;
    if ((editor_state & STATUS_HELD) || screen_width < INDICATOR_MIN_WIDTH) return;
    remembered_shift = shift;
    remembered_flags = w->window_flags;
    draw_indicators(*w, shift);
}

void draw_position_fields() {
    const EditBuffer* w = status_window();
    if (w == nullptr) return;
    bool changed = w->column != remembered_column || w->line_number != remembered_line ||
                   w->change_state != remembered_change;
    if (!changed && (editor_state & STATUS_DIRTY) == 0) return;
    if ((editor_state & STATUS_HELD) || screen_width < POSITION_MIN_WIDTH) return;
    remembered_column = w->column;
    remembered_line = w->line_number;
    remembered_change = w->change_state;
    draw_positions(*w);
}

void show_message(const char* text) {
    if (editor_state & STATUS_HELD) return;
    const EditBuffer* w = current_window;
    if (w != nullptr && (w == dos_screen || (w->window_flags & DOS_SCREEN))) return;
    put_blanks(0, screen_width);
    if (text != nullptr) put_field(0, text, bounded_length(text, screen_width));
    if (text != kept_message) {
        const int length = text != nullptr ? bounded_length(text, MESSAGE_BUFFER_SIZE - 1) : 0;
        if (length > 0) std::memcpy(kept_message, text, static_cast<size_t>(length));
        kept_message[length] = '\0';
    }
    message_on_row = true;
    editor_state |= STATUS_DIRTY;
    if (message_present) message_present();
}

bool message_on_status_row() { return message_on_row; }

void show_message_again() { show_message(kept_message); }

void forget_message() { message_on_row = false; }

void error_message(const char* text) {
    error_beep();
    show_message(text);
}

void message_aborted() { show_message("Command aborted"); }

void message_wait() { show_message("Please Wait..."); }

void message_no_memory() {
    static const char text[] = "*** Not Enough Memory ***";
    const EditBuffer* w = current_window;
    if (w != nullptr && (w == dos_screen || (w->window_flags & DOS_SCREEN))) {
        error_beep();
        if (console_write) console_write(format_message("\r\n%s", text));
        return;
    }
    error_message(text);
}
