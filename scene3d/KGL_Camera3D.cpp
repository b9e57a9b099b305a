// Camera records of a K3D file and their per-frame update.
#include "scene3d/KGL_Camera3D.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_RecordArray.h"
#include "common/KGL_Vec3IO.h"

#include <cmath>
#include <cstring>

namespace {
// Each squared difference is truncated toward zero to an integer before the sum.
int32_t TruncatedSquare(float from, float to)
{
    double d = double(to) - double(from);
    return static_cast<int32_t>(d * d);
}
} // namespace

// The 64-bit sum has room for three 32-bit squares. Differences of 1.5, 1.5 and 0 give squares 2,
// 2 and 0, so the distance is 2, not about 2.12.
double CameraDistance(const Vec3& eye, const Vec3& target)
{
    int64_t sum = int64_t(TruncatedSquare(eye.x, target.x)) + TruncatedSquare(eye.y, target.y) +
                  TruncatedSquare(eye.z, target.z);
    return std::sqrt(double(sum));
}

double Camera3D::Distance() const
{
    return CameraDistance(position, target);
}

bool Camera3D::Read(ByteReader& in, uint32_t keys, uint32_t lastFrame, std::string& problem)
{
    std::string text = in.Name(1, kMaxNameLength);
    // Clearing first keeps the name zero-terminated: the array has one byte more than the limit
    // given to Name.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), text.size());
    position = ReadVec3(in);
    unused[0] = in.F32();
    unused[1] = in.F32();
    roll = in.F32();
    target = ReadVec3(in);
    uint32_t slots = lastFrame + 1;
    // The loops below index slots by key, so more keys than slots would write past the end:
    // lastFrame 99 allows 100 keys.
    if (keys > slots) {
        problem = "a camera track holds " + std::to_string(keys) + " keys for " + std::to_string(slots) + " frames";
        return false;
    }

    hasFovTrack = in.U8() == 1 ? 1 : 0;
    if (hasFovTrack) {
        // Too few bytes left marks the reader as failed; the loops then read nothing and the check
        // at the end reports it.
        if (!Holds(in, keys, 4))
            in.Fail();
        fovKeys.assign(slots, 0.0f);
        // Radians to degrees, with 0.7854 standing for 45 degrees.
        for (uint32_t k = 0; k < keys && in.Ok(); ++k)
            fovKeys[k] = float(double(in.F32()) * 45.0 / 0.7854);
    }
    hasPositionTrack = in.U8() == 1 ? 1 : 0;
    if (hasPositionTrack) {
        // Two vectors of three 4-byte floats per key; all first vectors come before all second
        // ones.
        if (!Holds(in, keys, 24))
            in.Fail();
        positionTrack.Create(slots);
        for (uint32_t k = 0; k < keys && in.Ok(); ++k)
            positionTrack.keys[k].position = ReadVec3(in);
        for (uint32_t k = 0; k < keys && in.Ok(); ++k)
            positionTrack.keys[k].rotation = ReadVec3(in);
    }
    hasTargetTrack = in.U8() == 1 ? 1 : 0;
    if (hasTargetTrack) {
        if (!Holds(in, keys, 12))
            in.Fail();
        targetTrack.Create(slots);
        for (uint32_t k = 0; k < keys && in.Ok(); ++k)
            targetTrack.keys[k].position = ReadVec3(in);
    }
    if (!in.Ok()) {
        problem = std::string("camera \"") + name + "\": the file ends inside its record";
        return false;
    }
    return true;
}

// A track that is absent or too short for k leaves its value as it was.
void Camera3D::Update(uint32_t k)
{
    if (hasPositionTrack == 1 && positionTrack.Has(k))
        position = positionTrack.keys[k].position;
    if (hasTargetTrack == 1 && targetTrack.Has(k))
        target = targetTrack.keys[k].position;
    if (hasFovTrack == 1 && k < fovKeys.size())
        fov = fovKeys[k];
}
