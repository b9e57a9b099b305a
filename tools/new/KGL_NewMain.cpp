// kaplo-new: a production folder of one's own. The files of a production (the one given, or the
// one kaplo would play) are copied, the song put in as escena/TRK-KAPLO.mp3, and timeline.txt
// written with the production's choreography in bars and beats carried onto the new song's
// tempo and downbeat (from its analysis, or --bpm and --downbeat); escena/actions.bin is
// compiled from it, so every way of playing the folder plays the carried marks.
#include "analysis/KGL_AnalysisCache.h"
#include "analysis/KGL_CarryTimeline.h"
#include "common/KGL_File.h"
#include "common/KGL_Number.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_MusicClock.h"
#include "platform/KGL_SongConvert.h"
#include "run/KGL_ProductionSearch.h"
#include "run/KGL_RunSong.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr const char* kUsage =
    "usage: kaplo-new DIR [--music SONG] [--from PRODUCTION] [--bpm N] [--downbeat TIME]\n"
    "Makes DIR a production of one's own: a copy of a production, the song put in, and\n"
    "DIR/timeline.txt with the production's marks in bars and beats on the song's tempo.\n"
    "  --music SONG       the song (an MP3, or any song ffmpeg reads, turned into an MP3)\n"
    "  --from PRODUCTION  the production to copy (default: the one kaplo plays, found as kaplo finds it)\n"
    "  --bpm N            the song's tempo, in place of its analysis\n"
    "  --downbeat TIME    where the song's bar 1 beat 1 falls (seconds or m:ss.mmm; default: its analysis, or 0 with --bpm)\n"
    "  --help             this text\n"
    "Then: kaplo --studio --data DIR\n";

// CopyProduction compares this with bare file names, so it has to be a name at the production's
// root without a folder in it.
constexpr const char* kTimelineName = kProductionTimelinePath;

struct Arguments {
    std::string dir, song, from;
    // 0 means not given; Parse accepts only 1 to 1000, so Make can test for a value above 0.
    double bpm = 0.0;
    double downbeat = -1.0;  // -1: not given
    bool help = false;
    // The first problem found. Once it is set, Parse reads no further words and main prints it
    // with the usage.
    std::string error;
};

Arguments Parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc && a.error.empty(); ++i) {
        const std::string word = argv[i];
        // Takes the next word as the option's value by moving i past it, so the loop doesn't read
        // it again. The word is taken as it stands, even if it begins with a dash. At the end of
        // the line it sets the error and returns an empty string.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                a.error = word + " needs a value";
                return {};
            }
            return argv[++i];
        };
        if (word == "--help") {
            a.help = true;
        } else if (word == "--music") {
            a.song = value();
        } else if (word == "--from") {
            a.from = value();
        } else if (word == "--bpm") {
            const std::string v = value();
            // The error is tested first so that a missing value keeps its own message instead of
            // being reported as a bad number.
            if (a.error.empty() && (!ParseDecimal(v, a.bpm) || a.bpm < 1.0 || a.bpm > 1000.0))
                a.error = "--bpm wants beats a minute from 1 to 1000, not \"" + v + "\"";
        } else if (word == "--downbeat") {
            const std::string v = value();
            // Plain seconds are tried before minutes and seconds. A negative time is refused below
            // because -1 is the mark for a downbeat that was not given.
            if (a.error.empty() && !ParseDecimal(v, a.downbeat) && !ParseMinutesSeconds(v, a.downbeat))
                a.error = "--downbeat wants seconds or m:ss.mmm, not \"" + v + "\"";
            else if (a.error.empty() && a.downbeat < 0.0)
                a.error = "--downbeat wants a time from 0, not \"" + v + "\"";
        } else if (!word.empty() && word[0] == '-') {
            a.error = "unknown option " + word;
        } else if (a.dir.empty()) {
            a.dir = word;
        } else {
            a.error = "one folder at a time (" + a.dir + ", then " + word + ")";
        }
    }
    // Asking for help needs no folder, so the check is waived for it.
    if (a.error.empty() && !a.help && a.dir.empty())
        a.error = "no folder given";
    return a;
}

// Returns false so that a bool function can report and leave in one statement. Make, which returns
// an exit status, writes "return Fail(...), 1": the comma prints the message and yields 1.
bool Fail(const std::string& line)
{
    std::fprintf(stderr, "kaplo-new: %s\n", line.c_str());
    return false;
}

// A folder that may become the new production: missing, or empty.
bool UsableFolder(const std::string& dir)
{
    std::error_code error;
    if (!fs::exists(dir, error))
        return true;
    if (!fs::is_directory(dir, error))
        return Fail(dir + " is not a folder");
    if (!fs::is_empty(dir, error))
        return Fail(dir + " is not empty; kaplo-new makes a production in a new or empty folder");
    return true;
}

