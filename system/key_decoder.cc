#include "system/key_decoder.hh"

#include "system/glyphs.hh"

#include <cstring>

namespace {

// Modifier bits as the decoder uses them.
constexpr int MOD_SHIFT = 1;
constexpr int MOD_ALT = 2;
constexpr int MOD_CTRL = 4;

constexpr uint8_t ESC = 0x1B;

// The mark that ends a bracketed paste.
constexpr uint8_t paste_end_mark[] = {ESC, '[', '2', '0', '1', '~'};
constexpr int PASTE_END_MARK_LENGTH = sizeof paste_end_mark;

// Non-character keys the sequences name.
enum SpecialKey {
    KEY_NONE = 0,
    KEY_F1 = 1,  // KEY_F1 + n - 1 is Fn, up to F10
    KEY_F10 = 10,
    KEY_HOME,
    KEY_END,
    KEY_PGUP,
    KEY_PGDN,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_INS,
    KEY_DEL,
};

// BIOS codes of the cursor and editing keys, plain and with Ctl (0: none).
struct CursorCodes {
    uint16_t plain;
    uint16_t ctrl;
};
constexpr CursorCodes cursor_codes[] = {
    {0x4700, 0x7700},  // Home
    {0x4F00, 0x7500},  // End
    {0x4900, 0x8400},  // PgUp
    {0x5100, 0x7600},  // PgDn
    {0x4B00, 0x7300},  // Left
    {0x4D00, 0x7400},  // Right
    {0x4800, 0x0000},  // Up
    {0x5000, 0x0000},  // Down
    {0x5200, 0x0000},  // Ins
    {0x5300, 0x0000},  // Del
};

// Scan codes of Alt-A .. Alt-Z.
constexpr uint8_t alt_letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Code points that look the same as a CP437 glyph and are typed for it.
struct Cp437Alias {
    uint16_t code_point;
    uint8_t byte;
};
constexpr Cp437Alias cp437_aliases[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // Ohm sign for Omega
};

void emit(KeyDecoder* d, uint16_t code) {
    if (code == 0) return;  // a key without a code
    (void)decoder_push(d, code);
}

// The code of a non-character key with modifiers; 0 when it has none.
// Alt wins over Ctl and Ctl over Shift, as in the BIOS.
uint16_t special_code(int key, int mods) {
    if (key >= KEY_F1 && key <= KEY_F10) {
        uint16_t step = static_cast<uint16_t>((key - KEY_F1) << 8);
        if (mods & MOD_ALT) return static_cast<uint16_t>(0x6800 + step);
        if (mods & MOD_CTRL) return static_cast<uint16_t>(0x5E00 + step);
        if (mods & MOD_SHIFT) return static_cast<uint16_t>(0x5400 + step);
        return static_cast<uint16_t>(0x3B00 + step);
    }
    if (key >= KEY_HOME && key <= KEY_DEL) {
        const CursorCodes& codes = cursor_codes[key - KEY_HOME];
        if (mods & MOD_ALT) return 0;
        return (mods & MOD_CTRL) ? codes.ctrl : codes.plain;
    }
    return 0;
}

// The Alt code of an ASCII character; 0 when it has none.
uint16_t alt_char_code(uint32_t c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(alt_letter_scan[c - 'A'] << 8);
    if (c >= '1' && c <= '9') return static_cast<uint16_t>(0x7800 + ((c - '1') << 8));
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    if (c == ' ') return 0x0020;
    return 0;
}

// The code of a character key reported with modifiers (modifyOtherKeys and
// CSI u forms); 0 when the combination has none.
uint16_t modified_char_code(uint32_t c, int mods) {
    if (mods & MOD_ALT) return c < 0x80 ? alt_char_code(c) : 0;
    if (mods & MOD_CTRL) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return static_cast<uint16_t>(c & 0x1F);
        switch (c) {
        case '@': case ' ': case '2': return 0x0300;
        case '[': case 0x1B: return 0x001B;
        case '\\': return 0x001C;
        case ']': return 0x001D;
        case '^': case '6': return 0x001E;
        case '-': case '_': return 0x001F;
        case 0x7F: case 0x08: return 0x007F;  // Ctl-Backspace
        case 0x0D: return 0x000A;             // Ctl-Enter
        default: return 0;
        }
    }
    switch (c) {
    case 0x7F: case 0x08: return 0x0008;
    case 0x09: return (mods & MOD_SHIFT) ? 0x0F00 : 0x0009;
    case 0x0D: return 0x000D;
    case 0x1B: return 0x001B;
    default: break;
    }
    if (c >= 'a' && c <= 'z' && (mods & MOD_SHIFT)) return static_cast<uint16_t>(c - ('a' - 'A'));
    if (c >= 0x20 && c < 0x7F) return static_cast<uint16_t>(c);
    if (c >= 0x80) return typed_byte_from_unicode(c);
    return 0;
}

