#pragma once
// Marks between the passes of a frame, for the benchmark's per-pass table. Normal runs set
// no probe; a mark then costs one test of a null pointer and draws nothing.
//
// A mark says that the pass `pass` (for objects: their kind; `detail` the object's name)
// has just been issued; the probe attributes the time since the previous mark to it. A mark
// named kDrawProbeScene opens a scene: `detail` is its name, and the passes after it
// belong to that scene.
struct DrawProbe {
    void* context = nullptr;
    void (*passEnded)(void* context, const char* pass, const char* detail) = nullptr;
};

inline constexpr const char* kDrawProbeScene = "scene";

void SetDrawProbe(const DrawProbe& probe);  // a probe without passEnded switches marking off
bool DrawProbeSet();
void MarkDrawPass(const char* pass, const char* detail = nullptr);