// The production's files, without what is kept for one machine (analyses, turned songs,
// temporaries: the names starting with '.') and without its timeline text, written anew.
bool CopyProduction(const std::string& from, const std::string& to)
{
    std::error_code error;
    // Makes the new folder itself as well as the one inside it, and does not mind if either is
    // already there.
    fs::create_directories(fs::path(to) / kProductionFolder, error);
    if (error)
        return Fail("cannot make " + (fs::path(to) / kProductionFolder).string() + ": " + error.message());
    // The empty path stands for the production's root, so the same loop copies the root and then
    // the inner folder. Only regular files directly in these two are taken; other subfolders are
    // not entered.
    for (const fs::path& folder : {fs::path(), fs::path(kProductionFolder)}) {
        for (const auto& entry : fs::directory_iterator(fs::path(from) / folder, error)) {
            const std::string name = entry.path().filename().string();
            // The timeline name is left out only at the root; a file of that name in the inner
            // folder is copied like the rest.
            if (!entry.is_regular_file() || name.empty() || name[0] == '.' || (folder.empty() && name == kTimelineName))
                continue;
            fs::copy_file(entry.path(), fs::path(to) / folder / name, error);
            if (error)
                return Fail("cannot copy " + entry.path().string() + ": " + error.message());
        }
        // A folder that cannot be opened gives an iterator already at its end, so the loop body
        // never runs and the failure shows only here.
        if (error)
            return Fail("cannot read " + (fs::path(from) / folder).string() + ": " + error.message());
    }
    return true;
}

// The song as the new production's escena/TRK-KAPLO.mp3: an MP3 copied, any other song turned into one.
bool PutSong(const std::string& song, const std::string& dir)
{
    const std::string target = (fs::path(dir) / kMusicPath).string();
    std::error_code error;
    if (!fs::is_regular_file(song, error))
        return Fail("--music " + song + ": no such file");
    if (LooksLikeMp3(song)) {
        // CopyProduction may already have put the source's song at this path, so the copy has to
        // be allowed to overwrite it.
        fs::copy_file(song, target, fs::copy_options::overwrite_existing, error);
        return error ? Fail("cannot copy " + song + ": " + error.message()) : true;
    }
    std::string problem;
    if (!ConvertSongToMp3(song, target, problem))
        return Fail(problem);
    std::printf("%s turned into an MP3: %s\n", song.c_str(), target.c_str());
    return true;
}

// The clock of a song from its analysis: its tempo, meter, downbeat and tempo changes. The
// analysis is kept beside the song unless `keep` is false.
bool AnalysedClock(const std::string& song, TimelineClock& clock, std::string& problem, bool keep = true)
{
    SongAnalysis result;
    if (!AnalyzeSong(song, result, problem))
        return false;
    // The analysis has been read into result by now, so removing its cache file loses nothing this
    // function still needs.
    if (!keep) {
        std::error_code ignored;
        fs::remove(result.cachePath, ignored);
    }
    const BeatGrid& grid = result.analysis.grid;
    // Bars cannot be counted without a tempo, so this counts as a failure even though the analysis
    // itself succeeded. The message is left in problem for the caller to print.
    if (grid.beatsPerMinute <= 0.0) {
        problem = song + " shows no beat to count bars in; give --bpm (and --downbeat)";
        return false;
    }
    std::vector<TimelineTempoChange> changes;
    for (const TempoChange& change : grid.changes)
        changes.push_back({BarBeat{change.bar, change.beat, 1}, change.beatsPerMinute});
    clock = ClockOfTempo(grid.beatsPerMinute, grid.meter, grid.downbeatSeconds, changes);
    return true;
}

// The source production's choreography: its timeline.txt, or its marks file read on its song's
// tempo. Its song is analysed in the copy at `to`, so the source is never written to.
bool SourceChoreography(const std::string& from, const std::string& to, bool songReplaced, TimelineResult& source)
{
    std::vector<uint8_t> bytes;
    const std::string text = (fs::path(from) / kTimelineName).string();
    // The text is preferred because it already holds bars, beats and a clock. Only when it cannot
    // be read are the marks used, which need a clock from the song; text that reads but does not
    // compile is an error and does not fall back to the marks.
    if (ReadWholeFile(text.c_str(), bytes)) {
        source = CompileTimeline(std::string(bytes.begin(), bytes.end()));
        return source.Ok() ? true : Fail(text + ": " + source.error);
    }
    const std::string marksPath = (fs::path(from) / kScriptPath).string();
    if (!ReadWholeFile(marksPath.c_str(), bytes))
        return Fail("cannot read " + marksPath);
    TimelineClock clock;
    std::string problem;
    // This needs the copied song, so it must run after CopyProduction and before PutSong
    // overwrites that file. When the song is about to be replaced the analysis is not kept, since
    // it would describe a song no longer there.
    if (!AnalysedClock((fs::path(to) / kMusicPath).string(), clock, problem, !songReplaced))
        return Fail("the production's own song: " + problem);
    // The marks are turned into timeline text on the song's clock and compiled again, so both
    // routes hand Make the same kind of result, with its clock.
    source = CompileTimeline(DecompileTimeline(ParseMarks(bytes).marks, clock));
    return source.Ok() ? true : Fail(marksPath + ": " + source.error);
}

