#include "engine/KGL_DemoEngine.h"

// The production's score: once per engine step the timeline may fire one mark against the
// music position; then every raised event that has an action is lowered and performed, in a
// fixed order. An action only flips the engine's selectors or calls one operation of a scene,
// an overlay plane, a picture layer or an object; nothing is loaded or drawn here. An event
// that names a camera or layer the loaded data does not have changes nothing.
namespace {
// The handled event numbers, in the order their flags are looked at.
constexpr int kHandledOrder[] = {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 2, 3,
                                 4,  20, 21, 22, 23, 7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

constexpr int kLogoHFirstEvent = 24;  // 24..28 show logo_h layers 0..4
constexpr int kLogoHPieces = 5;
constexpr int kLogoDFirstEvent = 29;  // 29..36 show logo_d layers 0..7
constexpr int kLogoDPieces = 8;

constexpr const char* kCrystalNames[] = {"CCPA1", "CCPA2", "CCPA3", "CCPA4",  "CCPA5",  "CCPA6",
                                         "CCPA7", "CCPA8", "CCPA9", "CCPA10", "CCPA13", "CCPA22"};
constexpr int kFirstWireCrystals = 9;  // event 19 draws CCPA1..CCPA9 as lines, the rest stay solid

// A shown layer stays shown; a layer the picture file never filled is left alone.
void ShowLayer(Scene2D& scene, int slot)
{
    Layer2D& layer = scene.Layer(slot);
    if (layer.ownsPixels || layer.isCopy)
        layer.visible = 1;
}

// over shows exactly one of its three layers.
void ShowOnlyOverLayer(Scene2D& over, int shown)
{
    for (int slot = 0; slot < 3; ++slot)
        over.Layer(slot).visible = slot == shown ? 1 : 0;
}

Scene3D* CurrentScene(DemoEngine& e)
{
    switch (e.currentScene) {
    case 0:
        return &e.drim;
    case 1:
        return &e.sad;
    case 2:
        return &e.day;
    default:
        return nullptr;
    }
}

// Events 13-16: the camera of the current scene; with no current scene only the choice is kept.
void ChooseCamera(DemoEngine& e, uint8_t camera)
{
    e.cameraChoice = camera;
    if (Scene3D* scene = CurrentScene(e))
        scene->SetCamera(camera);
}

void FlashPlane(DemoEngine& e, int32_t plane)
{
    e.currentOverlay = plane;
    e.overlay[plane].Trigger();
}

void SetCrystalRenderTypes(Scene3D& drim, float firstNine, float lastThree)
{
    int i = 0;
    for (const char* name : kCrystalNames)
        drim.SetObjectProperty(name, "RENDER_TYPE", i++ < kFirstWireCrystals ? firstNine : lastThree);
}

void Perform(DemoEngine& e, int event)
{
    if (event >= kLogoHFirstEvent && event < kLogoHFirstEvent + kLogoHPieces) {
        ShowLayer(e.logo_h, event - kLogoHFirstEvent);
        return;
    }
    if (event >= kLogoDFirstEvent && event < kLogoDFirstEvent + kLogoDPieces) {
        ShowLayer(e.logo_d, event - kLogoDFirstEvent);
        return;
    }
    switch (event) {
    case 2:
        e.drim.Activate();
        e.currentScene = 0;
        break;
    case 3:
        e.day.Activate();
        e.currentScene = 2;
        break;
    case 4:
        e.sad.Activate();
        e.currentScene = 1;
        break;
    case 7:
        FlashPlane(e, 2);
        break;
    case 8:
        FlashPlane(e, 3);
        break;
    case 9:
        FlashPlane(e, 4);
        break;
    case 10:
    case 11:
    case 12:
        ShowOnlyOverLayer(e.over, event - 10);
        break;
    case 13:
    case 14:
    case 15:
    case 16:
        ChooseCamera(e, static_cast<uint8_t>(event - 13));
        break;
    case 17:
        e.cameraChoice = 4;
        e.drim.SetCamera(4);  // drim's camera, whatever scene is current
        break;
    case 18:
        SetCrystalRenderTypes(e.drim, 3.0f, 3.0f);
        break;
    case 19:
        SetCrystalRenderTypes(e.drim, 2.0f, 3.0f);
        break;
    case 20:
        FlashPlane(e, 0);
        break;
    case 21:
        FlashPlane(e, 1);
        break;
    case 22:
        FlashPlane(e, 5);
        break;
    case 23:
        FlashPlane(e, 6);
        break;
    case 37:
        e.stunOnTop = 1;
        e.stun.SetCamera(0);
        break;
    case 38:
    case 39:
    case 40:
        e.stun.SetCamera(static_cast<uint8_t>(event - 37));
        break;
    case 41:
        e.stunOnTop = 0;
        break;
    default:
        break;
    }
}
} // namespace

void DemoEngine::ProcessEvents()
{
    if (!timeline.Poll(music.GetPosition()))
        return;  // the flags are looked at only on a step that fired a mark
    for (int event : kHandledOrder) {
        if (!timeline.IsRaised(event))
            continue;
        timeline.Clear(event);
        Perform(*this, event);
    }
}
