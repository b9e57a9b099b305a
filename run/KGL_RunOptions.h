#pragma once
// run/: what every run mode shares: options, the main loop, the production's search, the music clock.
// What a run of kaplo was asked to do: the options beyond the display's, as the command line
// leaves them for the run modes (play, headless, studio, export).
#include "common/KGL_MusicFormat.h"

#include <cstdint>
#include <string>

struct RunOptions {
    bool skipDialog = false;   // -y/--go, also implied by --headless and --export
    bool headless = false;
    bool trace = false;
    std::string dataDir;       // empty: stay where kaplo was started
    std::string framesDir;     // empty: write no frames
    std::string exportPath;    // empty: no video
    std::string exportCodec = "libx264";  // the video codec ffmpeg encodes with
    std::string exportPreset;  // empty: the export's default preset for encoders that take one
    int exportCrf = -1;        // negative: the export's default quality for encoders that take one
    int exportFps = kStepsPerSecond;  // video frames a second; a step lasts 40 ms whatever the rate
    int64_t steps = -1;        // -1: no limit
    int audioOffsetMilliseconds = 0;  // positive: pictures later than the sound
    bool calibrate = false;    // the click-and-flash pattern for finding the audio offset
    double startSeconds = 0.0; // steps before this music time are run but not drawn
    double durationSeconds = -1.0;  // --duration: the run ends this much music time after --start; -1: none
    bool studio = false;       // --studio: pause, seek, reload, the overlay (implies --go and --window)
    bool fullScreenStudio = false;  // --fullscreen: the studio fullscreen after all
    std::string controlPath;   // --control: "-" or a named pipe; empty: no control channel
    std::string timelinePath;  // --timeline: a text timeline played in place of the marks file
    std::string musicPath;     // --music: a song played in place of the production's; empty: its own
    std::string startDirectory;  // where kaplo was started (a studio's screenshots go there)
    double beatsPerMinute = 0.0;  // --bpm: the tempo bar.beat counts in; 0: the text timeline's, if any
    int exportSegments = 0;    // --segments: the export cut into this many segments; 0: one piece
    int exportJobs = 0;        // --jobs: segments rendered at once on this machine; 0: not asked (1)
    int exportSegment = -1;    // --segment: render only this segment (from 0) into the job folder
    bool exportJoin = false;   // --join: join the finished segments of the job folder
    std::string exportPlanDir; // --export-plan: write the segments as a cluster job into this folder
    int threads = 0;           // --threads: the cores a headless run or export may use; 0: those it may run on
};

constexpr int kMaximumAudioOffset = 2000;  // milliseconds either way

// "kaplo VERSION" and a newline, as --version prints it.
inline const char* VersionText() { return "kaplo 1.0.0\n"; }