// Reads a modifier parameter (1 + bit mask; empty means none).  False for
// modifiers the BIOS has no notion of (hyper).
bool modifier_bits(int parameter, int* mods) {
    if (parameter < 0) parameter = 1;
    if (parameter < 1) return false;
    int bits = parameter - 1;
    if (bits & 16) return false;
    *mods = ((bits & 1) ? MOD_SHIFT : 0) | ((bits & (2 | 8 | 32)) ? MOD_ALT : 0) |
            ((bits & 4) ? MOD_CTRL : 0);
    return true;
}

// Parameters of a CSI or SS3 body: up to eight, each with its first two
// colon-separated parts; -1 for an empty part.
struct Parameters {
    int count;
    int value[8];
    int sub[8];
};

bool parse_parameters(const uint8_t* body, int length, Parameters* p) {
    p->count = 0;
    if (length == 0) return true;
    int index = 0, part = 0;
    p->value[0] = -1;
    p->sub[0] = -1;
    for (int i = 0; i < length; ++i) {
        uint8_t b = body[i];
        if (b >= '0' && b <= '9') {
            int* field = part == 0 ? &p->value[index] : part == 1 ? &p->sub[index] : nullptr;
            if (!field) continue;
            if (*field < 0) *field = 0;
            if (*field < 100000) *field = *field * 10 + (b - '0');
        } else if (b == ':') {
            ++part;
        } else if (b == ';') {
            if (++index >= 8) return false;
            part = 0;
            p->value[index] = -1;
            p->sub[index] = -1;
        } else {
            return false;  // private markers and intermediates
        }
    }
    p->count = index + 1;
    return true;
}

// Modifiers of a cursor or function key in the forms "", "m" and "1;m".
bool key_modifiers(const Parameters& p, bool single_allowed, int* mods) {
    *mods = 0;
    if (p.count == 0) return true;
    if (p.count == 1 && single_allowed) return modifier_bits(p.value[0], mods);
    if (p.count == 2 && (p.value[0] == 1 || p.value[0] == -1)) return modifier_bits(p.value[1], mods);
    return false;
}

// The key of a "number ~" sequence; `shifted` is set for the numbers that
// mean Shift-F1 .. Shift-F10.
int tilde_key(int number, bool* shifted) {
    *shifted = false;
    switch (number) {
    case 1: case 7: return KEY_HOME;
    case 4: case 8: return KEY_END;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 5: return KEY_PGUP;
    case 6: return KEY_PGDN;
    case 11: case 12: case 13: case 14: case 15: return KEY_F1 + number - 11;
    case 17: case 18: case 19: case 20: case 21: return KEY_F1 + 5 + number - 17;
    default: break;
    }
    *shifted = true;
    switch (number) {
    case 23: case 24: return KEY_F1 + number - 23;
    case 25: case 26: return KEY_F1 + 2 + number - 25;
    case 28: case 29: return KEY_F1 + 4 + number - 28;
    case 31: case 32: case 33: case 34: return KEY_F1 + 6 + number - 31;
    default: return KEY_NONE;
    }
}

