/*
 * Decides for each draw whether an object's GL calls are sent directly, recorded or replayed. Draw
 * compares the new DrawSource with a DrawnInputs copy of the last one: a difference renews the
 * copy and draws directly, a first match records the list, and later matches replay it. A still
 * object is thus replayed from its third draw on. The list name is paired with the context epoch
 * it was made under, and both Draw and Release check that pair before touching the list. The
 * inputs are copied because DrawSource only refers to containers that the object overwrites in
 * place.
 */
#include "object3d/KGL_DrawList.h"

#include "common/KGL_GL.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

// Floats compare by their bits: a NaN equals itself, and -0 differs from 0 as GL may see it.
bool Same(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool Same(const Vec3& a, const Vec3& b)
{
    return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}

bool Same(const MeshVertex& a, const MeshVertex& b)
{
    return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(a.r, b.r) && Same(a.g, b.g) &&
           Same(a.b, b.b) && Same(a.alpha, b.alpha) && Same(a.normal, b.normal);
}

bool Same(const MeshFace& a, const MeshFace& b)
{
    return a.vertex[0] == b.vertex[0] && a.vertex[1] == b.vertex[1] && a.vertex[2] == b.vertex[2] &&
           a.slot == b.slot && Same(a.normal, b.normal);
}

template <class T> bool SameItems(const std::vector<T>& a, const std::vector<T>& b)
{
    // The size test comes first because std::equal reads b for as long as a lasts. The Same
    // overloads have to stand above this template: for float items only those declared before it
    // are found.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const T& x, const T& y) { return Same(x, y); });
}

} // namespace

// A copy of what the last draw drew from (DrawSource), to compare the next one with.
struct DrawnInputs {
    explicit DrawnInputs(const DrawSource& o) { Take(o); }

    // Copies what o draws from, into the storage of the last copy where it fits.
    void Take(const DrawSource& o)
    {
        vertices = o.vertices;
        faces = o.faces;
        texU = o.texU;
        texV = o.texV;
        texW = o.texW;
        for (size_t i = 0; i < cornerTex.size(); ++i)
            cornerTex[i] = o.cornerTex[i];
        renderType = o.renderType;
        fillerType = o.fillerType;
        transpMode = o.transpMode;
        lit = o.lit;
        envBlendMode = o.envBlendMode;
        envAlpha = o.envAlpha;
        envSlot = o.envSlot;
        multitexture = o.multitexture;
        surface = o.surface;
    }

    bool Matches(const DrawSource& o) const
    {
        // The settings are compared first, so a changed one ends the test before any vertex is
        // read. Every field Take copies has to be tested here, or a change in it would replay an
        // outdated list.
        return renderType == o.renderType && fillerType == o.fillerType && transpMode == o.transpMode &&
               lit == o.lit && envBlendMode == o.envBlendMode && Same(envAlpha, o.envAlpha) &&
               envSlot == o.envSlot && multitexture == o.multitexture && SameSurface(o.surface) &&
               SameItems(vertices, o.vertices) && SameItems(faces, o.faces) && SameItems(texU, o.texU) &&
               SameItems(texV, o.texV) && SameItems(texW, o.texW) && cornerTex[0] == o.cornerTex[0] &&
               cornerTex[1] == o.cornerTex[1] && cornerTex[2] == o.cornerTex[2];
    }

    bool SameSurface(const ObjectSurface& s) const
    {
        return std::equal(std::begin(surface.slotTextures), std::end(surface.slotTextures),
                          std::begin(s.slotTextures)) &&
               std::equal(std::begin(surface.specular), std::end(surface.specular), std::begin(s.specular),
                          [](float x, float y) { return Same(x, y); }) &&
               surface.textureList == s.textureList;
    }

    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
    std::vector<float> texU, texV, texW;
    std::array<std::vector<int32_t>, 3> cornerTex;
    int32_t renderType = 0, fillerType = 0, transpMode = 0;
    uint8_t lit = 0, envBlendMode = 0;
    float envAlpha = 0.0f;
    int32_t envSlot = 0;
    uint8_t multitexture = 0;
    ObjectSurface surface;
};

DrawList::DrawList() = default;

DrawList::DrawList(const DrawList&) : DrawList() {}

DrawList& DrawList::operator=(const DrawList& other)
{
    // The list name and its epoch stay, for the next recording to fill again; without the old copy
    // the next Draw issues directly.
    if (this != &other) {
        recorded = false;
        seen.reset();
    }
    return *this;
}

DrawList::DrawList(DrawList&& other) noexcept
    : list(other.list), epoch(other.epoch), recorded(other.recorded), replayed(other.replayed),
      seen(std::move(other.seen))
{
    // With no list name left, the moved-from object's destructor deletes nothing and the name has
    // one owner.
    other.list = 0;
    other.recorded = false;
}

DrawList& DrawList::operator=(DrawList&& other) noexcept
{
    if (this != &other) {
        Release();
        list = other.list;
        epoch = other.epoch;
        recorded = other.recorded;
        replayed = other.replayed;
        seen = std::move(other.seen);
        other.list = 0;
        other.recorded = false;
    }
    return *this;
}

DrawList::~DrawList()
{
    Release();
}

bool DrawList::OwnsListInThisContext() const
{
    // After a context change the same number may name another list or none, so the epoch has to
    // match too.
    return list != 0 && epoch == GLExt().contextEpoch;
}

void DrawList::Release()
{
    if (OwnsListInThisContext())
        glDeleteLists(list, 1);
    list = 0;
    recorded = false;
}

void DrawList::Draw(const DrawSource& o, const std::function<void()>& issue)
{
    replayed = false;
    if (!OwnsListInThisContext()) {
        list = 0;  // a name from a context that is gone is not ours to use or delete
        recorded = false;
    }
    if (!seen || !seen->Matches(o)) {
        if (seen)
            seen->Take(o);  // an animated mesh changes every step: its copy keeps its storage
        else
            seen = std::make_unique<DrawnInputs>(o);
        // A list recorded earlier is now out of date; its name is kept, and glNewList replaces the
        // contents later.
        recorded = false;
        issue();
        return;
    }
    if (recorded) {
        glCallList(list);
        replayed = true;
        return;
    }
    if (list == 0) {
        list = glGenLists(1);
        epoch = GLExt().contextEpoch;
    }
    // glGenLists returns 0 when it fails: the object is still drawn, and the next unchanged draw
    // asks again.
    if (list == 0) {
        issue();
        return;
    }
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    issue();
    glEndList();
    recorded = true;
}
