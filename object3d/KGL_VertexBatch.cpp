/*
 * Between Begin and End, attribute calls only change a remembered value, and each Vertex call
 * copies the position and the values set so far into growing arrays. End turns those arrays into
 * distinct corners plus indices, draws them from client memory and then hands the last values back
 * to GL. Outside a primitive, attribute calls go straight to GL and corners are dropped. The
 * gathered arrays are shared by all steps and are emptied, not freed, between primitives, so later
 * ones can reuse their memory. A current GL context is needed throughout.
 */
#include "object3d/KGL_VertexBatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
constexpr GLenum kUnit0 = GL_TEXTURE0_ARB;
constexpr GLenum kUnit1 = GL_TEXTURE1_ARB;

// GL's current value of an attribute, as the immediate call of that kind would read it.
std::array<float, 4> CurrentValue(GLenum query, GLenum unit)
{
    // Four floats are room enough for the widest of these queries; a normal fills just three.
    std::array<float, 4> value{};
    // The texture coordinate query answers for the active unit, so another unit is made active
    // just for the read. Afterwards unit 0 is active, whichever one was active before.
    if (unit != kUnit0 && GLExt().activeTexture)
        GLExt().activeTexture(unit);
    glGetFloatv(query, value.data());
    if (unit != kUnit0 && GLExt().activeTexture)
        GLExt().activeTexture(kUnit0);
    return value;
}

void ClientUnit(GLenum unit)
{
    // Texture coordinate arrays are set per client unit, a separate state from the active texture
    // unit used for queries.
    if (GLExt().clientActiveTexture)
        GLExt().clientActiveTexture(unit);
}
} // namespace

int VertexBatch::Size(int kind)
{
    // Storing, backfilling, interleaving and the GL pointers all take their float counts from
    // here, so a changed size must also suit the glColorPointer and glNormalPointer calls in Draw,
    // which fix theirs.
    return kind == kColor ? 4 : kind == kTex1 ? 2 : 3;
}

void VertexBatch::Begin(GLenum primitive)
{
    // A primitive still open is drawn first, so its corners are not lost or mixed with the new
    // ones.
    End();
    mode = primitive;
    open = true;
}

void VertexBatch::End()
{
    if (!open)
        return;
    // Both calls read the gathered values and the setInPrimitive flags, so they have to come
    // before the clearing below.
    Draw();
    LeaveCurrentValues();
    open = false;
    positions.clear();
    for (Attribute& a : attributes) {
        a.setInPrimitive = false;
        a.corners.clear();
    }
}

void VertexBatch::Color(float r, float g, float b, float a)
{
    if (!open)
        glColor4f(r, g, b, a);
    else
        Set(kColor, {r, g, b, a});
}

void VertexBatch::Normal(float x, float y, float z)
{
    if (!open)
        glNormal3f(x, y, z);
    else
        Set(kNormal, {x, y, z, 0.0f});
}

void VertexBatch::TexCoord(float u, float v, float w)
{
    if (!open)
        glTexCoord3f(u, v, w);
    else
        Set(kTex0, {u, v, w, 0.0f});
}

void VertexBatch::TexCoordUnit1(float u, float v)
{
    // Without the multitexture call the value is dropped, so kTex1 is never marked as set and
    // LeaveCurrentValues can call multiTexCoord2f without a test of its own.
    if (!GLExt().multiTexCoord2f)
        return;
    if (!open)
        GLExt().multiTexCoord2f(kUnit1, u, v);
    else
        Set(kTex1, {u, v, 0.0f, 0.0f});
}

void VertexBatch::Vertex(float x, float y, float z)
{
    if (!open)
        return;
    positions.insert(positions.end(), {x, y, z});
    for (int kind = 0; kind < kKinds; ++kind) {
        Attribute& a = attributes[kind];
        // Attributes not set in this primitive store nothing. For those that are set, corners
        // holds exactly Size(kind) floats per position, which the indexing in
        // GatherDistinctCorners relies on.
        if (a.setInPrimitive)
            a.corners.insert(a.corners.end(), a.value.begin(), a.value.begin() + Size(kind));
    }
}

void VertexBatch::Set(int kind, const std::array<float, 4>& value)
{
    Attribute& a = attributes[kind];
    // The first setting inside a primitive must fill in the earlier corners before another one is
    // added, or the attribute array would be shorter than the positions. A colour first given
    // after three corners adds 3 * 4 = 12 floats here.
    if (!a.setInPrimitive) {
        a.setInPrimitive = true;
        Backfill(kind);
    }
    a.value = value;
}

// The corners gathered before an attribute was first set in the primitive took GL's current value.
void VertexBatch::Backfill(int kind)
{
    const size_t gathered = positions.size() / 3;
    if (gathered == 0)
        return;
    const GLenum queries[kKinds] = {GL_CURRENT_COLOR, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS,
                                    GL_CURRENT_TEXTURE_COORDS};
    // Reading GL this late still gives the right value, because attributes set through this class
    // while the primitive is open have not reached GL yet.
    const std::array<float, 4> current = CurrentValue(queries[kind], kind == kTex1 ? kUnit1 : kUnit0);
    Attribute& a = attributes[kind];
    for (size_t i = 0; i < gathered; ++i)
        a.corners.insert(a.corners.end(), current.begin(), current.begin() + Size(kind));
}

