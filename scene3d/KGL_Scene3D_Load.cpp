// Reading a K3D scene: header, objects, materials, the camera search, cameras,
// lights and paths. The whole file is read once and parsed from memory; a file
// that would make any reader leave its arrays is refused whole with one message
// and the scene stays empty.
#include "scene3d/KGL_Scene3D.h"

#include "pic2d/KGL_JpegImage.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_File.h"
#include "common/KGL_Messages.h"
#include "common/KGL_RecordArray.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kCaption = "K3D Loading ERROR";
constexpr const char kCameraPattern[] = "Camera";
constexpr size_t kCameraPatternLength = 6;
// The first camera record starts at the length byte of a name beginning with the pattern.
constexpr size_t kCameraRecordBack = 8;
constexpr size_t kSmallestObjectRecord = 30;
constexpr size_t kSmallestMaterialRecord = 28;
constexpr size_t kSmallestCameraRecord = 41;
constexpr size_t kSmallestLightRecord = 25;
constexpr size_t kSmallestPathRecord = 16;
constexpr RecordName kObjectRecord = {"object", "objects"};
constexpr RecordName kMaterialRecord = {"material", "materials"};
constexpr RecordName kCameraRecord = {"camera", "cameras"};
constexpr RecordName kLightRecord = {"light", "lights"};
constexpr RecordName kPathRecord = {"path", "paths"};
constexpr const char* kRecordBreaksOff = "the file ends inside its record";

std::string Count(uint32_t n, const char* what)
{
    return std::to_string(n) + " " + what;
}

// Camera and light tracks take lastFrame + 1 key slots even when the file stores fewer keys, so a
// small hostile file could ask for gigabytes. A well-formed file stores every slot it uses; the
// slots beyond its own size (a key is at least 4 bytes) are allowed up to a fixed floor.
constexpr size_t kKeySlotFloor = size_t(1) << 20;

size_t KeySlotBudget(size_t fileSize)
{
    return std::max(kKeySlotFloor, fileSize / 4);
}

size_t KeySlots(const Camera3D& c)
{
    return c.positionTrack.Size() + c.targetTrack.Size() + c.fovKeys.size();
}

bool WithinKeyBudget(size_t slots, size_t fileSize, std::string& problem)
{
    if (slots <= KeySlotBudget(fileSize))
        return true;
    problem = "its camera and light tracks would need " + std::to_string(slots) + " key slots";
    return false;
}
} // namespace

bool ReadK3DHeader(ByteReader& in, K3DHeader& h)
{
    in.Seek(26);
    h.objectCount = in.U16();
    h.cameraCount = in.U16();
    h.value30 = in.U16();
    h.materialCount = in.U16();
    h.lightCount = in.U16();
    h.trackKeyCount = in.U16();
    h.pathCount = in.U16();
    in.Seek(50);
    h.lastFrame = in.U16();
    h.value52 = in.U16();
    h.value54 = in.U16();
    return in.Ok();
}

size_t FindCameraPattern(std::span<const uint8_t> bytes)
{
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    size_t matched = 0;
    size_t i = 0;
    while (i < size) {
        if (matched == 0) {
            // Nothing matched yet: only the pattern's first letter can start a match.
            const void* next = std::memchr(data + i, kCameraPattern[0], size - i);
            if (!next)
                return kNoCamera;
            i = size_t(static_cast<const uint8_t*>(next) - data) + 1;
            matched = 1;
            continue;
        }
        if (data[i] == uint8_t(kCameraPattern[matched])) {
            if (++matched == kCameraPatternLength)
                return i + 1;
        } else {
            matched = 0;  // this byte is not tried again as a first letter
        }
        ++i;
    }
    return kNoCamera;
}

void Scene3D::Clear()
{
    objects.clear();
    materials.clear();
    cameras.clear();
    lights.clear();
    paths.clear();
    objectCount = cameraCount = materialCount = lightCount = pathCount = waveCount = 0;
    headerValue30 = headerValue52 = headerValue54 = 0;
    trackKeyCount = 0;
    firstFrame = lastFrame = 0;
    frame = 0.0f;
    frameStep = 1;
    currentCamera = 0;
}

bool Scene3D::Refuse(const char* name, const std::string& problem)
{
    Clear();
    loadProblem = problem;
    std::string text = std::string(name) + ": damaged K3D scene: " + problem;
    ShowMessage(text.c_str(), kCaption);
    return false;
}

bool Scene3D::Load(const char* path, FileCache* files)
{
    std::vector<uint8_t> bytes;
    if (const FileRead read = ReadWholeFile(path, bytes, files); !read) {
        Clear();
        loadProblem = "the file cannot be opened";
        ShowMessage(read.Refused() ? read.Problem(path).c_str() : "K3D Scene File Not Founde.", kCaption);
        return false;
    }
    return LoadFromMemory(bytes, path);
}

