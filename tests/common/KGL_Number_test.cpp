// The one reader of typed numbers: plain decimals only, whatever place they are typed in.
#include "common/KGL_Number.h"

#include <gtest/gtest.h>

#include <cstdio>

// The largest accepted text is 1e15 and the smallest refused for size is ten times that, so the
// reader's upper limit lies between the two.
TEST(Number, PlainDecimalsAreReadAndEverythingElseIsRefused)
{
    const std::pair<const char*, double> good[] = {{"0", 0.0}, {"83", 83.0}, {"83.52", 83.52}, {".5", 0.5},
                                                   {"7.", 7.0}, {"007", 7.0}, {"1000000000000000", 1e15}};
    for (const auto& [text, value] : good) {
        double read = -1.0;
        EXPECT_TRUE(ParseDecimal(text, read)) << text;
        EXPECT_DOUBLE_EQ(read, value) << text;
    }
    for (const char* text : {"", ".", "-1", "+1", "1e3", "0x10", "inf", "nan", " 1", "1 ", "1.2.3", "12s", "1,5",
                             "10000000000000000"}) {
        // Preset to a value that none of these texts spells as a plain decimal, so the check below
        // shows that a refused text leaves the caller's number untouched.
        double read = -1.0;
        EXPECT_FALSE(ParseDecimal(text, read)) << text;
        EXPECT_EQ(read, -1.0) << text;
    }
    double read = 0.0;
    bool signedText = false;
    EXPECT_TRUE(ParseSignedDecimal("-2.5", read, signedText));
    EXPECT_TRUE(signedText);
    EXPECT_DOUBLE_EQ(read, -2.5);
    // The flag is still true from "-2.5" here, so the reader has to clear it for an unsigned text,
    // not just set it for a signed one.
    EXPECT_TRUE(ParseSignedDecimal("4", read, signedText));
    EXPECT_FALSE(signedText);
    EXPECT_FALSE(ParseSignedDecimal("--4", read, signedText));
}

TEST(Number, ADecimalWrittenWithSeventeenDigitsReadsBackAsExactlyTheSameNumber)
{
    // What the timeline's decompiler writes of a tempo must compile to that very tempo.
    for (double written : {0.1, 83.52, 120.0 / 7.0, 0.04, 999999.999999, 1.0 / 3.0, 174.99999999999997}) {
        char text[64];
        // Seventeen significant digits identify a double uniquely, hence the exact comparison
        // below. This format turns to an exponent below 0.0001, which ParseDecimal refuses, so the
        // values above stay clear of that range.
        std::snprintf(text, sizeof text, "%.17g", written);
        double read = -1.0;
        ASSERT_TRUE(ParseDecimal(text, read)) << text;
        EXPECT_EQ(read, written) << text;
    }
    double read = -1.0;
    ASSERT_TRUE(ParseDecimal("0.10000000000000001", read));
    EXPECT_EQ(read, 0.1);
    // And the writer of such numbers: the shortest plain decimal, read back exactly.
    const std::pair<double, const char*> shortest[] = {{0.1, "0.1"}, {120.0, "120"}, {1e-5, "0.00001"},
                                                       {1e6, "1000000"}, {83.52, "83.52"}};
    for (const auto& [value, text] : shortest)
        EXPECT_EQ(FormatDecimal(value), text);
    // 1e-20 has to come out as a long row of zeros: with an exponent it would be shorter, but
    // ParseDecimal would refuse it.
    for (double value : {1.0 / 3.0, 1e-20, 999999.999999, 123456789.123}) {
        ASSERT_TRUE(ParseDecimal(FormatDecimal(value), read)) << FormatDecimal(value);
        EXPECT_EQ(read, value) << FormatDecimal(value);
    }
}