int letter_key(uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': case 'Q': case 'R': case 'S': return KEY_F1 + final_byte - 'P';
    default: return KEY_NONE;
    }
}

// rxvt's lower-case arrows: a b c d for Up Down Right Left.
int rxvt_arrow_key(uint8_t final_byte) {
    switch (final_byte) {
    case 'a': return KEY_UP;
    case 'b': return KEY_DOWN;
    case 'c': return KEY_RIGHT;
    case 'd': return KEY_LEFT;
    default: return KEY_NONE;
    }
}

int prefix_mods(const KeyDecoder* d) { return d->alt_prefix ? MOD_ALT : 0; }

// A "number suffix" key of rxvt (suffix $ Shift, ^ Ctl, @ Ctl-Shift) or a
// plain "number ~".
void emit_numbered(KeyDecoder* d, int number, int mods) {
    bool shifted = false;
    int key = tilde_key(number, &shifted);
    if (shifted) mods |= MOD_SHIFT;
    emit(d, special_code(key, mods | prefix_mods(d)));
}

// ESC[200~: the bytes up to ESC[201~ are pasted text.
void start_paste(KeyDecoder* d) {
    emit(d, KEY_PASTE_START);
    d->state = DECODER_PASTE;
    d->paste_mark = 0;
    d->paste_cr = false;
    d->paste_dropping = false;
    d->paste_length = 0;
    d->utf8_needed = 0;
}

// The end of a paste: by its mark, by silence or at the end of input.  A
// partly matched mark is dropped; a cut paste has had its end already.
void end_paste(KeyDecoder* d) {
    if (!d->paste_dropping) emit(d, KEY_PASTE_END);
    d->state = DECODER_GROUND;
    d->paste_mark = 0;
    d->paste_dropping = false;
    d->utf8_needed = 0;
}

void dispatch_csi(KeyDecoder* d, uint8_t final_byte) {
    Parameters p;
    if (!parse_parameters(d->body, d->body_length, &p)) return;  // unknown: dropped
    int mods = 0;
    if (int key = letter_key(final_byte); key != KEY_NONE) {
        // F1-F4 take no lone modifier (ESC[2P is not a key); ESC[1;5R is
        // Ctl-F3, while ESC[12;40R, a position report, fails here.
        bool single = final_byte < 'P';
        if (key_modifiers(p, single, &mods)) emit(d, special_code(key, mods | prefix_mods(d)));
        return;
    }
    if (int key = rxvt_arrow_key(final_byte); key != KEY_NONE) {
        if (p.count == 0) emit(d, special_code(key, MOD_SHIFT | prefix_mods(d)));
        return;
    }
    switch (final_byte) {
    case 'Z':
        if (key_modifiers(p, false, &mods) && !((mods | prefix_mods(d)) & (MOD_ALT | MOD_CTRL)))
            emit(d, 0x0F00);
        return;
    case '~':
        if (p.count == 1 && p.value[0] == 200) {
            start_paste(d);
        } else if (p.count == 1) {
            emit_numbered(d, p.value[0], 0);
        } else if (p.count == 2) {
            bool shifted = false;
            int key = tilde_key(p.value[0], &shifted);
            // With a modifier parameter 23 and 24 are xterm's F11 and F12.
            if (shifted && p.value[0] <= 24) return;
            if (shifted) mods |= MOD_SHIFT;
            int extra = 0;
            if (modifier_bits(p.value[1], &extra))
                emit(d, special_code(key, mods | extra | prefix_mods(d)));
        } else if (p.count == 3 && p.value[0] == 27 && p.value[2] >= 0) {
            // modifyOtherKeys: ESC [ 27 ; modifiers ; character ~
            if (modifier_bits(p.value[1], &mods))
                emit(d, modified_char_code(static_cast<uint32_t>(p.value[2]), mods | prefix_mods(d)));
        }
        return;
    case '^':
        if (p.count == 1) emit_numbered(d, p.value[0], MOD_CTRL);
        return;
    case '@':
        if (p.count == 1) emit_numbered(d, p.value[0], MOD_CTRL | MOD_SHIFT);
        return;
    case 'u':
        // CSI u: ESC [ key ; modifiers:event u (event 3 is a release).
        if (p.count >= 1 && p.count <= 3 && p.value[0] >= 0) {
            if (p.count >= 2 && p.sub[1] == 3) return;
            if (modifier_bits(p.count >= 2 ? p.value[1] : -1, &mods))
                emit(d, modified_char_code(static_cast<uint32_t>(p.value[0]), mods | prefix_mods(d)));
        }
        return;
    default:
        return;  // focus events, reports and everything else: dropped
    }
}

