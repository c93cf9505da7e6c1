// The terminal key decoder: turns the bytes a terminal sends into PC BIOS
// keyboard codes (character in the low byte, or scan code * 256 for keys
// without a character).  A pure state machine: no I/O, no clock of its own;
// the keyboard layer (keyboard.hh) feeds it bytes with the time they came and
// asks it to expire a pending ESC.  It owns a FIFO of decoded codes.
//
// It knows the sequences of xterm (normal and application cursor mode, SS3
// and CSI forms, every modifier parameter 2-8, modifyOtherKeys and CSI u),
// rxvt/urxvt (ESC[11~ F-keys, the $ ^ @ suffixes, ESC[a..d, ESC Oa..d, ESC
// ESC prefixes for Alt), the Linux console (ESC[[A..E, ESC[1~ ...) and
// screen and tmux, all at once and whatever TERM says.
//
// Invariants:
//   1. Every code in the FIFO is a key of the BIOS standard keyboard
//      functions (never 0x0000 unless pushed by decoder_push), or one of
//      the paste marks below.
//   2. A sequence the decoder does not know is consumed whole by the CSI
//      grammar (ESC [ parameters 0x30-0x3F, intermediates 0x20-0x2F, final
//      0x40-0x7E), or to its terminator for OSC/APC/PM strings, and dropped;
//      none of its bytes is ever typed as text.
//   3. A byte that cannot continue the pending sequence (a control byte, or
//      any byte >= 0x80 inside CSI/SS3) ends it: the partial sequence is
//      dropped and the byte is decoded afresh, so a broken sequence never
//      swallows the key that follows it.
//   4. decoder_feed first expires what timed out, so bytes that arrive after
//      the ESC delay never join a stale ESC.  A paste is the exception: it
//      ends only by its end mark, its size limit, or decoder_expire (the
//      keyboard calls it once a wait found no byte for the delay), since
//      the bytes of a paste may wait unread while the editor is busy.
//   5. Every KEY_PASTE_START is followed by KEY_PASTE_END or KEY_PASTE_CUT,
//      and every code between them is a character (0x01-0xFF) of the pasted
//      text, 0x000D standing for a line end; none is ever a key.
//
// States (ESC = 0x1B, "pending" means any state but GROUND):
//
//   GROUND --ESC--> ESC --[--> CSI --final--> GROUND (key or dropped)
//                    |  \--O--> SS3 --final--> GROUND
//                    |  \--ESC--> ESC with the Alt prefix (ESC ESC ...)
//                    |  \--] _ ^--> STRING --BEL or ESC \--> GROUND
//                    |  \--other--> GROUND (Alt key or dropped)
//                    \--timeout--> GROUND (Esc)
//   CSI --[ at once--> LINUX_FN (ESC[[A..E)     CSI --M at once--> MOUSE
//   GROUND --UTF-8 lead--> UTF8 --last byte--> GROUND (CP437 char or dropped)
//   CSI 200~ --> PASTE --ESC[201~, the limit or the delay--> GROUND
//
// Decisions where terminals disagree or a key has no BIOS code:
//   - ESC[23~ and ESC[24~ are Shift-F1 and Shift-F2 (rxvt, the Linux
//     console), not xterm's F11/F12: F11/F12 have no code in the standard
//     BIOS functions, so xterm users lose nothing, while rxvt and console
//     users would lose Shift-F1/F2.  ESC[25~ .. ESC[34~ are Shift-F3 ..
//     Shift-F10.  The xterm forms with a modifier parameter (ESC[23;5~) are
//     F11/F12 and are dropped.  The same numbers with rxvt's ^ and @ give
//     Ctl-F1 / Ctl-F2 (Ctl wins over Shift, below); with $ they are rxvt's
//     Shift-F11/F12 and are dropped.
//   - ESC[1~ is Home and ESC[4~ End (Linux console, screen, tmux); rxvt's
//     Find and Select have no BIOS key.  ESC[7~ / ESC[8~ are Home / End too.
//   - Several modifiers at once: Alt wins over Ctl, Ctl over Shift, as in
//     the BIOS.  Shift with a cursor or editing key gives the plain key.
//     Alt with a cursor key, Ctl-Up, Ctl-Down, Ctl-Ins, Ctl-Del and F11/F12
//     have no code and are dropped.  The Meta modifier counts as Alt.
//   - Backspace (0x7F) and Ctl-H (0x08) are both Backspace 0x0008.  Most
//     terminals send 0x08 for Ctl-Backspace, so it is 0x0008 as well;
//     Ctl-BS 0x007F comes only from the forms that say so distinctly
//     (modifyOtherKeys ESC[27;5;127~, CSI u ESC[127;5u).  Ctl-Enter in those
//     forms is 0x000A, as the BIOS gives it; a plain LF byte is Ctl-J 0x000A.
//   - NUL (Ctl-Space, Ctl-@) is Ctl-@ 0x0300.
//   - ESC TAB is Back-tab (the Linux console sends it), like ESC[Z.
//   - ESC followed by a letter is Alt-letter, either case, including ESC O
//     and ESC P when nothing else follows in time (ESC O then a final byte
//     in time is SS3; ESC P is never read as a DCS string: the editor asks
//     the terminal for no reports).  ESC digit, ESC - and ESC = are Alt keys;
//     ESC space is Space (Alt-Space gives the space character on the BIOS).
//     ESC with any other byte is an Alt key without a code: dropped.
//   - ESC ESC followed by a sequence is rxvt's Alt + that key: Alt-F1 ..
//     Alt-F10 have codes, Alt with cursor keys is dropped.  ESC ESC followed
//     by anything else, or alone, is Esc and then the second ESC as usual.
//   - ESC [, ESC ], ESC _ and ESC ^ alone (Alt-[ ...) have no code: dropped.
//     ESC O cut short by a control byte is Alt-O, then that byte.
//   - ESC[1;5R is Ctl-F3 (xterm), not a cursor position report; other
//     reports (ESC[12;40R) are dropped.  The editor never asks for them.
//   - Focus events (ESC[I, ESC[O) and mouse reports (X10 ESC[M b x y, SGR
//     ESC[<...M/m, urxvt ESC[b;x;yM) are dropped.
//   - Bracketed paste: ESC[200~ gives KEY_PASTE_START, and every byte up to
//     ESC[201~ is text, never a key.  CR, LF and CR LF are each one line end
//     (0x000D); every other byte is the character it is: TAB, ESC and the
//     other control bytes included (a stray ESC in copied text is kept as
//     the character, so the text comes in whole and nothing of it acts as
//     a key); NUL is dropped (a text line holds none).  On a UTF-8
//     terminal pasted characters become CP437 as typed ones do (others are
//     dropped); elsewhere every byte >= 0x80 is that character, never Alt.
//     A lone ESC[201~ (outside a paste) is dropped.
//   - A paste whose end mark does not come ends after the ESC delay of
//     silence (at least the default delay: ESCDELAY=0 must not cut every
//     paste at a read boundary), giving KEY_PASTE_END; one that passes
//     `paste_limit` characters gives KEY_PASTE_CUT there and its rest is
//     dropped up to the end mark or the silence, so neither swallows the
//     keys that follow nor lets the tail of a paste act as keys.
//   - Application keypad (ESC O p..y, j..o, X, M) gives the characters of
//     the keypad keys, ESC O M is Enter.
//   - UTF-8 terminals: a code point that CP437 holds becomes that byte (only
//     the high half 0x80-0xFF; the control pictures of 0x01-0x1F and 0x7F
//     are not typed by anyone and would read as control keys), any other
//     code point, overlong form or broken sequence is dropped.
//   - Other terminals: bytes 0xC1-0xDA and 0xE1-0xFA (a meta bit on a
//     letter), 0xB0-0xB9 (on a digit), 0xAD and 0xBD (on - and =) are Alt
//     keys; every other byte >= 0x80 is a character.
//   - An OSC/APC/PM string whose terminator never comes is dropped after
//     `string_timeout_ms` of silence, not after the ESC delay: terminals send
//     a string in one burst, and its tail must not be typed as text.
//
// Known limits: the queue holds KEY_QUEUE_CAPACITY codes; codes decoded while
// it is full are dropped.  Kitty's extended key reports are read only in
// their CSI u form (key;modifiers u); release events are dropped.
#pragma once

