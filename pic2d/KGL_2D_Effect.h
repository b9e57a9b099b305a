#pragma once
// A periodic path: 1024 precomputed samples of a two-channel sine/cosine motion
// and a cursor that walks them by a fixed step. The samples cover two turns
// (512 a turn); the cursor wraps after index 1022, so the motion jumps a little
// where it restarts.
#include <cstdint>

inline constexpr int pathSamples = 1024;
inline constexpr int pathLastCursor = 1022;

class PathTable {
public:
    virtual ~PathTable() = default;

    // Fills both channels for kind 0..4 with amplitudes a and b and puts the cursor at 0.
    // Another kind keeps the samples (only the cursor moves back). The table holds
    // one path: a path number other than 0 changes nothing.
    void Build(int32_t a, int32_t b, int path, uint8_t kind);
    // Samples moved per advance; a negative step counts as 0.
    void SetStep(int32_t newStep);
    // cursor += step, back to 0 beyond index 1022.
    void Advance(int path);
    // The two channels at the cursor ((0, 0) for a path number other than 0).
    void Sample(float& outFirst, float& outSecond, int path) const;

    int32_t Cursor() const { return cursor; }
    int32_t Step() const { return step; }

private:
    float first[pathSamples] = {};
    float second[pathSamples] = {};
    int32_t cursor = 0;
    int32_t step = 0;
};
