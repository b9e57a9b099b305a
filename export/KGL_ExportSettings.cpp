/*
 * Turns the command line into encoder settings and a count of steps to draw; the count also
 * depends on the music file's length.
 */
#include "export/KGL_ExportSettings.h"

#include "common/KGL_MusicFormat.h"
#include "platform/KGL_MusicClock.h"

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

int64_t DrawnSteps(const RunOptions& run, const char* musicPath)
{
    // Steps count from 1, so those before the first drawn one are skipped.
    const int64_t skipped = int64_t(FirstDrawnStep(run.startSeconds)) - 1;
    // The music ends the run on the first step whose position reaches its length.
    int64_t lastStep = -1;
    const MusicFileInfo music = ReadMusicInfo(musicPath);
    if (music.readable && music.BytesPerStep() != 0) {
        const uint64_t perStep = music.BytesPerStep();
        // Step 1 stands at position 0, hence the + 1: 1000 bytes at 300 per step give 4 + 1 = 5,
        // at position 1200.
        lastStep = int64_t((music.lengthBytes + perStep - 1) / perStep) + 1;
    }
    // A negative limit means none was given.
    if (run.steps >= 0 && (lastStep < 0 || run.steps < lastStep))
        lastStep = run.steps;
    if (lastStep < 0)
        return -1;
    return lastStep > skipped ? lastStep - skipped : 0;
}