void dispatch_ss3(KeyDecoder* d, uint8_t final_byte) {
    Parameters p;
    int mods = 0;
    if (!parse_parameters(d->body, d->body_length, &p) || !key_modifiers(p, true, &mods)) return;
    mods |= prefix_mods(d);
    if (int key = letter_key(final_byte); key != KEY_NONE) {
        emit(d, special_code(key, mods));
        return;
    }
    if (int key = rxvt_arrow_key(final_byte); key != KEY_NONE) {
        emit(d, special_code(key, mods | MOD_CTRL));
        return;
    }
    // The application keypad gives its characters.
    uint16_t c = 0;
    if (final_byte >= 'p' && final_byte <= 'y') c = static_cast<uint16_t>('0' + final_byte - 'p');
    else if (final_byte >= 'j' && final_byte <= 'o') c = static_cast<uint16_t>("*+,-./"[final_byte - 'j']);
    else if (final_byte == 'X') c = '=';
    else if (final_byte == 'M') c = 0x000D;
    if (c && !(mods & MOD_ALT)) emit(d, c);
}

// Ends an incomplete sequence: the parts that are whole keys on their own
// are emitted (ESC -> Esc, ESC O -> Alt-O), the rest is dropped.
void resolve_incomplete(KeyDecoder* d) {
    switch (d->state) {
    case DECODER_ESC:
        if (d->alt_prefix) emit(d, 0x001B);
        emit(d, 0x001B);
        break;
    case DECODER_SS3:
        if (d->body_length == 0) {
            if (d->alt_prefix) emit(d, 0x001B);
            emit(d, alt_char_code('O'));
        }
        break;
    case DECODER_CSI:
        if (d->body_length == 0 && d->alt_prefix) emit(d, 0x001B);
        break;
    case DECODER_PASTE:
        end_paste(d);
        break;
    default:
        break;
    }
    d->state = DECODER_GROUND;
    d->alt_prefix = false;
}

// Takes the lead byte of a UTF-8 character; false for an invalid lead.
bool utf8_lead(KeyDecoder* d, uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) {
        d->utf8_length = 1;
        d->code_point = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d->utf8_length = 2;
        d->code_point = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        d->utf8_length = 3;
        d->code_point = b & 0x07u;
    } else {
        return false;
    }
    d->utf8_needed = d->utf8_length;
    return true;
}

// Starts a UTF-8 character at its lead byte; invalid leads are dropped.
void start_utf8(KeyDecoder* d, uint8_t b, bool discard) {
    if (!utf8_lead(d, b)) return;
    d->utf8_discard = discard;
    d->state = DECODER_UTF8;
}

bool utf8_valid(uint32_t cp, int length) {
    switch (length) {
    case 1: return cp >= 0x80;
    case 2: return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    default: return cp >= 0x10000 && cp <= 0x10FFFF;
    }
}

// One character of a paste; past the limit the paste is cut and the rest
// dropped.
void paste_char(KeyDecoder* d, uint8_t c) {
    if (d->paste_dropping) return;
    if (d->paste_length >= d->paste_limit) {
        emit(d, KEY_PASTE_CUT);
        d->paste_dropping = true;
        return;
    }
    ++d->paste_length;
    emit(d, c);
}

