/*
 * Turns the program's arguments into a CommandLine: an outcome, the display and run options, and
 * an error message when they are refused. Parser works in two phases. The first reads the words in
 * order and stores every value as it comes, so a repeated option overrides the earlier one. The
 * second, Finish, compares options with one another, which makes those checks independent of the
 * order they were typed in. The first failure ends the reading and its message is the one
 * reported.
 */
#include "app/KGL_CommandLine.h"

#include "common/KGL_Number.h"
#include "export/KGL_ExportSegments.h"
#include "export/KGL_ExportThreads.h"
#include "run/KGL_MainLoop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
// The limits on the sides are also written out in the --resolution message, which has to change
// with them.
constexpr int32_t kMinimumSide = 16;
constexpr int32_t kMaximumSide = 16384;

// Also spelled out as 240 in the --fps message.
constexpr int64_t kMaximumFps = 240;

constexpr int64_t kMaximumCrf = 51;

// At 40 ms a step, 1e7 s is 2.5e8 steps, well below INT32_MAX.
constexpr double kMaximumDurationSeconds = 1.0e7;  // keeps the step count within 32 bits

// The speed presets of libx264 and libx265, fastest first.
bool IsEncoderPreset(std::string_view text)
{
    // The match is exact and case-sensitive; the --export-preset message repeats this list by
    // hand.
    static const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                           "medium",    "slow",      "slower",   "veryslow"};
    for (const char* preset : kPresets)
        if (text == preset)
            return true;
    return false;
}

