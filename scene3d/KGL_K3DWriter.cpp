// The K3D writer: the same layout the scene reader reads, field by field.
#include "scene3d/KGL_K3DWriter.h"

#include "common/KGL_ByteWriter.h"
#include "common/KGL_RecordArray.h"
#include "common/KGL_Vec3IO.h"
#include "object3d/KGL_Bezier.h"
#include "scene3d/KGL_Light3D.h"
#include "scene3d/KGL_Scene3D.h"

namespace {
constexpr size_t kMax16 = 0xFFFF;
// How far past the start of a camera record the result of FindCameraPattern lies.
constexpr size_t kCameraRecordBack = 8;

// Exchanges y and z, so (1, 2, 3) is written as 1, 3, 2. Face and vertex normals go through here;
// object positions and keys keep their order.
void WriteSwapped(ByteWriter& out, const Vec3& v)
{
    out.F32(v.x);
    out.F32(v.z);
    out.F32(v.y);
}

// A non-zero flag word is written as given; a zero one becomes 1 when there are keys, so a scene
// built in memory need not set it.
uint16_t FlagWord(uint16_t given, bool hasKeys)
{
    if (given != 0)
        return given;
    return hasKeys ? 1 : 0;
}

// Only the low byte decides: 0x0101 means a track follows, 0x0100 and 2 mean none.
bool Present(uint16_t flag)
{
    return (flag & 0xFF) == 1;
}

// Fills 56 bytes: 26 zeros, seven 16-bit words, 10 zeros and three more words. The casts to 16
// bits rely on CheckCounts and on the limit on keys in WriteK3D.
void WriteHeader(ByteWriter& out, const K3DScene& s, uint16_t keys)
{
    out.Zeros(26);
    out.U16(uint16_t(s.objects.size()));
    out.U16(uint16_t(s.cameras.size()));
    out.U16(s.headerValue30);
    out.U16(uint16_t(s.materials.size()));
    out.U16(uint16_t(s.lights.size()));
    out.U16(keys);
    out.U16(uint16_t(s.paths.size()));
    out.Zeros(10);
    out.U16(s.lastFrame);
    out.U16(s.headerValue52);
    out.U16(s.headerValue54);
}

// Refuses what WriteObject could not store so that it reads back: counts are 16-bit, and normals
// and keys are written without a count of their own.
bool CheckObject(const K3DObject& o, size_t frames, std::string& problem)
{
    std::string who = "object \"" + o.name + "\": ";
    if (o.name.size() > 127)
        return Fail(problem, who + "its name is longer than 127 characters");
    if (o.vertices.size() > kMax16 || o.faces.size() > kMax16 || o.texVertices.size() > kMax16)
        return Fail(problem, who + "more than 65535 vertices, triangles or texture vertices");
    if (o.vertexNormals.size() != o.vertices.size())
        return Fail(problem, who + "needs one normal per vertex");
    // A track whose flag says it is absent may hold any number of keys, because WriteObject leaves
    // them out. With flag 2, five keys pass and none is written.
    auto keysFit = [&](uint16_t flag, size_t count) { return !Present(flag) || count == frames; };
    if (!keysFit(FlagWord(o.positionFlag, !o.positionKeys.empty()), o.positionKeys.size()) ||
        !keysFit(FlagWord(o.rotationFlag, !o.rotationKeys.empty()), o.rotationKeys.size()) ||
        !keysFit(FlagWord(o.scaleFlag, !o.scaleKeys.empty()), o.scaleKeys.size()) ||
        !keysFit(FlagWord(o.morphFlag, !o.morphKeys.empty()), o.morphKeys.size()))
        return Fail(problem, who + "a track needs lastFrame + 1 keys");
    // Checked even when the morph flag keeps the keys out of the file.
    for (const auto& key : o.morphKeys)
        if (key.size() != o.vertices.size())
            return Fail(problem, who + "every morph key needs one position per vertex");
    return true;
}

void WriteObject(ByteWriter& out, const K3DObject& o)
{
    // Derived just as in CheckObject, so the keys written are the ones that were checked.
    uint16_t positionFlag = FlagWord(o.positionFlag, !o.positionKeys.empty());
    uint16_t rotationFlag = FlagWord(o.rotationFlag, !o.rotationKeys.empty());
    uint16_t scaleFlag = FlagWord(o.scaleFlag, !o.scaleKeys.empty());
    uint16_t morphFlag = FlagWord(o.morphFlag, !o.morphKeys.empty());
    out.Name(o.name, 1);
    out.U16(positionFlag);
    out.U16(rotationFlag);
    out.U16(scaleFlag);
    WriteVec3(out, o.position);
    out.U16(uint16_t(o.vertices.size()));
    out.U16(uint16_t(o.faces.size()));
    out.U16(morphFlag);
    for (const Vec3& v : o.vertices)
        WriteVec3(out, v);
    // The triangles are written in three passes: vertex indices with the slot here, then texture
    // indices, then normals. The passes must keep the order of the list, since nothing else ties
    // them together.
    for (const K3DFace& f : o.faces) {
        out.U16(f.vertex[0]);
        out.U16(f.vertex[1]);
        out.U16(f.vertex[2]);
        out.U16(f.slot);
    }
    out.U16(uint16_t(o.texVertices.size()));
    for (const Vec3& t : o.texVertices)
        WriteVec3(out, t);
    for (const K3DFace& f : o.faces) {
        out.U16(f.texVertex[0]);
        out.U16(f.texVertex[1]);
        out.U16(f.texVertex[2]);
    }
    for (const K3DFace& f : o.faces)
        WriteSwapped(out, f.normal);
    for (const Vec3& n : o.vertexNormals)
        WriteSwapped(out, n);
    out.U16(o.materialIndex);
    if (Present(positionFlag))
        for (const Vec3& k : o.positionKeys)
            WriteVec3(out, k);
    if (Present(rotationFlag))
        for (const Vec3& k : o.rotationKeys)
            WriteVec3(out, k);
    if (Present(scaleFlag))
        for (const Vec3& k : o.scaleKeys)
            WriteVec3(out, k);
    if (Present(morphFlag))
        for (const auto& key : o.morphKeys)
            for (const Vec3& p : key)
                WriteVec3(out, p);
}

void WriteMaterial(ByteWriter& out, const K3DMaterial& m)
{
    out.U8(m.textureList);
    out.U8(0);
    for (float c : m.specular)
        out.F32(c);
    for (float c : m.diffuse)
        out.F32(c);
    // A negative textureCountByte means the count comes from the list, so -1 with three textures
    // writes 3. A value of zero or more is written instead of the count, while the textures that
    // follow still come from the list.
    out.U8(uint8_t(m.textureCountByte >= 0 ? m.textureCountByte : int(m.textures.size())));
    out.U8(0);
    for (const K3DTexture& t : m.textures) {
        out.Name(t.name, 1);
        out.U32(uint32_t(t.jpeg.size()));
        out.Bytes(t.jpeg);
    }
}

bool CheckCamera(const K3DCamera& c, size_t keys, std::string& problem)
{
    // An empty track is left out; otherwise its length must be the header's key count, as the
    // record stores only a presence byte.
    auto fits = [&](size_t count) { return count == 0 || count == keys; };
    if (!fits(c.fovKeys.size()) || !fits(c.positionKeys.size()) || !fits(c.targetKeys.size()) ||
        (!c.secondVectors.empty() && c.secondVectors.size() != c.positionKeys.size()))
        return Fail(problem, "camera \"" + c.name + "\": a track needs trackKeyCount keys");
    if (c.name.size() > 255)
        return Fail(problem, "camera \"" + c.name + "\": its name is longer than 255 characters");
    return true;
}

void WriteCamera(ByteWriter& out, const K3DCamera& c)
{
    out.Name(c.name, 1);
    WriteVec3(out, c.position);
    out.F32(c.unused[0]);
    out.F32(c.unused[1]);
    out.F32(c.roll);
    WriteVec3(out, c.target);
    out.U8(c.fovKeys.empty() ? 0 : 1);
    for (float f : c.fovKeys)
        out.F32(f);
    out.U8(c.positionKeys.empty() ? 0 : 1);
    for (const Vec3& p : c.positionKeys)
        WriteVec3(out, p);
    // Each position key needs a second vector after all the positions; missing ones are written as
    // a default Vec3.
    for (size_t k = 0; k < c.positionKeys.size(); ++k)
        WriteVec3(out, k < c.secondVectors.size() ? c.secondVectors[k] : Vec3());
    out.U8(c.targetKeys.empty() ? 0 : 1);
    for (const Vec3& t : c.targetKeys)
        WriteVec3(out, t);
}

bool CheckCounts(const K3DScene& s, std::string& problem)
{
    if (s.objects.size() > kMax16 || s.cameras.size() > kMax16 || s.materials.size() > kMax16 ||
        s.lights.size() > kMax16 || s.paths.size() > kMax16)
        return Fail(problem, "a record count beyond 65535");
    // WriteK3D has to find the first camera record by search, so there must be one.
    if (s.cameras.empty())
        return Fail(problem, "a scene needs at least one camera");
    for (const K3DPath& p : s.paths)
        if (p.points.empty() || p.points.size() > kMax16)
            return Fail(problem, "path \"" + p.name + "\": 1 to 65535 control points");
    return true;
}
} // namespace

