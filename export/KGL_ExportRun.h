#pragma once
// export/: the video of a run: in one piece, in segments on this machine or a cluster, and their join.
// The video of a headless run (--export): ffmpeg started before the first step,
// every drawn step handed over, the progress on stderr, the file named at the end.
#include "export/KGL_ExportJob.h"
#include "export/KGL_ExportProgress.h"
#include "export/KGL_ExportSettings.h"
#include "export/KGL_ExportThreads.h"
#include "platform/KGL_Export.h"
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

class ExportRun {
public:
    ExportRun() = default;
    virtual ~ExportRun() = default;

    // Starts ffmpeg for this run (musicPath relative to the data directory). False, with one
    // line on stderr, when ffmpeg is missing, the video cannot be written, or the run would draw
    // nothing (--start at or after the music's end; the command line refuses --loop and empty --steps ranges).
    // The encoder gets threads.encoder threads, and the progress line tells the choice.
    bool Start(const DisplayOptions& options, const RunOptions& run, const char* musicPath,
               const ThreadChoice& threads);
    // Starts ffmpeg for one segment of a segmented export (--segment): its frames only, no music,
    // into the job folder; Finish then writes the segment's record beside it.
    bool StartSegment(const DisplayOptions& options, const RunOptions& run, const ExportJob& job, int index,
                      const ThreadChoice& threads);
    // Hands the next drawn step's frame (ExportReadBack's layout: BGRA, bottom row first) to ffmpeg
    // as the video frames the step owns, and shows the progress; false, with one line on stderr, on
    // a write error. One call at a time, from any one thread (the read-back's writer).
    bool HandOn(std::span<const uint8_t> pixels);
    // Makes a HandOn waiting for ffmpeg give up soon; from any thread.
    void Cancel() { video.Cancel(); }
    // Ends the video once every frame is handed on (no HandOn running). With `complete` false (the
    // run failed) it is abandoned. False, with one line on stderr and no file left, when the video
    // could not be finished.
    bool Finish(bool complete);

private:
    double Elapsed() const;
    bool StartVideo(VideoExportSettings settings, int64_t steps, const ThreadChoice& threads);
    void ShowSegmentProgress(bool last);
    bool WriteRecord();

    VideoExport video;
    std::string outputPath;
    std::atomic<bool> reported{false};  // a failed HandOn told why
    std::unique_ptr<ExportProgress> progress;
    std::chrono::steady_clock::time_point started;
    const ExportJob* job = nullptr;  // a segment's export; null for an export in one piece
    // The frames this video holds, counted over the whole export: a segment holds only its range.
    uint64_t stepOffset = 0;    // the export's steps before the first one handed over
    int64_t firstFrame = 0;
    int64_t totalFrames = -1;   // negative: to the end, however long
    int fps = 25;
    uint64_t stepsAdded = 0;
    int segmentIndex = -1;
    double lastSegmentLine = -1.0;
};
