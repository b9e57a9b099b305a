#include "engine/KGL_EventTable.h"

#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "object3d/KGL_Object3D.h"

#include <algorithm>

// What each event does. An action only flips the engine's selectors or calls one operation of a
// scene, an overlay plane, a picture layer or an object; nothing is loaded or drawn here. An
// event that names a camera or layer the loaded data does not have changes nothing.
namespace {

constexpr int kFirstWireCrystals = 9;  // crystals-wire draws CCPA1..CCPA9 as lines, the rest stay solid

// A shown layer stays shown; a layer the picture file never filled is left alone.
void ShowLayer(Scene2D& scene, int slot)
{
    Layer2D& layer = scene.Layer(slot);
    if (layer.ownsPixels || layer.isCopy)
        layer.visible = 1;
}

Scene3D* CurrentScene(DemoEngine& e)
{
    switch (e.currentScene) {
    case kSceneDrim:
        return &e.drim;
    case kSceneSad:
        return &e.sad;
    case kSceneDay:
        return &e.day;
    default:
        return nullptr;
    }
}

void SetCrystalRenderTypes(Scene3D& drim, RenderType firstNine, RenderType lastThree)
{
    int i = 0;
    for (const char* name : kCrystalNames)
        drim.SetObjectProperty(name, "RENDER_TYPE", PropertyValue(i++ < kFirstWireCrystals ? firstNine : lastThree));
}

// The actions, one per kind of row; a template argument is what the row passes.

// Activates drim, day or sad and makes it current (currentScene 0 drim, 1 sad, 2 day).
template <Scene3D DemoEngine::*scene, int current>
void ActivateScene(DemoEngine& e, int)
{
    (e.*scene).Activate();
    e.currentScene = current;
}

// Makes an overlay plane live and starts its flash unless one is running.
template <int plane>
void FlashPlane(DemoEngine& e, int)
{
    e.currentOverlay = plane;
    e.overlay[plane].Trigger();
}

// over shows exactly one of its three layers.
template <int shown>
void ShowOnlyOverLayer(DemoEngine& e, int)
{
    for (int slot = 0; slot < 3; ++slot)
        e.over.Layer(slot).visible = slot == shown ? 1 : 0;
}

// The camera of the current scene; with no current scene only the choice is kept.
template <uint8_t camera>
void ChooseCamera(DemoEngine& e, int)
{
    e.cameraChoice = camera;
    if (Scene3D* scene = CurrentScene(e))
        scene->SetCamera(camera);
}

// drim's camera 4, whatever scene is current.
void ChooseDrimCamera4(DemoEngine& e, int)
{
    e.cameraChoice = 4;
    e.drim.SetCamera(4);
}

void CrystalsSolid(DemoEngine& e, int)
{
    SetCrystalRenderTypes(e.drim, kRenderTriangles, kRenderTriangles);
}

void CrystalsWire(DemoEngine& e, int)
{
    SetCrystalRenderTypes(e.drim, kRenderLines, kRenderTriangles);
}

template <Scene2D DemoEngine::*picture, int slot>
void ShowPictureLayer(DemoEngine& e, int)
{
    ShowLayer(e.*picture, slot);
}

void StunOn(DemoEngine& e, int)
{
    e.stunOnTop = 1;
    e.stun.SetCamera(0);
}

template <uint8_t camera>
void StunCamera(DemoEngine& e, int)
{
    e.stun.SetCamera(camera);
}

void StunOff(DemoEngine& e, int)
{
    e.stunOnTop = 0;
}

using K = EventKind;
using E = DemoEngine;

constexpr EventInfo kEvents[] = {
    {24, "logo-k", K::Logo, ShowPictureLayer<&E::logo_h, 0>},
    {25, "logo-a", K::Logo, ShowPictureLayer<&E::logo_h, 1>},
    {26, "logo-p", K::Logo, ShowPictureLayer<&E::logo_h, 2>},
    {27, "logo-l", K::Logo, ShowPictureLayer<&E::logo_h, 3>},
    {28, "logo-o", K::Logo, ShowPictureLayer<&E::logo_h, 4>},
    {29, "credit-1", K::Credit, ShowPictureLayer<&E::logo_d, 0>},
    {30, "credit-2", K::Credit, ShowPictureLayer<&E::logo_d, 1>},
    {31, "credit-3", K::Credit, ShowPictureLayer<&E::logo_d, 2>},
    {32, "credit-4", K::Credit, ShowPictureLayer<&E::logo_d, 3>},
    {33, "credit-5", K::Credit, ShowPictureLayer<&E::logo_d, 4>},
    {34, "credit-6", K::Credit, ShowPictureLayer<&E::logo_d, 5>},
    {35, "credit-7", K::Credit, ShowPictureLayer<&E::logo_d, 6>},
    {36, "credit-8", K::Credit, ShowPictureLayer<&E::logo_d, 7>},
    {37, "stun-on", K::Stun, StunOn},
    {38, "stun-camera-1", K::Stun, StunCamera<1>},
    {39, "stun-camera-2", K::Stun, StunCamera<2>},
    {40, "stun-camera-3", K::Stun, StunCamera<3>},
    {41, "stun-off", K::Stun, StunOff},
    {2, "scene-drim", K::Scene, ActivateScene<&E::drim, kSceneDrim>},
    {3, "scene-day", K::Scene, ActivateScene<&E::day, kSceneDay>},
    {4, "scene-sad", K::Scene, ActivateScene<&E::sad, kSceneSad>},
    {20, "white-flash", K::Flash, FlashPlane<0>},
    {21, "black-flash", K::Flash, FlashPlane<1>},
    {22, "white-swell", K::Flash, FlashPlane<5>},
    {23, "black-fade", K::Flash, FlashPlane<6>},
    {7, "picture-flash-1", K::PictureFlash, FlashPlane<2>},
    {8, "picture-flash-2", K::PictureFlash, FlashPlane<3>},
    {9, "picture-flash-3", K::PictureFlash, FlashPlane<4>},
    {10, "over-layer-0", K::Overlay, ShowOnlyOverLayer<0>},
    {11, "over-layer-1", K::Overlay, ShowOnlyOverLayer<1>},
    {12, "over-layer-2", K::Overlay, ShowOnlyOverLayer<2>},
    {13, "camera-0", K::Camera, ChooseCamera<0>},
    {14, "camera-1", K::Camera, ChooseCamera<1>},
    {15, "camera-2", K::Camera, ChooseCamera<2>},
    {16, "camera-3", K::Camera, ChooseCamera<3>},
    {17, "drim-camera-4", K::Camera, ChooseDrimCamera4},
    {18, "crystals-solid", K::RenderStyle, CrystalsSolid},
    {19, "crystals-wire", K::RenderStyle, CrystalsWire},
};

// Numbers and names are keys: the timeline and the marks find a row by either.
constexpr bool KeysAreUnique()
{
    for (const EventInfo& a : kEvents)
        for (const EventInfo& b : kEvents)
            if (&a != &b && (a.number == b.number || std::string_view(a.name) == b.name))
                return false;
    return true;
}
static_assert(KeysAreUnique(), "two rows share an event number or a name");

constexpr bool NumbersAreEvents()
{
    return std::all_of(std::begin(kEvents), std::end(kEvents),
                       [](const EventInfo& row) { return IsEventNumber(row.number); });
}
static_assert(NumbersAreEvents(), "an event number lies outside the timeline's flags");

} // namespace

std::span<const EventInfo> EventTable()
{
    return kEvents;
}

const EventInfo* FindEvent(int number)
{
    for (const EventInfo& row : kEvents)
        if (row.number == number)
            return &row;
    return nullptr;
}

const EventInfo* FindEvent(std::string_view name)
{
    for (const EventInfo& row : kEvents)
        if (row.name == name)
            return &row;
    return nullptr;
}

const char* EventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Scene:
        return "scene";
    case EventKind::Flash:
        return "flash";
    case EventKind::PictureFlash:
        return "picture-flash";
    case EventKind::Overlay:
        return "overlay";
    case EventKind::Camera:
        return "camera";
    case EventKind::RenderStyle:
        return "render-style";
    case EventKind::Logo:
        return "logo";
    case EventKind::Credit:
        return "credit";
    case EventKind::Stun:
        return "stun";
    }
    return "";
}
