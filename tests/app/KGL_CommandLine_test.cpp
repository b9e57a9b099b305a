/*
 * Checks how the program's command line is turned into settings. Each test passes a list of words
 * to Parse, which builds an argument array and calls ParseCommandLine. The outcome is looked at
 * before the settings, because only a Run is expected to carry usable ones; for refused lines the
 * outcome is Usage and the error text must not be empty. Many tests are tables, with a limit's
 * last accepted value in one and the first refused value in another. No state passes from one test
 * to the next.
 */
#include "app/KGL_CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// The array points into `words`, which lives only until this function returns, so the text read
// from the result afterwards must be the result's own.
CommandLine Parse(std::vector<std::string> words)
{
    // The first entry stands for the program's name, which is not an option. No null pointer
    // closes the array as it does in main, so the parser has to go by the count.
    std::vector<const char*> argv{"kaplo"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}
} // namespace

TEST(CommandLine, NoOptionsShowTheDialogWithTheDefaults)
{
    CommandLine line = Parse({});
    EXPECT_EQ(line.outcome, CommandLineOutcome::Run);
    EXPECT_FALSE(line.run.skipDialog);
    EXPECT_FALSE(line.run.headless);
    EXPECT_EQ(line.display.screenWidth, 800);
    EXPECT_EQ(line.display.screenHeight, 600);
    EXPECT_EQ(line.display.resolutionChoice, 0);
    EXPECT_EQ(line.display.colorDepth, 32);
    EXPECT_EQ(line.display.fullScreen, 1);
    EXPECT_FALSE(line.display.screenAsked);
    EXPECT_EQ(line.display.useSound, 1);
    EXPECT_EQ(line.display.motionBlur, 0);
    EXPECT_EQ(line.display.showLoop, 0);
    // -1 means that no number of steps was given; 0 cannot serve for that, as --steps 0 is
    // accepted.
    EXPECT_EQ(line.run.steps, -1);
}

TEST(CommandLine, GoodOptions)
{
    // Values come both as the next word and behind an equals sign, mixed on purpose within one
    // line, with switches that take no value in between.
    CommandLine line = Parse({"-y", "--resolution", "1024x768", "--depth=16", "--window", "--loop", "--no-sound",
                              "--motion-blur", "--data", "some/dir", "--frames=out", "--steps", "150", "--start",
                              "2.5", "--trace", "--display", "1"});
    ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << line.error;
    EXPECT_TRUE(line.run.skipDialog);
    EXPECT_EQ(line.display.screen, 1);
    // Kept apart from the screen's number, so that a display that was asked for can be told from
    // the default.
    EXPECT_TRUE(line.display.screenAsked);
    EXPECT_EQ(line.display.screenWidth, 1024);
    EXPECT_EQ(line.display.screenHeight, 768);
    EXPECT_EQ(line.display.resolutionChoice, 3);
    EXPECT_EQ(line.display.colorDepth, 16);
    EXPECT_EQ(line.display.fullScreen, 0);
    EXPECT_EQ(line.display.showLoop, 1);
    EXPECT_EQ(line.display.useSound, 0);
    EXPECT_EQ(line.display.motionBlur, 1);
    EXPECT_EQ(line.run.dataDir, "some/dir");
    EXPECT_EQ(line.run.framesDir, "out");
    EXPECT_EQ(line.run.steps, 150);
    EXPECT_DOUBLE_EQ(line.run.startSeconds, 2.5);
    EXPECT_TRUE(line.run.trace);
}

TEST(CommandLine, ExportEncoderSettings)
{
    CommandLine line = Parse({"--export", "v.mp4", "--export-preset", "ultrafast", "--export-crf=0"});
    ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << line.error;
    EXPECT_EQ(line.run.exportPreset, "ultrafast");
    EXPECT_EQ(line.run.exportCrf, 0);
    CommandLine defaults = Parse({"--export", "v.mp4"});
    EXPECT_TRUE(defaults.run.exportPreset.empty());
    // 0 is a valid setting, as the line above shows, so an export without the option is marked by
    // a negative number, and the preset by an empty text.
    EXPECT_LT(defaults.run.exportCrf, 0);
}