// A byte of pasted text (the end mark is told apart before): a line end,
// a part of a UTF-8 character or a character; never a key.
void paste_byte(KeyDecoder* d, uint8_t b) {
    const bool after_cr = d->paste_cr;
    d->paste_cr = false;
    if (d->utf8_needed > 0) {
        if ((b & 0xC0) == 0x80) {
            d->code_point = (d->code_point << 6) | (b & 0x3Fu);
            if (--d->utf8_needed == 0 && utf8_valid(d->code_point, d->utf8_length))
                if (uint8_t c = typed_byte_from_unicode(d->code_point)) paste_char(d, c);
            return;
        }
        d->utf8_needed = 0;  // a broken character is dropped; b counts afresh
    }
    if (b == 0x0D) {
        paste_char(d, 0x0D);
        d->paste_cr = true;
    } else if (b == 0x0A) {
        if (!after_cr) paste_char(d, 0x0D);
    } else if (b >= 0x80 && d->utf8) {
        (void)utf8_lead(d, b);  // an invalid lead is dropped
    } else if (b != 0x00) {
        paste_char(d, b);
    }
}

// A byte inside a paste: the end mark is matched byte by byte; when a byte
// breaks the match, the bytes held for it are text after all.
void paste_step(KeyDecoder* d, uint8_t b) {
    if (b == paste_end_mark[d->paste_mark]) {
        if (++d->paste_mark == PASTE_END_MARK_LENGTH) end_paste(d);
        return;
    }
    const int held = d->paste_mark;
    d->paste_mark = 0;
    for (int i = 0; i < held; ++i) paste_byte(d, paste_end_mark[i]);
    if (b == paste_end_mark[0]) d->paste_mark = 1;
    else paste_byte(d, b);
}