#include <cstdint>

#include "system/paste_marks.hh"

// How many decoded codes the FIFO holds.
constexpr int KEY_QUEUE_CAPACITY = 1024;
// The longest sequence body (parameters and intermediates) kept for
// decoding; longer sequences are still consumed, then dropped.
constexpr int KEY_SEQUENCE_MAX = 48;
// The ESC delay when nothing else is set (milliseconds).
constexpr uint32_t DEFAULT_ESC_DELAY_MS = 25;
// Silence after which an unterminated OSC/APC/PM string is given up.
constexpr uint32_t DEFAULT_STRING_TIMEOUT_MS = 1000;
// The most characters one paste gives (16 MB); the rest is dropped.
constexpr uint32_t DEFAULT_PASTE_LIMIT = 16u * 1024u * 1024u;

// Decoder states; see the diagram above.
enum KeyDecoderState : uint8_t {
    DECODER_GROUND,
    DECODER_ESC,        // ESC seen (twice when `alt_prefix`)
    DECODER_CSI,        // ESC [ and its body so far
    DECODER_CSI_IGNORE, // a malformed or overlong CSI, consumed to its final
    DECODER_LINUX_FN,   // ESC [ [ : one letter follows
    DECODER_SS3,        // ESC O and its parameters so far
    DECODER_STRING,     // inside an OSC/APC/PM string
    DECODER_STRING_ESC, // ESC seen inside a string (ST is ESC \)
    DECODER_MOUSE,      // ESC [ M : three payload characters follow
    DECODER_UTF8,       // inside a multi-byte UTF-8 character
    DECODER_PASTE,      // inside a bracketed paste
};

