#include "studio/KGL_StudioProduction.h"

#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "engine/KGL_DemoEngine.h"
#include "platform/KGL_FrameTarget.h"
#include "run/KGL_EngineRun.h"
#include "studio/KGL_StudioMusic.h"

#include <chrono>

namespace {
// Keeps the GL state on the attribute stacks and the matrices in `state`, so every rebuild
// starts from it again whatever the frames since have left behind.
void SaveStartState(GLStartState& state)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glGetFloatv(GL_MODELVIEW_MATRIX, state.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, state.projection);
    glGetFloatv(GL_TEXTURE_MATRIX, state.texture);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    state.matrixMode = mode;
    state.saved = true;
}

void RestoreStartState(GLStartState& state)
{
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(state.texture);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(state.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(state.modelview);
    glMatrixMode(static_cast<GLenum>(state.matrixMode));
    SaveStartState(state);
}
} // namespace

StudioProduction::StudioProduction(const DisplayOptions& chosen, StudioMusic& studioMusic, FrameTarget& target,
                                   FileCache& cache)
    : display(chosen), music(studioMusic), frame(target), files(cache), engine(FreshEngine())
{
}

StudioProduction::~StudioProduction()
{
    if (startState.saved) {
        glPopClientAttrib();
        glPopAttrib();
    }
}

void StudioProduction::KeepStartState()
{
    SaveStartState(startState);
}

void StudioProduction::Renew()
{
    RestoreStartState(startState);
    engine->FreeTextures();
    ResetRand();
    engine.reset();  // the old engine goes before the new one is made, as a rebuild in place did
    engine = FreshEngine();
    engine->files = &files;  // every rebuild reads the production from memory
    music.BeginReplay();
    engine->music.UseSource(music.Source());
    frame.Bind();
    StartProduction(*engine, display);
}

bool StudioProduction::BuildAt(uint32_t target)
{
    Renew();
    lastEvent = -1;
    for (uint32_t s = 1; s < target; ++s) {
        music.SetReplayStep(s);
        if (Step(s))
            break;  // the end comes before the target only for a target beyond the music
    }
    music.SetReplayStep(target);
    const bool atEnd = Step(target);
    music.EndReplay();
    Draw();
    return atEnd;
}

bool StudioProduction::Step(uint32_t s)
{
    const bool atEnd = EngineStep(*engine, s, false);
    NoteFiredEvent();
    return atEnd;
}

bool StudioProduction::StepFiredMark() const
{
    return engine->timeline.LastFiredEvent() >= 0;
}

// The overlay's "last event": the mark the step just run fired, if it fired one.
void StudioProduction::NoteFiredEvent()
{
    if (engine->timeline.LastFiredEvent() < 0)
        return;
    lastEvent = engine->timeline.LastFiredEvent();
    lastEventPosition = engine->timeline.LastPolledPosition();
}

void StudioProduction::Draw()
{
    const auto start = std::chrono::steady_clock::now();
    frame.Bind();
    engine->Draw();
    glFinish();
    drawMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
