// The ffmpeg command line of an export, built without starting anything: each row of settings
// against the whole argument vector it must give.
#include "platform/KGL_Export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Args = std::vector<std::string>;

// Every FfmpegArguments row starts with these. The options that describe the raw frames must
// follow, ahead of "-i", because ffmpeg applies input options to the next input.
const Args kHead = {"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo"};

// Appends the parts in the order given. The tests compare whole vectors, so a part out of place
// fails just as a missing one does.
Args Joined(std::initializer_list<Args> parts)
{
    Args all;
    for (const Args& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Sets four fields and leaves the others at the struct's defaults, so the rows that expect rgb24,
// 25 fps, superfast and 20 pin those defaults too.
VideoExportSettings Settings(const char* output, const char* codec, int width, int height)
{
    VideoExportSettings s;
    s.outputPath = output;
    s.videoCodec = codec;
    s.width = width;
    s.height = height;
    return s;
}
} // namespace

TEST(ExportArguments, EverySettingReachesTheCommandLine)
{
    struct Case {
        const char* name;
        VideoExportSettings settings;
        bool withMusic;
        Args expected;
    };
    // Both sides are odd, and yuv420p halves each side for its colour planes. The expected pad
    // filter rounds up to even: ceil(321/2)*2 = 322 and ceil(241/2)*2 = 242.
    VideoExportSettings bottomUpOdd = Settings("out.mkv", "libx264", 321, 241);
    bottomUpOdd.layout = ExportFrameLayout::BgraBottomRowFirst;
    bottomUpOdd.framesPerSecond = 50;
    VideoExportSettings chosen = Settings("clip.mp4", "libx264", 320, 240);
    chosen.preset = "veryslow";
    // Zero is a real quality value, so it must reach the command line as "-crf 0" and not pass for
    // unset.
    chosen.crf = 0;
    VideoExportSettings withMusic = Settings("out.mp4", "libx264", 320, 240);
    withMusic.musicPath = "escena/TRK-KAPLO.mp3";
    withMusic.musicStartSeconds = 1.5;
    // 100 frames at the default 25 fps last 4 s, the 4.000000 expected in both atrim and apad.
    // asetpts moves the cut music back to time zero, and apad fills a short track with silence.
    withMusic.totalFrames = 100;
    VideoExportSettings lengthUnknown = withMusic;
    // A negative count means the length is unknown: only the start is cut, with no duration and no
    // padding.
    lengthUnknown.totalFrames = -1;
    VideoExportSettings threads = Settings("out.mp4", "libx264", 320, 240);
    threads.encoderThreads = 3;

    const Args rgb320 = {"-pix_fmt", "rgb24", "-video_size", "320x240", "-framerate", "25", "-i", "pipe:0"};
    const Args x264Defaults = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "superfast", "-crf", "20"};
    // The container follows settings.outputPath, not the partial file's name: "video" has no
    // extension, so "-f mp4" is expected even though the partial name ends in .mp4. The withMusic
    // flag decides about the music: a musicPath alone adds no input, map or filter.
    const Case cases[] = {
        {"defaults", Settings("out.mp4", "libx264", 320, 240), false,
         Joined({kHead, rgb320, x264Defaults, {"file:.out.partial.mp4"}})},
        {"rows bottom up, odd size padded", bottomUpOdd, false,
         Joined({kHead,
                 {"-pix_fmt", "bgra", "-video_size", "321x241", "-framerate", "50", "-i", "pipe:0"},
                 {"-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2"},
                 x264Defaults,
                 {"file:.out.partial.mp4"}})},
        {"preset and quality asked for", chosen, false,
         Joined({kHead, rgb320, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryslow", "-crf", "0"},
                 {"file:.out.partial.mp4"}})},
        {"an encoder without preset or quality, no extension", Settings("video", "ffv1", 320, 240), false,
         Joined({kHead, rgb320, {"-c:v", "ffv1", "-f", "mp4", "file:.out.partial.mp4"}})},
        {"music cut to the video's length", withMusic, true,
         Joined({kHead, rgb320,
                 {"-i", "file:escena/TRK-KAPLO.mp3", "-map", "0:v:0", "-map", "1:a:0", "-af",
                  "atrim=start=1.500000:duration=4.000000,asetpts=PTS-STARTPTS,apad=whole_dur=4.000000"},
                 x264Defaults, {"file:.out.partial.mp4"}})},
        {"music of a video of unknown length", lengthUnknown, true,
         Joined({kHead, rgb320,
                 {"-i", "file:escena/TRK-KAPLO.mp3", "-map", "0:v:0", "-map", "1:a:0", "-af",
                  "atrim=start=1.500000,asetpts=PTS-STARTPTS"},
                 x264Defaults, {"file:.out.partial.mp4"}})},
        {"music file unreadable: no music", withMusic, false,
         Joined({kHead, rgb320, x264Defaults, {"file:.out.partial.mp4"}})},
        {"the encoder's threads chosen", threads, false,
         Joined({kHead, rgb320, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-threads", "3", "-preset", "superfast",
                                 "-crf", "20"}, {"file:.out.partial.mp4"}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FfmpegArguments("/usr/bin/ffmpeg", c.settings, c.withMusic, ".out.partial.mp4"), c.expected)
            << c.name;
    }
}

TEST(ExportArguments, TheJoinCopiesTheVideoAndEncodesTheMusicAsAWholeExportDoes)
{
    VideoExportSettings s = Settings("/v/demo.mp4", "libx264", 320, 240);
    s.musicPath = "escena/TRK-KAPLO.mp3";
    s.musicStartSeconds = 0.8;
    // 144 frames at 60 fps last 2.4 s, the duration the music is cut and padded to.
    s.totalFrames = 144;
    s.framesPerSecond = 60;
    const Args concat = {"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat",
                         "-safe", "0", "-i", "file:/v/demo.mp4.parts/segments.ffconcat"};
    // The segments are already encoded, so the video is copied and neither preset nor crf appears,
    // although the settings name libx264.
    EXPECT_EQ(JoinArguments("/usr/bin/ffmpeg", s, "/v/demo.mp4.parts/segments.ffconcat", true, "/v/.demo.partial.mp4"),
              Joined({concat,
                      {"-i", "file:escena/TRK-KAPLO.mp3", "-map", "0:v:0", "-map", "1:a:0", "-af",
                       "atrim=start=0.800000:duration=2.400000,asetpts=PTS-STARTPTS,apad=whole_dur=2.400000"},
                      {"-c:v", "copy", "file:/v/.demo.partial.mp4"}}));
    // Without an extension the join needs "-f mp4" as well, since ".partial" tells ffmpeg no
    // format. musicPath is still set here, and the false flag alone drops the music.
    s.outputPath = "/v/demo";
    EXPECT_EQ(JoinArguments("/usr/bin/ffmpeg", s, "/v/demo.parts/segments.ffconcat", false, "/v/.demo.partial"),
              Joined({{"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat",
                       "-safe", "0", "-i", "file:/v/demo.parts/segments.ffconcat"},
                      {"-c:v", "copy", "-f", "mp4", "file:/v/.demo.partial"}}));
}
