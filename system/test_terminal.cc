/*
 * Plays the terminal's part in memory: pushed bytes wait in a queue for read_input, and written
 * bytes go through the interpreter, whose screens the read-back functions query. The callbacks
 * installed by test_terminal_open receive only the seam record and reach the shared state through
 * state_of. Time is simulated, so a read that finds nothing moves the clock instead of sleeping.
 * Hooks run synchronously inside read_input and test_terminal_resize, which lets a test react in
 * the middle of the program's own loop.
 */
#include "system/test_terminal.hh"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "system/glyphs.hh"
#include "system/vt_screen.hh"

struct TestTerminalState {
    // input
    std::string input;
    size_t input_read = 0;
    bool input_closed = false;
    void (*input_hook)(TestTerminal*, void*) = nullptr;
    void* input_context = nullptr;
    // clock and size
    uint64_t clock = 0;
    bool resized = false;
    void (*resize_hook)(TestTerminal*, void*) = nullptr;
    void* resize_context = nullptr;
    // output bookkeeping
    int failing_writes = 0;
    uint64_t bytes_sent = 0;
    uint64_t writes = 0;
    std::string last_write;
    std::string output;
    // the screens, the cursor and the modes, kept by the interpreter
    VtScreen vt;
};

namespace {

// The cast holds only for a record that is the first member of a TestTerminal, so these callbacks
// must not be installed in a standalone Terminal.
TestTerminalState& state_of(Terminal* self) { return *reinterpret_cast<TestTerminal*>(self)->state; }

// Cells hold CP437 bytes, as the editor's grid does: a glyph outside the
// code page is counted as not understood and shows as '?'.
char32_t to_cp437(VtScreen* screen, char32_t glyph) {
    if (glyph < 0x80) return glyph;
    const int byte = cp437_from_unicode(glyph);
    if (byte >= 0) return static_cast<char32_t>(byte);
    ++screen->unknown;
    return U'?';
}

// Exchanges bits 0 and 2 and keeps bit 1, because ANSI numbers red 1 and blue 4 while the PC does
// the reverse. Colour 3 (ANSI yellow) becomes 2 | 4 = 6, the PC's brown.
int swap_red_blue(int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

// The PC attribute of a cell: ANSI colours mapped back, the default
// colours light grey on black.
uint8_t pc_attribute(const VtCell& cell) {
    // Bit 3, the bright bit, is kept out of the exchange. Bright red on blue, fg 9 and bg 4, gives
    // 4 | 8 = 12 and 1, so the attribute is 0x1C.
    const int fg = cell.fg == VT_DEFAULT_COLOUR ? 7 : swap_red_blue(cell.fg & 7) | (cell.fg & 8);
    const int bg = cell.bg == VT_DEFAULT_COLOUR ? 0 : swap_red_blue(cell.bg & 7) | (cell.bg & 8);
    return static_cast<uint8_t>(fg | bg << 4);
}

void feed(TestTerminalState& s, const uint8_t* bytes, size_t count) {
    vt_feed(&s.vt, std::string_view(reinterpret_cast<const char*>(bytes), count));
}

int read_input(Terminal* self, uint8_t* buffer, int capacity, int timeout_ms) {
    TestTerminalState& s = state_of(self);
    // The hook runs before the available bytes are counted, so input it pushes is returned by this
    // same call, and closing the input in it takes effect at once.
    if (s.input_read == s.input.size() && s.input_hook != nullptr)
        s.input_hook(reinterpret_cast<TestTerminal*>(self), s.input_context);
    size_t available = s.input.size() - s.input_read;
    if (available == 0) {
        // Reached only with an empty queue, so bytes pushed before the close are still delivered
        // before the end is reported.
        if (s.input_closed) return -1;
        // A wait of 50 ms on an empty queue moves the clock from 0 to 50. A zero or negative
        // timeout leaves it alone, and the call still returns 0.
        if (timeout_ms > 0) s.clock += static_cast<uint64_t>(timeout_ms);
        return 0;
    }
    size_t n = std::min(available, static_cast<size_t>(std::max(capacity, 0)));
    std::copy_n(s.input.data() + s.input_read, n, buffer);
    s.input_read += n;
    if (s.input_read == s.input.size()) {
        s.input.clear();
        s.input_read = 0;
    }
    return static_cast<int>(n);
}

bool write_output(Terminal* self, const uint8_t* bytes, size_t count) {
    TestTerminalState& s = state_of(self);
    // A failing call leaves the screen, the counters and the recorded output as they were; only
    // the number of failures left goes down.
    if (s.failing_writes > 0) {
        --s.failing_writes;
        return false;
    }
    ++s.writes;
    s.bytes_sent += count;
    s.last_write.assign(reinterpret_cast<const char*>(bytes), count);
    s.output += s.last_write;
    feed(s, bytes, count);
    return true;
}

// A command's output goes to an unnamed file and is shown once it ended,
// as a terminal in its normal mode shows it: each line feed also returns
// the carriage.
int command_output(Terminal*) {
    char name[] = "/tmp/quorvane_command_XXXXXX";
    const int fd = mkostemp(name, O_CLOEXEC);
    // With its name removed, the file lasts until the last descriptor on it is closed, so nothing
    // has to be deleted afterwards. When mkostemp fails, the caller gets -1, which the seam
    // defines as using the process's own standard files.
    if (fd >= 0) unlink(name);
    return fd;
}

// Feeding the interpreter directly keeps the command's output out of the write counters and the
// recorded output, which cover only write_output.
void command_done(Terminal* self, int fd) {
    TestTerminalState& s = state_of(self);
    // A descriptor duplicated or inherited by the command shares its file offset, so reading must
    // first go back to the start.
    if (lseek(fd, 0, SEEK_SET) == 0) {
        uint8_t buffer[4096];
        ssize_t n;
        static const uint8_t return_and_feed[] = {'\r', '\n'};
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') feed(s, return_and_feed, 2);
                else feed(s, &buffer[i], 1);
            }
    }
    close(fd);
}

void get_size(Terminal* self, int* columns, int* rows) {
    TestTerminalState& s = state_of(self);
    *columns = s.vt.columns;
    *rows = s.vt.rows;
}

uint64_t clock_ms(Terminal* self) { return state_of(self).clock; }

// Guards the single-cell lookups below: a position off the screen reads as a space with attribute
// 0x07 instead of reaching vt_cell.
bool inside(TestTerminal* t, int column, int row) {
    return column >= 0 && row >= 0 && column < t->state->vt.columns && row < t->state->vt.rows;
}

}  // namespace

