#pragma once
// The production kaplo plays: the files it opens by name, the objects both its set-up and its
// events address, and the looks of the picture layers that the set-up gives and a loop restart
// gives back. Paths are relative to the production's folder.
#include "pic2d/KGL_Scene2D.h"

#include <cstdint>
#include <iterator>

inline constexpr const char* kProductionFolder = "escena";  // what marks a folder as holding the production
inline constexpr const char* kMusicPath = "escena/TRK-KAPLO.mp3";
inline constexpr const char* kScriptPath = "escena/actions.bin";
// A production's own text timeline (kaplo-new writes it), played in place of the marks file when present.
inline constexpr const char* kProductionTimelinePath = "timeline.txt";
inline constexpr const char* kLoadingPicturePath = "escena/load.k2d";
// drim, day, sad and stun, in the order the set-up loads them.
inline constexpr const char* kSceneFiles[] = {"escena/drim.k3d", "escena/day.k3d", "escena/sad.k3d", "escena/stun.k3d"};
// The two raw pictures every 3D scene draws with: the flare and the second picture.
inline constexpr const char* kRawPicturePath = "escena/raw.dat";
inline constexpr const char* kRawPicture2Path = "escena/raw2.dat";
inline constexpr const char* kParticlePicturesPath = "escena/part.k2d";
inline constexpr const char* kOverPath = "escena/over.k2d";
// The pictures of overlay planes 2, 3 and 4 (the others are flat colours).
inline constexpr const char* kPlanePicturePaths[] = {"escena/over2.k2d", "escena/over3.k2d", "escena/over4.k2d"};

// The scene the events make current (DemoEngine::currentScene); any other value draws no scene.
inline constexpr int32_t kSceneDrim = 0;
inline constexpr int32_t kSceneSad = 1;
inline constexpr int32_t kSceneDay = 2;  // with stun drawn over it when stunOnTop is set
inline constexpr const char* kCurrentSceneNames[] = {"drim", "sad", "day"};  // by currentScene
inline constexpr int kOverlayPlanes = 7;  // the flash planes 0..6 (currentOverlay)

// drim's crystals, in the order the set-up and the events address them.
inline constexpr const char* kCrystalNames[] = {"CCPA1", "CCPA2", "CCPA3", "CCPA4",  "CCPA5",  "CCPA6",
                                                "CCPA7", "CCPA8", "CCPA9", "CCPA10", "CCPA13", "CCPA22"};
// The pieces of stun (p1..p4), day and sad.
inline constexpr const char* kPieceNames[] = {"p1", "p2", "p3", "p4", "p5", "p6", "p7"};

// A row of logo pieces, one layer each, every piece hidden and unlit until the events show it.
struct LogoRowLook {
    const char* file;
    int pieces;
    float opacity;
    uint8_t additive;
};
inline constexpr LogoRowLook kLogoH = {"escena/logo_h.k2d", 5, 0.8f, 0};
inline constexpr LogoRowLook kLogoD = {"escena/logo_d.k2d", 8, 1.0f, 1};
inline constexpr int kOverLayers = 3;  // over: full-screen additive layers of which only layer 0 shows

// Gives every piece of the row its opacity and blending, hidden and unlit.
void HideLogoRow(Scene2D& logo, const LogoRowLook& look);
// Gives over's layers their opacity and blending and hides all but layer 0, which keeps its
// visibility.
void ResetOverLayers(Scene2D& over);
