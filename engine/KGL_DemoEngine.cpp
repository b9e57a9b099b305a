#include "engine/KGL_DemoEngine.h"

#include "engine/KGL_Production.h"

#include "common/KGL_DrawProbe.h"
#include "common/KGL_GL.h"

#include <initializer_list>

namespace {
bool IsOverlayPlane(int32_t plane)
{
    return plane >= 0 && plane < kOverlayPlanes;
}
} // namespace

DemoEngine::~DemoEngine() = default;

void DemoEngine::SetMotionBlur(uint8_t on)
{
    motionBlur = on;
}

void DemoEngine::SetLoop(uint8_t on)
{
    music.loopMusic = on;
}

void DemoEngine::StartMusic(const char* path, int kind)
{
    if (kind == SoundSys::kStreamKind)
        music.PlayStream(path);
}

void DemoEngine::LoadScript(const char* path)
{
    timeline.Reset();
    timeline.Load(path, files);
}

void DemoEngine::StopMusic()
{
    music.Stop();
}

void DemoEngine::FreeTextures()
{
    for (Scene3D* scene : {&drim, &day, &sad, &stun})
        scene->FreeTextures();
    for (FlashOverlay& plane : overlay)
        plane.FreeTextures();
    for (Scene2D* picture : {&over, &logo_h, &logo_d})
        picture->FreeTextures();
}

size_t DemoEngine::TextureCount() const
{
    size_t count = 0;
    for (const Scene3D* scene : {&drim, &day, &sad, &stun})
        count += scene->TextureCount();
    for (const FlashOverlay& plane : overlay)
        count += plane.TextureCount();
    for (const Scene2D* picture : {&over, &logo_h, &logo_d})
        count += picture->TextureCount();
    return count;
}

uint8_t DemoEngine::CheckEnd()
{
    const uint8_t ended = music.CheckEnd();
    if (!music.restarted)
        return ended;
    RestartProduction();
    music.restarted = 0;
    return 0;
}

// The loop switch played the music again: the production starts over from its
// first mark. Only what is named here is touched; the other scenes, the overlay
// planes and object properties keep their state.
void DemoEngine::RestartProduction()
{
    timeline.Reset();
    timeline.Load(kScriptPath, files);
    cameraChoice = 0;
    currentScene = kSceneDrim;
    currentOverlay = 0;
    stunOnTop = 0;
    ResetPictureScenes();
    drim.Activate();
}

// The logo layers hide again and over's layers get their blending back; over's
// layer 0 keeps its visibility.
void DemoEngine::ResetPictureScenes()
{
    HideLogoRow(logo_h, kLogoH);
    HideLogoRow(logo_d, kLogoD);
    ResetOverLayers(over);
}

void DemoEngine::Update()
{
    UpdateScenes();
    UpdateOverlay();
}

void DemoEngine::UpdateScenes()
{
    switch (currentScene) {
    case kSceneDrim:
        drim.Update();
        break;
    case kSceneSad:
        sad.Update();
        break;
    case kSceneDay:
        day.Update();
        if (stunOnTop) {
            stun.Update();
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
    overlay[currentOverlay].Update();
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
    MarkDrawPass("clear");
    DrawScenes();
    DrawOverlay(currentOverlay);
}

void DemoEngine::DrawScenes()
{
    switch (currentScene) {
    case kSceneDrim:
        MarkDrawPass(kDrawProbeScene, "drim");
        drim.Draw();
        over.Draw();  // no depth clear between: over meets drim's depth values
        MarkDrawPass("picture scene", "over");
        break;
    case kSceneSad:
        MarkDrawPass(kDrawProbeScene, "sad");
        sad.Draw();
        glClear(GL_DEPTH_BUFFER_BIT);
        logo_h.Draw();
        MarkDrawPass("picture scene", "logo_h");
        logo_d.Draw();
        MarkDrawPass("picture scene", "logo_d");
        break;
    case kSceneDay:
        MarkDrawPass(kDrawProbeScene, "day");
        day.Draw();
        if (stunOnTop) {
            glDisable(GL_FOG);
            glClear(GL_DEPTH_BUFFER_BIT);
            MarkDrawPass(kDrawProbeScene, "stun");
            stun.Draw();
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
    blurPass.Draw();
    if (currentScene == kSceneDrim) {
        drim.Draw();
    }
    DrawOverlay(0);
}

void DemoEngine::DrawOverlay(int32_t plane)
{
    if (!IsOverlayPlane(plane))
        return;
    overlay[plane].Draw();
    if (DrawProbeSet()) {
        static const char* const kPlaneNames[kOverlayPlanes] = {"0", "1", "2", "3", "4", "5", "6"};
        MarkDrawPass("overlay plane", kPlaneNames[plane]);
    }
}