TestTerminal* test_terminal_open(int columns, int rows, bool utf8) {
    TestTerminal* t = new TestTerminal{};
    t->state = new TestTerminalState{};
    t->terminal.read_input = read_input;
    t->terminal.write_output = write_output;
    t->terminal.get_size = get_size;
    t->terminal.clock_ms = clock_ms;
    t->terminal.utf8 = utf8;
    t->terminal.command_output = command_output;
    t->terminal.command_done = command_done;
    // A test terminal answers no query: a program that waited for one
    // would hang on a real terminal that does not answer either.
    t->state->vt.answer_queries = false;
    t->state->vt.map_glyph = to_cp437;
    vt_reset(&t->state->vt, columns, rows);
    active_terminal = &t->terminal;
    return t;
}

void test_terminal_close(TestTerminal* t) {
    if (t == nullptr) return;
    // The comparison lets an older terminal be closed while a newer one stays active.
    if (active_terminal == &t->terminal) active_terminal = nullptr;
    delete t->state;
    delete t;
}

void test_terminal_push(TestTerminal* t, const void* bytes, size_t count) {
    t->state->input.append(static_cast<const char*>(bytes), count);
}

void test_terminal_push(TestTerminal* t, std::string_view bytes) {
    test_terminal_push(t, bytes.data(), bytes.size());
}