TEST(CommandLine, SizesAndImpliedSwitches)
{
    struct Case {
        std::vector<std::string> words;
        int32_t width, height, choice;
        bool headless, skipDialog;
    };
    // 16 is the smallest width and height accepted. A size outside the dialog's list gets
    // kCustomResolution, while 640x480 has a place of its own. Headless runs and exports skip the
    // dialog without --go; --steps alone does not.
    const Case cases[] = {
        {{"--resolution", "16x16"}, 16, 16, kCustomResolution, false, false},
        {{"--resolution", "640x480"}, 640, 480, 1, false, false},
        {{"--resolution", "1920x1080", "--go"}, 1920, 1080, kCustomResolution, false, true},
        {{"--headless"}, 800, 600, 0, true, true},
        {{"--export", "x.mp4"}, 800, 600, 0, true, true},
        {{"--steps", "0"}, 800, 600, 0, false, false},
    };
    for (const Case& c : cases) {
        CommandLine line = Parse(c.words);
        ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << c.words[0] << ": " << line.error;
        EXPECT_EQ(line.display.screenWidth, c.width) << c.words[0];
        EXPECT_EQ(line.display.screenHeight, c.height) << c.words[0];
        EXPECT_EQ(line.display.resolutionChoice, c.choice) << c.words[0];
        EXPECT_EQ(line.run.headless, c.headless) << c.words[0];
        EXPECT_EQ(line.run.skipDialog, c.skipDialog) << c.words[0];
    }
}

TEST(CommandLine, StudioGoesInAWindowWithoutTheDialogUnlessFullscreenIsAsked)
{
    CommandLine line = Parse({"--studio", "--control", "-", "--timeline", "t.txt", "--bpm", "128"});
    ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << line.error;
    EXPECT_TRUE(line.run.studio);
    EXPECT_TRUE(line.run.skipDialog);
    EXPECT_EQ(line.display.fullScreen, 0);
    EXPECT_EQ(line.run.controlPath, "-");
    EXPECT_EQ(line.run.timelinePath, "t.txt");
    EXPECT_DOUBLE_EQ(line.run.beatsPerMinute, 128.0);
    // An explicit --fullscreen wins over the window that the studio would otherwise choose.
    EXPECT_EQ(Parse({"--studio", "--fullscreen"}).display.fullScreen, 1);
    // --control on its own must not switch the studio on, so this run keeps the full screen
    // default.
    CommandLine plain = Parse({"--go", "--control", "/tmp/pipe"});
    EXPECT_FALSE(plain.run.studio);
    EXPECT_EQ(plain.display.fullScreen, 1);
}

TEST(CommandLine, AudioOffsetAndCalibration)
{
    struct Case {
        std::vector<std::string> words;
        int offset;
        bool calibrate;
    };
    // Both ends of the range are accepted, and 2001 either way is refused in the table of
    // malformed options. A value with a minus sign in a word of its own has to be read as the
    // number, not as another option.
    const Case cases[] = {
        {{}, 0, false},
        {{"--audio-offset", "40"}, 40, false},
        {{"--audio-offset=-120"}, -120, false},
        {{"--audio-offset", "+2000"}, 2000, false},
        {{"--audio-offset", "-2000", "--calibrate"}, -2000, true},
    };
    for (const Case& c : cases) {
        CommandLine line = Parse(c.words);
        ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << line.error;
        EXPECT_EQ(line.run.audioOffsetMilliseconds, c.offset);
        EXPECT_EQ(line.run.calibrate, c.calibrate);
        EXPECT_EQ(line.run.skipDialog, c.calibrate) << "the calibration needs no dialog";
    }
}