// A byte >= 0x80 of a terminal that does not speak UTF-8: a meta bit on a
// letter, digit, - or = is Alt; anything else is a character.
uint16_t eight_bit_code(uint8_t b) {
    uint8_t low = b & 0x7F;
    bool meta = (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z') ||
                (low >= '0' && low <= '9') || low == '-' || low == '=';
    return meta ? alt_char_code(low) : b;
}

void append_body(KeyDecoder* d, uint8_t b) {
    if (d->body_length >= KEY_SEQUENCE_MAX) {
        d->state = DECODER_CSI_IGNORE;
        return;
    }
    d->body[d->body_length++] = b;
}

bool body_is_number(const KeyDecoder* d) {
    if (d->body_length == 0) return false;
    for (int i = 0; i < d->body_length; ++i)
        if (d->body[i] < '0' || d->body[i] > '9') return false;
    return true;
}

bool body_has_intermediate(const KeyDecoder* d) {
    for (int i = 0; i < d->body_length; ++i)
        if (d->body[i] >= 0x20 && d->body[i] <= 0x2F) return true;
    return false;
}

int body_number(const KeyDecoder* d) {
    int n = 0;
    for (int i = 0; i < d->body_length && n < 100000; ++i) n = n * 10 + (d->body[i] - '0');
    return n;
}

// Decodes one byte.  False when the byte ended the pending sequence without
// being part of it: it must then be decoded again in the new state (GROUND
// or ESC, both of which take every byte, so this always ends).
bool step(KeyDecoder* d, uint8_t b) {
    switch (d->state) {
    case DECODER_GROUND:
        if (b == ESC) {
            d->state = DECODER_ESC;
            d->alt_prefix = false;
        } else if (b == 0x00) {
            emit(d, 0x0300);
        } else if (b == 0x7F) {
            emit(d, 0x0008);
        } else if (b < 0x80) {
            emit(d, b);
        } else if (d->utf8) {
            start_utf8(d, b, false);
        } else {
            emit(d, eight_bit_code(b));
        }
        return true;

    case DECODER_ESC:
        if (b == ESC) {
            if (d->alt_prefix) emit(d, 0x001B);  // ESC ESC ESC: the first is Esc
            d->alt_prefix = true;
            return true;
        }
        d->body_length = 0;
        if (b == '[') {
            d->state = DECODER_CSI;
            return true;
        }
        if (b == 'O') {
            d->state = DECODER_SS3;
            return true;
        }
        if (d->alt_prefix) {  // ESC ESC x: Esc, then ESC x
            emit(d, 0x001B);
            d->alt_prefix = false;
        }
        if (b == ']' || b == '_' || b == '^') {
            d->state = DECODER_STRING;
            return true;
        }
        d->state = DECODER_GROUND;
        if (b == 0x09) emit(d, 0x0F00);
        else if (b < 0x80) emit(d, alt_char_code(b));
        else if (d->utf8) start_utf8(d, b, true);
        return true;

    case DECODER_CSI:
        if (d->body_length == 0 && b == '[') {
            d->state = DECODER_LINUX_FN;
            return true;
        }
        if (b >= 0x30 && b <= 0x3F) {
            if (body_has_intermediate(d)) d->state = DECODER_CSI_IGNORE;
            else append_body(d, b);
            return true;
        }
        if (b >= 0x20 && b <= 0x2F) {
            if (b == '$' && body_is_number(d)) {  // rxvt Shift form, ESC[2$
                d->state = DECODER_GROUND;
                // On a number that is already Shift-Fn it is Shift-F11/F12:
                // no code.
                bool shifted = false;
                int number = body_number(d);
                if (tilde_key(number, &shifted) != KEY_NONE && !shifted)
                    emit_numbered(d, number, MOD_SHIFT);
                d->alt_prefix = false;
                return true;
            }
            append_body(d, b);
            return true;
        }
        if (b >= 0x40 && b <= 0x7E) {
            if (b == 'M' && d->body_length == 0) {  // X10 mouse report
                d->state = DECODER_MOUSE;
                d->mouse_left = 3;
                d->mouse_continuations = 0;
                return true;
            }
            d->state = DECODER_GROUND;
            dispatch_csi(d, b);
            d->alt_prefix = false;
            return true;
        }
        resolve_incomplete(d);
        return false;

    case DECODER_CSI_IGNORE:
        if (b >= 0x20 && b <= 0x3F) return true;
        d->state = DECODER_GROUND;
        d->alt_prefix = false;
        return b >= 0x40 && b <= 0x7E;

    case DECODER_LINUX_FN:
        d->state = DECODER_GROUND;
        if (b >= 'A' && b <= 'E') emit(d, special_code(KEY_F1 + b - 'A', prefix_mods(d)));
        d->alt_prefix = false;
        return b >= 0x40 && b <= 0x7E;

    case DECODER_SS3:
        if (b >= 0x30 && b <= 0x3F) {
            append_body(d, b);
            return true;
        }
        if (b >= 0x40 && b <= 0x7E) {
            d->state = DECODER_GROUND;
            dispatch_ss3(d, b);
            d->alt_prefix = false;
            return true;
        }
        resolve_incomplete(d);
        return false;

    case DECODER_STRING:
        if (b == 0x07) d->state = DECODER_GROUND;
        else if (b == ESC) d->state = DECODER_STRING_ESC;
        return true;

    case DECODER_STRING_ESC:
        if (b == '\\') {
            d->state = DECODER_GROUND;
            return true;
        }
        d->state = DECODER_ESC;  // the string was cut short; a new ESC begins
        d->alt_prefix = false;
        return false;

    case DECODER_MOUSE:
        if (d->utf8 && (b & 0xC0) == 0x80 && d->mouse_continuations > 0) {
            --d->mouse_continuations;
        } else if (b < 0x20 || d->mouse_left == 0) {
            d->state = DECODER_GROUND;
            d->alt_prefix = false;
            return false;
        } else {
            --d->mouse_left;
            d->mouse_continuations = 0;
            if (d->utf8 && b >= 0xC0) d->mouse_continuations = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        }
        if (d->mouse_left == 0 && d->mouse_continuations == 0) {
            d->state = DECODER_GROUND;
            d->alt_prefix = false;
        }
        return true;

    case DECODER_UTF8:
        if ((b & 0xC0) != 0x80) {
            d->state = DECODER_GROUND;  // broken character: dropped
            return false;
        }
        d->code_point = (d->code_point << 6) | (b & 0x3Fu);
        if (--d->utf8_needed == 0) {
            d->state = DECODER_GROUND;
            if (!d->utf8_discard && utf8_valid(d->code_point, d->utf8_length))
                emit(d, typed_byte_from_unicode(d->code_point));
        }
        return true;

    case DECODER_PASTE:
        paste_step(d, b);
        return true;

    default:
        d->state = DECODER_GROUND;
        return false;
    }
}

}  // namespace

