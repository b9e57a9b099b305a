#pragma once
// The motion-blur pass: instead of clearing the colour buffer, the engine lays a
// translucent black quad over the previous frame and draws the new one on top,
// so earlier frames fade out over a few steps. The kept frame of the display
// holds the frame before.
#include <cstdint>

class MotionBlur {
public:
    virtual ~MotionBlur() = default;

    // Screen and quad size, no offsets, alpha 0.3.
    void Init(int32_t width, int32_t height);
    void SetAlpha(float value) { alpha = value; }
    // Darkens the whole frame by alpha; leaves blending on, fog off and the
    // orthographic projection in place. The depth buffer is not touched.
    void Draw() const;

    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t quadWidth = 0;
    int32_t quadHeight = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    float alpha = 0.3f;
};