struct KeyDecoder {
    uint16_t queue[KEY_QUEUE_CAPACITY];  // decoded codes, a ring
    int head;                            // index of the oldest code
    int count;                           // codes waiting
    uint8_t state;                       // a KeyDecoderState
    bool alt_prefix;                     // an extra ESC came first (Alt)
    bool utf8;                           // input text is UTF-8
    uint32_t esc_delay_ms;               // lone ESC becomes Esc after this
    uint32_t string_timeout_ms;          // unterminated strings end after this
    uint64_t last_byte_ms;               // when the pending sequence last grew
    uint8_t body[KEY_SEQUENCE_MAX];      // CSI/SS3 parameters and intermediates
    int body_length;
    uint32_t code_point;                 // UTF-8 character being assembled
    uint8_t utf8_needed;                 // continuation bytes still to come
    uint8_t utf8_length;                 // continuation bytes in the whole character
    bool utf8_discard;                   // the character is dropped when complete
    uint8_t mouse_left;                  // X10 mouse payload characters to come
    uint8_t mouse_continuations;         // UTF-8 continuation bytes to come
    uint8_t paste_mark;                  // bytes of the end mark ESC[201~ matched
    bool paste_cr;                       // the last pasted byte was CR (an LF joins it)
    bool paste_dropping;                 // past the limit: bytes dropped up to the end
    uint32_t paste_length;               // characters the paste has given
    uint32_t paste_limit;                // the most characters of one paste
};

// Empties the decoder and sets its options.
void decoder_init(KeyDecoder* decoder, bool utf8, uint32_t esc_delay_ms);

// Decodes `count` bytes that arrived at `now_ms`; complete keys go to the
// FIFO, an incomplete sequence is held for the next feed or expiry.
void decoder_feed(KeyDecoder* decoder, const uint8_t* bytes, int count, uint64_t now_ms);

// True while an incomplete sequence (or a lone ESC) is held.
[[nodiscard]] bool decoder_pending(const KeyDecoder* decoder);

// True inside a bracketed paste.
[[nodiscard]] bool decoder_in_paste(const KeyDecoder* decoder);

// True while an OSC/APC/PM string is held.  A string gives no key when it
// times out, so nobody needs to wait for it: the next feed ends it.
[[nodiscard]] bool decoder_in_string(const KeyDecoder* decoder);

// The time at which the held sequence times out (meaningful while pending).
[[nodiscard]] uint64_t decoder_deadline(const KeyDecoder* decoder);

// Resolves the held sequence if its time is up at `now_ms`: a lone ESC
// becomes Esc 0x001B, ESC O becomes Alt-O, a paste ends (KEY_PASTE_END,
// a partly matched end mark dropped), anything else is dropped.
void decoder_expire(KeyDecoder* decoder, uint64_t now_ms);

// Resolves the held sequence at once, as if its time were up (end of input).
void decoder_flush(KeyDecoder* decoder);

// The FIFO.  decoder_peek gives the oldest code (0 when empty; check
// decoder_count where a pushed 0 matters); decoder_pop removes it and is
// false when empty; decoder_push appends and is false when the FIFO is full.
[[nodiscard]] int decoder_count(const KeyDecoder* decoder);
[[nodiscard]] uint16_t decoder_peek(const KeyDecoder* decoder);
[[nodiscard]] bool decoder_pop(KeyDecoder* decoder, uint16_t* code);
[[nodiscard]] bool decoder_push(KeyDecoder* decoder, uint16_t code);

// The CP437 byte (0x80-0xFF) typed for a Unicode code point, 0 when CP437
// has none.  Built on the glyph table, so what is typed shows as itself.
[[nodiscard]] uint8_t typed_byte_from_unicode(uint32_t code_point);
