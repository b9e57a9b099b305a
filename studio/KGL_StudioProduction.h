#pragma once
// The production the studio plays: an engine of its own, replaced by a fresh one on every
// build (from the file cache, on the GL state the first build started from), its steps run
// on the studio's music and its frame drawn to the kept frame.
#include "run/KGL_DisplayOptions.h"

#include <cstdint>
#include <memory>

class DemoEngine;
class FileCache;
class FrameTarget;
class StudioMusic;

// The GL state the production first started from (kept on the attribute stacks and here).
struct GLStartState {
    float modelview[16] = {}, projection[16] = {}, texture[16] = {};
    int matrixMode = 0;
    bool saved = false;
};

class StudioProduction {
public:
    StudioProduction(const DisplayOptions& display, StudioMusic& music, FrameTarget& frame, FileCache& files);
    ~StudioProduction();
    StudioProduction(const StudioProduction&) = delete;
    StudioProduction& operator=(const StudioProduction&) = delete;

    // Keeps the GL state now as the one every build starts from (once, before the first build).
    void KeepStartState();
    // A fresh engine in place of the one playing (whose textures are freed first), started on
    // the kept GL state with the random numbers from their seed; it reads the files from the cache.
    void Renew();
    // Renew, then the steps before `target` run undrawn on the music's replay clock, the target
    // step run and drawn; true when the production ended at it.
    bool BuildAt(uint32_t target);
    // One step, undrawn; true when the production is over. The last fired mark is noted.
    bool Step(uint32_t step);
    // Draws the frame of the step run last into the kept frame and waits for it.
    void Draw();

    const DemoEngine& Engine() const { return *engine; }
    double DrawMilliseconds() const { return drawMilliseconds; }
    // The event of the last mark fired since the build, -1 before any, and the position it fired at.
    int LastEvent() const { return lastEvent; }
    uint32_t LastEventPosition() const { return lastEventPosition; }
    // True when the step run last fired a mark.
    bool StepFiredMark() const;

private:
    void NoteFiredEvent();

    DisplayOptions display;
    StudioMusic& music;
    FrameTarget& frame;
    FileCache& files;
    GLStartState startState;
    std::unique_ptr<DemoEngine> engine;
    double drawMilliseconds = 0.0;
    int lastEvent = -1;
    uint32_t lastEventPosition = 0;
};