TEST(CommandLine, HelpAndVersion)
{
    EXPECT_EQ(Parse({"--help"}).outcome, CommandLineOutcome::Help);
    EXPECT_EQ(Parse({"-h"}).outcome, CommandLineOutcome::Help);
    EXPECT_EQ(Parse({"--version"}).outcome, CommandLineOutcome::Version);
}

TEST(CommandLine, MalformedOptionsAskForTheUsage)
{
    // A value must be used up to its last character, so 32bits, 1s and 12ms fail, as do numbers
    // that do not fit, empty words and a value given to a plain switch. The later groups are
    // options that are fine alone but not together, such as --jobs without --segments, or
    // --segment 4 of 4, since segments count from 0.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"stray"},
        {"-x"},
        {"--resolution"},
        {"--resolution", "15x600"},
        {"--resolution", "800x15"},
        {"--resolution", "800"},
        {"--resolution", "800x600x2"},
        {"--resolution", "x600"},
        {"--resolution", "-800x600"},
        {"--resolution", "800X600"},
        {"--resolution", "99999x600"},
        {"--depth", "15"},
        {"--depth", "8"},
        {"--depth", "32bits"},
        {"--depth"},
        {"--display"},
        {"--display", "-1"},
        {"--display", "one"},
        {"--display", "64"},
        {"--steps", "-1"},
        {"--steps", "ten"},
        {"--steps", ""},
        {"--steps", "99999999999"},
        {"--start", "-0.5"},
        {"--start", "nan"},
        {"--start", "inf"},
        {"--start", "1s"},
        {"--data"},
        {"--data="},
        {"--frames", ""},
        {"--window=1"},
        {"--go", "--depth", "24", "--wat"},
        {"--bpm", "0"},
        {"--bpm", "fast"},
        {"--control"},
        {"--timeline", ""},
        {"--studio", "--export", "x.mp4"},
        {"--studio", "--headless"},
        {"--studio=1"},
        // a video is one pass with at least one drawn step
        {"--export", "v.mp4", "--loop"},
        {"--loop", "--export=v.mp4"},
        {"--export", "v.mp4", "--steps", "0"},
        {"--export", "v.mp4", "--start", "2", "--steps", "50"},
        {"--audio-offset", "2001"},
        {"--audio-offset", "-2001"},
        {"--audio-offset", "12ms"},
        {"--audio-offset", "1.5"},
        {"--audio-offset", "--40"},
        {"--audio-offset"},
        {"--calibrate", "--headless"},
        {"--calibrate", "--studio"},
        {"--calibrate=1"},
        {"--export-crf", "52"},
        {"--export-crf", "-1"},
        {"--export-crf", "20.5"},
        {"--export-crf", ""},
        {"--export-preset", "quick"},
        {"--export-preset", "Veryfast"},
        {"--export-preset"},
        // segments of an export
        {"--export", "v.mp4", "--segments", "0"},
        {"--export", "v.mp4", "--segments", "10000"},
        {"--export", "v.mp4", "--segments", "two"},
        {"--segments", "4"},
        {"--export", "v.mp4", "--jobs", "2"},
        {"--export", "v.mp4", "--segments", "4", "--jobs", "0"},
        {"--export", "v.mp4", "--segments", "4", "--jobs", "257"},
        {"--export", "v.mp4", "--segments", "4", "--segment", "4"},
        {"--export", "v.mp4", "--segment", "0"},
        {"--export", "v.mp4", "--join"},
        {"--export", "v.mp4", "--export-plan", "plan"},
        {"--export", "v.mp4", "--segments", "4", "--jobs", "2", "--join"},
        {"--export", "v.mp4", "--segments", "4", "--segment", "1", "--export-plan", "plan"},
        {"--export", "v.mp4", "--segments", "4", "--frames", "frames"},
        {"--export", "v.mp4", "--segments", "4", "--motion-blur"},
        {"--export", "v.mp4", "--segments", "4", "--join=1"},
        // the cores of a run
        {"--threads", "0"},
        {"--threads", "257"},
        {"--threads", "-1"},
        {"--threads", "2.5"},
        {"--threads", ""},
        {"--threads"},
    };
    for (const auto& words : cases) {
        CommandLine line = Parse(words);
        // The words are joined for the failure message, because many rows begin with the same
        // option and the first word would not tell which one failed.
        std::string shown;
        for (const std::string& w : words)
            shown += w + " ";
        EXPECT_EQ(line.outcome, CommandLineOutcome::Usage) << shown;
        EXPECT_FALSE(line.error.empty()) << shown;
    }
}

