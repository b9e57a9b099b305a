#include "export/KGL_ExportRun.h"

#include "export/KGL_ExportJob.h"
#include "run/KGL_MainLoop.h"
#include "export/KGL_ExportSegments.h"
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_MusicClock.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

int64_t DrawnSteps(const RunOptions& run, const char* musicPath)
{
    const int64_t skipped = int64_t(FirstDrawnStep(run.startSeconds)) - 1;
    // The music ends the run on the first step whose position reaches its length.
    int64_t lastStep = -1;
    const MusicFileInfo music = ReadMusicInfo(musicPath);
    if (music.readable && music.BytesPerStep() != 0) {
        const uint64_t perStep = music.BytesPerStep();
        lastStep = int64_t((music.lengthBytes + perStep - 1) / perStep) + 1;
    }
    if (run.steps >= 0 && (lastStep < 0 || run.steps < lastStep))
        lastStep = run.steps;
    if (lastStep < 0)
        return -1;
    return lastStep > skipped ? lastStep - skipped : 0;
}

bool ExportRun::Start(const DisplayOptions& options, const RunOptions& run, const char* musicPath)
{
    const int64_t steps = DrawnSteps(run, musicPath);
    if (steps == 0) {
        std::fprintf(stderr, "kaplo: --export has no step to render: --start is at or after the end of the music\n");
        return false;
    }
    VideoExportSettings settings = ExportSettings(options, run);
    if (options.useSound)
        settings.musicPath = musicPath;
    settings.musicStartSeconds = StepTime(FirstDrawnStep(run.startSeconds));
    int64_t frames = -1;
    if (steps > 0) {
        frames = 0;
        for (int64_t step = 1; step <= steps; ++step)
            frames += FramesForStep(uint64_t(step), run.exportFps);
    }
    settings.totalFrames = frames;
    return StartVideo(settings, steps);
}

// The encoder settings of an export, from the command line.
VideoExportSettings ExportSettings(const DisplayOptions& options, const RunOptions& run)
{
    VideoExportSettings settings;
    settings.outputPath = run.exportPath;
    settings.videoCodec = run.exportCodec;
    settings.preset = run.exportPreset;
    settings.crf = run.exportCrf;
    settings.layout = ExportFrameLayout::BgraBottomRowFirst;
    settings.framesPerSecond = run.exportFps;
    settings.width = options.screenWidth;
    settings.height = options.screenHeight;
    return settings;
}

bool ExportRun::StartSegment(const DisplayOptions& options, const RunOptions& run, const ExportJob& segmentJob,
                             int index)
{
    job = &segmentJob;
    segmentIndex = index;
    const ExportSegment& segment = segmentJob.segments[size_t(index)];
    VideoExportSettings settings = ExportSettings(options, run);
    settings.outputPath = (std::filesystem::path(segmentJob.folder) / SegmentFileName(index)).string();
    settings.stepOffset = segment.firstStep - segmentJob.firstStep;
    settings.firstFrame = segment.firstFrame;
    settings.totalFrames = segment.frames;
    return StartVideo(settings, int64_t(segment.lastStep - segment.firstStep + 1));
}

bool ExportRun::StartVideo(VideoExportSettings settings, int64_t steps)
{
    if (!video.Start(settings)) {
        std::fprintf(stderr, "%s\n", video.Error().c_str());
        return false;
    }
    progress = std::make_unique<ExportProgress>(steps, settings.totalFrames, isatty(STDERR_FILENO) != 0);
    started = std::chrono::steady_clock::now();
    return true;
}

// A segment's progress goes to stdout as a plain line each second, for the export that started it
// (or a cluster's log) to read.
void ExportRun::ShowSegmentProgress(bool last)
{
    const double now = Elapsed();
    if (!last && lastSegmentLine >= 0.0 && now - lastSegmentLine < 1.0)
        return;
    lastSegmentLine = now;
    const std::string line = SegmentProgressLine(job->segments[size_t(segmentIndex)], int64_t(video.FramesWritten()));
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The record that makes a finished segment count as done.
bool ExportRun::WriteRecord()
{
    const ExportSegment& segment = job->segments[size_t(segmentIndex)];
    const std::filesystem::path folder(job->folder);
    uint64_t bytes = 0;
    uint32_t crc = 0;
    std::string error = "it cannot be read back";
    if (FileChecksum((folder / SegmentFileName(segmentIndex)).string(), bytes, crc) &&
        WriteFileWhole((folder / SegmentRecordName(segmentIndex)).string(),
                       SegmentRecordText(job->key, segment, bytes, crc), error))
        return true;
    std::fprintf(stderr, "kaplo: cannot write the record of segment %d in %s: %s\n", segmentIndex,
                 job->folder.c_str(), error.c_str());
    return false;
}

double ExportRun::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

bool ExportRun::HandOver(bool last)
{
    const std::span<const uint8_t> pixels = readBack.Take(last);
    if (pixels.empty() && !readBack.Failed())
        return true;
    if (pixels.empty() || !video.AddStep(pixels)) {
        std::fprintf(stderr, "%s\n",
                     pixels.empty() ? "kaplo: the frame could not be read back from OpenGL" : video.Error().c_str());
        return false;
    }
    if (job)
        ShowSegmentProgress(false);
    else
        progress->Update(video.StepsAdded(), video.FramesWritten(), Elapsed());
    return true;
}

bool ExportRun::AddFrame(const FrameTarget& frame)
{
    readBack.Queue(frame);
    return HandOver(false);
}

bool ExportRun::Finish(bool complete)
{
    if (complete)
        complete = HandOver(true);
    readBack.Release();
    if (!complete) {
        video.Abandon();
        return false;
    }
    if (!video.Finish()) {
        std::fprintf(stderr, "%s\n", video.Error().c_str());
        return false;
    }
    if (!job) {
        progress->Done(video.StepsAdded(), video.FramesWritten(), Elapsed());
        return true;
    }
    ShowSegmentProgress(true);
    return WriteRecord();
}
