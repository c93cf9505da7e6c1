#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <set>

#include "system/glyphs.hh"

TEST(Glyphs, UnicodeSideIsOneToOneAndRoundTrips) {
    std::set<uint32_t> seen;
    // Byte 0 is left out because it shows as a space and would share U+0020.
    for (int b = 1; b < 256; ++b) {
        uint32_t cp = cp437_unicode(static_cast<uint8_t>(b));
        EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares U+" << std::hex << cp;
        EXPECT_EQ(cp437_from_unicode(cp), b);
        EXPECT_GE(cp, 0x20u) << "byte " << b << " would be sent as a control";
    }
    EXPECT_EQ(cp437_unicode(0x00), 0x20u);
    // A character outside CP437 gives -1, which no byte can equal.
    EXPECT_EQ(cp437_from_unicode(0x4E00), -1);
}

TEST(Glyphs, Utf8FormsEncodeTheTable) {
    struct Case { uint8_t byte; const char* utf8; };
    const Case cases[] = {
        {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBA, "\u2551"}, {0xC4, "\u2500"}, {0xB3, "\u2502"},
        {0xDB, "\u2588"}, {0xFE, "\u25A0"}, {0x10, "\u25BA"}, {0x11, "\u25C4"}, {0x18, "\u2191"},
        {0x19, "\u2193"}, {0x1A, "\u2192"}, {0x1B, "\u2190"}, {0x01, "\u263A"}, {0x7F, "\u2302"},
        {0x82, "\u00E9"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"}, {0x00, " "},    {'A', "A"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(cp437_utf8(c.byte), c.utf8) << "byte " << int(c.byte);
        // The length counts bytes, not characters: 3 for U+2554, 2 for U+00E9 and 1 for 'A'.
        EXPECT_EQ(cp437_utf8_length(c.byte), static_cast<int>(std::strlen(c.utf8)));
    }
}

TEST(Glyphs, EveryGlyphIsOneCellWide) {
    // wcwidth depends on the locale, and the default "C" locale does not know these characters.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int b = 0; b < 256; ++b) {
        wchar_t wc = static_cast<wchar_t>(cp437_unicode(static_cast<uint8_t>(b)));
        EXPECT_EQ(wcwidth(wc), 1) << "byte " << b;
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(Glyphs, AsciiStandIns) {
    for (int b = 0; b < 256; ++b) {
        char c = cp437_ascii(static_cast<uint8_t>(b));
        EXPECT_GE(c, 0x20);
        EXPECT_LE(c, 0x7E);
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(c, b);
        }
    }
    const char* expected_for[][2] = {
        {"\xC9\xBB\xC8\xBC\xDA\xBF\xC0\xD9\xC5\xCE\xCC\xB9", "++++++++++++"},
        {"\xCD\xC4\xBA\xB3", "--||"},
        {"\xB0\xB1\xB2\xDB\xDC\xDF", "######"},
        {"\x10\x11\x1E\x1F\x18\x19\x1A\x1B", "><^v^v><"},
        {"\x80\x81\x82\x8E\x99\x9A\xA4\xA5", "CueAOUnN"},
        {"\x01\x7F\xE4", "???"},
    };
    for (auto& row : expected_for) {
        std::string got;
        // The cast matters where char is signed: 0xC9 would otherwise be a negative number.
        for (const char* p = row[0]; *p; ++p) got += cp437_ascii(static_cast<uint8_t>(*p));
        EXPECT_EQ(got, row[1]);
    }
    // Checked apart from the rows, whose loop stops at a zero byte.
    EXPECT_EQ(cp437_ascii(0x00), ' ');
}
