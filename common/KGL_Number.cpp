#include "common/KGL_Number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double kLargestDecimal = 1e15;
constexpr size_t kLongestNumber = 64;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

bool ParseDecimal(std::string_view text, double& value)
{
    if (text.empty() || text.size() > kLongestNumber)
        return false;
    double whole = 0.0, fraction = 0.0, scale = 1.0;
    bool digits = false, point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c))
            return false;
        digits = true;
        if (point) {
            scale /= 10.0;
            fraction += (c - '0') * scale;
        } else {
            whole = whole * 10.0 + (c - '0');
        }
    }
    if (!digits || whole > kLargestDecimal)
        return false;
    value = whole + fraction;
    return true;
}

bool ParseSignedDecimal(std::string_view text, double& value, bool& signedText)
{
    signedText = !text.empty() && (text[0] == '+' || text[0] == '-');
    const bool negative = signedText && text[0] == '-';
    if (signedText)
        text.remove_prefix(1);
    if (!ParseDecimal(text, value))
        return false;
    value = negative ? -value : value;
    return true;
}

bool ParseWhole(std::string_view text, int64_t limit, int64_t& value)
{
    if (text.empty() || text.size() > 18)
        return false;
    int64_t result = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        result = result * 10 + (c - '0');
    }
    if (result > limit)
        return false;
    value = result;
    return true;
}

bool ParseSignedWhole(std::string_view text, int64_t limit, int64_t& value)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    if (!ParseWhole(text, limit, value))
        return false;
    value = negative ? -value : value;
    return true;
}

bool ParseMinutesSeconds(std::string_view text, double& seconds)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    int64_t minutes = 0;
    double rest = 0.0;
    if (!ParseWhole(text.substr(0, colon), 999999999, minutes) || !ParseDecimal(text.substr(colon + 1), rest) ||
        rest >= 60.0)
        return false;
    seconds = static_cast<double>(minutes) * 60.0 + rest;
    return true;
}

std::string FormatMusicTime(double seconds)
{
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kLargestDecimal) : 0.0;
    const int64_t millis = static_cast<int64_t>(std::floor(clamped * 1000.0 + 0.5));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(millis / 60000),
                  static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
    return text;
}
