#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "object3d/KGL_Object3D.h"

#include <algorithm>
#include <cstdint>

// The production's set-up script: every picture, scene, texture and particle system is loaded
// and configured here, each value fixed as this production wants it. A missing file is reported
// by its loader; the script goes on and the scene, layer or plane has nothing to draw.
namespace {
struct PlaneLook {
    int plane;
    float red, green, blue, unused;
    float fadeOut, fadeIn;
    const char* picture;  // nullptr: a flat colour
};

// In the order the planes are prepared.
constexpr PlaneLook kPlaneLooks[] = {
    {0, 1.0f, 1.0f, 1.0f, 0.0f, 0.06f, 0.1f, nullptr},
    {1, 0.0f, 0.0f, 0.0f, 1.0f, 0.04f, 0.2f, nullptr},
    {5, 1.0f, 1.0f, 1.0f, 0.0f, 0.1f, 0.05f, nullptr},
    {6, 0.0f, 0.0f, 0.0f, 0.0f, 0.0009f, 0.02f, nullptr},
    {2, 1.0f, 1.0f, 1.0f, 0.0f, 0.02f, 0.05f, kPlanePicturePaths[0]},
    {3, 1.0f, 1.0f, 1.0f, 0.0f, 0.02f, 0.3f, kPlanePicturePaths[1]},
    {4, 1.0f, 1.0f, 1.0f, 0.0f, 0.1f, 0.06f, kPlanePicturePaths[2]},
};

struct Ambience {
    float lightRange, spotExponent, spotCutoff, fogStart, fogEnd, fogDensity, fogRed, fogGreen, fogBlue;
};

// drim, day, sad, stun.
constexpr Ambience kAmbiences[] = {
    {30.0f, 0.01f, 90.0f, 0.0f, 1600.0f, 0.01f, 0.1f, 0.1f, 0.2f},
    {30.0f, 1.16f, 90.0f, 0.0f, 1200.0f, 0.4f, 1.0f, 0.1f, 0.1f},
    {40.0f, 0.01f, 90.0f, 15.0f, 700.0f, 0.3f, 0.0f, 0.4f, 0.1f},
    {60.0f, 1.16f, 50.0f, 0.0f, 1200.0f, 0.4f, 1.0f, 0.1f, 0.1f},
};


struct EmitterLook {
    int32_t variant;
    float pathA, pathB;
    int32_t spawnX, spawnY, spawnZ;
    float size;
    bool sizeBeforeBox;  // emitters 2 to 4 get their size before their spawn box
};

// Emitter k rides on light k of day.
constexpr EmitterLook kEmitterLooks[] = {
    {1, 4320.0f, 8520.0f, 40, -20, 45, 5.0f, false},
    {0, 4320.0f, 8520.0f, -45, 20, -45, 6.0f, false},
    {1, 1202.0f, 1520.0f, -15, 50, -25, 5.0f, true},
    {1, 7202.0f, 2520.0f, -25, -12, 15, 5.0f, true},
    {1, 2202.0f, 1520.0f, 75, -15, -35, 5.0f, true},
};
constexpr int32_t kParticlesPerEmitter = 300;

// `count` layers of a picture scene laid side by side: x grows by pieceWidth as a float sum and
// is truncated when passed.
void LayPiecesInRow(Scene2D& scene, int count, int32_t y, int32_t pieceWidth, int32_t pieceHeight)
{
    float x = 0.0f;
    for (int i = 0; i < count; ++i) {
        scene.SetPosition(static_cast<int32_t>(x), y, 0, i);
        scene.SetSize(pieceWidth, pieceHeight, i);
        x += static_cast<float>(pieceWidth);
    }
}
void SetupOverlayPlanes(FlashOverlay* overlay, int32_t w, int32_t h, FileCache* files)
{
    for (const PlaneLook& look : kPlaneLooks)
        overlay[look.plane].SetScreen(w, h);
    ApplyOverlayPlaneLooks(overlay);
    for (const PlaneLook& look : kPlaneLooks)
        if (look.picture)
            overlay[look.plane].LoadPicture(look.picture, files);
}

// The hidden, unlit pieces of a logo row, each a pieces-th of the screen wide and high, side by
// side with their top edges at y.
void SetupLogoRow(Scene2D& logo, const LogoRowLook& look, int32_t y, int32_t w, int32_t h, FileCache* files)
{
    logo.Init(w, h, 16);
    logo.Load(look.file, files);
    HideLogoRow(logo, look);
    LayPiecesInRow(logo, look.pieces, y, w / look.pieces, h / look.pieces);
}

// Five logo pieces side by side, top edges on the middle line, each a fifth of the screen, hidden.
void SetupLogoH(Scene2D& logo_h, int32_t w, int32_t h, FileCache* files)
{
    SetupLogoRow(logo_h, kLogoH, h / 2, w, h, files);
}

// Eight additive pieces in a row a seventh of the screen above the bottom edge, hidden.
void SetupLogoD(Scene2D& logo_d, int32_t w, int32_t h, FileCache* files)
{
    SetupLogoRow(logo_d, kLogoD, h - h / 7, w, h, files);
}

// Three full-screen additive layers of which only layer 0 shows.
void SetupOver(Scene2D& over, int32_t w, int32_t h, FileCache* files)
{
    over.Init(w, h, 16);
    over.Load(kOverPath, files);
    ResetOverLayers(over);
    for (int i = 0; i < kOverLayers; ++i) {
        over.SetPosition(0, 0, 0, i);
        over.SetSize(w, h, i);
    }
}

// All four scenes are loaded first, then each is prepared in the same order. The stored
// ambience takes effect only when a scene is activated. The raw pictures are the same files for
// every scene: the first scene uploads them, the others draw with its textures.
void SetupScenes(DemoEngine& e, int32_t w, int32_t h)
{
    Scene3D* scenes[] = {&e.drim, &e.day, &e.sad, &e.stun};
    for (int i = 0; i < 4; ++i)
        scenes[i]->Load(kSceneFiles[i], e.files);
    for (int i = 0; i < 4; ++i) {
        Scene3D& scene = *scenes[i];
        const Ambience& a = kAmbiences[i];
        scene.SetupGL(w, h);
        if (i == 0)
            scene.UploadTextures(kRawPicturePath, kRawPicture2Path, e.files);
        else
            scene.UploadTextures(*scenes[0]);
        scene.SetCamera(e.cameraChoice);
        scene.StoreAmbience(a.lightRange, a.spotExponent, a.spotCutoff, a.fogStart, a.fogEnd, a.fogDensity,
                            a.fogRed, a.fogGreen, a.fogBlue);
    }
}

void SetupObjectLooks(DemoEngine& e)
{
    for (const char* name : {"p1", "p2", "p3", "p4"})
        e.stun.SetObjectProperty(name, "FILLER_TYPE", PropertyValue(kFillAdditiveEnvironment));
    for (int8_t camera = 0; camera < 4; ++camera)
        e.stun.SetCameraFov(50.0f, camera);
    for (const char* name : kCrystalNames)
        e.drim.SetObjectProperty(name, "FILLER_TYPE", PropertyValue(kFillAdditiveSphere));
    for (const char* name : kPieceNames)
        e.day.SetObjectProperty(name, "FILLER_TYPE", PropertyValue(kFillBaseAndEnvironment));
    for (const char* name : kPieceNames)
        e.sad.SetObjectProperty(name, "FILLER_TYPE", PropertyValue(kFillBaseAndEnvironment));
}

void SetupDayParticles(Scene3D& day, FileCache* files)
{
    for (int32_t k = 0; k < Scene3D::kEmitters; ++k) {
        const EmitterLook& look = kEmitterLooks[k];
        day.AttachParticles(kParticlePicturesPath, k, kParticlesPerEmitter, k, look.variant, files);
        ParticleEmitter* emitter = day.Emitter(k);
        if (!emitter)
            continue;
        emitter->SetPath(look.pathA, look.pathB);
        if (look.sizeBeforeBox) {
            emitter->SetSize(look.size);
            emitter->SetSpawnBox(look.spawnX, look.spawnY, look.spawnZ);
        } else {
            emitter->SetSpawnBox(look.spawnX, look.spawnY, look.spawnZ);
            emitter->SetSize(look.size);
        }
    }
}

// drim's lights shine from the start, with lightBase as their range; drim's fog stays off until
// drim is activated.
void SetupDrimLights(Scene3D& drim, float lightBase)
{
    for (Light3D& light : drim.lights) {
        drim.SetAllLit(1);
        light.SetFlareBounds(lightBase, lightBase - 20.0f, lightBase, lightBase - 20.0f);
        light.Switch(1);
        light.flaresVisible = 1;
        light.SetSpot(0.08f, 90.0f);
    }
}
} // namespace

