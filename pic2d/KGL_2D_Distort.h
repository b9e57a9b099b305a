#pragma once
// The picture distortion: a swirl that re-samples a 256 × 256 RGB picture around
// a centre circling near (column 100, row 128), each pixel displaced along the
// current angle by an amount that grows with its distance from the centre. The
// untouched picture is kept in a private copy; every render rewrites the target
// from it.
#include "pic2d/KGL_2D_Effect.h"

#include <cstdint>
#include <memory>

inline constexpr int distortSize = 256;
inline constexpr int distortAngles = 360;

class DistortEffect {
public:
    virtual ~DistortEffect() = default;

    // Takes a copy of the picture and renders into it from then on. Only 256 × 256
    // pictures are supported: another size (or no picture) leaves the effect idle.
    void Init(int32_t newWidth, int32_t newHeight, uint8_t* picture);
    // Turns the angle by 6 table entries (back to 0 after 60 advances) and advances the path.
    void Advance();
    // Rewrites the target from the copy; nothing before a successful Init.
    void Render();

    // Forgets the picture (its buffer is about to go); idle until the next Init.
    void Reset();

    bool Ready() const { return source != nullptr && target != nullptr; }
    int32_t Angle() const { return angle; }

private:
    void FillTables();

    int32_t angle = 0;
    uint8_t reverse = 0;
    int32_t width = 0;
    int32_t height = 0;
    float sines[distortAngles] = {};
    float cosines[distortAngles] = {};
    PathTable path;
    std::unique_ptr<uint8_t[]> source;
    uint8_t* target = nullptr;
};
