#pragma once
// The one reader of numbers typed by people: the command line, the text timeline and
// the control channel. A number is plain decimal: digits with at most one '.', at least
// one digit, nothing before or after (no blanks, no exponent, no hex, no inf or nan).
// And the one writer of a music time as people read it: m:ss.mmm (and bar.beat at a tempo).
#include "common/KGL_TempoMap.h"

#include <cstdint>
#include <string>
#include <string_view>

// A plain decimal number from 0 ("83", "83.52", ".5", "7."); false for anything else
// or beyond 1e15.
bool ParseDecimal(std::string_view text, double& value);
// The same with an optional leading '+' or '-'; `signedText` tells whether one was there.
bool ParseSignedDecimal(std::string_view text, double& value, bool& signedText);
// Digits only, within 0..limit; false when empty, beyond the limit or anything but digits.
bool ParseWhole(std::string_view text, int64_t limit, int64_t& value);
// An optional sign and digits, within -limit..limit.
bool ParseSignedWhole(std::string_view text, int64_t limit, int64_t& value);
// Minutes and seconds "m:ss.mmm" ("1:23.5", "0:07"): whole minutes, then seconds below 60.
bool ParseMinutesSeconds(std::string_view text, double& seconds);

// The shortest plain decimal that ParseDecimal (or ParseSignedDecimal, for a negative value)
// reads back as exactly `value`: never an exponent ("0.1", "120", "0.00001").
std::string FormatDecimal(double value);

// How many digits the minutes of a written time take at least: as many as they need ("1:23.500"),
// or two ("01:23.500", the decompiled timeline's form).
enum class MinuteDigits { AsNeeded, Two };
// "m:ss.mmm" of a whole number of milliseconds; the one writer every time format goes through.
std::string FormatMilliseconds(uint64_t milliseconds, MinuteDigits minutes = MinuteDigits::AsNeeded);
// "m:ss.mmm" of a time in seconds, rounded to the millisecond (negative times read as 0).
std::string FormatMusicTime(double seconds);
// "bar.beat" (both from 1) of a time at a tempo; "" without a tempo.
std::string FormatBarBeat(double seconds, double beatsPerMinute, int beatsPerBar);
// "bar.beat", or "bar.beat.sixteenth" with `sixteenths`, of a time in the music's tempo map (bars
// before the downbeat count 0, -1, ...); "" for a map without a tempo.
std::string FormatBarBeat(double seconds, const TempoMap& map, bool sixteenths = false);