void ApplyOverlayPlaneLooks(FlashOverlay* overlay)
{
    for (const PlaneLook& look : kPlaneLooks) {
        FlashOverlay& plane = overlay[look.plane];
        plane.SetColour(look.red, look.green, look.blue, look.unused);
        plane.SetFadeOut(look.fadeOut);
        plane.SetFadeIn(look.fadeIn);
    }
}

void DemoEngine::SetupProduction(int screenWidth, int screenHeight)
{
    const int32_t w = screenWidth;
    const int32_t h = screenHeight;
    cameraChoice = 0;
    currentScene = kSceneDrim;
    currentOverlay = 0;
    stunOnTop = 0;
    SetupOverlayPlanes(overlay, w, h, files);
    SetupLogoH(logo_h, w, h, files);
    SetupLogoD(logo_d, w, h, files);
    SetupOver(over, w, h, files);
    SetupScenes(*this, w, h);
    SetupObjectLooks(*this);
    SetupDayParticles(day, files);
    SetupDrimLights(drim, lightBase);
    for (uint32_t i = 0; i < std::min<uint32_t>(drim.cameraCount, INT8_MAX + 1u); ++i)
        drim.SetCameraFov(70.0f, static_cast<int8_t>(i));
    if (motionBlur) {
        blurPass.Init(w, h);
        blurPass.SetAlpha(0.2f);
    }
    drim.SetBlurMode(motionBlur);
}
