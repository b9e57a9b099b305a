#include "run/KGL_EngineRun.h"

#include "common/KGL_GL.h"
#include "common/KGL_MusicFormat.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_MarkTiming.h"
#include "engine/KGL_Production.h"
#include "run/KGL_RunMusic.h"
#include "run/KGL_RunSong.h"
#include "run/KGL_Trace.h"

#include <cstdio>
#include <vector>

namespace {
// One line for a step that fired a mark.
void TraceStep(DemoEngine& engine, uint32_t step)
{
    const int32_t event = engine.timeline.LastFiredEvent();
    if (event < 0)
        return;
    TraceFiredMark(step, engine.timeline.LastPolledPosition(), event);
}
} // namespace

std::unique_ptr<DemoEngine> FreshEngine()
{
    // The engine's default constructor is not user-provided, so the () zero-initialises it first.
    return std::unique_ptr<DemoEngine>(new DemoEngine());
}

void StartProduction(DemoEngine& engine, const DisplayOptions& options)
{
    engine.SetMotionBlur(options.motionBlur);
    engine.SetupProduction(options.screenWidth, options.screenHeight);
    engine.SetLoop(options.showLoop);
    // Always started: with sound off the platform's music is a silent wall clock,
    // so the timeline still runs and the production ends with the music.
    engine.StartMusic(SongPath(), SoundSys::kStreamKind);
    engine.LoadScript(kScriptPath);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool EngineStep(DemoEngine& engine, uint32_t step, bool trace)
{
    engine.ProcessEvents();
    if (trace)
        TraceStep(engine, step);  // before the end test, whose loop restart resets the timeline
    bool ended = engine.CheckEnd() != 0;
    engine.Update();
    return ended;
}

void ReportMarksAfterTheEnd(DemoEngine& engine)
{
    if (!engine.music.HasEnd())
        return;
    std::vector<Mark> marks;
    for (int i = 0; i < engine.timeline.MarkCount(); ++i)
        marks.push_back(Mark{engine.timeline.MarkTime(i), engine.timeline.MarkEvent(i)});
    const int after = CountWarnings(TimeMarks(marks, kMusicStepBytes, engine.music.StreamLength())).afterEnd;
    if (after > 0)
        std::fprintf(stderr, "kaplo: %s: they never fire\n", AfterEndText(after).c_str());
}

void StopProduction(DemoEngine& engine, const DisplayOptions& options)
{
    (void)options;
    engine.StopMusic();
}

std::unique_ptr<SystemMusic> ChooseMusicClock(DemoEngine& engine, const DisplayOptions& options, bool headless)
{
    SystemMusic::Mode mode = SystemMusic::Mode::WallClock;
    if (headless)
        mode = SystemMusic::Mode::Virtual;
    else if (options.useSound)
        mode = SystemMusic::Mode::SoundCard;
    auto music = std::make_unique<SystemMusic>(mode);
    engine.music.UseSource(music->Source());
    return music;
}

void ForgetMusicClock(DemoEngine& engine)
{
    engine.music.UseSource(MusicSource{});
}
