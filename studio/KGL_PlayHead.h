#pragma once
// The studio's play head: the step on screen, paused or stopped at the end, and the seek asked
// for and not yet done; the music's transport kept in step with it. A seek is answered at once
// and done when the play head settles, by a build of the production at the seek's step, so a
// burst of seeks builds once.
#include <cstdint>
#include <deque>
#include <string>

class StudioMessages;
class StudioMusic;
class StudioProduction;

class PlayHead {
public:
    // `endsHeld`: the end of the music stops the play head (no loop of the whole production);
    // `trace`: a step played that fires a mark prints its --trace line.
    PlayHead(StudioProduction& production, StudioMusic& music, StudioMessages& messages, bool endsHeld, bool trace);

    // The production built at the step of `startSeconds` (0: the first step), the music
    // playing or paused.
    void Start(bool playing, double startSeconds);
    // One step as the music goes on, drawn.
    void LiveStep();
    // One step on at once, the music moved a step with it; nothing at the end.
    void StepOnce();
    void Pause();
    // Plays on; at the end, plays from the start.
    void Play();
    // True while no step may run: paused, or stopped at the end.
    bool Held() const { return paused || ended; }
    bool Paused() const { return paused; }
    bool Ended() const { return ended; }

    // Exact seek to a music time (clamped to 0..the latest a seek reaches).
    void SeekTo(double seconds);
    // Whole steps from the step on screen (25 a second), the music from that step's own time.
    void SeekBy(double seconds);
    // A seek to `target`, the music from musicBytes, done when the play head settles.
    void AskSeek(uint32_t target, uint64_t musicBytes);
    // The seek now: the production built at `target` and the music from musicBytes.
    void SeekToStepNow(uint32_t target, uint64_t musicBytes);
    // Does the seek asked for last, if any.
    void Settle();
    // True once after a seek or a resume: the steps keep time from the position now.
    bool TakeGridRestart();

    // The step on screen, or the one a seek asked for lands on.
    uint32_t CurrentStep() const { return pendingStep ? pendingStep : step; }
    // The step whose frame is on screen (a seek asked for not counted).
    uint32_t ShownStep() const { return step; }
    // The position the engine was handed last.
    uint32_t PolledPosition() const;
    // The music time of CurrentStep.
    double CurrentSeconds() const;
    // The transport keeps its own time (a sound card or the clock), not the engine step's.
    bool KeepsOwnTime() const;
    uint32_t MusicPosition() const;
    // "ok step S pos P paused 0|1 time T": where a seek lands (before it is done).
    std::string PositionAnswer() const;
    // The steps a second over the last steps played; 0 before two.
    double StepsPerSecond() const;
    double SeekMilliseconds() const { return seekMilliseconds; }

private:
    void Rebuild(uint32_t targetStep);
    bool RunStep(uint32_t step);
    void AfterStep(bool ended);
    void StartTransportAt(uint64_t musicBytes);

    StudioProduction& production;
    StudioMusic& music;
    StudioMessages& messages;
    bool endsHeld;
    bool trace;
    uint32_t step = 0;
    uint32_t pendingStep = 0;       // a seek asked for and not yet done (0: none)
    uint64_t pendingBytes = 0;
    bool gridRestart = false;
    bool paused = false;
    bool ended = false;
    double seekMilliseconds = 0.0;
    std::deque<double> recentStepTimes;  // seconds on a steady clock
};
