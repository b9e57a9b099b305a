#pragma once
// The kept offscreen frame: the production is always drawn at the render size
// into this framebuffer object, which keeps its pixels between frames (the
// motion-blur trails rely on that). Both back ends draw into one.
#include <cstdint>
#include <vector>

class FrameTarget {
public:
    virtual ~FrameTarget();

    // Needs a current context and GLExt() filled; false when framebuffers are missing or incomplete.
    bool Create(int width, int height);
    void Destroy();
    void Bind() const;  // binds it for drawing and reading, viewport at the render size
    int Width() const { return width; }
    int Height() const { return height; }
    unsigned Framebuffer() const { return framebuffer; }
    // The frame as RGB bytes, top row first, as it appears on screen.
    void ReadRGB(std::vector<uint8_t>& out) const;

private:
    unsigned framebuffer = 0;
    unsigned colorBuffer = 0;
    unsigned depthBuffer = 0;
    int width = 0;
    int height = 0;
};
