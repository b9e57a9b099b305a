// Object properties by keyword, the small setters, and the per-frame update:
// key tracks move, turn, scale and morph the object; deformers, a path and a
// wave reshape its drawn vertices.
#include "object3d/KGL_Object3D.h"

#include "common/KGL_Messages.h"
#include "common/KGL_Truncate.h"
#include "object3d/KGL_Bezier.h"
#include "object3d/KGL_ObjDeform.h"
#include "object3d/KGL_Wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void SetMatRange(Object3D& o, float v) { o.envSlot = TruncateToInt32(v); }
void SetLineWidthKey(Object3D& o, float v) { o.lineWidth = v; }
void SetFillerType(Object3D& o, float v) { o.fillerType = TruncateToInt32(v); }
// Runs as the second FILLER_TYPE row, after SetFillerType has stored the same value; every other
// filler leaves envAlpha as it was.
void SetFillerEnvAlpha(Object3D& o, float v)
{
    if (v == PropertyValue(kFillAdditiveEnvironment))
        o.envAlpha = 0.3f;
}
// The value is ignored: each HIDDEN_TYPE call flips the flag, so two calls cancel out.
void ToggleHidden(Object3D& o, float) { o.hidden = o.hidden == 0 ? 1 : 0; }
void SetRenderType(Object3D& o, float v) { o.renderType = TruncateToInt32(v); }
void SetShaderType(Object3D& o, float v) { o.shaderType = TruncateToInt32(v); }
// The alpha goes into every stored vertex, and the mode switches to per-vertex alpha to match;
// SetGreyColours also writes alphas but leaves the mode alone.
void SetTransparency(Object3D& o, float v)
{
    for (MeshVertex& vertex : o.vertices)
        vertex.alpha = v;
    o.transpMode = kTranspVertexAlpha;
}

struct PropertyRow {
    const char* key;
    void (*apply)(Object3D&, float);
};

// Every row whose keyword matches is applied, in this order.
constexpr PropertyRow kPropertyRows[] = {
    {"MAT_RANGE", SetMatRange},     {"LINE_WIDTH", SetLineWidthKey},   {"FILLER_TYPE", SetFillerType},
    {"FILLER_TYPE", SetFillerEnvAlpha}, {"HIDDEN_TYPE", ToggleHidden}, {"RENDER_TYPE", SetRenderType},
    {"SHADER_TYPE", SetShaderType}, {"TRANSP_TYPE", SetTransparency},
};

void AddTo(Vec3& v, const Vec3& step)
{
    v.x += step.x;
    v.y += step.y;
    v.z += step.z;
}

// An angle beyond a whole turn either way starts again at 0 (it is not reduced modulo 360).
float WrappedAngle(float degrees)
{
    // Both limits are themselves kept: 360 stays 360, while 355 plus a step of 10 gives 365 and so
    // 0, not 5.
    return (degrees > 360.0f || degrees < -360.0f) ? 0.0f : degrees;
}

} // namespace

void Object3D::SetProperty(const char* key, float value)
{
    if (!key)
        return;
    // The loop runs on after a match because FILLER_TYPE has two rows. A keyword with no row
    // changes nothing.
    for (const PropertyRow& row : kPropertyRows) {
        if (std::strcmp(key, row.key) == 0)
            row.apply(*this, value);
    }
}

void Object3D::SetLit(uint8_t flag)
{
    lit = flag;
}

void Object3D::SetLineWidth(float value)
{
    lineWidth = value;
}

void Object3D::SetEnvBlendMode(uint8_t code)
{
    envBlendMode = code;
}

// Shares its field with the FILLER_TYPE keyword, so whichever is set last wins.
void Object3D::SetEnvAlpha(float value)
{
    envAlpha = value;
}

void Object3D::SetEnvSlot(int32_t slot)
{
    envSlot = slot;
}

void Object3D::ResetRotation()
{
    rotation = Vec3(0.0f, 0.0f, 0.0f);
}

