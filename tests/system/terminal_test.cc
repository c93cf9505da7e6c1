/*
 * Checks that no terminal is active before one is opened.
 */
#include <gtest/gtest.h>

#include "system/terminal.hh"

TEST(Terminal, StartsUnset) { EXPECT_EQ(active_terminal, nullptr); }
