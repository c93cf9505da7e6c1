#include "core/console.hh"

#include <string>

#include "system/glyphs.hh"
#include "system/presenter.hh"
#include "system/real_terminal.hh"
#include "system/terminal.hh"

namespace {

bool main_screen_shown = false;
// True while the console's cursor stands after text of a line the editor
// wrote (not at the start of a line).
bool console_mid_line = false;

void send(std::string_view bytes) {
    if (active_terminal == nullptr) return;
    bool ok = active_terminal->write_output(active_terminal,
                                            reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size());
    (void)ok;  // a terminal that stopped taking output ends the input too
}

}  // namespace

void console_show(bool shown) {
    if (shown == main_screen_shown) return;
    main_screen_shown = shown;
    // The real terminal tracks its screen for job control and its restore;
    // any other terminal gets the presenter's own sequences.
    if (!real_terminal_set_screen(!shown)) send(shown ? presenter_leave_bytes() : presenter_enter_bytes());
    if (!shown) presenter_invalidate();
}

bool console_shown() { return main_screen_shown; }

namespace {

// The console text as the terminal takes it (CP437 glyphs as UTF-8 or
// ASCII); notes whether it leaves the cursor in the middle of a line.
std::string console_bytes(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        auto byte = static_cast<uint8_t>(*p);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n') {
            out += static_cast<char>(byte);
        } else if (active_terminal->utf8) {
            out += cp437_utf8(byte);
        } else {
            out += cp437_ascii(byte);
        }
    }
    if (!out.empty()) console_mid_line = out.back() != '\n';
    return out;
}

// The text on the main screen, which is shown for it; `followed`: it may
// wait for the output that comes next (console_text_followed).
void write_console(const char* text, bool followed) {
    if (text == nullptr || active_terminal == nullptr) return;
    bool was_shown = main_screen_shown;
    console_show(true);
    const std::string out = console_bytes(text);
    if (!followed || !real_terminal_hold_output(reinterpret_cast<const uint8_t*>(out.data()), out.size()))
        send(out);
    if (!was_shown) console_show(false);
}

}  // namespace

void console_text(const char* text) { write_console(text, false); }

void console_text_followed(const char* text) { write_console(text, true); }

void console_end_line() {
    if (console_mid_line) console_text_followed("\r\n");
}

void console_reset() { console_mid_line = false; }