// An encoder name as ffmpeg spells them: letters, digits, '_' and '-', not starting with '-'.
bool IsCodecName(std::string_view text)
{
    // A leading '-' would make the name look like an option on ffmpeg's command line.
    if (text.empty() || text.size() > 64 || text[0] == '-')
        return false;
    // Plain ASCII ranges keep the answer independent of the locale; a space, a dot or a slash is
    // refused.
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// Splits at the first lower-case 'x', so "800x600" gives 800 and 600. The outputs are written only
// when both sides pass, so a refused text leaves the earlier size in place.
bool ParseResolution(std::string_view text, int32_t& width, int32_t& height)
{
    size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    int64_t w = 0, h = 0;
    // substr(x + 1) is valid even when 'x' is the last character; it then yields an empty text.
    if (!ParseWhole(text.substr(0, x), kMaximumSide, w) || !ParseWhole(text.substr(x + 1), kMaximumSide, h))
        return false;
    if (w < kMinimumSide || h < kMinimumSide)
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

// Seconds as people write them: "20", "19.96".
std::string SecondsText(double seconds)
{
    char text[32];
    // %g drops trailing zeros, and ten significant digits fit easily in the buffer.
    std::snprintf(text, sizeof text, "%.10g", seconds);
    return text;
}

// The number of steps of a run that ends endSeconds into the music: step k stands at
// (k - 1) x 40 ms, so it runs every step that starts before that time.
int64_t StepsBefore(double endSeconds)
{
    // 1 s gives 25 steps, at 0 to 960 ms, and 1.01 s gives 26, since the step at 1000 ms starts
    // before the end. The small subtraction absorbs rounding error: a quotient a hair above a
    // whole number would otherwise add a step.
    const double steps = std::ceil(endSeconds * 1000.0 / kStepMilliseconds - 1e-9);
    // --start has no upper limit in the parser, so the sum can be huge; saturating avoids an
    // undefined conversion from double.
    return steps < double(INT32_MAX) ? static_cast<int64_t>(steps) : INT32_MAX;
}

// Good for one Parse call: index and result are working state that the methods share, and nothing
// resets them.
class Parser {
public:
    Parser(int argc, const char* const* argv) : argc(argc), argv(argv) {}

    CommandLine Parse()
    {
        // Word 0 is the program's name. Any outcome but Run stops the loop, so words after --help
        // or after a bad option are not looked at.
        for (index = 1; index < argc && result.outcome == CommandLineOutcome::Run; ++index)
            ParseOne(argv[index]);
        // The cross-checks run only on words that were all accepted; --help and --version skip
        // them.
        if (result.outcome == CommandLineOutcome::Run)
            Finish();
        return result;
    }

private:
    // Records the failure but does not leave the caller, which carries on with its remaining
    // lines. Several checks may therefore fail in turn, and the guard keeps the first message.
    void Fail(const std::string& message)
    {
        if (result.outcome == CommandLineOutcome::Usage)
            return;
        result.outcome = CommandLineOutcome::Usage;
        result.error = message;
    }

    // The value of an option: after '=' in the same word, else the next word.
    bool TakeValue(const std::string& name, const char* inlineValue, std::string& value)
    {
        // Tested for null, not for emptiness: "--data=" has an empty value and must not swallow
        // the next word.
        if (inlineValue) {
            value = inlineValue;
            return true;
        }
        if (index + 1 >= argc) {
            Fail("option " + name + " needs a value");
            return false;
        }
        // The next word is taken even when it starts with '-', which is what lets "--audio-offset
        // -40" and "--control -" work. Advancing index keeps Parse from reading the value as an
        // option.
        value = argv[++index];
        return true;
    }

    // Handles one option: splits off an inline value, then tries the switches, then the options
    // with a value. Taking a value from the next word moves index on.
    void ParseOne(const char* word)
    {
        std::string name = word;
        const char* inlineValue = nullptr;
        // Only words with two dashes are split, so "-y=1" stays whole and is reported as unknown.
        if (name.rfind("--", 0) == 0) {
            if (size_t eq = name.find('='); eq != std::string::npos) {
                // Points into the argv word, not into name, so shortening name below leaves it
                // valid. Only the first '=' splits: "--data=a=b" gives "a=b".
                inlineValue = word + eq + 1;
                name.resize(eq);
            }
        }
        if (IsSwitch(name)) {
            if (inlineValue)
                Fail("option " + name + " takes no value");
            else
                ApplySwitch(name);
            return;
        }
        std::string value;
        if (name == "--duration") {
            if (TakeValue(name, inlineValue, value))
                ApplyDuration(value);
            return;
        }
        // A name added here needs its own branch in ApplyValue too; without one its value would be
        // stored as the export path.
        if (name == "--resolution" || name == "--depth" || name == "--data" || name == "--frames" ||
            name == "--steps" || name == "--start" || name == "--export" || name == "--export-codec" ||
            name == "--export-preset" || name == "--export-crf" || name == "--fps" || name == "--control" ||
            name == "--timeline" || name == "--music" || name == "--bpm" || name == "--audio-offset" ||
            name == "--segments" || name == "--jobs" || name == "--segment" ||
            name == "--export-plan" || name == "--threads" || name == "--display") {
            if (TakeValue(name, inlineValue, value))
                ApplyValue(name, value);
            return;
        }
        // Quotes the whole word, including an inline value that was cut from name.
        Fail("unknown option " + std::string(word));
    }

    static bool IsSwitch(const std::string& name)
    {
        // Has to agree with ApplySwitch: a name listed here without a branch there is accepted and
        // does nothing.
        static const char* const kSwitches[] = {"-y", "--go", "--window", "--loop", "--no-sound",
                                                "--motion-blur", "--headless", "--trace", "--help",
                                                "-h", "--version", "--studio", "--fullscreen", "--calibrate",
                                                "--join"};
        for (const char* s : kSwitches)
            if (name == s)
                return true;
        return false;
    }

    // Only stores the choice; clashes between switches are left to Finish, when all words are
    // known. Help and Version replace the outcome, which ends the loop in Parse.
    void ApplySwitch(const std::string& name)
    {
        DisplayOptions& d = result.display;
        RunOptions& r = result.run;
        if (name == "-y" || name == "--go")
            r.skipDialog = true;
        else if (name == "--window")
            d.fullScreen = 0;
        else if (name == "--loop")
            d.showLoop = 1;
        else if (name == "--no-sound")
            d.useSound = 0;
        else if (name == "--motion-blur")
            d.motionBlur = 1;
        else if (name == "--headless")
            r.headless = true;
        else if (name == "--trace")
            r.trace = true;
        else if (name == "--studio")
            r.studio = true;
        else if (name == "--fullscreen")
            r.fullScreenStudio = true;
        else if (name == "--calibrate")
            r.calibrate = true;
        else if (name == "--join")
            r.exportJoin = true;
        else if (name == "--help" || name == "-h")
            result.outcome = CommandLineOutcome::Help;
        else if (name == "--version")
            result.outcome = CommandLineOutcome::Version;
    }

    // Checks a value on its own and stores it. Many branches store even after Fail, which does no
    // harm to the result's meaning because the outcome is already Usage. Rules that involve a
    // second option belong in Finish or the checks it calls.
    void ApplyValue(const std::string& name, const std::string& value)
    {
        DisplayOptions& d = result.display;
        RunOptions& r = result.run;
        if (name == "--resolution") {
            if (!ParseResolution(value, d.screenWidth, d.screenHeight))
                Fail("--resolution wants WxH with both sides from 16 to 16384, not \"" + value + "\"");
            // Keeps the choice in step with the sides; after a refused value it is worked out from
            // the unchanged size.
            d.resolutionChoice = ChoiceOfResolution(d.screenWidth, d.screenHeight);
        } else if (name == "--depth") {
            // Comparing whole strings first means atoi sees nothing but these three numbers.
            if (value == "16" || value == "24" || value == "32")
                d.colorDepth = std::atoi(value.c_str());
            else
                Fail("--depth wants 16, 24 or 32, not \"" + value + "\"");
        } else if (name == "--display") {
            int64_t screen = 0;
            // Limits the index to the highest number supported; whether such a screen is connected
            // is not checked here.
            if (!ParseWhole(value, kMostScreens - 1, screen))
                Fail("--display wants the number of a screen from 0, not \"" + value + "\"");
            d.screen = static_cast<int32_t>(screen);
            d.screenAsked = true;
        } else if (name == "--steps") {
            // 0 is a legal value here, and CheckExportRange refuses it for an export. A negative
            // count stands for an option that was not given.
            if (!ParseWhole(value, INT32_MAX, r.steps))
                Fail("--steps wants a whole number from 0, not \"" + value + "\"");
        } else if (name == "--start") {
            if (!ParseDecimal(value, r.startSeconds))
                Fail("--start wants a number of seconds from 0, not \"" + value + "\"");
        } else if (name == "--audio-offset") {
            int64_t milliseconds = 0;
            if (!ParseSignedWhole(value, kMaximumAudioOffset, milliseconds))
                Fail("--audio-offset wants whole milliseconds from -2000 to 2000, not \"" + value + "\"");
            r.audioOffsetMilliseconds = static_cast<int>(milliseconds);
        } else if (name == "--fps") {
            int64_t fps = 0;
            // ParseWhole is given only an upper limit, so 0 has to be refused separately.
            if (!ParseWhole(value, kMaximumFps, fps) || fps < 1)
                Fail("--fps wants a whole number of frames a second from 1 to 240, not \"" + value + "\"");
            r.exportFps = static_cast<int>(fps);
        } else if (name == "--export-codec") {
            if (!IsCodecName(value))
                Fail("--export-codec wants an ffmpeg encoder name such as libx264, not \"" + value + "\"");
            r.exportCodec = value;
        } else if (name == "--bpm") {
            // ParseDecimal writes straight into the option, so the range is tested on the stored
            // number.
            if (!ParseDecimal(value, r.beatsPerMinute) || r.beatsPerMinute < 1.0 || r.beatsPerMinute > 1000.0)
                Fail("--bpm wants beats a minute from 1 to 1000, not \"" + value + "\"");
        } else if (name == "--control" && !value.empty()) {
            // An empty value fails this condition and drops through the chain to the last branch,
            // which reports it. The same holds for --timeline, --music and --export-plan.
            r.controlPath = value;
        } else if (name == "--timeline" && !value.empty()) {
            r.timelinePath = value;
        } else if (name == "--music" && !value.empty()) {
            r.musicPath = value;
        } else if (name == "--export-preset") {
            if (!IsEncoderPreset(value))
                Fail("--export-preset wants one of ultrafast, superfast, veryfast, faster, fast, medium, slow, "
                     "slower, veryslow, not \"" + value + "\"");
            r.exportPreset = value;
        } else if (name == "--export-crf") {
            int64_t crf = 0;
            if (!ParseWhole(value, kMaximumCrf, crf))
                Fail("--export-crf wants a whole number from 0 (lossless) to 51, not \"" + value + "\"");
            r.exportCrf = static_cast<int>(crf);
        } else if (name == "--segments" || name == "--jobs" || name == "--segment") {
            ApplySegmentValue(name, value);
        } else if (name == "--threads") {
            int64_t count = 0;
            if (!ParseWhole(value, kMaximumThreads, count) || count < 1)
                Fail("--threads wants a whole number of cores from 1 to " + std::to_string(kMaximumThreads) +
                     ", not \"" + value + "\"");
            r.threads = static_cast<int>(count);
        } else if (name == "--export-plan" && !value.empty()) {
            r.exportPlanDir = value;
        } else if (!value.empty()) {
            (name == "--data" ? r.dataDir : name == "--frames" ? r.framesDir : r.exportPath) = value;
        } else {
            // Reached by an empty value of any option whose branch asks for a non-empty one, as
            // well as of --data, --frames and --export.
            Fail("option " + name + " needs a non-empty path");
        }
    }

    // Checks each number against its fixed limit. For --segments and --jobs a stored 0 means not
    // given, which is why 0 is refused as input; --segment counts from 0, so there a negative
    // number means not given.
    void ApplySegmentValue(const std::string& name, const std::string& value)
    {
        RunOptions& r = result.run;
        int64_t count = 0;
        if (name == "--segments") {
            if (!ParseWhole(value, kMaximumSegments, count) || count < 1)
                Fail("--segments wants a whole number from 1 to " + std::to_string(kMaximumSegments) + ", not \"" +
                     value + "\"");
            r.exportSegments = static_cast<int>(count);
        } else if (name == "--jobs") {
            if (!ParseWhole(value, kMaximumJobs, count) || count < 1)
                Fail("--jobs wants a whole number from 1 to " + std::to_string(kMaximumJobs) + ", not \"" + value +
                     "\"");
            r.exportJobs = static_cast<int>(count);
        } else {
            // Compares with the largest possible segment count only, since --segments may still
            // follow; CheckSegments compares with the actual count.
            if (!ParseWhole(value, kMaximumSegments - 1, count))
                Fail("--segment wants the index of a segment from 0, not \"" + value + "\"");
            r.exportSegment = static_cast<int>(count);
        }
    }

    // --segments and the options that go with it.
    void CheckSegments()
    {
        const RunOptions& r = result.run;
        const bool segmentOptions = r.exportJobs > 0 || r.exportSegment >= 0 || r.exportJoin || !r.exportPlanDir.empty();
        // Without --segments the companion options have nothing to act on, so they are refused,
        // not ignored.
        if (r.exportSegments == 0) {
            if (segmentOptions)
                Fail("--jobs, --segment, --join and --export-plan go with --export FILE --segments N");
            return;
        }
        // Counts how many of the four exclusive modes were asked for; none at all is allowed.
        const int ways = (r.exportJobs > 0 ? 1 : 0) + (r.exportSegment >= 0 ? 1 : 0) + (r.exportJoin ? 1 : 0) +
                         (r.exportPlanDir.empty() ? 0 : 1);
        // The order decides which message a user with several mistakes sees. A missing --segment
        // is negative and passes the index test; with --segments 4 the indices 0 to 3 pass and 4
        // is refused.
        if (r.exportPath.empty())
            Fail("--segments cuts an export; it goes with --export FILE");
        else if (ways > 1)
            Fail("--jobs, --segment, --join and --export-plan each go alone with --segments");
        else if (r.exportSegment >= r.exportSegments)
            Fail("--segment " + std::to_string(r.exportSegment) + " is not one of the segments 0 to " +
                 std::to_string(r.exportSegments - 1));
        else if (!r.framesDir.empty() || r.trace)
            Fail("--frames and --trace go with an export in one piece, not with --segments");
        else if (result.display.motionBlur)
            Fail("--motion-blur carries every frame into the next, so a segment cannot begin exactly; "
                 "export it in one piece");
    }

    // A stored duration is above 0, so ResolveLength can take a positive number to mean that the
    // option was given.
    void ApplyDuration(const std::string& value)
    {
        double& duration = result.run.durationSeconds;
        if (!ParseDecimal(value, duration) || duration <= 0.0 || duration > kMaximumDurationSeconds)
            Fail("--duration wants a number of seconds above 0, not \"" + value + "\"");
    }

    // --duration becomes the step the run ends on; --steps ending the run before --start is a
    // slip (it counts from the music's start), answered with the options that were probably meant.
    void ResolveLength()
    {
        RunOptions& r = result.run;
        // Both would set r.steps, so giving the two together is refused before either is used.
        if (r.durationSeconds > 0.0 && r.steps >= 0) {
            Fail("--steps and --duration both give the run's length; keep one");
            return;
        }
        if (r.durationSeconds > 0.0) {
            // Steps count from the start of the music, so the start time is added: --start 10
            // --duration 20 ends at 30 s, which is 750 steps.
            r.steps = StepsBefore(r.startSeconds + r.durationSeconds);
            // A count above 0 is not enough. With --start 0.01 --duration 0.01 the run ends at 20
            // ms and StepsBefore gives 1, but step 1 stands at 0 ms, before the start.
            if (r.steps == 0 || !StepIsDrawn(static_cast<uint32_t>(r.steps), r.startSeconds))
                Fail("--duration " + SecondsText(r.durationSeconds) + " after --start " + SecondsText(r.startSeconds) +
                     " holds no step (one comes every 40 ms of music)");
            return;
        }
        if (r.steps > 0 && r.startSeconds > 0.0 && !StepIsDrawn(static_cast<uint32_t>(r.steps), r.startSeconds)) {
            const std::string steps = std::to_string(r.steps);
            const std::string start = SecondsText(r.startSeconds);
            const std::string length = SecondsText(double(r.steps) * kStepMilliseconds / 1000.0);
            // For --start 60 --steps 500 the run would end at 20 s. Here skipped is 1500, so the
            // message offers --steps 2000 or --duration 20.
            const int64_t skipped = StepsBefore(r.startSeconds);
            Fail("--steps " + steps + " ends the run at " + length + " s, before --start " + start +
                 " (--steps counts from the music's start); for " + steps + " steps from " + start +
                 " s give --steps " + std::to_string(skipped + r.steps) + " or --duration " + length);
        }
    }

    // Applies the rules between options, then the settings that one option implies for another.
    // The order matters: later lines read the steps and the headless flag that earlier ones set.
    void Finish()
    {
        CheckSegments();
        RunOptions& r = result.run;
        ResolveLength();
        if (!r.exportPath.empty()) {
            // Needs ResolveLength to have run, because it looks at r.steps and a --duration has
            // been turned into steps by then.
            CheckExportRange();
            r.headless = true;
        }
        // Covers exports as well, since they were made headless just above.
        if (r.headless)
            r.skipDialog = true;
        if (r.studio) {
            r.skipDialog = true;
            // The studio decides the window mode itself: it overrides the default and --window,
            // and is fullscreen only with --fullscreen.
            result.display.fullScreen = r.fullScreenStudio ? 1 : 0;
        }
        // Tested before the headless case because an export has set headless itself; the other way
        // round, --studio with --export would get the message about --control.
        if (r.studio && !r.exportPath.empty())
            Fail("--studio and --export cannot go together");
        else if (r.studio && r.headless && r.controlPath.empty())
            Fail("a headless studio is driven by --control - or --control FIFO");
        // Also refuses --calibrate with --export, through the headless flag.
        if (r.calibrate && (r.headless || r.studio))
            Fail("--calibrate plays its own sound in a window; it goes with neither --headless nor --studio");
        if (r.calibrate)
            r.skipDialog = true;
    }

    // A video is one pass with at least one drawn step; options that rule that out are refused.
    void CheckExportRange()
    {
        const RunOptions& r = result.run;
        // Negative steps mean no limit was given and pass. A positive count that ends before
        // --start has usually been reported by ResolveLength already, and that message stands.
        if (result.display.showLoop)
            Fail("--export makes one pass of the production; leave out --loop");
        else if (r.steps == 0 || (r.steps > 0 && !StepIsDrawn(static_cast<uint32_t>(r.steps), r.startSeconds)))
            Fail("--export has no step to render: --steps ends the run before --start");
    }

    int argc;
    // Borrowed from the caller; the words must stay valid while Parse runs.
    const char* const* argv;
    // A member, not a local of Parse, so that TakeValue can step over the word it consumes.
    int index = 1;
    // Has to start with the outcome Run, or Parse would read no words at all.
    CommandLine result;
};
} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    return Parser(argc, argv).Parse();
}