bool Scene3D::LoadFromMemory(std::span<const uint8_t> bytes, const char* name)
{
    Clear();
    loadProblem.clear();
    ByteReader in(bytes);
    K3DHeader header;
    if (!ReadK3DHeader(in, header))
        return Refuse(name, "the file ends inside its header");
    objectCount = header.objectCount;
    cameraCount = header.cameraCount;
    headerValue30 = header.value30;
    materialCount = header.materialCount;
    lightCount = header.lightCount;
    trackKeyCount = header.trackKeyCount;
    pathCount = header.pathCount;
    lastFrame = header.lastFrame;
    headerValue52 = header.value52;
    headerValue54 = header.value54;
    firstFrame = 0;
    frame = 0.0f;
    if (trackKeyCount > lastFrame + 1)
        return Refuse(name, "camera and light tracks hold " + Count(trackKeyCount, "keys") + " for " +
                                Count(lastFrame + 1, "frames"));
    if (cameraCount == 0)
        return Refuse(name, "the scene has no camera");

    std::string problem;
    in.Seek(56);
    if (!ReadObjects(in, problem) || !ReadMaterials(in, problem) || !CheckObjectBindings(problem) ||
        !ReadCameras(in, problem) || !ReadLightsAndPaths(in, problem))
        return Refuse(name, problem);
    return true;
}

bool Scene3D::ReadObjects(ByteReader& in, std::string& problem)
{
    auto readOne = [&](Object3D& o, uint32_t i, std::string& failure) {
        std::string why;
        return o.LoadRecord(in, i, lastFrame, why) || FailRecord(failure, kObjectRecord, i, why);
    };
    return ReadRecordArray(in, objects, objectCount, kSmallestObjectRecord, kObjectRecord, problem, readOne);
}

// Every material's pictures together, from their headers, before any is decoded: a small
// file must not make the loader allocate gigabytes. A record that breaks off is left for
// the real read to report.
bool Scene3D::CheckPictureArea(ByteReader in, std::string& problem) const
{
    size_t area = 0;
    for (uint32_t i = 0; i < materialCount && Material3D::MeasurePictures(in, area); ++i) {
        if (area > pictureMaxSceneArea) {
            problem = "its pictures together exceed " + std::to_string(pictureMaxSceneArea >> 20) +
                      " Mpixel (material " + std::to_string(i) + ")";
            return false;
        }
    }
    return true;
}

// A material's own read names the material and texture in its refusals.
bool Scene3D::ReadMaterials(ByteReader& in, std::string& problem)
{
    if (Holds(in, materialCount, kSmallestMaterialRecord) && !CheckPictureArea(in, problem))
        return false;
    int textures = 0;
    auto readOne = [&](Material3D& m, uint32_t i, std::string& failure) {
        if (!m.Read(in, uint8_t(i), failure))
            return false;
        textures += m.UsedSlots();
        return textures <= Material3D::kMaxSceneTextures || Fail(failure, "its materials hold more than 64 textures");
    };
    return ReadRecordArray(in, materials, materialCount, kSmallestMaterialRecord, kMaterialRecord, problem, readOne);
}

bool Scene3D::CheckObjectBindings(std::string& problem) const
{
    for (uint32_t i = 0; i < objectCount; ++i) {
        const Object3D& o = objects[i];
        if (o.materialIndex >= materialCount) {
            problem = "object " + std::to_string(i) + " (\"" + o.name + "\") uses material " +
                      std::to_string(o.materialIndex) + " of " + std::to_string(materialCount);
            return false;
        }
        const Material3D& m = materials[o.materialIndex];
        if (m.hasTextureList != 1)
            continue;  // every triangle of such an object draws with slot 0
        for (uint32_t f = 0; f < o.faceCount; ++f) {
            if (o.faces[f].slot >= m.textureCount) {
                problem = "object " + std::to_string(i) + " (\"" + o.name + "\"): triangle " + std::to_string(f) +
                          " uses texture slot " + std::to_string(o.faces[f].slot) + " of " +
                          std::to_string(m.textureCount);
                return false;
            }
        }
    }
    return true;
}

bool Scene3D::ReadCameras(ByteReader& in, std::string& problem)
{
    size_t behindMatch = FindCameraPattern(in.All());
    if (behindMatch == kNoCamera) {
        problem = "no camera record (no name beginning with \"Camera\") was found";
        return false;
    }
    if (behindMatch < kCameraRecordBack) {
        problem = "the first camera record would start before the file";
        return false;
    }
    in.Seek(behindMatch - kCameraRecordBack);
    keySlots = 0;
    auto readOne = [&](Camera3D& c, uint32_t i, std::string& failure) {
        std::string why;
        if (!c.Read(in, trackKeyCount, lastFrame, why))
            return FailRecord(failure, kCameraRecord, i, why);
        keySlots += KeySlots(c);
        return WithinKeyBudget(keySlots, in.Size(), failure);
    };
    return ReadRecordArray(in, cameras, cameraCount, kSmallestCameraRecord, kCameraRecord, problem, readOne);
}

bool Scene3D::ReadLightsAndPaths(ByteReader& in, std::string& problem)
{
    auto readLight = [&](Light3D& light, uint32_t i, std::string& failure) {
        if (!light.Read(in, int(i), trackKeyCount, lastFrame))
            return FailRecord(failure, kLightRecord, i, kRecordBreaksOff);
        keySlots += light.positionTrack.Size();
        return WithinKeyBudget(keySlots, in.Size(), failure);
    };
    auto readPath = [&](BezierPath& path, uint32_t i, std::string& failure) {
        path.index = uint8_t(i);
        return path.Read(in) || FailRecord(failure, kPathRecord, i, kRecordBreaksOff);
    };
    return ReadRecordArray(in, lights, lightCount, kSmallestLightRecord, kLightRecord, problem, readLight) &&
           ReadRecordArray(in, paths, pathCount, kSmallestPathRecord, kPathRecord, problem, readPath);
}