void Object3D::SetGreyColours()
{
    for (MeshVertex& v : vertices) {
        v.r = v.g = v.b = 0.5f;
        v.alpha = 0.2f;
    }
}

void Object3D::ResetToBase()
{
    // The smallest of the three counts keeps both arrays in bounds; drawn vertices beyond it keep
    // their current position. Only x, y and z are copied, so colour and alpha survive.
    size_t count = std::min({size_t(vertexCount), vertices.size(), baseVertices.size()});
    for (size_t i = 0; i < count; ++i) {
        vertices[i].x = baseVertices[i].x;
        vertices[i].y = baseVertices[i].y;
        vertices[i].z = baseVertices[i].z;
    }
}

void Object3D::Update(uint32_t frame)
{
    // A frame without a key skips the four track steps, but the deformers, path and wave still
    // run.
    const TrackKey* key = track.Has(frame) ? &track.keys[frame] : nullptr;
    size_t count = std::min(size_t(vertexCount), vertices.size());
    if (key && hasPositionTrack == 1)
        position = key->position;
    if (key && hasRotationTrack == 1) {
        // Rotation and scale keys are increments while a position key is absolute, so updating the
        // same frame twice turns and scales the object twice.
        AddTo(rotation, key->rotation);
        rotation = Vec3(WrappedAngle(rotation.x), WrappedAngle(rotation.y), WrappedAngle(rotation.z));
    }
    if (key && hasScaleTrack == 1)
        AddTo(scale, key->scale);
    if (key && hasMorphTrack == 1) {
        // A morph key with fewer points than the object moves only the first ones.
        size_t morphed = std::min(count, key->morph.size());
        for (size_t i = 0; i < morphed; ++i) {
            vertices[i].x = key->morph[i].x;
            vertices[i].y = key->morph[i].y;
            vertices[i].z = key->morph[i].z;
        }
    }
    // Taper, twist and bend run in this order, each on the positions the one before left. Nothing
    // here resets to the base shape first.
    if (taperOn) {
        deform.StepTaper();
        deform.ApplyTaper(vertices.data(), int(count));
    }
    if (twistOn) {
        deform.StepTwist();
        deform.ApplyTwist(vertices.data(), int(count));
    }
    if (bendOn) {
        deform.StepBend();
        deform.ApplyBend(vertices.data(), int(count));
    }
    if (pathOn && path) {
        // The path starts from the base shape, so this frame's morph and deformer results are
        // dropped from the drawn vertices.
        ResetToBase();
        for (size_t i = 0; i < count; ++i)
            path->DeformPoint(int(i), vertices[i].x, vertices[i].y, vertices[i].z);
    }
    if (waveOn && wave) {
        // Compute adds to what is there, so without this reset the ripple would pile up frame
        // after frame. It also discards the path's result: with both on, only the wave shows.
        ResetToBase();
        wave->Compute();
    }
}

// Only a bend uses p2 to p4. An unknown kind does nothing, and no call here switches a deformer
// off.
void Object3D::SetDeformer(const char* kind, int8_t axis, float p1, float p2, float p3, float p4)
{
    if (!kind)
        return;
    if (std::strcmp(kind, "TAPER") == 0) {
        deform.StartTaper(axis, p1);
        taperOn = 1;
    }
    if (std::strcmp(kind, "BEND") == 0) {
        // A rate of 0 has no inverse: such a bend would turn every vertex into NaN, so it stays off.
        if (p4 == 0.0f) {
            // A bend already running is left as it is, since neither its settings nor bendOn are
            // touched.
            Warn("object %s: a bend with rate 0 is not switched on", name);
        } else {
            deform.StartBend(axis, p1, p2, p3, p4);
            bendOn = 1;
        }
    }
    if (std::strcmp(kind, "TWIST") == 0) {
        deform.StartTwist(axis, p1);
        twistOn = 1;
    }
}
