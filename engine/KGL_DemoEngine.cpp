#include "engine/KGL_DemoEngine.h"

#include "common/KGL_GL.h"

namespace {
constexpr int32_t kOverlayPlanes = 7;

bool IsOverlayPlane(int32_t plane)
{
    return plane >= 0 && plane < kOverlayPlanes;
}
} // namespace

DemoEngine::DemoEngine()
{
    // [timeline] timeline.Reset();
    lightBase = 50.0f;
}

DemoEngine::~DemoEngine() = default;

void DemoEngine::SetMotionBlur(uint8_t on)
{
    motionBlur = on;
}

void DemoEngine::SetLoop(uint8_t on)
{
    (void)on;
    // [music] music.loopMusic = on;
}

void DemoEngine::StartMusic(const char* path, int kind)
{
    (void)path;
    (void)kind;
    // [music] kind 0: music.PlayStream(path);
}

void DemoEngine::LoadScript(const char* path)
{
    (void)path;
    // [timeline] timeline.Reset(); timeline.Load(path);
}

void DemoEngine::StopMusic()
{
    // [music] music.Stop();
}

uint8_t DemoEngine::CheckEnd()
{
    uint8_t ended = 0;
    uint8_t restarted = 0;
    // [music] ended = music.CheckEnd(); restarted = music.restarted;
    if (!restarted)
        return ended;
    RestartProduction();
    // [music] music.restarted = 0;
    return 0;
}

// The loop switch played the music again: the production starts over from its
// first mark. Only what is named here is touched; the other scenes, the overlay
// planes and object properties keep their state.
void DemoEngine::RestartProduction()
{
    // [timeline] timeline.Reset(); timeline.Load("escena/actions.bin");
    cameraChoice = 0;
    currentScene = 0;
    currentOverlay = 0;
    stunOnTop = 0;
    // [pictures] logo_h: opacity 0.8 on layers 0-4; each visible 0, additive 0, unlit 1.
    // [pictures] logo_d: opacity 1.0 on layers 0-7; each visible 0, additive 1, unlit 1.
    // [pictures] over: opacity 1.0 on layers 0-2; layer 0 additive 1; layers 1, 2 visible 0, additive 1.
    // [scenes]   drim.Activate();
}

void DemoEngine::Update()
{
    UpdateScenes();
    UpdateOverlay();
}

void DemoEngine::UpdateScenes()
{
    switch (currentScene) {
    case 0:
        // [scenes] drim.Update();
        break;
    case 1:
        // [scenes] sad.Update();
        break;
    case 2:
        // [scenes] day.Update();
        if (stunOnTop) {
            // [scenes] stun.Update();
        }
        break;
    default:
        break;
    }
}

void DemoEngine::UpdateOverlay()
{
    if (!IsOverlayPlane(currentOverlay))
        return;
    // [overlays] overlay[currentOverlay].Update();
}

void DemoEngine::Draw()
{
    if (motionBlur)
        DrawWithMotionBlur();
    else
        DrawPlain();
}

void DemoEngine::DrawPlain()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawScenes();
    DrawOverlay(currentOverlay);
}

void DemoEngine::DrawScenes()
{
    switch (currentScene) {
    case 0:
        // [scenes]   drim.Draw();
        // [pictures] over.Draw();  (no depth clear between: over meets drim's depth values)
        break;
    case 1:
        // [scenes]   sad.Draw();
        glClear(GL_DEPTH_BUFFER_BIT);
        // [pictures] logo_h.Draw(); logo_d.Draw();
        break;
    case 2:
        // [scenes] day.Draw();
        if (stunOnTop) {
            glDisable(GL_FOG);
            glClear(GL_DEPTH_BUFFER_BIT);
            // [scenes] stun.Draw();
            glEnable(GL_FOG);
        }
        break;
    default:
        break;
    }
}

// The colour buffer keeps the previous frame; the blur quad darkens it, only
// drim is drawn, and overlay plane 0 whatever the selector says.
void DemoEngine::DrawWithMotionBlur()
{
    glClear(GL_DEPTH_BUFFER_BIT);
    // [blur] blurPass.Draw();
    if (currentScene == 0) {
        // [scenes] drim.Draw();
    }
    DrawOverlay(0);
}

void DemoEngine::DrawOverlay(int32_t plane)
{
    if (!IsOverlayPlane(plane))
        return;
    // [overlays] overlay[plane].Draw();
}
