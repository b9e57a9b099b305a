#pragma once
// object3d/: the objects of a 3D scene: read from K3D records, animated and drawn.
// One mesh of a K3D scene: the object record read from the file, its mesh
// model with per-frame key tracks, the render settings the property keywords
// change, and the two draw drivers (normal and motion-blurred).
#include "common/KGL_TrackKey.h"
#include "common/KGL_Vec3.h"
#include "object3d/KGL_DrawList.h"
#include "object3d/KGL_Mesh.h"
#include "object3d/KGL_ObjDeform.h"

#include <cstdint>
#include <string>
#include <vector>

class ByteReader;
class BezierPath;
class Wave;

// The render settings, as the property keywords set them. A file may carry any value, so the
// object keeps each as a plain int32_t; these are the values the drawing knows.

// "RENDER_TYPE": the primitive the triangles are drawn with. 30 and 40 carry the numbers of the
// sphere fills: both draw triangles, the blurred driver opens nothing for 40, and 40 ends the
// blending that fill 40 starts.
enum RenderType : int32_t {
    kRenderPoints = 1,
    kRenderLines = 2,
    kRenderTriangles = 3,
    kRenderUntextured = 10,
    kRenderSmoothSphere = 30,
    kRenderAdditiveSphere = 40,
};

// "FILLER_TYPE": how each triangle is filled.
enum FillType : int32_t {
    kFillFlat = 20,
    kFillSmoothSphere = 30,
    kFillAdditiveSphere = 40,
    kFillBaseAndEnvironment = 50,
    kFillAdditiveEnvironment = 70,
};

// "TRANSP_TYPE" switches an object from opaque to per-vertex alpha.
enum TranspMode : int32_t {
    kTranspOpaque = 301,
    kTranspVertexAlpha = 302,
};

// A render setting as a property value: the keywords carry their codes as floats.
constexpr float PropertyValue(int32_t code)
{
    return static_cast<float>(code);
}

class Object3D {
public:
    static constexpr int kMaxNameLength = 11;

    Object3D() = default;
    virtual ~Object3D() = default;

    // --- loading (KGL_Object3D.cpp) ---
    // Reads one object record with lastFrame + 1 keys per track. False (with `problem` set) when
    // the record leaves the file or a vertex or texture-vertex index is out of range.
    bool LoadRecord(ByteReader& reader, uint32_t objectIndex, uint32_t lastFrame, std::string& problem);
    // Stores what the object draws with; without a texture list every triangle uses slot 0.
    void UseSurface(const ObjectSurface& newSurface);
    // Drawn positions = position + base positions.
    void ApplyPosition();
    // The GL texture name of material slot k (0 for a slot without one, or before the upload).
    unsigned int SlotTexture(int32_t slot) const;

    // --- drawing (KGL_Object3D_Draw.cpp) ---
    void Draw();
    // The motion-blur driver: the scene has additive blending on for its whole pass.
    void DrawBlurred(float alpha);

    // --- properties and per-frame update (KGL_Object3D_Update.cpp) ---
    void Update(uint32_t frame);
    void SetProperty(const char* key, float value);
    void SetLit(uint8_t flag);
    void SetLineWidth(float value);
    void SetEnvBlendMode(uint8_t code);
    void SetEnvAlpha(float value);
    void SetEnvSlot(int32_t slot);
    void ResetRotation();
    void SetGreyColours();
    void ResetToBase();
    // Switches on a taper, bend or twist deformer.
    void SetDeformer(const char* kind, int8_t axis, float p1, float p2, float p3, float p4);

    // Identity and geometry.
    char name[kMaxNameLength + 1] = {};
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    uint32_t texVertexCount = 0;
    std::vector<MeshVertex> vertices;  // drawn positions; per-frame steps overwrite them
    std::vector<Vec3> baseVertices;    // positions as read; never changed after loading
    std::vector<MeshFace> faces;
    std::vector<float> texU, texV, texW;
    std::vector<int32_t> cornerTex[3];  // texture-vertex index of corner k of every triangle
    uint32_t materialIndex = 0;

    // Transform state.
    Vec3 position;
    Vec3 rotation;               // degrees about x, y, z
    Vec3 scale{1.0f, 1.0f, 1.0f};

    // Key tracks: a track is in use only when its flag is exactly 1.
    int32_t hasPositionTrack = 0;
    int32_t hasRotationTrack = 0;
    int32_t hasScaleTrack = 0;
    int32_t hasMorphTrack = 0;
    KeyTrack track;  // lastFrame + 1 keys; each key's morph holds V positions with a morph track

    // Render settings.
    int32_t renderType = kRenderTriangles;
    int32_t fillerType = kFillFlat;
    int32_t shaderType = 100;
    int32_t transpMode = kTranspOpaque;
    uint8_t hidden = 0;
    uint8_t lit = 0;
    uint8_t envBlendMode = '3';
    float envAlpha = 0.4f;
    int32_t envSlot = 1;
    float lineWidth = 1.0f;
    uint8_t multitexture = 0;  // two texture units for fill 50; the scene sets it when it uploads textures
    uint8_t pathOn = 0;
    uint8_t waveOn = 0;
    uint8_t taperOn = 0;
    uint8_t twistOn = 0;
    uint8_t bendOn = 0;

    // Attachments (not owned).
    ObjectSurface surface;
    BezierPath* path = nullptr;
    Wave* wave = nullptr;

    ObjDeform deform;  // the taper, twist and bend with their drivers

    DrawList drawList;  // the primitive of Draw, kept while the mesh and its settings stay the same
};
