#pragma once
// The records an object's mesh is made of, and the surface it is drawn with; what the
// object, its deformers, its wave and its display list share.
#include "common/KGL_Vec3.h"

#include <cstdint>

struct MeshVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f;
    float alpha = 1.0f;  // read only in transparent mode, which sets it
    Vec3 normal;
};

struct MeshFace {
    int32_t vertex[3] = {0, 0, 0};  // vertex index of corners 0, 1, 2
    int32_t slot = 0;               // the material texture slot of the triangle
    Vec3 normal;
};

// What an object draws with, handed over when its scene uploads the textures: the GL texture
// name of each slot of its material (0 for a slot that has none), the material's specular
// colour, and whether the material lists its textures.
struct ObjectSurface {
    static constexpr int kSlots = 10;  // texture slots of a material
    unsigned int slotTextures[kSlots] = {};
    float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool textureList = false;
};
