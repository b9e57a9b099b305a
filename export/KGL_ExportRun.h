#pragma once
// The video of a headless run (--export): ffmpeg started before the first step,
// every drawn step handed over, the progress on stderr, the file named at the end.
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"
#include "platform/KGL_Export.h"
#include "export/KGL_ExportReadBack.h"

#include <chrono>
#include <memory>
#include <vector>

class FrameTarget;
struct ExportJob;

class ExportRun {
public:
    ExportRun() = default;
    virtual ~ExportRun() = default;

    // Starts ffmpeg for this run (musicPath relative to the data directory). False, with one
    // line on stderr, when ffmpeg is missing, the video cannot be written, or the run would draw
    // nothing (--start at or after the music's end; the command line refuses --loop and empty --steps ranges).
    bool Start(const DisplayOptions& options, const RunOptions& run, const char* musicPath);
    // Starts ffmpeg for one segment of a segmented export (--segment): its frames only, no music,
    // into the job folder; Finish then writes the segment's record beside it.
    bool StartSegment(const DisplayOptions& options, const RunOptions& run, const ExportJob& job, int index);
    // Queues the read-back of the frame just drawn and hands the one before it to ffmpeg (the
    // copy of a frame runs while the next is drawn); false, with one line on stderr, on a
    // write error. Needs the run's GL context current, as does Finish.
    bool AddFrame(const FrameTarget& frame);
    // Hands over the last frame and ends the video. With `complete` false (the run failed) it
    // is abandoned. False, with one line on stderr and no file left, when the video could not
    // be finished.
    bool Finish(bool complete);

private:
    double Elapsed() const;
    bool HandOver(bool last);
    bool StartVideo(VideoExportSettings settings, int64_t steps);
    void ShowSegmentProgress(bool last);
    bool WriteRecord();

    VideoExport video;
    ExportReadBack readBack;
    std::unique_ptr<ExportProgress> progress;
    std::chrono::steady_clock::time_point started;
    const ExportJob* job = nullptr;  // a segment's export; null for an export in one piece
    int segmentIndex = -1;
    double lastSegmentLine = -1.0;
};

// The encoder settings an export's command line asks for (output, codec, size, rate), without music.
VideoExportSettings ExportSettings(const DisplayOptions& options, const RunOptions& run);
// How many steps a run draws: up to the step limit or the music's end, whichever comes first (the
// music ends the run on the first step whose position reaches its length); -1 when neither is known.
int64_t DrawnSteps(const RunOptions& run, const char* musicPath);