const char* UsageText()
{
    // One literal with static lifetime, so the caller must not free it. The options, limits and
    // defaults in it are kept by hand: a change to the parser's lists or constants has to be
    // repeated here.
    return "usage: kaplo [options]\n"
           "With no options kaplo shows the setup dialog, then plays the production.\n"
           "  -y, --go               skip the setup dialog; play with the defaults and the options below\n"
           "  --resolution WxH       render size (default 800x600; any size from 16x16)\n"
           "  --depth 16|24|32       colour depth (default 32)\n"
           "  --window               in a window instead of fullscreen\n"
           "  --display N            on screen N (0 the first, as the setup dialog lists them)\n"
           "  --loop                 start over when the music ends (\"Show Loop\")\n"
           "  --no-sound             play silently; the timeline runs on the wall clock\n"
           "  --motion-blur          the motion-blur path\n"
           "  --data DIR             read the data files (DIR/escena/...) and write logs relative to DIR\n"
           "  --headless             no window, no audio device: headless GL and the virtual clock\n"
           "  --frames DIR           write every drawn frame as DIR/frame_NNNNNN.png (N = engine step from 1)\n"
           "  --steps N              stop after N engine steps\n"
           "  --start SECONDS        run the steps before this music time without drawing them\n"
           "  --duration SECONDS     end the run this much music time after --start (--steps counts from 0)\n"
           "  --trace                one line per engine step that fires a mark: \"step S pos P event E\"\n"
           "  --audio-offset MS      show the pictures MS milliseconds later than the sound (negative: earlier)\n"
           "  --calibrate            a click and a flash every half second to find the audio offset by eye and ear\n"
           "  --export FILE          render the production to a video file with its music (needs ffmpeg)\n"
           "  --export-codec NAME    the ffmpeg video encoder of --export (default libx264)\n"
           "  --export-preset NAME   the encoder's speed against size, ultrafast .. veryslow (default superfast)\n"
           "  --export-crf N         the encoder's quality, 0 (lossless) to 51 (default 20; lower is better)\n"
           "  --fps N                video frames a second of --export (default 25; 50 or 60 repeat each step)\n"
           "  --segments N           cut --export into N segments rendered separately, then joined\n"
           "  --jobs J               render up to J segments at once on this machine (default 1)\n"
           "  --threads N            the cores a headless run or export shares between drawing and encoding\n"
           "                         (default: every core kaplo may run on)\n"
           "  --export-plan DIR      write the segments as a job for a Slurm or Kubernetes cluster into DIR\n"
           "  --segment S            render only segment S (from 0) into FILE.parts (what a cluster job runs)\n"
           "  --join                 join the finished segments in FILE.parts into FILE\n"
           "  --studio               studio mode: pause, step, seek, loop a range, reload, overlay (in a window)\n"
           "  --fullscreen           the studio fullscreen\n"
           "  --control -|FIFO       read control commands from stdin or a named pipe, one answer line each\n"
           "  --timeline FILE        play a text timeline instead of escena/actions.bin (watched by the studio)\n"
           "  --music FILE           play, time and export with this song in place of the production's (an MP3,\n"
           "                         or any song ffmpeg reads, turned into an MP3 once and kept)\n"
           "  --bpm N                the tempo of the studio's bar.beat display\n"
           "  --help, --version\n";
}