TEST(Number, WholeNumbersAndMinutesSeconds)
{
    int64_t value = 0;
    EXPECT_TRUE(ParseWhole("2000", 2000, value));
    EXPECT_EQ(value, 2000);
    EXPECT_FALSE(ParseWhole("2001", 2000, value));
    EXPECT_FALSE(ParseWhole("-1", 2000, value));
    // This number is below INT64_MAX, so it is not the caller's limit that refuses it: the reader
    // has a bound of its own.
    EXPECT_FALSE(ParseWhole("1234567890123456789", INT64_MAX, value));
    // The limit applies to the magnitude, so with 2000 both ends, -2000 and 2000, are allowed.
    EXPECT_TRUE(ParseSignedWhole("-2000", 2000, value));
    EXPECT_EQ(value, -2000);
    double seconds = 0.0;
    EXPECT_TRUE(ParseMinutesSeconds("1:23.5", seconds));
    EXPECT_DOUBLE_EQ(seconds, 83.5);
    EXPECT_TRUE(ParseMinutesSeconds("0:07", seconds));
    EXPECT_DOUBLE_EQ(seconds, 7.0);
    // Seconds stop short of 60, both sides of the colon need plain digits, and the colon itself is
    // required.
    for (const char* text : {"1:60", ":5", "1:", "a:05", "1:-5", "1:0x5", "83.5"})
        EXPECT_FALSE(ParseMinutesSeconds(text, seconds)) << text;
}

TEST(Number, MusicTimesAreWrittenAsMinutesSecondsMilliseconds)
{
    EXPECT_EQ(FormatMusicTime(0.0), "0:00.000");
    EXPECT_EQ(FormatMusicTime(83.5), "1:23.500");
    // Rounding to milliseconds comes before the split into minutes: 59.9996 s becomes 60000 ms,
    // then 1:00.000. Splitting first would give 0:60.000.
    EXPECT_EQ(FormatMusicTime(59.9996), "1:00.000");
    EXPECT_EQ(FormatMusicTime(-3.0), "0:00.000");
    EXPECT_EQ(FormatMusicTime(3600.0), "60:00.000");
}

TEST(Number, EveryTimeFormGoesThroughTheOneWriterOfMilliseconds)
{
    // Minutes never roll over into hours: 24347887 ms is 405 x 60000 plus 47887, so 405:47.887.
    // The two styles differ only below ten minutes.
    const struct {
        uint64_t milliseconds;
        const char* asNeeded;
        const char* twoDigits;
    } cases[] = {
        {0, "0:00.000", "00:00.000"},
        {7, "0:00.007", "00:00.007"},
        {83500, "1:23.500", "01:23.500"},
        {599999, "9:59.999", "09:59.999"},
        {600000, "10:00.000", "10:00.000"},
        {24347887, "405:47.887", "405:47.887"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMilliseconds(c.milliseconds), c.asNeeded);
        EXPECT_EQ(FormatMilliseconds(c.milliseconds, MinuteDigits::AsNeeded), c.asNeeded);
        EXPECT_EQ(FormatMilliseconds(c.milliseconds, MinuteDigits::Two), c.twoDigits);
        // The quotient is often not exact in binary, so the writer must round to the nearest
        // millisecond; cutting off could lose one.
        EXPECT_EQ(FormatMusicTime(static_cast<double>(c.milliseconds) / 1000.0), c.asNeeded);
    }
}

TEST(Number, BarBeatCountsBothFromOneAtTheTempo)
{
    // Beats passed are seconds x bpm / 60, split by beats per bar: 1.5 s at 120 is 3 beats, a full
    // bar of three, so 2.1. At 0.499 s only 0.998 of a beat has passed, still 1.1.
    const struct {
        double seconds, bpm;
        int beatsPerBar;
        const char* text;
    } cases[] = {
        {0.0, 120.0, 4, "1.1"},   {0.499, 120.0, 4, "1.1"}, {0.5, 120.0, 4, "1.2"},  {2.0, 120.0, 4, "2.1"},
        {4.0, 120.0, 4, "3.1"},   {1.5, 120.0, 3, "2.1"},   {1.44, 125.0, 4, "1.4"}, {0.0, 0.0, 4, ""},
        {10.0, -60.0, 4, ""},     {10.0, 120.0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatBarBeat(c.seconds, c.bpm, c.beatsPerBar), c.text) << c.seconds << " s at " << c.bpm;
}