void decoder_init(KeyDecoder* decoder, bool utf8, uint32_t esc_delay_ms) {
    std::memset(decoder, 0, sizeof *decoder);
    decoder->state = DECODER_GROUND;
    decoder->utf8 = utf8;
    decoder->esc_delay_ms = esc_delay_ms;
    decoder->string_timeout_ms = DEFAULT_STRING_TIMEOUT_MS;
    decoder->paste_limit = DEFAULT_PASTE_LIMIT;
}

void decoder_feed(KeyDecoder* decoder, const uint8_t* bytes, int count, uint64_t now_ms) {
    if (!decoder_in_paste(decoder)) decoder_expire(decoder, now_ms);
    for (int i = 0; i < count; ++i) {
        while (!step(decoder, bytes[i])) {
        }
    }
    if (count > 0) decoder->last_byte_ms = now_ms;
}

bool decoder_pending(const KeyDecoder* decoder) { return decoder->state != DECODER_GROUND; }

bool decoder_in_paste(const KeyDecoder* decoder) { return decoder->state == DECODER_PASTE; }

bool decoder_in_string(const KeyDecoder* decoder) {
    return decoder->state == DECODER_STRING || decoder->state == DECODER_STRING_ESC;
}

uint64_t decoder_deadline(const KeyDecoder* decoder) {
    if (decoder_in_paste(decoder))
        return decoder->last_byte_ms + (decoder->esc_delay_ms > DEFAULT_ESC_DELAY_MS ? decoder->esc_delay_ms
                                                                                    : DEFAULT_ESC_DELAY_MS);
    return decoder->last_byte_ms +
           (decoder_in_string(decoder) ? decoder->string_timeout_ms : decoder->esc_delay_ms);
}

void decoder_expire(KeyDecoder* decoder, uint64_t now_ms) {
    if (decoder_pending(decoder) && now_ms >= decoder_deadline(decoder)) resolve_incomplete(decoder);
}

void decoder_flush(KeyDecoder* decoder) {
    if (decoder_pending(decoder)) resolve_incomplete(decoder);
}

int decoder_count(const KeyDecoder* decoder) { return decoder->count; }

uint16_t decoder_peek(const KeyDecoder* decoder) {
    return decoder->count ? decoder->queue[decoder->head] : 0;
}

bool decoder_pop(KeyDecoder* decoder, uint16_t* code) {
    if (decoder->count == 0) return false;
    *code = decoder->queue[decoder->head];
    decoder->head = (decoder->head + 1) % KEY_QUEUE_CAPACITY;
    --decoder->count;
    return true;
}

bool decoder_push(KeyDecoder* decoder, uint16_t code) {
    if (decoder->count >= KEY_QUEUE_CAPACITY) return false;
    decoder->queue[(decoder->head + decoder->count) % KEY_QUEUE_CAPACITY] = code;
    ++decoder->count;
    return true;
}

uint8_t typed_byte_from_unicode(uint32_t code_point) {
    // Only the high half: the control pictures would read as control keys.
    if (code_point < 0xA0) return 0;
    int byte = cp437_from_unicode(code_point);
    if (byte >= 0x80) return static_cast<uint8_t>(byte);
    for (const Cp437Alias& alias : cp437_aliases)
        if (alias.code_point == code_point) return alias.byte;
    return 0;
}
