/*
 * Checks the extended memory calls through their return values: a positive handle or 1 on success,
 * a negative number carrying an error code on failure. Each test sets or inherits a driver
 * configuration, allocates blocks, uses them and frees them. The configuration is shared by the
 * whole program, so the fixture puts the default back after each test.
 */
#include "system/xms.hh"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The code sits in the top byte, so 0xA0000000 gives 0xA0.
uint8_t error_code(int32_t result) { return static_cast<uint8_t>(static_cast<uint32_t>(result) >> 24); }

class Xms : public ::testing::Test {
protected:
    void TearDown() override { xms_configure(XmsConfig{}); }
};

}  // namespace

TEST_F(Xms, AbsentDriverFailsEveryCallWithNotImplemented) {
    xms_configure(XmsConfig{-1, 0});
    EXPECT_EQ(_XMM_Installed(), 0);
    for (int32_t result : {_XMM_QueryLargestFree(), _XMM_AllocateExtended(16), _XMM_FreeExtended(1)}) {
        EXPECT_LT(result, 0);
        EXPECT_EQ(error_code(result), XMS_NOT_IMPLEMENTED);
    }
}

TEST_F(Xms, CapacityAndLargestBlockBoundAllocation) {
    xms_configure(XmsConfig{40, 15});
    EXPECT_NE(_XMM_Installed(), 0);
    EXPECT_EQ(_XMM_QueryLargestFree(), 15);
    EXPECT_EQ(error_code(_XMM_AllocateExtended(16)), XMS_OUT_OF_MEMORY);
    int32_t a = _XMM_AllocateExtended(15), b = _XMM_AllocateExtended(15);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Two blocks of 15 leave 40 - 30 = 10, now below the limit of 15 for one block.
    EXPECT_EQ(_XMM_QueryLargestFree(), 10);
    EXPECT_EQ(error_code(_XMM_AllocateExtended(11)), XMS_OUT_OF_MEMORY);
    EXPECT_EQ(_XMM_FreeExtended(static_cast<uint16_t>(a)), 1);
    EXPECT_EQ(error_code(_XMM_FreeExtended(static_cast<uint16_t>(a))), XMS_BAD_HANDLE);
    EXPECT_EQ(_XMM_QueryLargestFree(), 15);
    EXPECT_EQ(_XMM_FreeExtended(static_cast<uint16_t>(b)), 1);
    EXPECT_EQ(xms_block_count(), 0);
}

TEST_F(Xms, MovesBetweenMemoryAndBlocksWithinBounds) {
    int32_t h = _XMM_AllocateExtended(1);
    ASSERT_GT(h, 0);
    auto handle = static_cast<uint16_t>(h);
    char out[16] = "fifteen bytes!!", in[16] = {};
    XmsMove put{16, 0, reinterpret_cast<uintptr_t>(out), handle, 1000};
    EXPECT_EQ(_XMM_MoveExtended(&put), 1);
    XmsMove get{16, handle, 1000, 0, reinterpret_cast<uintptr_t>(in)};
    EXPECT_EQ(_XMM_MoveExtended(&get), 1);
    EXPECT_STREQ(in, out);
    // One kilobyte ends at 1024: 1000 + 16 = 1016 fits, but 1010 + 16 = 1026 does not.
    XmsMove past{16, 0, reinterpret_cast<uintptr_t>(out), handle, 1010};
    EXPECT_EQ(error_code(_XMM_MoveExtended(&past)), XMS_BAD_DESTINATION);
    XmsMove bad{16, 77, 0, 0, reinterpret_cast<uintptr_t>(in)};
    EXPECT_EQ(error_code(_XMM_MoveExtended(&bad)), XMS_BAD_SOURCE);
    EXPECT_EQ(_XMM_FreeExtended(handle), 1);
}
