// The code page 437 glyph table: how each cell byte looks on a terminal.
//
// Every cell byte is a CP437 glyph.  A UTF-8 terminal gets the glyph's
// Unicode equivalent; any other terminal gets the nearest printable ASCII
// character.  Both forms are exactly one cell wide for every byte: the
// Unicode side holds no wide, combining or emoji-presentation character,
// and the ASCII side holds only 0x20-0x7E.  Byte 0x00 shows as a space.
//
// The tables are constant data; the functions may be called from anywhere,
// signal handlers included.
#pragma once

#include <cstdint>

// The Unicode code point shown for `byte` (0x00 gives U+0020).
[[nodiscard]] uint32_t cp437_unicode(uint8_t byte);

// The UTF-8 form of cp437_unicode(byte): a NUL-terminated string of 1 to 3
// bytes in static storage.
[[nodiscard]] const char* cp437_utf8(uint8_t byte);

// Length in bytes of cp437_utf8(byte).
[[nodiscard]] int cp437_utf8_length(uint8_t byte);

// The ASCII stand-in for `byte`: box lines become + - |, blocks #, arrows
// > < ^ v, accented letters their base letter, anything without a
// likeness '?'.  Always in 0x20-0x7E.
[[nodiscard]] char cp437_ascii(uint8_t byte);

// The bytes of each glyph as one table for a run of cells: the UTF-8 form
// (NUL-terminated) or the ASCII stand-in; `length` bytes count.
struct GlyphBytes {
    char bytes[4];
    int length;
};
[[nodiscard]] const GlyphBytes* cp437_glyphs(bool utf8);

// The CP437 byte whose glyph is `code_point`, or -1 when no byte shows it.
// U+0020 gives 0x20 (never 0x00).
[[nodiscard]] int cp437_from_unicode(uint32_t code_point);
