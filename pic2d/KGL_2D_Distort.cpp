/*
 * Keeps a private copy of a picture and rewrites the caller's buffer from it, fetching each output
 * pixel from a displaced place in the copy. Init fills the trigonometric tables, the path and the
 * copy. Advance then moves the angle and the path, while Render only reads them, so repeated
 * renders without an Advance give the same image.
 */
#include "pic2d/KGL_2D_Distort.h"

#include <cmath>
#include <cstring>

namespace {
constexpr size_t pictureBytes = static_cast<size_t>(distortSize) * distortSize * 3;

// One correction brings a displaced coordinate back into the picture for every
// distance this effect produces; the remainder is a guard, never taken in practice.
int Wrap(int v)
{
    if (v < 0)
        v += distortSize;
    else if (v >= distortSize)
        v -= distortSize;
    if (v < 0 || v >= distortSize)
        v = ((v % distortSize) + distortSize) % distortSize;
    return v;
}
} // namespace

void DistortEffect::FillTables()
{
    float c = 0.0f;  // slightly less than one degree a step, in radians
    // The table ends just short of a full turn: entry 359 stands for about 6.247 radians, against
    // 2π ≈ 6.283.
    for (int i = 0; i < distortAngles; ++i) {
        sines[i] = static_cast<float>(std::sin(static_cast<double>(c)));
        cosines[i] = static_cast<float>(std::cos(static_cast<double>(c)));
        c = static_cast<float>(c + 0.0174);
    }
}

void DistortEffect::Init(int32_t newWidth, int32_t newHeight, uint8_t* picture)
{
    if (newWidth != distortSize || newHeight != distortSize || !picture)
        return;
    FillTables();
    path.Build(3, -2, 0, 2);
    path.SetStep(1);
    reverse = 0;
    angle = 0;
    width = newWidth;
    height = newHeight;
    source = std::make_unique<uint8_t[]>(pictureBytes);
    std::memcpy(source.get(), picture, pictureBytes);
    // The buffer is borrowed, so the caller must call Reset before freeing it.
    target = picture;
}

void DistortEffect::Reset()
{
    source.reset();
    target = nullptr;
}

void DistortEffect::Advance()
{
    angle += reverse ? -6 : 6;
    if (angle > 359)
        angle = 0;
    if (angle < 0)
        angle = 359;
    path.Advance(0);
}

void DistortEffect::Render()
{
    if (!Ready())
        return;
    const float cosA = cosines[angle];
    const float sinA = sines[angle];
    float p1 = 0.0f, p2 = 0.0f;
    path.Sample(p1, p2, 0);
    const int centreRow = static_cast<int>(cosA * 40.0 + (static_cast<int>(p1) + 128));
    const int centreColumn = static_cast<int>(sinA * 30.0 + (static_cast<int>(p2) + 100));
    uint8_t* out = target;
    for (int j = 0; j < distortSize; ++j) {
        // Halving both squares makes d the true distance divided by √2. At angle 0 with the path
        // at its start the centre is row 168, column 98; the pixel at row 168, column 198 gets d ≈
        // 70.7, so u is 268, wrapped to 12, and v stays 168.
        const int dr = (centreRow - j) * (centreRow - j) / 2;
        for (int k = 0; k < distortSize; ++k, out += 3) {
            const int dc = (centreColumn - k) * (centreColumn - k) / 2;
            const float d = static_cast<float>(std::sqrt(static_cast<double>(dr + dc)));
            const int u = Wrap(static_cast<int>(static_cast<float>(k) + d * cosA));
            const int v = Wrap(static_cast<int>(j + (d * sinA) / 2.0));
            const uint8_t* in = &source[3 * (static_cast<size_t>(v) * distortSize + static_cast<size_t>(u))];
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}
