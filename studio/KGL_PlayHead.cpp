/*
 * Moves through the music by single steps or by seeking, keeping the production's drawn step and
 * the music transport together. A seek only stores a step and a byte position; settling it pauses
 * the transport, builds the production at that step and starts the transport again. Playing on
 * runs a step, draws it, then checks for the end. Steps count from 1, since a pending step of 0
 * means no seek is waiting.
 */
#include "studio/KGL_PlayHead.h"

#include "common/KGL_MusicFormat.h"
#include "engine/KGL_DemoEngine.h"
#include "run/KGL_Trace.h"
#include "studio/KGL_MusicTimes.h"
#include "studio/KGL_StudioMessages.h"
#include "studio/KGL_StudioMusic.h"
#include "studio/KGL_StudioProduction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
constexpr size_t kStepRateWindow = 26;  // the steps a second are counted over this many steps

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

PlayHead::PlayHead(StudioProduction& played, StudioMusic& studioMusic, StudioMessages& told, bool stopsAtEnd,
                   bool traced)
    : production(played), music(studioMusic), messages(told), endsHeld(stopsAtEnd), trace(traced)
{
}

void PlayHead::Start(bool playing, double startSeconds)
{
    paused = !playing;
    if (startSeconds > 0.0) {
        production.Renew();  // reads the music's length, which the clamp needs
        SeekTo(startSeconds);
        Settle();
        return;
    }
    Rebuild(1);
    StartTransportAt(0);
}

bool PlayHead::KeepsOwnTime() const
{
    return music.Transport().Kind() != TransportKind::Steps;
}

uint32_t PlayHead::MusicPosition() const
{
    // A position past 32 bits sticks at the largest value instead of wrapping round to a small
    // one.
    const uint64_t position = music.Transport().Position();
    return static_cast<uint32_t>(std::min<uint64_t>(position, std::numeric_limits<uint32_t>::max()));
}

bool PlayHead::TakeGridRestart()
{
    const bool restart = gridRestart;
    gridRestart = false;
    return restart;
}

uint32_t PlayHead::PolledPosition() const
{
    return production.Engine().timeline.LastPolledPosition();
}

double PlayHead::CurrentSeconds() const
{
    const uint32_t position = pendingStep ? PositionOfStep(music.Info(), pendingStep) : PolledPosition();
    return static_cast<double>(position) / music.Info().BytesPerSecond();
}

void PlayHead::Rebuild(uint32_t targetStep)
{
    const auto start = std::chrono::steady_clock::now();
    messages.BeginBuild();
    step = targetStep;
    const bool atEnd = production.BuildAt(targetStep);
    // Worked out anew by each build, so a seek away from the end clears it; paused is left as it
    // was.
    ended = atEnd && endsHeld;
    seekMilliseconds = MillisecondsSince(start);
    messages.EndBuild();
}

// The music goes on from musicBytes (the step clock from the drawn step's own position).
void PlayHead::StartTransportAt(uint64_t musicBytes)
{
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    // Needs Rebuild to have run: a transport that counts steps is placed at the engine's last
    // polled position, and musicBytes is ignored.
    transport.Seek(KeepsOwnTime() ? musicBytes : PolledPosition());
    if (paused || ended)
        transport.Pause();
    else
        transport.Resume();
    // Times from before a seek would count the rebuild as playing time and lower the rate.
    recentStepTimes.clear();
    gridRestart = true;
}

void PlayHead::SeekToStepNow(uint32_t target, uint64_t musicBytes)
{
    // Drops any seek still waiting. The arguments are copies, so the target survives when Settle
    // passes pendingStep itself.
    pendingStep = 0;
    music.Transport().Pause();
    Rebuild(target);
    StartTransportAt(musicBytes);
}

void PlayHead::AskSeek(uint32_t target, uint64_t musicBytes)
{
    pendingStep = target;
    pendingBytes = musicBytes;
}

