#pragma once
// Float to int conversion that stays defined for every float.

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero; values beyond the int32 range saturate, NaN gives 0.
inline int32_t TruncateToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