// The corners as one interleaved array of distinct corners and the index of each corner in it:
// a corner shared by several triangles (the same position and attributes, bit for bit) goes
// through the driver's vertex stage once instead of once per triangle.
void VertexBatch::GatherDistinctCorners(const std::vector<int>& kinds, size_t stride)
{
    const size_t count = positions.size() / 3;
    distinct.clear();
    indices.clear();
    size_t tableSize = 16;
    // The size stays a power of two so that a mask can replace the modulo, and at least half the
    // slots stay empty so that probing ends. For 36 corners it grows 16, 32, 64, 128, since 64 is
    // less than 72.
    while (tableSize < 2 * count)
        tableSize *= 2;
    table.assign(tableSize, kNoCorner);
    std::vector<float> corner(stride);
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(&positions[3 * i], 3, corner.begin());
        size_t offset = 3;
        // The order of kinds fixes the layout of a corner; Draw walks the same list to work out
        // its offsets.
        for (int kind : kinds) {
            const size_t size = size_t(Size(kind));
            std::copy_n(&attributes[kind].corners[size * i], size, corner.begin() + ptrdiff_t(offset));
            offset += size;
        }
        indices.push_back(DistinctIndex(corner));
    }
}

GLuint VertexBatch::DistinctIndex(const std::vector<float>& corner)
{
    const size_t stride = corner.size();
    const size_t bytes = stride * sizeof(float);
    uint64_t hash = 1469598103934665603ull;
    for (float f : corner) {
        // Hashing the bits agrees with the memcmp below: equal corners get equal hashes, while 0.0
        // and -0.0 count as different.
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    const size_t mask = table.size() - 1;
    // Higher hash bits are folded in because the mask keeps only the low ones. A taken slot with
    // another corner moves the search to the next slot, wrapping at the end.
    for (size_t slot = size_t(hash ^ (hash >> 29)) & mask;; slot = (slot + 1) & mask) {
        if (table[slot] == kNoCorner) {
            // The index must be taken before the corner is appended: with a stride of 7 and 14
            // floats stored, the new corner is number 2.
            table[slot] = GLuint(distinct.size() / stride);
            distinct.insert(distinct.end(), corner.begin(), corner.end());
            return table[slot];
        }
        if (std::memcmp(&distinct[table[slot] * stride], corner.data(), bytes) == 0)
            return table[slot];
    }
}

void VertexBatch::Draw()
{
    if (positions.empty())
        return;
    std::vector<int> kinds;
    size_t stride = 3;
    for (int kind = 0; kind < kKinds; ++kind)
        if (attributes[kind].setInPrimitive) {
            kinds.push_back(kind);
            // With colour and unit 0 coordinates set, the stride is 3 + 4 + 3 = 10 floats, the
            // colour starting at float 3 and the coordinates at float 7.
            stride += size_t(Size(kind));
        }
    GatherDistinctCorners(kinds, stride);
    const GLsizei bytes = GLsizei(stride * sizeof(float));
    glEnableClientState(GL_VERTEX_ARRAY);
    // These are addresses in client memory, which GL takes as such only while no buffer object is
    // bound. The vectors must not change before glDrawElements has read them.
    glVertexPointer(3, GL_FLOAT, bytes, distinct.data());
    size_t offset = 3;
    for (int kind : kinds) {
        const float* first = distinct.data() + offset;
        offset += size_t(Size(kind));
        if (kind == kColor) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_FLOAT, bytes, first);
        } else if (kind == kNormal) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, bytes, first);
        } else {
            ClientUnit(kind == kTex1 ? kUnit1 : kUnit0);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(Size(kind), GL_FLOAT, bytes, first);
        }
    }
    glDrawElements(mode, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    for (int kind : {kTex1, kTex0}) {
        if (!attributes[kind].setInPrimitive)
            continue;
        ClientUnit(kind == kTex1 ? kUnit1 : kUnit0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Unit 0 is left selected for later client array calls. Disabling an array that was not
    // enabled has no effect, so colour and normal need no test.
    ClientUnit(kUnit0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// After a draw from arrays GL's current values are not those of the last corner; set them so.
void VertexBatch::LeaveCurrentValues()
{
    const Attribute* a = attributes;
    if (a[kColor].setInPrimitive)
        glColor4fv(a[kColor].value.data());
    if (a[kNormal].setInPrimitive)
        glNormal3fv(a[kNormal].value.data());
    if (a[kTex0].setInPrimitive)
        glTexCoord3fv(a[kTex0].value.data());
    if (a[kTex1].setInPrimitive)
        GLExt().multiTexCoord2f(kUnit1, a[kTex1].value[0], a[kTex1].value[1]);
}