TEST(CommandLine, ThreadsTakesTheCoresFromOneTo256)
{
    // 0 marks the option as not given, which leaves no doubt, since --threads 0 is refused.
    EXPECT_EQ(Parse({"--headless"}).run.threads, 0) << "not asked: the cores the run may use";
    for (const auto& [text, cores] : {std::pair{"1", 1}, {"8", 8}, {"256", 256}}) {
        CommandLine line = Parse({"--export", "v.mp4", "--threads", text});
        ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << line.error;
        EXPECT_EQ(line.run.threads, cores);
    }
    // A run that renders one segment takes a thread count too; the two options do not exclude each
    // other.
    CommandLine segments = Parse({"--export", "v.mp4", "--segments", "4", "--segment", "1", "--threads=3"});
    ASSERT_EQ(segments.outcome, CommandLineOutcome::Run) << segments.error;
    EXPECT_EQ(segments.run.threads, 3);
}

TEST(CommandLine, SegmentedExportOptions)
{
    // The four ways to use segments, one each: render all of them here with a number of jobs,
    // render a single one, join finished ones, or write a plan. The malformed table refuses some
    // combinations of these.
    CommandLine local = Parse({"--export", "v.mp4", "--segments", "8", "--jobs", "2"});
    ASSERT_EQ(local.outcome, CommandLineOutcome::Run) << local.error;
    EXPECT_EQ(local.run.exportSegments, 8);
    EXPECT_EQ(local.run.exportJobs, 2);
    // Segments count from 0, so -1 has to stand for no single segment. Of 8 segments, 7 is the
    // last valid number.
    EXPECT_EQ(local.run.exportSegment, -1);
    CommandLine worker = Parse({"--export", "v.mp4", "--segments", "8", "--segment", "7"});
    ASSERT_EQ(worker.outcome, CommandLineOutcome::Run) << worker.error;
    EXPECT_EQ(worker.run.exportSegment, 7);
    CommandLine join = Parse({"--export", "v.mp4", "--segments=8", "--join"});
    ASSERT_EQ(join.outcome, CommandLineOutcome::Run) << join.error;
    EXPECT_TRUE(join.run.exportJoin);
    CommandLine plan = Parse({"--export", "v.mp4", "--segments", "8", "--export-plan", "job"});
    ASSERT_EQ(plan.outcome, CommandLineOutcome::Run) << plan.error;
    EXPECT_EQ(plan.run.exportPlanDir, "job");
}

TEST(CommandLine, AnExportRangeWithADrawnStepIsAccepted)
{
    // Step 51 is the first at 2 s, as 50 steps of 40 ms come before it, so --steps 51 draws one
    // step where the refused 50 draws none. --loop is only turned down together with an export.
    for (std::vector<std::string> words : {std::vector<std::string>{"--export", "v.mp4", "--start", "2", "--steps", "51"},
                                           {"--export", "v.mp4", "--steps", "1"},
                                           {"--loop", "--headless"}}) {
        CommandLine line = Parse(words);
        EXPECT_EQ(line.outcome, CommandLineOutcome::Run) << words[0] << " " << line.error;
    }
}

