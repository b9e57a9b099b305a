#pragma once
// One object's triangles as a GL display list, replayed for as long as everything they are
// drawn from stays the same: a mesh that did not change since its last draw costs the driver
// one call instead of an immediate call per corner attribute. An object whose drawn data
// changed since its last draw is drawn with immediate calls; its list is recorded on the
// first draw that finds the data unchanged.
#include "object3d/KGL_Mesh.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Everything an object's primitive is drawn from: the mesh, the render settings the routines
// choose by and read, and the surface. The containers are the object's own, seen for one Draw.
struct DrawSource {
    const std::vector<MeshVertex>& vertices;
    const std::vector<MeshFace>& faces;
    const std::vector<float>& texU;
    const std::vector<float>& texV;
    const std::vector<float>& texW;
    const std::vector<int32_t> (&cornerTex)[3];
    int32_t renderType, fillerType, transpMode;
    uint8_t lit, envBlendMode;
    float envAlpha;
    int32_t envSlot;
    uint8_t multitexture;
    const ObjectSurface& surface;
};

struct DrawnInputs;

class DrawList {
public:
    DrawList();
    // A copy belongs to another object: it starts empty, and one assigned keeps its own list name.
    DrawList(const DrawList&);
    DrawList& operator=(const DrawList&);
    DrawList(DrawList&& other) noexcept;
    DrawList& operator=(DrawList&& other) noexcept;
    // Deletes the list when the context it was made in is still the one loaded.
    virtual ~DrawList();

    // Draws an object's primitive: `issue` sends the immediate calls, and is recorded into the
    // list (and run) when the object draws from what it drew from last time.
    void Draw(const DrawSource& o, const std::function<void()>& issue);
    // True when the last Draw replayed the list.
    bool Replayed() const { return replayed; }

private:
    bool OwnsListInThisContext() const;
    void Release();

    unsigned int list = 0;
    unsigned int epoch = 0;  // GLExt().contextEpoch when the list name was made
    bool recorded = false;
    bool replayed = false;
    std::unique_ptr<DrawnInputs> seen;  // what the last draw drew from
};
