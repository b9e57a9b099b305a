/*
 * Fills two channels with sines and cosines in one pass, so that later calls only look them up at
 * a cursor. Build has to come first, since the channels start as zeros. SetStep sets how far
 * Advance moves the cursor, and Sample reads without moving it.
 */
#include "pic2d/KGL_2D_Effect.h"

#include <cmath>

namespace {
// Close to 2π/512; each sample angle is the previous one plus this, rounded to float.
constexpr double angleStep = 0.012272186953125;

float Scaled(int32_t amplitude, double value)
{
    return static_cast<float>(amplitude * value);
}
} // namespace

void PathTable::Build(int32_t a, int32_t b, int path, uint8_t kind)
{
    if (path != 0)
        return;
    cursor = 0;
    if (kind > 4)
        return;
    float t = 0.0f;  // rising angle
    float u = 0.0f;  // falling angle
    for (int i = 0; i < pathSamples; ++i) {
        const double dt = t, du = u;
        // Kinds 0 and 1 keep both channels in phase, which gives a straight line; the others trace
        // an ellipse, and with positive amplitudes the default runs opposite to kinds 2 and 3.
        switch (kind) {
        case 0:
            first[i] = Scaled(2, std::sin(dt));
            second[i] = Scaled(3, std::sin(dt));
            break;
        case 1:
            first[i] = Scaled(a, std::cos(dt));
            second[i] = Scaled(b, std::cos(dt));
            break;
        case 2:
            first[i] = Scaled(a, std::sin(dt));
            second[i] = Scaled(b, std::cos(dt));
            break;
        case 3:
            first[i] = Scaled(a, std::cos(dt));
            second[i] = Scaled(b, std::sin(du));
            break;
        default:
            first[i] = Scaled(a, std::cos(du));
            second[i] = Scaled(b, std::sin(dt));
            break;
        }
        t = static_cast<float>(t + angleStep);
        u = static_cast<float>(u - angleStep);
    }
}

void PathTable::SetStep(int32_t newStep)
{
    // A negative step would carry the cursor below index 0.
    step = newStep < 0 ? 0 : newStep;
}

// From cursor 1020 a step of 2 lands on 1022, while a step of 3 restarts at 0.
void PathTable::Advance(int path)
{
    if (path != 0)
        return;
    // The same as cursor += step followed by the wrap test, without overflow for huge steps.
    if (step > pathLastCursor - cursor)
        cursor = 0;
    else
        cursor += step;
}

void PathTable::Sample(float& outFirst, float& outSecond, int path) const
{
    if (path != 0) {
        outFirst = 0.0f;
        outSecond = 0.0f;
        return;
    }
    outFirst = first[cursor];
    outSecond = second[cursor];
}