// --duration ends the run that much music time after --start: the last step run is the last
// one that starts before start + duration (step k stands at (k - 1) x 40 ms).
TEST(CommandLine, DurationCountsFromTheStart)
{
    struct Case {
        std::vector<std::string> words;
        int64_t steps;
    };
    // The result is the number of the last step counted from the music's start, not how many are
    // drawn. From 60 s for 20 s the end is 80 s: step 2000 starts at 79.96 s and belongs to the
    // run, step 2001 starts at 80 s and does not. Where the end falls exactly on a step, rounding
    // in the sum must not let that step in.
    const Case cases[] = {
        {{"--headless", "--duration", "2"}, 50},
        {{"--headless", "--start", "60", "--duration", "20"}, 2000},
        {{"--export", "v.mp4", "--start", "60", "--duration=20"}, 2000},
        {{"--frames", "out", "--start", "1.2", "--duration", "0.8"}, 50},  // 2.0 s, not a hair above
        {{"--headless", "--duration", "1.5"}, 38},                         // 1.48 s is the last step
        {{"--headless", "--start", "0.1", "--duration", "0.2"}, 8},        // steps 4..8: 120 to 280 ms
        {{"--duration", "0.04", "--headless"}, 1},
    };
    for (const Case& c : cases) {
        CommandLine line = Parse(c.words);
        ASSERT_EQ(line.outcome, CommandLineOutcome::Run) << c.words[1] << " " << line.error;
        EXPECT_EQ(line.run.steps, c.steps) << c.words[c.words.size() - 1];
    }
}

TEST(CommandLine, UnusableDurationsAreRefused)
{
    // 1e400 is beyond the range of a double and cannot be read as a number at all; a start of
    // 1e300 can, but gives a step number far too large for an integer. Every row must end in a
    // usage error, not in a wrapped or empty run.
    const std::vector<std::vector<std::string>> cases = {
        {"--duration", "0"},
        {"--duration", "-1"},
        {"--duration", "ten"},
        {"--duration", "1e400"},
        {"--duration", "2e7"},
        {"--duration"},
        {"--steps", "50", "--duration", "2"},                        // two lengths
        {"--headless", "--start", "0.01", "--duration", "0.01"},     // no step starts in 10..20 ms
        {"--export", "v.mp4", "--start", "1e300", "--duration", "1"},
    };
    for (const auto& words : cases) {
        CommandLine line = Parse(words);
        EXPECT_EQ(line.outcome, CommandLineOutcome::Usage) << words.back();
        EXPECT_FALSE(line.error.empty()) << words.back();
    }
}

// --steps counts from the music's start; ending before --start is refused with what was meant.
TEST(CommandLine, StepsEndingBeforeTheStartNameTheLengthProbablyMeant)
{
    // 500 steps end at 20 s, before the start at 60 s. Taken as a length after the start they give
    // 1500 + 500 = 2000 steps, or a duration of 500 x 0.04 = 20 s. The frame rate in the second
    // row does not alter this, since steps are counted in music time.
    for (std::vector<std::string> words : {std::vector<std::string>{"--headless", "--start", "60", "--steps", "500"},
                                           {"--export", "clip.mp4", "--start", "60", "--steps", "500", "--fps", "50"},
                                           {"--frames", "out", "--start=60", "--steps=500"}}) {
        CommandLine line = Parse(words);
        ASSERT_EQ(line.outcome, CommandLineOutcome::Usage) << words[0];
        EXPECT_NE(line.error.find("--steps 2000"), std::string::npos) << line.error;
        EXPECT_NE(line.error.find("--duration 20"), std::string::npos) << line.error;
    }
    // Step 1501 is the first at 60 s: a run that reaches it is fine.
    EXPECT_EQ(Parse({"--headless", "--start", "60", "--steps", "1501"}).outcome, CommandLineOutcome::Run);
    // 0.5 s is 12.5 steps, so the start falls between two of them: 13 steps begin before it, and
    // step 14 at 0.52 s is the first to be drawn. Three from there end with step 16, and 3 x 0.04
    // gives the duration 0.12.
    CommandLine odd = Parse({"--headless", "--start", "0.5", "--steps", "3"});
    ASSERT_EQ(odd.outcome, CommandLineOutcome::Usage);
    EXPECT_NE(odd.error.find("--steps 16 or --duration 0.12"), std::string::npos) << odd.error;
}