void PlayHead::Settle()
{
    if (pendingStep)
        SeekToStepNow(pendingStep, pendingBytes);
}

void PlayHead::SeekTo(double seconds)
{
    seconds = std::clamp(seconds, 0.0, LatestSeconds(music.Info()));
    AskSeek(FirstDrawnStep(seconds), BytesOfSeconds(music.Info(), seconds));
}

void PlayHead::SeekBy(double seconds)
{
    const double stepsPerSecond = static_cast<double>(music.Info().BytesPerSecond()) / music.Info().BytesPerStep();
    // Counts from a waiting seek's target, so repeated calls add up. Signed 64 bits let a jump
    // before the start go negative until the clamp: at 25 steps a second, -10 seconds from step
    // 100 gives -150, then step 1 at byte 0. Two seconds on gives step 150, whose music starts 149
    // steps in.
    int64_t target = static_cast<int64_t>(CurrentStep()) + std::llround(seconds * stepsPerSecond);
    target = std::min<int64_t>(target, FirstDrawnStep(LatestSeconds(music.Info())));
    target = std::max<int64_t>(target, 1);
    AskSeek(static_cast<uint32_t>(target), static_cast<uint64_t>(target - 1) * music.Info().BytesPerStep());
}

std::string PlayHead::PositionAnswer() const
{
    const uint32_t s = CurrentStep();
    const uint32_t position = pendingStep ? PositionOfStep(music.Info(), s) : PolledPosition();
    return "ok step " + std::to_string(s) + " pos " + std::to_string(position) + " paused " +
           (Held() ? "1" : "0") + " time " + Format("%.3f", position / static_cast<double>(music.Info().BytesPerSecond()));
}

bool PlayHead::RunStep(uint32_t s)
{
    music.Transport().SetStep(s);
    const bool atEnd = production.Step(s);
    if (trace && production.StepFiredMark())
        TraceFiredMark(s, production.LastEventPosition(), production.LastEvent());
    production.Draw();
    return atEnd;
}

void PlayHead::AfterStep(bool atEnd)
{
    if (atEnd && endsHeld) {
        ended = true;
        // Paused as well as ended, so a seek back from the end stays held until Play.
        paused = true;
        music.Transport().Pause();
    }
}

void PlayHead::LiveStep()
{
    // Settled first so the increment counts from the seek's step. Held() is not checked here; that
    // is left to the caller.
    Settle();
    const bool atEnd = RunStep(++step);
    AfterStep(atEnd);
    recentStepTimes.push_back(SteadySeconds());
    while (recentStepTimes.size() > kStepRateWindow)
        recentStepTimes.pop_front();
}

double PlayHead::StepsPerSecond() const
{
    if (recentStepTimes.size() < 2)
        return 0.0;
    const double span = recentStepTimes.back() - recentStepTimes.front();
    // 26 times enclose 25 gaps, hence the minus one: a span of 1.0 second gives 25 steps a second.
    return span > 0.0 ? static_cast<double>(recentStepTimes.size() - 1) / span : 0.0;
}

void PlayHead::Pause()
{
    if (paused)
        return;
    paused = true;
    music.Transport().Pause();
}

void PlayHead::Play()
{
    Settle();
    if (ended) {
        // Both flags are cleared before the seek is done, so Held() is false and StartTransportAt
        // resumes the music once the seek settles.
        ended = false;
        paused = false;
        SeekTo(0.0);
        return;
    }
    if (!paused)
        return;
    paused = false;
    music.Transport().Resume();
    recentStepTimes.clear();
    gridRestart = true;
}

void PlayHead::StepOnce()
{
    Settle();
    if (ended)
        return;
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    // The music moves by one step's bytes before the step runs; nothing here resumes a paused
    // transport.
    transport.Seek(transport.Position() + music.Info().BytesPerStep());
    const bool atEnd = RunStep(++step);
    AfterStep(atEnd);
}
