/*
 * Adds a rippling offset to the vertices of an attached mesh. Init sizes the ring walk from the
 * vertex count, SetVertices supplies the array, and Compute turns phases and amplitudes into
 * offsets that AddAtCursor writes one vertex at a time. Compute only reads the phases; Advance
 * moves them, so without it the ripple stands still.
 */
#include "object3d/KGL_Wave.h"

#include "object3d/KGL_Mesh.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592654;

void AdvancePhase(float& phase, float speed)
{
    phase += 4.0f * speed;
    // The sines in Compute repeat every 4 or 8 units of phase, and 1024 is a multiple of both, so
    // the wrap causes no visible jump.
    if (phase > 1024.0f)
        phase -= 1024.0f;
}

void AddTo(float& coordinate, double offset)
{
    coordinate = static_cast<float>(coordinate + offset);
}

} // namespace

void Wave::Init(int32_t count, uint8_t mapping)
{
    kind = mapping;
    vertexCount = count;
    ringCount = 32;
    ringPoints = 32;
    // With 640 vertices the span is 10 and the step 0.15625, which allows 64 passes in Compute.
    ringSpan = double(count) / (2.0 * ringCount);
    ringStep = ringSpan / (2.0 * ringCount);
    speed1 = speed2 = speed3 = speed4 = 0.1f;
    phase1 = phase2 = phase3 = phase4 = 0.01f;
    amp1 = -20.0f;
    amp2 = 20.0f;
    amp3 = -300.0f;
    amp4 = 400.0f;
    cursor = 0;
}

void Wave::SetVertices(MeshVertex* attached)
{
    vertices = attached;
}

void Wave::SetParams(float s1, float s2, float s3, float s4, int32_t a1, int32_t a2, int32_t a3, int32_t a4)
{
    speed1 = s1;
    speed2 = s2;
    speed3 = s3;
    speed4 = s4;
    amp1 = static_cast<float>(a1);
    amp2 = static_cast<float>(a2);
    amp3 = static_cast<float>(a3);
    amp4 = static_cast<float>(a4);
}

void Wave::Advance()
{
    AdvancePhase(phase1, speed1);
    AdvancePhase(phase2, speed2);
    AdvancePhase(phase3, speed3);
    AdvancePhase(phase4, speed4);
}

void Wave::AddAtCursor(double u, double v, double w)
{
    // A null array also leaves the cursor where it is.
    if (cursor >= vertexCount || !vertices)
        return;
    MeshVertex& vertex = vertices[cursor];
    switch (kind) {
    case 0: AddTo(vertex.x, u); AddTo(vertex.y, v); AddTo(vertex.z, w); break;
    case 1: AddTo(vertex.x, u); AddTo(vertex.y, w); AddTo(vertex.z, v); break;
    case 2: AddTo(vertex.x, w); AddTo(vertex.y, u); AddTo(vertex.z, v); break;
    default: return;  // an unknown mapping writes nothing and keeps the cursor
    }
    ++cursor;
}

void Wave::Compute()
{
    cursor = 0;
    const double n = ringCount;
    const double p1 = phase1 * kPi, p2 = phase2 * kPi, p3 = phase3 * kPi, p4 = phase4 * kPi;
    // Each pass offers 66 offsets, 33 points on two rings, so 640 vertices are used up during the
    // tenth pass. The step test prevents an endless loop.
    for (double b = 0.0; b < ringSpan && ringStep > 0.0; b += ringStep) {
        if (cursor >= vertexCount)
            break;  // every later pass would write nothing
        double a1 = 4.0 * b / n - 2.0;
        double a2 = 4.0 * (b + 1.0) / n - 2.0;
        double r1 = std::sin(b * kPi / n) *
                    (amp4 * std::sin((p2 + b) / 4.0) + 0.1 * std::sin((p1 + b) / 2.0) + 0.6);
        double r2 = std::sin((b + 1.0) * kPi / n) *
                    (amp3 * std::sin((p2 + b + 1.0) / 4.0) + 0.1 * std::sin((p1 + b + 1.0) / 2.0) + 0.6);
        double e1 = 0.2 * amp1 * std::sin((p3 + b) / 4.0);
        double e2 = 0.2 * std::sin((p3 + b + 1.0) / 4.0);
        double g1 = 0.1 * amp2 * std::sin((p4 + b) / 2.0);
        double g2 = 0.1 * std::sin((p4 + b + 1.0) / 2.0);
        for (int i = 0; i <= ringPoints; ++i) {
            // With 32 points theta runs from 0 to a full turn, so the last point closes the ring
            // at the first one's angle.
            double theta = i * kPi / (ringPoints > 1 ? ringPoints / 2 : 1);
            double h = std::sin(i / kPi);
            AddAtCursor(e1 + r1 * std::cos(theta), g1 + r1 * std::sin(theta), a1 * h);
            AddAtCursor(e2 + r2 * std::cos(theta), g2 + r2 * std::sin(theta), a2 * h);
        }
    }
}
