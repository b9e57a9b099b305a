#pragma once
// A thin holder of the GL fog settings of one scene: its colour, written into
// the current context with the linear range and the density.

class Fog {
public:
    Fog() = default;  // no GL call
    virtual ~Fog() = default;

    // Enables GL fog and sets a grey fog colour (alpha unchanged).
    void Reset();
    // Fog colour from `colour`, linear mode from start to end.
    void SetLinear(float start, float end);
    void SetDensity(float density);

    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue written by Reset and the scene; alpha stays 0
};
