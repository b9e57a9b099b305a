#pragma once
// One camera of a K3D scene: an eye point looking at a target with a roll
// about the line of sight and a vertical field of view, any of which may
// follow a key track.
#include "common/KGL_TrackKey.h"
#include "common/KGL_Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

class ByteReader;

class Camera3D {
public:
    static constexpr int kMaxNameLength = 19;
    static constexpr float kDefaultFov = 45.0f;  // used until a track or the scene sets one

    virtual ~Camera3D() = default;

    // Reads one camera record with K keys per track into lastFrame + 1 slots; false (with
    // `problem` set) when the record leaves the file or K exceeds the slots. Missing keys stay zero.
    bool Read(ByteReader& reader, uint32_t trackKeyCount, uint32_t lastFrame, std::string& problem);
    // Copies key k of every track in use into position, target and fov.
    void Update(uint32_t k);
    void SetFov(float degrees) { fov = degrees; }
    // The eye-to-target distance: each squared difference truncated to an integer before the sum.
    double Distance() const;

    char name[kMaxNameLength + 1] = {};
    Vec3 position;
    Vec3 target;
    float fov = kDefaultFov;
    float roll = 0.0f;
    float unused[2] = {0.0f, 0.0f};  // two values of the record that change nothing
    KeyTrack positionTrack;          // rotation member of each key holds the record's second vector
    KeyTrack targetTrack;
    std::vector<float> fovKeys;      // degrees
    uint8_t hasPositionTrack = 0;
    uint8_t hasTargetTrack = 0;
    uint8_t hasFovTrack = 0;
};

// The camera distance for eye e and target t (used by both projections).
double CameraDistance(const Vec3& eye, const Vec3& target);
