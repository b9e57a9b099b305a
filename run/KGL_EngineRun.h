#pragma once
// The production's life in a run: a fresh engine, its start-up calls in their order, one
// step, the stop, and the clock its music reads. Every run mode (plain, headless, export,
// studio) plays its production through these.
#include "run/KGL_DisplayOptions.h"

#include <cstdint>
#include <memory>

class DemoEngine;
class SystemMusic;

// A fresh engine, value-initialised: every member without an initial value of its own starts
// at zero, as in an engine of static storage, so each one a run makes starts in the same state.
std::unique_ptr<DemoEngine> FreshEngine();

// The production's start-up calls in their order, on the current GL context.
void StartProduction(DemoEngine& engine, const DisplayOptions& options);
// One engine step without drawing; true when the production is over. With `trace`, a step that
// fired a mark prints its line (run/KGL_Trace.h).
bool EngineStep(DemoEngine& engine, uint32_t step, bool trace);
void StopProduction(DemoEngine& engine, const DisplayOptions& options);
// The marks that never fire because they lie at or after the music's end, counted in one line on
// stderr ("kaplo: 102 marks after the music's end"); nothing when every mark fires.
void ReportMarksAfterTheEnd(DemoEngine& engine);

// Chooses the clock the engine's music reads: the sound device (falling back to the
// wall clock when none opens), the wall clock when sound is off, or the virtual
// clock of headless runs. The run that plays the music owns it, and hands the engine a
// source that stays valid until ForgetMusicClock.
std::unique_ptr<SystemMusic> ChooseMusicClock(DemoEngine& engine, const DisplayOptions& options, bool headless);
// The engine lets go of the music its run owned (after StopProduction).
void ForgetMusicClock(DemoEngine& engine);
