#include "system/test_terminal.hh"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "system/glyphs.hh"

namespace {

constexpr int DEFAULT_COLOUR = -1;

struct Screen {
    std::vector<uint8_t> chars;
    std::vector<uint8_t> attrs;
    int cursor_column = 0;
    int cursor_row = 0;
    bool wrap_pending = false;
};

}  // namespace

struct TestTerminalState {
    int columns = 80;
    int rows = 25;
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
    int bells = 0;
    int scrolls = 0;
    int unknown = 0;
    // terminal state
    Screen main_screen;
    Screen alternate_screen;
    bool alternate = false;
    int saved_column = 0;  // cursor saved by ?1049h
    int saved_row = 0;
    int fg = DEFAULT_COLOUR;  // ANSI colour 0-15
    int bg = DEFAULT_COLOUR;
    bool cursor_visible = true;
    int cursor_style = 0;
    bool autowrap = true;
    bool application_cursor_keys = false;
    // parser
    enum class Mode { ground, escape, csi, utf8 } mode = Mode::ground;
    std::string sequence;  // CSI bytes after "ESC ["
    uint32_t code_point = 0;
    int utf8_remaining = 0;

    Screen& screen() { return alternate ? alternate_screen : main_screen; }
};

namespace {

TestTerminalState& state_of(Terminal* self) { return *reinterpret_cast<TestTerminal*>(self)->state; }

int swap_red_blue(int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

uint8_t pen_attribute(const TestTerminalState& s) {
    int fg = s.fg == DEFAULT_COLOUR ? 7 : swap_red_blue(s.fg & 7) | (s.fg & 8);
    int bg = s.bg == DEFAULT_COLOUR ? 0 : swap_red_blue(s.bg & 7) | (s.bg & 8);
    return static_cast<uint8_t>(fg | bg << 4);
}

void blank_screen(TestTerminalState& s, Screen& screen) {
    size_t cells = static_cast<size_t>(s.columns) * s.rows;
    screen.chars.assign(cells, ' ');
    screen.attrs.assign(cells, 0x07);
    screen.cursor_column = screen.cursor_row = 0;
    screen.wrap_pending = false;
}

void resize_screen(Screen& screen, int old_columns, int old_rows, int columns, int rows) {
    std::vector<uint8_t> chars(static_cast<size_t>(columns) * rows, ' ');
    std::vector<uint8_t> attrs(chars.size(), 0x07);
    for (int r = 0; r < std::min(rows, old_rows); ++r)
        for (int c = 0; c < std::min(columns, old_columns); ++c) {
            chars[static_cast<size_t>(r) * columns + c] = screen.chars[static_cast<size_t>(r) * old_columns + c];
            attrs[static_cast<size_t>(r) * columns + c] = screen.attrs[static_cast<size_t>(r) * old_columns + c];
        }
    screen.chars.swap(chars);
    screen.attrs.swap(attrs);
    screen.cursor_column = std::min(screen.cursor_column, columns - 1);
    screen.cursor_row = std::min(screen.cursor_row, rows - 1);
    screen.wrap_pending = false;
}

// Erases cells [from, to) of the current screen in the pen's background.
void erase(TestTerminalState& s, size_t from, size_t to) {
    Screen& screen = s.screen();
    uint8_t attribute = static_cast<uint8_t>((pen_attribute(s) & 0xF0) | 0x07);
    for (size_t i = from; i < to && i < screen.chars.size(); ++i) {
        screen.chars[i] = ' ';
        screen.attrs[i] = attribute;
    }
}

void line_feed(TestTerminalState& s) {
    Screen& screen = s.screen();
    if (screen.cursor_row + 1 < s.rows) {
        ++screen.cursor_row;
        return;
    }
    size_t width = static_cast<size_t>(s.columns);
    screen.chars.erase(screen.chars.begin(), screen.chars.begin() + static_cast<std::ptrdiff_t>(width));
    screen.attrs.erase(screen.attrs.begin(), screen.attrs.begin() + static_cast<std::ptrdiff_t>(width));
    screen.chars.insert(screen.chars.end(), width, ' ');
    screen.attrs.insert(screen.attrs.end(), width, 0x07);
    ++s.scrolls;
}

void put_glyph(TestTerminalState& s, uint8_t byte) {
    Screen& screen = s.screen();
    if (screen.wrap_pending && s.autowrap) {
        screen.cursor_column = 0;
        line_feed(s);
    }
    screen.wrap_pending = false;
    size_t i = static_cast<size_t>(screen.cursor_row) * s.columns + screen.cursor_column;
    screen.chars[i] = byte;
    screen.attrs[i] = pen_attribute(s);
    if (screen.cursor_column + 1 < s.columns) ++screen.cursor_column;
    else if (s.autowrap) screen.wrap_pending = true;
}

void move_cursor(TestTerminalState& s, int column, int row) {
    Screen& screen = s.screen();
    screen.cursor_column = std::clamp(column, 0, s.columns - 1);
    screen.cursor_row = std::clamp(row, 0, s.rows - 1);
    screen.wrap_pending = false;
}

void apply_sgr(TestTerminalState& s, const std::vector<int>& params) {
    if (params.empty()) {
        s.fg = s.bg = DEFAULT_COLOUR;
        return;
    }
    for (int p : params) {
        if (p == 0 || p == -1) s.fg = s.bg = DEFAULT_COLOUR;
        else if (p >= 30 && p <= 37) s.fg = p - 30;
        else if (p >= 90 && p <= 97) s.fg = p - 90 + 8;
        else if (p == 39) s.fg = DEFAULT_COLOUR;
        else if (p >= 40 && p <= 47) s.bg = p - 40;
        else if (p >= 100 && p <= 107) s.bg = p - 100 + 8;
        else if (p == 49) s.bg = DEFAULT_COLOUR;
        else ++s.unknown;
    }
}

void set_private_mode(TestTerminalState& s, int mode, bool on) {
    switch (mode) {
    case 1: s.application_cursor_keys = on; break;
    case 7: s.autowrap = on; break;
    case 25: s.cursor_visible = on; break;
    case 1049:
        if (on == s.alternate) break;
        if (on) {
            s.saved_column = s.main_screen.cursor_column;
            s.saved_row = s.main_screen.cursor_row;
            s.alternate = true;
            blank_screen(s, s.alternate_screen);
        } else {
            s.alternate = false;
            move_cursor(s, s.saved_column, s.saved_row);
        }
        break;
    default: ++s.unknown;
    }
}

void run_csi(TestTerminalState& s) {
    const std::string& q = s.sequence;
    char final_byte = q.back();
    std::string body = q.substr(0, q.size() - 1);
    char marker = 0;
    if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=')) {
        marker = body[0];
        body.erase(0, 1);
    }
    std::string intermediates;
    while (!body.empty() && body.back() >= 0x20 && body.back() <= 0x2F) {
        intermediates.insert(intermediates.begin(), body.back());
        body.pop_back();
    }
    std::vector<int> params;
    if (!body.empty()) {
        int value = -1;
        for (char ch : body) {
            if (ch >= '0' && ch <= '9') value = (value < 0 ? 0 : value) * 10 + (ch - '0');
            else if (ch == ';') {
                params.push_back(value);
                value = -1;
            } else {
                ++s.unknown;
                return;
            }
        }
        params.push_back(value);
    }
    auto param = [&](size_t i, int fallback) {
        return i < params.size() && params[i] > 0 ? params[i] : fallback;
    };
    Screen& screen = s.screen();
    const int column = screen.cursor_column;
    const int row = screen.cursor_row;
    if (marker == '?') {
        if ((final_byte == 'h' || final_byte == 'l') && intermediates.empty()) {
            for (int p : params) set_private_mode(s, p, final_byte == 'h');
        } else {
            ++s.unknown;
        }
        return;
    }
    if (marker != 0) {
        ++s.unknown;
        return;
    }
    if (intermediates == " " && final_byte == 'q') {
        s.cursor_style = params.empty() || params[0] < 0 ? 0 : params[0];
        return;
    }
    if (!intermediates.empty()) {
        ++s.unknown;
        return;
    }
    const size_t here = static_cast<size_t>(row) * s.columns + column;
    const size_t row_start = static_cast<size_t>(row) * s.columns;
    switch (final_byte) {
    case 'H':
    case 'f': move_cursor(s, param(1, 1) - 1, param(0, 1) - 1); break;
    case 'A': move_cursor(s, column, row - param(0, 1)); break;
    case 'B': move_cursor(s, column, row + param(0, 1)); break;
    case 'C': move_cursor(s, column + param(0, 1), row); break;
    case 'D': move_cursor(s, column - param(0, 1), row); break;
    case 'G': move_cursor(s, param(0, 1) - 1, row); break;
    case 'd': move_cursor(s, column, param(0, 1) - 1); break;
    case 'm': apply_sgr(s, params); break;
    case 'J': {
        int p = params.empty() || params[0] < 0 ? 0 : params[0];
        if (p == 0) erase(s, here, screen.chars.size());
        else if (p == 1) erase(s, 0, here + 1);
        else if (p == 2 || p == 3) erase(s, 0, screen.chars.size());
        else ++s.unknown;
        break;
    }
    case 'K': {
        int p = params.empty() || params[0] < 0 ? 0 : params[0];
        if (p == 0) erase(s, here, row_start + s.columns);
        else if (p == 1) erase(s, row_start, here + 1);
        else if (p == 2) erase(s, row_start, row_start + s.columns);
        else ++s.unknown;
        break;
    }
    case '@':
    case 'P': {
        // ICH / DCH: cells from the cursor to the row's end move right
        // (the last ones fall off) or left (blanks come in at the end).
        const size_t n = std::min<size_t>(static_cast<size_t>(param(0, 1)), static_cast<size_t>(s.columns - column));
        const size_t row_end = row_start + s.columns;
        auto shift = [&](auto& cells) {
            if (final_byte == '@')
                std::copy_backward(cells.begin() + static_cast<std::ptrdiff_t>(here),
                                   cells.begin() + static_cast<std::ptrdiff_t>(row_end - n),
                                   cells.begin() + static_cast<std::ptrdiff_t>(row_end));
            else
                std::copy(cells.begin() + static_cast<std::ptrdiff_t>(here + n),
                          cells.begin() + static_cast<std::ptrdiff_t>(row_end),
                          cells.begin() + static_cast<std::ptrdiff_t>(here));
        };
        shift(screen.chars);
        shift(screen.attrs);
        if (final_byte == '@') erase(s, here, here + n);
        else erase(s, row_end - n, row_end);
        screen.wrap_pending = false;
        break;
    }
    case 'L':
    case 'M': {
        // IL / DL: rows from the cursor's to the bottom move down (the last
        // ones fall off) or up (blank rows come in at the bottom); the
        // cursor goes to the row's first column.
        const size_t n = std::min<size_t>(static_cast<size_t>(param(0, 1)), static_cast<size_t>(s.rows - row));
        const size_t width = static_cast<size_t>(s.columns);
        const size_t end = static_cast<size_t>(s.rows) * width;
        const size_t span = n * width;
        auto shift = [&](auto& cells) {
            if (final_byte == 'L')
                std::copy_backward(cells.begin() + static_cast<std::ptrdiff_t>(row_start),
                                   cells.begin() + static_cast<std::ptrdiff_t>(end - span),
                                   cells.begin() + static_cast<std::ptrdiff_t>(end));
            else
                std::copy(cells.begin() + static_cast<std::ptrdiff_t>(row_start + span),
                          cells.begin() + static_cast<std::ptrdiff_t>(end),
                          cells.begin() + static_cast<std::ptrdiff_t>(row_start));
        };
        shift(screen.chars);
        shift(screen.attrs);
        if (final_byte == 'L') erase(s, row_start, row_start + span);
        else erase(s, end - span, end);
        move_cursor(s, 0, row);
        break;
    }
    default: ++s.unknown;
    }
}

void glyph_from_unicode(TestTerminalState& s, uint32_t code_point) {
    int byte = cp437_from_unicode(code_point);
    if (byte < 0) {
        ++s.unknown;
        byte = '?';
    }
    put_glyph(s, static_cast<uint8_t>(byte));
}

void feed(TestTerminalState& s, uint8_t b) {
    using Mode = TestTerminalState::Mode;
    switch (s.mode) {
    case Mode::escape:
        if (b == '[') {
            s.mode = Mode::csi;
            s.sequence.clear();
        } else {
            if (b != '=' && b != '>') ++s.unknown;
            s.mode = Mode::ground;
        }
        return;
    case Mode::csi:
        s.sequence += static_cast<char>(b);
        if (b >= 0x40 && b <= 0x7E) {
            s.mode = Mode::ground;
            run_csi(s);
        } else if (b < 0x20 || s.sequence.size() > 64) {
            ++s.unknown;
            s.mode = Mode::ground;
        }
        return;
    case Mode::utf8:
        if ((b & 0xC0) == 0x80) {
            s.code_point = s.code_point << 6 | (b & 0x3F);
            if (--s.utf8_remaining == 0) {
                s.mode = Mode::ground;
                glyph_from_unicode(s, s.code_point);
            }
            return;
        }
        ++s.unknown;  // a broken sequence; the byte starts afresh
        s.mode = Mode::ground;
        break;
    case Mode::ground: break;
    }
    Screen& screen = s.screen();
    if (b == 0x1B) {
        s.mode = Mode::escape;
    } else if (b == '\r') {
        screen.cursor_column = 0;
        screen.wrap_pending = false;
    } else if (b == '\n') {
        screen.wrap_pending = false;
        line_feed(s);
    } else if (b == 0x08) {
        move_cursor(s, screen.cursor_column - 1, screen.cursor_row);
    } else if (b == 0x07) {
        ++s.bells;
    } else if (b >= 0x20 && b < 0x7F) {
        put_glyph(s, b);
    } else if (b >= 0xC2 && b <= 0xDF) {
        s.mode = Mode::utf8;
        s.code_point = b & 0x1F;
        s.utf8_remaining = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        s.mode = Mode::utf8;
        s.code_point = b & 0x0F;
        s.utf8_remaining = 2;
    } else {
        ++s.unknown;
    }
}

int read_input(Terminal* self, uint8_t* buffer, int capacity, int timeout_ms) {
    TestTerminalState& s = state_of(self);
    if (s.input_read == s.input.size() && s.input_hook != nullptr)
        s.input_hook(reinterpret_cast<TestTerminal*>(self), s.input_context);
    size_t available = s.input.size() - s.input_read;
    if (available == 0) {
        if (s.input_closed) return -1;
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
    if (s.failing_writes > 0) {
        --s.failing_writes;
        return false;
    }
    ++s.writes;
    s.bytes_sent += count;
    s.last_write.assign(reinterpret_cast<const char*>(bytes), count);
    s.output += s.last_write;
    for (size_t i = 0; i < count; ++i) feed(s, bytes[i]);
    return true;
}

// A command's output goes to an unnamed file and is shown once it ended,
// as a terminal in its normal mode shows it: each line feed also returns
// the carriage.
int command_output(Terminal*) {
    char name[] = "/tmp/quorvane_command_XXXXXX";
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

void command_done(Terminal* self, int fd) {
    TestTerminalState& s = state_of(self);
    if (lseek(fd, 0, SEEK_SET) == 0) {
        uint8_t buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') feed(s, '\r');
                feed(s, buffer[i]);
            }
    }
    close(fd);
}

void get_size(Terminal* self, int* columns, int* rows) {
    TestTerminalState& s = state_of(self);
    *columns = s.columns;
    *rows = s.rows;
}

uint64_t clock_ms(Terminal* self) { return state_of(self).clock; }

const Screen& visible(TestTerminal* t) { return t->state->screen(); }

bool inside(TestTerminal* t, int column, int row) {
    return column >= 0 && row >= 0 && column < t->state->columns && row < t->state->rows;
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
    t->state->columns = std::max(columns, 1);
    t->state->rows = std::max(rows, 1);
    blank_screen(*t->state, t->state->main_screen);
    blank_screen(*t->state, t->state->alternate_screen);
    active_terminal = &t->terminal;
    return t;
}

void test_terminal_close(TestTerminal* t) {
    if (t == nullptr) return;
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
    if (columns == s.columns && rows == s.rows) return;
    resize_screen(s.main_screen, s.columns, s.rows, columns, rows);
    resize_screen(s.alternate_screen, s.columns, s.rows, columns, rows);
    s.columns = columns;
    s.rows = rows;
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

void test_terminal_fail_writes(TestTerminal* t, int count) { t->state->failing_writes = count; }

std::string test_terminal_row(TestTerminal* t, int row) {
    if (row < 0 || row >= t->state->rows) return {};
    const Screen& screen = visible(t);
    auto start = screen.chars.begin() + static_cast<std::ptrdiff_t>(row) * t->state->columns;
    return std::string(start, start + t->state->columns);
}

uint8_t test_terminal_char(TestTerminal* t, int column, int row) {
    if (!inside(t, column, row)) return ' ';
    return visible(t).chars[static_cast<size_t>(row) * t->state->columns + column];
}

uint8_t test_terminal_attr(TestTerminal* t, int column, int row) {
    if (!inside(t, column, row)) return 0x07;
    return visible(t).attrs[static_cast<size_t>(row) * t->state->columns + column];
}

void test_terminal_cursor(TestTerminal* t, int* column, int* row) {
    const Screen& screen = visible(t);
    if (column) *column = screen.cursor_column;
    if (row) *row = screen.cursor_row;
}

bool test_terminal_cursor_visible(TestTerminal* t) { return t->state->cursor_visible; }
int test_terminal_cursor_style(TestTerminal* t) { return t->state->cursor_style; }
bool test_terminal_alternate_screen(TestTerminal* t) { return t->state->alternate; }
bool test_terminal_autowrap(TestTerminal* t) { return t->state->autowrap; }
bool test_terminal_application_cursor_keys(TestTerminal* t) { return t->state->application_cursor_keys; }
uint64_t test_terminal_bytes_sent(TestTerminal* t) { return t->state->bytes_sent; }
uint64_t test_terminal_writes(TestTerminal* t) { return t->state->writes; }
std::string test_terminal_last_write(TestTerminal* t) { return t->state->last_write; }
const std::string& test_terminal_output(TestTerminal* t) { return t->state->output; }
void test_terminal_clear_output(TestTerminal* t) { t->state->output.clear(); }
int test_terminal_bells(TestTerminal* t) { return t->state->bells; }
int test_terminal_scrolls(TestTerminal* t) { return t->state->scrolls; }
int test_terminal_unknown(TestTerminal* t) { return t->state->unknown; }
