#include "object3d/KGL_ObjDeform.h"

#include "common/KGL_Truncate.h"
#include "object3d/KGL_Mesh.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kDriverPath = 0;
constexpr uint8_t kCosineSwing = 1;  // both channels follow the cosine of the table angle

// Advances the driver and returns its second channel.
float NextSample(PathTable& driver)
{
    driver.Advance(kDriverPath);
    float first = 0.0f, second = 0.0f;
    driver.Sample(first, second, kDriverPath);
    return second;
}

// Rebuilds the driver as a cosine swing of amplitudes a and b that advances one sample at a time.
void StartDriver(PathTable& driver, int32_t a, int32_t b)
{
    driver.SetStep(1);
    driver.Build(a, b, kDriverPath, kCosineSwing);
}

// Turns the pair (p, q) by the angle with cosine c and sine s.
void Turn(float& p, float& q, float c, float s)
{
    float oldP = p, oldQ = q;
    p = c * oldP - s * oldQ;
    q = s * oldP + c * oldQ;
}

} // namespace

void ObjDeform::StepTaper()
{
    taperFactor = NextSample(taperDriver);
}

void ObjDeform::StepTwist()
{
    twistAngle = NextSample(twistDriver);
}

void ObjDeform::StepBend()
{
    bendValue = NextSample(bendDriver);
}

void ObjDeform::ApplyTaper(MeshVertex* vertices, int count) const
{
    const float f = taperFactor;
    for (int i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        switch (taperAxis) {
        case 0: v.y *= f; v.z *= f; break;
        case 1: v.x *= f; v.z *= f; break;
        case 2: v.x *= f; v.y *= f; break;
        default: return;
        }
    }
}

void ObjDeform::ApplyTwist(MeshVertex* vertices, int count) const
{
    const float c = static_cast<float>(std::cos(twistAngle));
    const float s = static_cast<float>(std::sin(twistAngle));
    for (int i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        switch (twistAxis) {
        case 0: Turn(v.y, v.z, c, s); break;
        case 1: Turn(v.x, v.z, c, s); break;
        case 2: Turn(v.x, v.y, c, s); break;
        default: return;
        }
    }
}

// Bend rule: every vertex shares one angle from the driver's value clamped to the region (not from its own y).
void ObjDeform::ApplyBend(MeshVertex* vertices, int count) const
{
    const float t = bendValue;
    float tc = t;
    if (t <= bendMin)
        tc = bendMin;
    else if (t >= bendMax)
        tc = bendMax;
    const float theta = (tc - bendCentre) * bendRate;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    if (bendMode != 0)
        return;
    float beyond = 0.0f;  // how far the driver lies outside the region
    if (t < bendMin)
        beyond = t - bendMin;
    else if (t > bendMax)
        beyond = t - bendMax;
    for (int i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        const float dz = v.z - bendInvRate;
        v.y = beyond * c + bendCentre - s * dz;
        v.z = c * dz + bendInvRate + beyond * s;
    }
}

void ObjDeform::StartTaper(int8_t axis, float factor)
{
    taperAxis = axis;
    taperFactor = factor;
    StartDriver(taperDriver, 0, TruncateToInt32(factor));
}

void ObjDeform::StartBend(int8_t mode, float min, float max, float centre, float rate)
{
    bendMin = min;
    bendMax = max;
    bendCentre = centre;
    bendRate = rate;
    bendInvRate = 1.0f / rate;
    bendMode = mode;
    StartDriver(bendDriver, TruncateToInt32(max), TruncateToInt32(min));
}

void ObjDeform::StartTwist(int8_t axis, float angle)
{
    twistAxis = axis;
    twistAngle = angle;
    StartDriver(twistDriver, 0, TruncateToInt32(angle));
}
