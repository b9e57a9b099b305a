// Fuzz target: the K3D scene reader over bytes in memory, then the per-frame
// track reads of every object and camera it loaded (the GL upload and drawing
// need a context and are left out).
#include "fuzz/KGL_FuzzTarget.h"

#include "scene3d/KGL_Scene3D.h"

#include <algorithm>

namespace {
// Enough frames to reach every key of a small scene, few enough to keep the run fast.
constexpr uint32_t kFramesUpdated = 48;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene3D scene;
    if (!scene.LoadFromMemory(std::span<const uint8_t>(data, size), "fuzz.k3d"))
        return 0;
    const uint32_t frames = std::min(scene.lastFrame + 1, kFramesUpdated);
    for (uint32_t k = 0; k < frames; ++k) {
        for (Camera3D& camera : scene.cameras)
            camera.Update(k);
        for (Object3D& object : scene.objects)
            object.Update(k);
    }
    return 0;
}