// Checks counts and keys before writing anything, and hands over the bytes only at the end, so a
// failure leaves the output empty.
bool WriteK3D(const K3DScene& s, std::vector<uint8_t>& bytes, std::string& problem)
{
    bytes.clear();
    if (!CheckCounts(s, problem))
        return false;
    size_t frames = size_t(s.lastFrame) + 1;
    // A negative trackKeyCount means one key per frame: lastFrame 99 gives 100. Cameras and lights
    // use this count, object tracks use frames.
    size_t keys = s.trackKeyCount >= 0 ? size_t(s.trackKeyCount) : frames;
    if (keys > kMax16)
        return Fail(problem, "trackKeyCount beyond 65535");
    for (const K3DObject& o : s.objects)
        if (!CheckObject(o, frames, problem))
            return false;
    for (const K3DCamera& c : s.cameras)
        if (!CheckCamera(c, keys, problem))
            return false;
    for (const K3DLight& l : s.lights)
        if (l.animated == 1 && l.keys.size() != keys)
            return Fail(problem, "an animated light needs trackKeyCount keys");

    ByteWriter out;
    WriteHeader(out, s, uint16_t(keys));
    for (const K3DObject& o : s.objects)
        WriteObject(out, o);
    for (const K3DMaterial& m : s.materials)
        WriteMaterial(out, m);
    out.Bytes(s.gap);
    // Taken before the first camera is written, for the comparison after the loop.
    size_t firstCamera = out.Size();
    for (const K3DCamera& c : s.cameras)
        WriteCamera(out, c);
    // The reader finds the cameras by searching for "Camera": it must land on the first record.
    if (FindCameraPattern(out.Data()) != firstCamera + kCameraRecordBack)
        return Fail(problem, "the camera search would not find the first camera record: its name must begin "
                             "with \"Camera\" and those bytes may occur nowhere before it");
    for (const K3DLight& l : s.lights)
        WriteLightRecord(out, l.position, l.colour, l.animated, l.keys);
    for (const K3DPath& p : s.paths)
        WritePathRecord(out, p.name, p.pivot, p.points);
    bytes = std::move(out.Data());
    return true;
}

// The bytes are complete in memory before SaveTo is called, so a scene that is refused leaves the
// file at path untouched.
bool SaveK3D(const K3DScene& scene, const char* path, std::string& problem)
{
    std::vector<uint8_t> bytes;
    if (!WriteK3D(scene, bytes, problem))
        return false;
    ByteWriter out;
    out.Data() = std::move(bytes);
    if (!out.SaveTo(path))
        return Fail(problem, std::string("cannot write ") + path);
    return true;
}
