/*
 * Pins how TruncateToInt32 turns floats into integers, including those that no int32_t can hold.
 */
#include "common/KGL_Truncate.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TruncateToInt32, TowardZeroSaturatingAndNaNAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int32_t max = std::numeric_limits<int32_t>::max();
    const int32_t min = std::numeric_limits<int32_t>::min();
    struct Case {
        float in;
        int32_t out;
    };
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so it converts exactly; the next
    // float, 2^31, already saturates to 2147483647.
    const Case cases[] = {
        {2.9f, 2},          {-2.9f, -2},     {0.0f, 0},        {nan, 0},
        {2147483520.0f, 2147483520},         {2147483648.0f, max}, {inf, max},
        {-2147483648.0f, min},               {-inf, min},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncateToInt32(c.in), c.out) << c.in;
}
