/*
 * Drives one video export, either of the whole run or of one segment of a job. Start and
 * StartSegment build the settings and both go through StartVideo; HandOn then adds the picture of
 * each step, and Finish closes or abandons the video. The job pointer, set by StartSegment, tells
 * the two apart later: a segment prints plain lines to stdout and ends with a record, while a
 * whole export reports through ExportProgress.
 */
#include "export/KGL_ExportRun.h"

#include "common/KGL_MusicFormat.h"
#include "export/KGL_ExportFrames.h"
#include "export/KGL_ExportSegments.h"
#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_MusicClock.h"
#include "platform/KGL_Spawn.h"

#include <cstdio>
#include <filesystem>

bool ExportRun::Start(const DisplayOptions& options, const RunOptions& run, const char* musicPath,
                      const ThreadChoice& threads)
{
    const int64_t steps = DrawnSteps(run, musicPath);
    if (steps == 0) {
        std::fprintf(stderr, "kaplo: --export has no step to render: --start is at or after the end of the music\n");
        return false;
    }
    VideoExportSettings settings = ExportSettings(options, run);
    if (options.useSound && ReadMusicInfo(musicPath).readable)
        settings.musicPath = musicPath;
    // The sound starts at the time of the first step drawn, not at startSeconds itself, so that it
    // lines up with the first picture.
    settings.musicStartSeconds = StepTime(FirstDrawnStep(run.startSeconds));
    // A negative step count means the length is not known; -1 passes that on, and the progress
    // then shows no percentage or time left.
    settings.totalFrames = steps > 0 ? ExportFrames(steps, run.exportFps) : -1;
    return StartVideo(settings, steps, threads);
}

// Keeps a pointer to segmentJob, which must stay alive until Finish has returned; index must lie
// within its segments.
bool ExportRun::StartSegment(const DisplayOptions& options, const RunOptions& run, const ExportJob& segmentJob,
                             int index, const ThreadChoice& threads)
{
    job = &segmentJob;
    segmentIndex = index;
    const ExportSegment& segment = segmentJob.segments[size_t(index)];
    VideoExportSettings settings = ExportSettings(options, run);
    settings.outputPath = (std::filesystem::path(segmentJob.folder) / SegmentFileName(index)).string();
    settings.totalFrames = segment.frames;
    // HandOn counts steps from the job's start: with the job at step 100 and the segment at 400
    // the offset is 300, so the segment's first picture is step 301.
    stepOffset = segment.firstStep - segmentJob.firstStep;
    firstFrame = segment.firstFrame;
    // lastStep belongs to the segment, hence the + 1: steps 400 to 699 are 300 steps.
    return StartVideo(settings, int64_t(segment.lastStep - segment.firstStep + 1), threads);
}

bool ExportRun::StartVideo(VideoExportSettings settings, int64_t steps, const ThreadChoice& threads)
{
    settings.encoderThreads = threads.encoder;
    outputPath = settings.outputPath;
    totalFrames = settings.totalFrames;
    fps = settings.framesPerSecond;
    if (!video.Start(settings)) {
        std::fprintf(stderr, "%s\n", video.Error().c_str());
        return false;
    }
    progress = std::make_unique<ExportProgress>(steps, settings.totalFrames, StderrIsTerminal());
    progress->SetNote(ThreadChoiceText(threads));
    // The clock starts after the encoder, so its start-up time does not lower the speed shown.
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
    // Stays as the reason when FileChecksum fails, since the write that is handed error is then
    // skipped.
    std::string error = "it cannot be read back";
    if (FileChecksum((folder / SegmentFileName(segmentIndex)).string(), bytes, crc) &&
        WriteFileAtomically((folder / SegmentRecordName(segmentIndex)).string(),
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

bool ExportRun::HandOn(std::span<const uint8_t> pixels)
{
    // Counted up before use, so the first picture is step 1; the span's count is the number of
    // video frames this picture fills.
    ++stepsAdded;
    const FrameSpan frames = FramesOfStep(stepOffset + stepsAdded, fps, firstFrame, totalFrames);
    if (!video.AddFrame(pixels, frames.Count())) {
        std::fprintf(stderr, "%s\n", video.Error().c_str());
        // Lets Finish know the failure has been printed, so an interrupt that broke the write is
        // not told twice.
        reported.store(true);
        return false;
    }
    if (job)
        ShowSegmentProgress(false);
    else
        progress->Update(stepsAdded, video.FramesWritten(), Elapsed());
    return true;
}

bool ExportRun::Finish(bool complete)
{
    if (!complete) {
        // An interrupt that came between two frames has not been told yet.
        if (InterruptSignal() && !reported.load())
            std::fprintf(stderr, "kaplo: the export of %s was interrupted; no video written\n", outputPath.c_str());
        video.Abandon();
        return false;
    }
    // Must come before WriteRecord, which takes the checksum of the file on disk; when it fails no
    // record is written, so the segment does not count as done.
    if (!video.Finish()) {
        std::fprintf(stderr, "%s\n", video.Error().c_str());
        return false;
    }
    if (!job) {
        progress->Done(stepsAdded, video.FramesWritten(), Elapsed());
        return true;
    }
    ShowSegmentProgress(true);
    return WriteRecord();
}