void test_terminal_close_input(TestTerminal* t) { t->state->input_closed = true; }

size_t test_terminal_pending_input(TestTerminal* t) { return t->state->input.size() - t->state->input_read; }

void test_terminal_set_input_hook(TestTerminal* t, void (*hook)(TestTerminal*, void*), void* context) {
    t->state->input_hook = hook;
    t->state->input_context = context;
}

void test_terminal_set_clock(TestTerminal* t, uint64_t ms) { t->state->clock = ms; }

void test_terminal_advance_clock(TestTerminal* t, uint64_t ms) { t->state->clock += ms; }

void test_terminal_resize(TestTerminal* t, int columns, int rows) {
    TestTerminalState& s = *t->state;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    if (columns == s.vt.columns && rows == s.vt.rows) return;
    vt_resize(&s.vt, columns, rows);
    // The screen is resized and the flag set before the hook runs, so the hook sees the new size
    // and may take the event itself.
    s.resized = true;
    if (s.resize_hook != nullptr) s.resize_hook(t, s.resize_context);
}

void test_terminal_set_resize_hook(TestTerminal* t, void (*hook)(TestTerminal*, void*), void* context) {
    t->state->resize_hook = hook;
    t->state->resize_context = context;
}

bool test_terminal_take_resize(TestTerminal* t) {
    bool resized = t->state->resized;
    t->state->resized = false;
    return resized;
}

// The count replaces what is left of an earlier one; 0 ends the failures.
void test_terminal_fail_writes(TestTerminal* t, int count) { t->state->failing_writes = count; }

std::string test_terminal_row(TestTerminal* t, int row) {
    if (row < 0 || row >= t->state->vt.rows) return {};
    std::string out;
    for (int c = 0; c < t->state->vt.columns; ++c) out += static_cast<char>(vt_cell(&t->state->vt, c, row).glyph);
    return out;
}

uint8_t test_terminal_char(TestTerminal* t, int column, int row) {
    if (!inside(t, column, row)) return ' ';
    return static_cast<uint8_t>(vt_cell(&t->state->vt, column, row).glyph);
}

uint8_t test_terminal_attr(TestTerminal* t, int column, int row) {
    if (!inside(t, column, row)) return 0x07;
    return pc_attribute(vt_cell(&t->state->vt, column, row));
}

void test_terminal_cursor(TestTerminal* t, int* column, int* row) {
    if (column) *column = t->state->vt.column;
    if (row) *row = t->state->vt.row;
}

bool test_terminal_cursor_visible(TestTerminal* t) { return t->state->vt.cursor_visible; }
int test_terminal_cursor_style(TestTerminal* t) { return t->state->vt.cursor_style; }
bool test_terminal_alternate_screen(TestTerminal* t) { return t->state->vt.alternate_shown; }
bool test_terminal_autowrap(TestTerminal* t) { return t->state->vt.autowrap; }
bool test_terminal_application_cursor_keys(TestTerminal* t) { return t->state->vt.application_cursor_keys; }
uint64_t test_terminal_bytes_sent(TestTerminal* t) { return t->state->bytes_sent; }
uint64_t test_terminal_writes(TestTerminal* t) { return t->state->writes; }
std::string test_terminal_last_write(TestTerminal* t) { return t->state->last_write; }
const std::string& test_terminal_output(TestTerminal* t) { return t->state->output; }
// Only the recorded text is emptied; the byte and write counts and the last write stay.
void test_terminal_clear_output(TestTerminal* t) { t->state->output.clear(); }
int test_terminal_bells(TestTerminal* t) { return t->state->vt.bells; }
int test_terminal_scrolls(TestTerminal* t) { return t->state->vt.scrolls; }
int test_terminal_unknown(TestTerminal* t) { return t->state->vt.unknown; }
