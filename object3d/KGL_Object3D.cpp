// The object record of a K3D file, the mesh model built from it, and the
// surface (material textures and colour) its scene hands it.
#include "object3d/KGL_Object3D.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_RecordArray.h"
#include "common/KGL_Vec3IO.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// A track flag is a 16-bit word of which only the low byte counts, taken as a signed byte.
int32_t ReadFlag(ByteReader& in)
{
    // Masking comes before the signed cast: 0x0001 gives 1, 0x0100 gives 0 and 0x00FF gives -1,
    // which the tests for exactly 1 treat as no track.
    return static_cast<int8_t>(in.U16() & 0xFF);
}

// Normals are stored x, z, y.
Vec3 ReadSwappedNormal(ByteReader& in)
{
    // Separate statements fix the order of the reads, which constructor arguments would not.
    // Stored values 1, 2, 3 become the vector (1, 3, 2).
    float x = in.F32();
    float z = in.F32();
    float y = in.F32();
    return Vec3(x, y, z);
}

std::string Describe(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Describe(const char* format, ...)
{
    // Longer messages are cut to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

int TransformTracks(const Object3D& o)
{
    return (o.hasPositionTrack == 1) + (o.hasRotationTrack == 1) + (o.hasScaleTrack == 1);
}

// The bytes the rest of the record needs at least (without its texture vertices), checked
// before anything is allocated so that a damaged count can never ask for gigabytes.
uint64_t RestOfRecordBytes(const Object3D& o, uint64_t keys)
{
    // In file order: vertex positions, three corner indices and a slot per triangle, the texture
    // vertex count, texture corner indices, triangle normals, vertex normals and the material
    // index. Three vertices and one triangle without tracks need 36 + 8 + 2 + 6 + 12 + 36 + 2 =
    // 102 bytes. The 64-bit arithmetic keeps large vertex and key counts from wrapping.
    uint64_t v = o.vertexCount, f = o.faceCount;
    uint64_t bytes = 12 * v + 8 * f + 2 + 6 * f + 12 * f + 12 * v + 2;
    bytes += 12 * keys * uint64_t(TransformTracks(o));
    if (o.hasMorphTrack == 1)
        bytes += 12 * v * keys;
    return bytes;
}

void CreateKeys(Object3D& o, uint32_t keys)
{
    if (TransformTracks(o) == 0 && o.hasMorphTrack == 0)
        return;
    // ReadTracks walks the keys that exist and reads one entry for each, so they must be created
    // before it runs.
    o.track.Create(keys);
    if (o.hasMorphTrack == 1)
        for (TrackKey& key : o.track.keys)
            key.morph.assign(o.vertexCount, Vec3());
}

void ReadVertices(Object3D& o, ByteReader& in)
{
    o.vertices.assign(o.vertexCount, MeshVertex{});
    o.baseVertices.assign(o.vertexCount, Vec3());
    for (uint32_t i = 0; i < o.vertexCount; ++i) {
        Vec3 p = ReadVec3(in);
        o.baseVertices[i] = p;
        MeshVertex& v = o.vertices[i];
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        v.r = v.g = v.b = 1.0f;
    }
}

bool ReadFaces(Object3D& o, ByteReader& in, std::string& problem)
{
    o.faces.assign(o.faceCount, MeshFace{});
    for (uint32_t i = 0; i < o.faceCount; ++i) {
        MeshFace& face = o.faces[i];
        for (int corner = 0; corner < 3; ++corner) {
            uint32_t index = in.U16();
            // The drawing code indexes vertices without a range check and relies on this one. An
            // object with no vertices fails at its first triangle.
            if (index >= o.vertexCount)
                return Fail(problem, Describe("\"%s\": triangle %u uses vertex %u of %u", o.name, i, index,
                                              o.vertexCount));
            face.vertex[corner] = int32_t(index);
        }
        // The slot is taken unchecked, because SlotTexture answers 0 for a number outside its
        // table.
        face.slot = in.U16();
    }
    return true;
}

bool ReadTextureVertices(Object3D& o, ByteReader& in, std::string& problem)
{
    o.texVertexCount = in.U16();
    // The earlier size check could not include this count, so it is tested here before the three
    // arrays are sized.
    if (!Holds(in, o.texVertexCount, 12))
        return Fail(problem, Describe("\"%s\": the file ends inside its texture vertices", o.name));
    o.texU.assign(o.texVertexCount, 0.0f);
    o.texV.assign(o.texVertexCount, 0.0f);
    o.texW.assign(o.texVertexCount, 0.0f);
    for (uint32_t i = 0; i < o.texVertexCount; ++i) {
        o.texU[i] = in.F32();
        o.texV[i] = in.F32();
        o.texW[i] = in.F32();
    }
    // Indexed by corner first and triangle second, the reverse of the order in which the file
    // stores the indices.
    for (auto& corner : o.cornerTex)
        corner.assign(o.faceCount, 0);
    for (uint32_t i = 0; i < o.faceCount; ++i) {
        for (int corner = 0; corner < 3; ++corner) {
            uint32_t index = in.U16();
            if (index >= o.texVertexCount)
                return Fail(problem, Describe("\"%s\": triangle %u uses texture vertex %u of %u", o.name, i,
                                              index, o.texVertexCount));
            o.cornerTex[corner][i] = int32_t(index);
        }
    }
    return true;
}

void ReadNormals(Object3D& o, ByteReader& in)
{
    for (MeshFace& face : o.faces)
        face.normal = ReadSwappedNormal(in);
    for (MeshVertex& v : o.vertices)
        v.normal = ReadSwappedNormal(in);
}

void ReadKeyVectors(ByteReader& in, KeyTrack& track, Vec3 TrackKey::*member)
{
    for (TrackKey& key : track.keys)
        key.*member = ReadVec3(in);
}

// Tracks follow in the order position, rotation (radians, stored as degrees × 45 / 3.1415926535
// like the files' tools wrote them), scale, morph; each present only when its flag is exactly 1.
void ReadTracks(Object3D& o, ByteReader& in)
{
    if (o.hasPositionTrack == 1)
        ReadKeyVectors(in, o.track, &TrackKey::position);
    if (o.hasRotationTrack == 1) {
        for (TrackKey& key : o.track.keys) {
            Vec3 r = ReadVec3(in);
            // The product is formed in double and narrowed once; a stored 3.1415926535 becomes 45.
            key.rotation = Vec3(float(r.x * 45.0 / 3.1415926535), float(r.y * 45.0 / 3.1415926535),
                                float(r.z * 45.0 / 3.1415926535));
        }
    }
    if (o.hasScaleTrack == 1)
        ReadKeyVectors(in, o.track, &TrackKey::scale);
    if (o.hasMorphTrack == 1)
        for (TrackKey& key : o.track.keys)
            for (Vec3& p : key.morph)
                p = ReadVec3(in);
}
} // namespace

bool Object3D::LoadRecord(ByteReader& in, uint32_t, uint32_t lastFrame, std::string& problem)
{
    // Loading puts these settings back to their defaults, so properties set before this call are
    // lost. The blend mode is the character '3', not the number 3.
    renderType = kRenderTriangles;
    fillerType = kFillFlat;
    shaderType = 100;
    transpMode = kTranspOpaque;
    hidden = 0;
    envBlendMode = '3';
    envAlpha = 0.4f;
    envSlot = 1;
    pathOn = waveOn = taperOn = twistOn = bendOn = 0;

    // Read as a signed byte, a length of 0x80 or more turns negative and is refused; cast to
    // size_t it would ask for an enormous name.
    int8_t nameLength = static_cast<int8_t>(in.U8());
    if (nameLength < 0) {
        problem = Describe("an object name is %d characters long", nameLength);
        return false;
    }
    in.Skip(1);
    auto nameBytes = in.Take(static_cast<size_t>(nameLength));
    // The full name is consumed so that the next field starts in the right place, but only 11
    // characters are kept: a 15-character name loses its last 4. The cleared 12-byte buffer
    // supplies the terminator.
    size_t kept = nameBytes.size() < size_t(kMaxNameLength) ? nameBytes.size() : size_t(kMaxNameLength);
    std::memset(name, 0, sizeof name);
    if (kept > 0)  // a name cut off by the end of the file has no bytes at all
        std::memcpy(name, nameBytes.data(), kept);

    hasPositionTrack = ReadFlag(in);
    hasRotationTrack = ReadFlag(in);
    hasScaleTrack = ReadFlag(in);
    position = ReadVec3(in);
    rotation = Vec3(0.0f, 0.0f, 0.0f);
    vertexCount = in.U16();
    faceCount = in.U16();
    hasMorphTrack = ReadFlag(in);
    if (!in.Ok())
        return Fail(problem, "the file ends inside an object record");
    // Frames count from 0, so a lastFrame of 100 means 101 keys.
    uint32_t keys = lastFrame + 1;
    if (in.Remaining() < RestOfRecordBytes(*this, keys))
        return Fail(problem, Describe("\"%s\": the file ends inside its record", name));
    CreateKeys(*this, keys);
    ReadVertices(*this, in);
    if (!ReadFaces(*this, in, problem) || !ReadTextureVertices(*this, in, problem))
        return false;
    ReadNormals(*this, in);
    materialIndex = in.U16();
    lit = 0;
    ReadTracks(*this, in);
    // The early size check left out the texture vertices, so the file can still run short here.
    if (!in.Ok())
        return Fail(problem, Describe("\"%s\": the file ends inside its key tracks", name));
    return true;
}

void Object3D::UseSurface(const ObjectSurface& newSurface)
{
    surface = newSurface;
    // This overwrites the slots read from the file; a later surface with a texture list does not
    // bring them back.
    if (!surface.textureList)
        for (MeshFace& face : faces)
            face.slot = 0;
}

unsigned int Object3D::SlotTexture(int32_t slot) const
{
    return slot >= 0 && slot < ObjectSurface::kSlots ? surface.slotTextures[slot] : 0;
}

void Object3D::ApplyPosition()
{
    // Starting from the base positions each time keeps repeated calls from adding up: base 1 and
    // position 2 give 3 on every call. It also discards whatever another step had written to the
    // drawn positions.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        vertices[i].x = position.x + baseVertices[i].x;
        vertices[i].y = position.y + baseVertices[i].y;
        vertices[i].z = position.z + baseVertices[i].z;
    }
}
