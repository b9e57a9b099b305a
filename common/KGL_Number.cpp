/*
 * Reads decimals, whole numbers and minutes:seconds from text, and writes decimals, clock times
 * and bar positions. A parser takes the entire text or refuses it, and a refusal leaves the
 * caller's number untouched. The signed and minutes:seconds forms strip or split the text and rely
 * on the unsigned parsers for the rest.
 */
#include "common/KGL_Number.h"

#include <algorithm>
#include <charconv>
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
    bool digits = false, point = false;
    for (char c : text) {
        // The scan keeps out forms from_chars would take, such as "-1", "inf" and "nan". A second
        // point falls through to the digit test and fails there; "5." and ".5" pass.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c))
            return false;
        digits = true;
    }
    if (!digits)
        return false;
    // The nearest double to the decimal, so that a number written with enough digits reads
    // back as exactly the number that was written.
    double read = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read, std::chars_format::fixed);
    // The floor lets a fraction ride on the limit: 1000000000000000.5 is accepted,
    // 1000000000000001 is not.
    if (error != std::errc() || end != text.data() + text.size() || std::floor(read) > kLargestDecimal)
        return false;
    value = read;
    return true;
}

bool ParseSignedDecimal(std::string_view text, double& value, bool& signedText)
{
    // Set even when the parse then fails; it tells "+5" from "5", which give the same value.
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
    // Eighteen digits stay below 10^18, so the sum can't overflow an int64_t. Leading zeros count
    // towards the eighteen.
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
    // The limit bounds the magnitude: 100 allows -100 to 100. A second sign is refused here as a
    // non-digit.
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
    // "75:30.5" gives 75 x 60 + 30.5 = 4530.5, while "1:60" and ":30" are refused. Minutes may
    // pass 59.
    if (!ParseWhole(text.substr(0, colon), 999999999, minutes) || !ParseDecimal(text.substr(colon + 1), rest) ||
        rest >= 60.0)
        return false;
    seconds = static_cast<double>(minutes) * 60.0 + rest;
    return true;
}

std::string FormatDecimal(double value)
{
    char text[400];  // the longest fixed form of a double has about 330 characters
    // Without a precision, to_chars writes the shortest digits that read back as the same double.
    // It adds no terminator, so the string is built from the end pointer.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

std::string FormatMilliseconds(uint64_t milliseconds, MinuteDigits minutes)
{
    char text[48];
    // 83456 splits into 1 minute, 83 % 60 = 23 seconds and 456 milliseconds. Minutes run on past
    // 59, with no hours.
    std::snprintf(text, sizeof text, minutes == MinuteDigits::Two ? "%02llu:%02llu.%03llu" : "%llu:%02llu.%03llu",
                  static_cast<unsigned long long>(milliseconds / 60000),
                  static_cast<unsigned long long>(milliseconds / 1000 % 60),
                  static_cast<unsigned long long>(milliseconds % 1000));
    return text;
}

std::string FormatMusicTime(double seconds)
{
    // NaN and infinities become 0, and the clamp keeps the product within 10^18, so the cast to
    // uint64_t stays in range.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kLargestDecimal) : 0.0;
    // Rounding comes before the split, so 59.9996 becomes 60000 ms and carries into the minutes.
    return FormatMilliseconds(static_cast<uint64_t>(std::floor(clamped * 1000.0 + 0.5)));
}

std::string FormatBarBeat(double seconds, double beatsPerMinute, int beatsPerBar)
{
    return FormatBarBeat(seconds, TempoMap(beatsPerMinute, beatsPerBar));
}

std::string FormatBarBeat(double seconds, const TempoMap& map, bool sixteenths)
{
    if (!map.Valid() || !std::isfinite(seconds))
        return "";
    const BarBeat at = map.BarBeatAt(seconds);
    // Three 64-bit numbers of up to 20 characters, two dots and the terminator need 63.
    char text[80];
    if (sixteenths)
        std::snprintf(text, sizeof text, "%lld.%lld.%lld", static_cast<long long>(at.bar), static_cast<long long>(at.beat),
                      static_cast<long long>(at.sixteenth));
    else
        std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(at.bar), static_cast<long long>(at.beat));
    return text;
}
