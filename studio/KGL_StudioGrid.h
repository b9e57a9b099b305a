#pragma once
// The music's own time in the studio: the song's analysis (analysis/: tempo, downbeat, meter,
// tempo map, onsets), worked out on a thread of its own (or read from the cache kept where
// platform/KGL_DerivedPlace says for the production in the working folder: beside the music, or
// among the user's cache) and published whole when done; and what applying it to the timeline
// text changes.
#include "analysis/KGL_Analysis.h"
#include "engine/KGL_Timeline.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class StudioGrid {
public:
    StudioGrid() = default;
    // Waits for an analysis still running (from the cache a moment; a new song's, about a hundredth
    // of its length).
    virtual ~StudioGrid();
    StudioGrid(const StudioGrid&) = delete;
    StudioGrid& operator=(const StudioGrid&) = delete;

    // Starts the analysis of the MP3 at musicPath in the background (once).
    void Start(const std::string& musicPath);
    bool Started() const { return worker.joinable() || Ready(); }
    // True once the analysis is done (or known to have failed); Analysis() and Error() from then on.
    bool Ready() const { return ready.load(std::memory_order_acquire); }
    void Wait();
    const MusicAnalysis& Analysis() const { return Ready() ? analysis : none; }
    // Why there is no analysis ("" when there is one).
    const std::string& Error() const { return Ready() ? error : noError; }

private:
    std::thread worker;
    std::atomic<bool> ready{false};
    MusicAnalysis analysis, none;
    std::string error, noError;
};

// The tempo map of a found grid; one without a tempo when the song shows no beat.
TempoMap GridTempo(const BeatGrid& grid);
// The tempo map the strip's ruler counts in: the timeline's (or --bpm's) when it has a tempo,
// else the analysed song's once known, so a song shows a grid on its beats before any is typed.
TempoMap RulerTempo(const TempoMap& timeline, const StudioGrid& analysed);

// The timeline text with its header lines (tempo, meter, downbeat, tempo changes) written from
// `clock`, the marks' lines as written; the tempo to 0.01, the downbeat to the millisecond.
std::string WithClock(const std::string& text, const TimelineClock& clock);

// The tempo of taps while listening: from the first to the last of the taps that came less than
// two seconds apart (at most the last eight).
class TapTempo {
public:
    void Tap(double seconds);
    int Taps() const { return static_cast<int>(taps.size()); }
    // 0 before two taps.
    double BeatsPerMinute() const;

private:
    std::vector<double> taps;
};

// The timeline text with the analysis's tempo, meter, downbeat and tempo changes in place of its
// own (the marks' lines as written); `changed` says what changed ("tempo 120 -> 128.01, ...", or
// "nothing changed"). False with the reason in `changed` when the song shows no beat.
bool AnalyzedText(const std::string& text, const TimelineClock& before, const MusicAnalysis& analysis,
                  std::string& result, std::string& changed);
