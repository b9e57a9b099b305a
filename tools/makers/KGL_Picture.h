#pragma once
// Procedural pictures for the production: a floating-point RGB canvas with
// gradients, tiling noise, glows, starfields and blits, turned into 24-bit RGB
// (top row first) for the JPEG encoder. Sizes are powers of two for textures.
#include <cstddef>
#include <cstdint>
#include <vector>

struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

Colour Mix(Colour a, Colour b, float t);
Colour Scaled(Colour c, float k);

class Picture {
public:
    Picture() = default;
    Picture(int width, int height, Colour fill = {});
    virtual ~Picture() = default;

    int Width() const { return width; }
    int Height() const { return height; }
    Colour& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    Colour At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    void Fill(Colour c);
    // Top-to-bottom blend from top to bottom colour.
    void VerticalGradient(Colour top, Colour bottom);
    // Blend from the centre colour to the edge colour by distance from (cx, cy) in units of radius.
    void RadialGradient(float cx, float cy, float radius, Colour centre, Colour edge);
    // Adds a soft round glow: colour × (1 - d/radius)^falloff inside the radius.
    void AddGlow(float cx, float cy, float radius, Colour colour, float falloff = 2.0f);
    // Adds count stars of random brightness and a few larger glinting ones.
    void AddStars(int count, uint32_t seed, Colour tint = {1.0f, 1.0f, 1.0f});
    // Multiplies each pixel by a tiling fractal noise between lo and hi (period = picture size).
    void ModulateNoise(int cells, int octaves, float lo, float hi, uint32_t seed);
    // Adds colour × noise (tiling fractal noise in 0..1, raised to power).
    void AddNoise(int cells, int octaves, Colour colour, float power, uint32_t seed);
    // Adds a horizontal band of light at row y with half-height h.
    void AddBand(float y, float h, Colour colour);
    // Draws a filled axis-aligned rectangle (clipped).
    void FillRect(int x0, int y0, int x1, int y1, Colour c);
    // Adds src scaled by k at (x, y) (clipped).
    void AddPicture(const Picture& src, int x, int y, float k = 1.0f);
    // Blends colour in by the coverage mask (0..1, same size as the picture).
    void Paint(const std::vector<float>& mask, Colour colour, float strength = 1.0f);
    void Rotate180();
    // Clamped 24-bit RGB, top row first, no padding.
    std::vector<uint8_t> ToRgb8() const;

private:
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
};

// Tiling value noise with `octaves` octaves at (u, v) in [0, 1): result in 0..1.
float TilingNoise(float u, float v, int cells, int octaves, uint32_t seed);

// Box-blurs a coverage mask in place (radius in pixels, separable, three passes ≈ Gaussian).
void BlurMask(std::vector<float>& mask, int width, int height, int radius);