// Returns the exit status: 0 when the production is made, 1 on a failure, which has been printed
// by then. The folder is filled step by step, and a failure part way leaves what was already
// copied.
int Make(const Arguments& a)
{
    std::error_code error;
    const ProductionSearch search = FindProduction(a.from, fs::current_path(error).string(), OwnExecutablePath());
    if (search.found.empty())
        return Fail(NoProductionMessage(search)), 1;
    // Made absolute because the path is written into the new timeline's header, where a relative
    // one would lose its meaning.
    const std::string from = fs::absolute(search.found, error).lexically_normal().string();
    TimelineResult source;
    // Checked before the folder is touched, so a mistyped song name leaves nothing behind.
    if (!a.song.empty() && !fs::is_regular_file(a.song, error))
        return Fail("--music " + a.song + ": no such file"), 1;
    // The order matters and the first failure stops the chain: the folder must be usable before
    // files go in, the choreography may need the source's song from the copy, and only then may
    // the new song replace it. Each step prints its own message.
    if (!UsableFolder(a.dir) || !CopyProduction(from, a.dir) || !SourceChoreography(from, a.dir, !a.song.empty(), source) ||
        (!a.song.empty() && !PutSong(a.song, a.dir)))
        return 1;
    const std::string song = (fs::path(a.dir) / kMusicPath).string();
    TimelineClock target;
    std::string problem;
    // A given tempo skips the analysis altogether. The meter then comes from the source, and a
    // downbeat not given (-1) becomes 0.
    if (a.bpm > 0.0) {
        target = ClockOfTempo(a.bpm, source.clock.beatsPerBar, a.downbeat > 0.0 ? a.downbeat : 0.0);
    } else if (!AnalysedClock(song, target, problem)) {
        return Fail(problem), 1;
    } else if (a.downbeat >= 0.0) {
        // Only the downbeat is replaced; the tempo and its changes stay as analysed.
        target.downbeatSeconds = a.downbeat;
    }
    // The choreography is written in the source's bars: its meter stays.
    target.beatsPerBar = source.clock.beatsPerBar;
    const MusicFileInfo info = ReadMusicInfo(song.c_str());
    // Length in seconds is bytes over bytes per second, so 1,600,000 bytes at 16,000 a second is
    // 100 s. An unreadable file gives 0.
    const double songSeconds = info.readable ? double(info.lengthBytes) / info.BytesPerSecond() : 0.0;
    const std::string header = "# " + fs::path(a.dir).filename().string() + ": the choreography of " + from +
                               " carried onto " + (a.song.empty() ? "its own song" : a.song) + ".\n# Times are bar.beat " +
                               "on this song's tempo; the studio (kaplo --studio --data DIR) plays and saves this file.\n";
    const CarriedTimeline carried = CarryTimeline(source, target, songSeconds, header);
    // Compiling the carried text both checks it before the timeline is written and yields the
    // marks for the binary file, so the two files say the same thing.
    const TimelineResult compiled = CompileTimeline(carried.text);
    if (!compiled.Ok())
        return Fail("the carried timeline does not compile: " + compiled.error), 1;
    const std::string timeline = (fs::path(a.dir) / kTimelineName).string();
    if (!WriteFileAtomically(timeline, carried.text, problem))
        return Fail(problem), 1;
    const std::vector<uint8_t> marks = EncodeMarks(compiled.marks);
    if (!WriteFileAtomically((fs::path(a.dir) / kScriptPath).string(), std::span<const uint8_t>(marks), problem))
        return Fail(problem), 1;
    std::printf("made %s from %s: %zu marks at %s beats a minute, bar 1 at %s\n", a.dir.c_str(), from.c_str(),
                compiled.marks.size(), FormatDecimal(target.beatsPerMinute).c_str(),
                FormatMusicTime(target.downbeatSeconds).c_str());
    // Marks that fell outside the new song are only reported; they do not change the exit status.
    for (const std::string& line : carried.early)
        std::printf("before bar 1, put on the song's start: %s\n", line.c_str());
    for (const LateLine& line : carried.late)
        std::printf("after the song's end (%s), never fires: %s at %s\n", FormatMusicTime(songSeconds).c_str(),
                    line.text.c_str(), FormatMusicTime(line.seconds).c_str());
    std::printf("play it: kaplo --studio --data %s\n", a.dir.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const Arguments a = Parse(argc, argv);
    // Help is looked at before the error, so "--help --nonsense" prints the usage and returns 0.
    // With the words the other way round, Parse stops at the unknown option and the status is 2.
    if (a.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!a.error.empty()) {
        std::fprintf(stderr, "kaplo-new: %s\n%s", a.error.c_str(), kUsage);
        return 2;
    }
    return Make(a);
}
