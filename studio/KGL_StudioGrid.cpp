/*
 * Runs the song's analysis on a worker thread, and turns a beat grid, a clock or taps into a tempo
 * map, header lines or a tempo. The worker fills error and analysis first and only then stores
 * ready with release order. Readers load ready with acquire order, so they see both results whole
 * or the empty members instead.
 */
#include "studio/KGL_StudioGrid.h"

#include "analysis/KGL_AnalysisCache.h"
#include "analysis/KGL_AnalysisText.h"
#include "common/KGL_Number.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_DerivedPlace.h"

StudioGrid::~StudioGrid()
{
    Wait();
}

void StudioGrid::Start(const std::string& musicPath)
{
    // Still true after Wait has joined the worker, because ready is set by then, so a second Start
    // never overwrites a published analysis.
    if (Started())
        return;
    // Beside the song while the production (the working folder) keeps what is made from it,
    // else in the production's folder among the user's cache.
    const DerivedPlace place = DerivedFolderOf(".", kProductionFolder, Derived::Cache);
    const std::string cacheFolder = place.inUserFolder ? place.folder : "";
    worker = std::thread([this, musicPath, cacheFolder] {
        SongAnalysis song;
        if (AnalyzeSong(musicPath, song, error, cacheFolder))
            analysis = std::move(song.analysis);
        ready.store(true, std::memory_order_release);
    });
}

void StudioGrid::Wait()
{
    // Joining a thread twice would throw; the check lets the destructor follow an explicit Wait,
    // or a grid that was never started.
    if (worker.joinable())
        worker.join();
}

// A meter of 0 or less counts as 4. Changes are placed by their bar and beat, which the map itself
// converts to beats.
TempoMap GridTempo(const BeatGrid& grid)
{
    TempoMap map(grid.beatsPerMinute, grid.meter > 0 ? grid.meter : 4, grid.downbeatSeconds);
    for (const TempoChange& change : grid.changes)
        map.ChangeAt(map.BeatOf({change.bar, change.beat, 1}), change.beatsPerMinute);
    return map;
}

TempoMap RulerTempo(const TempoMap& timeline, const StudioGrid& analysed)
{
    if (timeline.Valid() || !analysed.Ready())
        return timeline;
    return GridTempo(analysed.Analysis().grid);
}

// Repacks the clock as a grid so that the header is written by SetTempoLines, as in AnalyzedText.
// The seconds of each change come from the clock's own tempo map.
std::string WithClock(const std::string& text, const TimelineClock& clock)
{
    BeatGrid grid;
    grid.beatsPerMinute = clock.beatsPerMinute;
    grid.meter = clock.beatsPerBar;
    grid.downbeatSeconds = clock.downbeatSeconds;
    const TempoMap map = clock.Tempo();
    for (const TimelineTempoChange& change : clock.changes)
        grid.changes.push_back({static_cast<int>(change.at.bar), static_cast<int>(change.at.beat), change.beatsPerMinute,
                                map.SecondsOf(change.at)});
    return SetTempoLines(text, grid);
}

void TapTempo::Tap(double seconds)
{
    constexpr double kLongestGap = 2.0;
    constexpr size_t kMostTaps = 8;
    // A gap of zero, backwards, or of two seconds and more starts a new run with this tap. The
    // kept taps therefore strictly increase, which keeps the divisor in BeatsPerMinute above zero.
    if (!taps.empty() && !(seconds > taps.back() && seconds - taps.back() < kLongestGap))
        taps.clear();
    taps.push_back(seconds);
    if (taps.size() > kMostTaps)
        taps.erase(taps.begin());
}

double TapTempo::BeatsPerMinute() const
{
    if (taps.size() < 2)
        return 0.0;
    // There is one gap fewer than taps: taps at 0, 0.5, 1.0 and 1.5 s give 60 * 3 / 1.5 = 120.
    return 60.0 * static_cast<double>(taps.size() - 1) / (taps.back() - taps.front());
}

namespace {

// Empty when both texts match, which Joined skips; a difference too small for the format to show
// is not reported.
std::string Change(const std::string& what, const std::string& was, const std::string& now)
{
    return was == now ? "" : what + " " + was + " -> " + now;
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        if (!part.empty())
            out += (out.empty() ? "" : ", ") + part;
    return out.empty() ? "nothing changed" : out;
}

} // namespace

bool AnalyzedText(const std::string& text, const TimelineClock& before, const MusicAnalysis& analysis,
                  std::string& result, std::string& changed)
{
    const BeatGrid& grid = analysis.grid;
    if (grid.beatsPerMinute <= 0.0) {
        changed = "the song shows no beat";
        return false;
    }
    // From here result holds the new text even if the compile below fails, so callers must go by
    // the return value.
    result = SetTempoLines(text, grid);
    const TimelineResult after = CompileTimeline(result);
    if (!after.Ok()) {
        changed = "the analysed timeline does not compile: " + after.error;
        return false;
    }
    // The new values are read back from the compiled text, so the report tells what was written
    // rather than the raw analysis.
    const TimelineClock& now = after.clock;
    changed = Joined({Change("tempo", before.tempoKnown ? FormatDecimal(before.beatsPerMinute) : "none",
                             FormatDecimal(now.beatsPerMinute)),
                      Change("meter", std::to_string(before.beatsPerBar), std::to_string(now.beatsPerBar)),
                      Change("downbeat", FormatMusicTime(before.downbeatSeconds), FormatMusicTime(now.downbeatSeconds)),
                      Change("tempo changes", std::to_string(before.changes.size()), std::to_string(now.changes.size()))});
    return true;
}
