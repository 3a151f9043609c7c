/*
 * Checks that range numbers too large for 64 bits, or with stray signs or tabs, still give a range
 * within the file or a refusal.
 */
#include "http/byte_range.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RangeHeader, ValuesThatOverflowOrCarrySignsStayInBounds) {
    EXPECT_EQ(parseRangeHeader("bytes=-99999999999999999999", 1000), ByteRangeRequest::unsatisfiable());
    EXPECT_EQ(parseRangeHeader("bytes=99999999999999999999-", 1000), ByteRangeRequest::whole());
    EXPECT_EQ(parseRangeHeader("bytes=0-99999999999999999999", 1000), ByteRangeRequest::bytes(0, 999));
    // One past the largest 64-bit value is refused, while the largest itself, on the next line, is
    // a suffix longer than the file and gives all of it, 0 to 999.
    EXPECT_EQ(parseRangeHeader("bytes=-9223372036854775808", 1000), ByteRangeRequest::unsatisfiable());
    EXPECT_EQ(parseRangeHeader("bytes=-9223372036854775807", 1000), ByteRangeRequest::bytes(0, 999));
    EXPECT_EQ(parseRangeHeader("bytes=-5-10", 1000), ByteRangeRequest::unsatisfiable());
    EXPECT_EQ(parseRangeHeader("bytes=+5-10", 1000), ByteRangeRequest::bytes(5, 10));
    EXPECT_EQ(parseRangeHeader("bytes=\t1-2\t", 1000), ByteRangeRequest::bytes(1, 2));
}

}  // namespace
}  // namespace velmora
