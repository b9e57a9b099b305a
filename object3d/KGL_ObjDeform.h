#pragma once
// The three whole-mesh deformers of an object: taper scales the mesh across one
// axis, twist turns it about one axis, bend curls it in the y-z plane. Each is
// driven by its own periodic path table that advances one sample per frame, so
// the deformation breathes in a cosine rhythm.
#include "pic2d/KGL_2D_Effect.h"

#include <cstdint>

struct MeshVertex;

class ObjDeform {
public:
    virtual ~ObjDeform() = default;

    // Switch a deformer's parameters in and restart its driver as a cosine swing. A bend's
    // rate must not be 0: it has no inverse.
    void StartTaper(int8_t axis, float factor);
    void StartBend(int8_t mode, float min, float max, float centre, float rate);
    void StartTwist(int8_t axis, float angle);
    // Advance the driver one sample and keep its second channel.
    void StepTaper();
    void StepTwist();
    void StepBend();
    // Change the positions of the first count vertices in place.
    void ApplyTaper(MeshVertex* vertices, int count) const;
    void ApplyTwist(MeshVertex* vertices, int count) const;
    void ApplyBend(MeshVertex* vertices, int count) const;

    PathTable twistDriver;
    PathTable taperDriver;
    PathTable bendDriver;
    float bendValue = 0.0f;    // the bend driver's last sample
    float bendInvRate = 0.0f;  // 1 / bendRate
    int8_t bendMode = 0;       // only 0 makes the bend act
    int8_t twistAxis = 0;
    int8_t taperAxis = 0;
    float bendRate = 0.0f;
    float bendCentre = 0.0f;
    float bendMax = 0.0f;
    float bendMin = 0.0f;
    float twistAngle = 0.0f;   // radians; the twist driver's last sample
    float taperFactor = 0.0f;  // the taper driver's last sample
};
