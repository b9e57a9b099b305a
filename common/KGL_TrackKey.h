#pragma once
// Per-frame key tracks shared by objects, cameras and lights: one key per scene
// frame, no interpolation; key k belongs to scene frame k.
#include "common/KGL_Vec3.h"

#include <cstddef>
#include <vector>

class TrackKey {
public:
    virtual ~TrackKey() = default;

    Vec3 position;           // absolute position of the frame (eye point, target or light position)
    Vec3 rotation;           // degrees added to an object's rotation on this frame
    Vec3 scale;              // added to an object's scale on this frame
    std::vector<Vec3> morph; // whole-mesh vertex positions of the frame; empty without a morph track
};

class KeyTrack {
public:
    virtual ~KeyTrack() = default;

    // Makes count empty keys (all zero, no morph positions); count is kept as a float like the files do.
    void Create(size_t count)
    {
        keys.assign(count, TrackKey());
        keyCount = static_cast<float>(count);
    }
    size_t Size() const { return keys.size(); }
    bool Has(size_t k) const { return k < keys.size(); }

    float keyCount = 0.0f;
    std::vector<TrackKey> keys;
};
