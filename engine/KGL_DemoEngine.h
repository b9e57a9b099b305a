#pragma once
// The one object that holds the whole production: the music, the timeline, the
// four 3D scenes, the overlay planes, the picture scenes and the motion-blur
// pass. The main loop drives it; the selectors below (set by the event
// actions) decide what is updated and drawn. The engine reads no clock: the
// music position is handed to it through its sound system.
#include "engine/KGL_Events.h"
#include "engine/KGL_MotionBlur.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_SoundSys.h"
#include "pic2d/KGL_2D_Flash.h"
#include "pic2d/KGL_Scene2D.h"
#include "scene3d/KGL_Scene3D.h"

#include <cstdint>

// The colour and the fades of every overlay plane (kOverlayPlanes of them), as the production
// sets them up; no screen, no picture, no GL.
void ApplyOverlayPlaneLooks(FlashOverlay* overlay);

class DemoEngine {
public:
    // Not user-provided: an engine value-initialised (`new DemoEngine()`) is zeroed first, so a
    // fresh one starts in the state of one in static storage whatever its members leave unset.
    DemoEngine() = default;
    virtual ~DemoEngine();

    void SetMotionBlur(uint8_t on);  // must precede SetupProduction, which reads it
    void SetupProduction(int screenWidth, int screenHeight);
    void SetLoop(uint8_t on);
    void StartMusic(const char* path, int kind);  // kind SoundSys::kStreamKind: the stream
    void LoadScript(const char* path);            // resets the timeline, then loads the marks
    void ProcessEvents();                         // polls the timeline and performs raised events
    uint8_t CheckEnd();                           // 1 when the production is over
    void Update();
    void Draw();
    void StopMusic();
    // Deletes every texture name the production generated (scenes, lights, emitters, planes and
    // picture scenes), and no other; for an engine about to be rebuilt or dropped.
    void FreeTextures();
    // The texture names the production holds now (what FreeTextures would free).
    size_t TextureCount() const;

    // Where the set-up, the script and a loop restart read the production's files: a cache the
    // owner keeps (the studio's, so rebuilds read memory), or the disk when nullptr.
    FileCache* files = nullptr;
    // Members in their construction order. The music and the timeline come first.
    SoundSys music;     // the platform hands it its MusicSource before StartMusic
    Events timeline;
    uint8_t motionBlur = 0;
    float lightBase = 50.0f;  // the light range the set-up gives drim's lights
    Scene3D drim, day, sad, stun;
    FlashOverlay overlay[kOverlayPlanes];
    Scene2D over, logo_h, logo_d;
    uint8_t cameraChoice = 0;    // 0..4, the camera last chosen by the events
    int32_t currentScene = kSceneDrim;  // kSceneDrim, kSceneSad, kSceneDay; any other value: no scene
    int32_t currentOverlay = 0;  // 0..6: the live overlay plane; any other value: none
    uint8_t stunOnTop = 0;       // with currentScene 2: stun is updated and drawn over day
    MotionBlur blurPass;         // the darkening quad of the motion-blur path

private:
    void UpdateScenes();
    void UpdateOverlay();
    void DrawPlain();
    void DrawWithMotionBlur();
    void DrawScenes();
    void DrawOverlay(int32_t plane);
    void RestartProduction();
    void ResetPictureScenes();
};
