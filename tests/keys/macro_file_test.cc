// The macro file format: 4 bytes a code, the codes little-endian in the
// first half, the second half zeros and not read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "keys/macros.hh"

namespace {

TEST(MacroFile, CodesTakeTheFirstHalfAndComeBackFromAnyLength) {
    const uint16_t codes[] = {0x101A, 0x0061, 0x1017};
    uint8_t bytes[14];
    for (uint8_t& b : bytes) b = 0xEE;
    macro_file_bytes(codes, 3, bytes);
    const uint8_t want[12] = {0x1A, 0x10, 0x61, 0x00, 0x17, 0x10, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], want[i]) << i;
    EXPECT_EQ(bytes[12], 0xEE);  // nothing written past 4 x count

    // 14 bytes read as 3 codes (the odd two are ignored), in place.
    std::vector<uint8_t> file(bytes, bytes + 14);
    file[6] = 0x55;  // the second half is not interpreted
    uint16_t* out = reinterpret_cast<uint16_t*>(file.data());
    ASSERT_EQ(macro_codes_from_bytes(file.data(), file.size(), out), 3u);
    EXPECT_EQ(out[0], 0x101A);
    EXPECT_EQ(out[1], 0x0061);
    EXPECT_EQ(out[2], 0x1017);
    EXPECT_EQ(macro_codes_from_bytes(file.data(), 3, out), 0u);
}

}  // namespace
