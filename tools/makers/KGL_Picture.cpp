/*
 * Paints on a row-major canvas of float colours, where each drawing call replaces, scales, blends
 * or adds to what is already there, so the order of calls shapes the result. Channels may climb
 * above 1 while light is being added; they are clamped only when the canvas is converted to bytes.
 * The noise and blur helpers work on plain coordinates and float masks, and a mask reaches the
 * canvas through Paint.
 */
#include "tools/makers/KGL_Picture.h"

#include "tools/makers/KGL_AuthorRandom.h"

#include <algorithm>
#include <cmath>

// t is not clamped here, so a value outside 0..1 extrapolates past the two colours.
Colour Mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scaled(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }

namespace {

void AddTo(Colour& dst, Colour c)
{
    dst.r += c.r;
    dst.g += c.g;
    dst.b += c.b;
}

// Adding 0.5 before truncation rounds to nearest: 0.5 becomes 128, and 1.0 becomes 255.5, which
// still truncates to 255.
uint8_t ToByte(float v)
{
    const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<uint8_t>(scaled);
}

// The slope is zero at t = 0 and t = 1, which hides the creases that linear blending would leave
// along lattice lines.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// One octave of value noise on a lattice of `cells` cells that wraps around.
float LatticeNoise(float u, float v, int cells, uint32_t seed)
{
    const float x = u * cells;
    const float y = v * cells;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = Smooth(x - x0);
    const float fy = Smooth(y - y0);
    auto corner = [&](int cx, int cy) {
        // The remainder of a negative number is negative in C++, hence the second step: with 8
        // cells, -1 wraps to 7 and 8 wraps to 0, so opposite edges share corners.
        const int wx = ((cx % cells) + cells) % cells;
        const int wy = ((cy % cells) + cells) % cells;
        return static_cast<float>(HashCell(wx, wy, seed) & 0xffff) / 65535.0f;
    };
    const float top = corner(x0, y0) + (corner(x0 + 1, y0) - corner(x0, y0)) * fx;
    const float bottom = corner(x0, y0 + 1) + (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Keeps a running window sum, so the cost per element does not grow with the radius. A stride of 1
// walks a row and a stride of the width walks a column. Positions beyond either end repeat the end
// value, which keeps borders from darkening.
void BlurLine(float* p, int count, int stride, int radius, std::vector<float>& scratch)
{
    scratch.resize(count);
    // The window still needs original values after p has been overwritten, so it reads from this
    // copy.
    for (int i = 0; i < count; ++i)
        scratch[i] = p[i * stride];
    float sum = 0.0f;
    const float inv = 1.0f / (2 * radius + 1);
    for (int i = -radius; i <= radius; ++i)
        sum += scratch[std::clamp(i, 0, count - 1)];
    for (int i = 0; i < count; ++i) {
        p[i * stride] = sum * inv;
        sum += scratch[std::clamp(i + radius + 1, 0, count - 1)] - scratch[std::clamp(i - radius, 0, count - 1)];
    }
}

} // namespace

// Each octave doubles the lattice and halves the weight: 4 cells and 3 octaves use lattices of 4,
// 8 and 16 with weights 0.5, 0.25 and 0.125. Dividing by their sum, 0.875, restores the full
// range. At least one octave is needed, or the division is 0 / 0.
float TilingNoise(float u, float v, int cells, int octaves, uint32_t seed)
{
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += LatticeNoise(u, v, cells << o, seed + 977u * o) * weight;
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

void BlurMask(std::vector<float>& mask, int width, int height, int radius)
{
    if (radius <= 0)
        return;
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            BlurLine(mask.data() + static_cast<size_t>(y) * width, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            BlurLine(mask.data() + x, height, width, radius, scratch);
    }
}

Picture::Picture(int w, int h, Colour fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

void Picture::Fill(Colour c) { std::fill(pixels.begin(), pixels.end(), c); }

void Picture::VerticalGradient(Colour top, Colour bottom)
{
    for (int y = 0; y < height; ++y) {
        // A one-row picture takes the top colour, avoiding a division by zero.
        const Colour c = Mix(top, bottom, height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f);
        for (int x = 0; x < width; ++x)
            At(x, y) = c;
    }
}

void Picture::RadialGradient(float cx, float cy, float radius, Colour centre, Colour edge)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Distances are measured from pixel centres, hence the half-pixel offset.
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            At(x, y) = Mix(centre, edge, std::min(d, 1.0f));
        }
}

void Picture::AddGlow(float cx, float cy, float radius, Colour colour, float falloff)
{
    const int x0 = std::max(0, static_cast<int>(cx - radius));
    const int x1 = std::min(width - 1, static_cast<int>(cx + radius) + 1);
    const int y0 = std::max(0, static_cast<int>(cy - radius));
    const int y1 = std::min(height - 1, static_cast<int>(cy + radius) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            // Skips the corners of the bounding box, where the power would get a negative base.
            if (d < 1.0f)
                AddTo(At(x, y), Scaled(colour, std::pow(1.0f - d, falloff)));
        }
}

// Every star makes the same calls to the generator in the same order, so a seed repeats its field
// at a given size; adding or moving a draw changes all later stars.
void Picture::AddStars(int count, uint32_t seed, Colour tint)
{
    AuthorRandom rng(seed);
    for (int i = 0; i < count; ++i) {
        const float x = rng.Range(0.0f, static_cast<float>(width));
        const float y = rng.Range(0.0f, static_cast<float>(height));
        // Cubing makes most stars faint: a draw of 0.5 gives 0.125, and the glow branch needs a
        // draw above about 0.843.
        const float b = std::pow(rng.Unit(), 3.0f);
        const Colour c = Mix(tint, {1.0f, 1.0f, 1.0f}, rng.Unit() * 0.6f);
        if (b > 0.6f) {
            AddGlow(x, y, 2.0f + b * 5.0f, Scaled(c, b * 0.5f), 2.5f);
            AddGlow(x, y, 1.5f, Scaled(c, 1.0f), 1.0f);
        } else {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            AddTo(At(ix, iy), Scaled(c, 0.25f + b));
        }
    }
}

void Picture::ModulateNoise(int cells, int octaves, float lo, float hi, uint32_t seed)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Dividing by the width, not width - 1, puts the column after the last one at u = 1,
            // which wraps to column 0 without a seam.
            const float n = TilingNoise(static_cast<float>(x) / width, static_cast<float>(y) / height, cells, octaves, seed);
            At(x, y) = Scaled(At(x, y), lo + (hi - lo) * n);
        }
}

void Picture::AddNoise(int cells, int octaves, Colour colour, float power, uint32_t seed)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float n = TilingNoise(static_cast<float>(x) / width, static_cast<float>(y) / height, cells, octaves, seed);
            AddTo(At(x, y), Scaled(colour, std::pow(n, power)));
        }
}

void Picture::AddBand(float y, float h, Colour colour)
{
    for (int row = 0; row < height; ++row) {
        const float d = std::fabs(row + 0.5f - y) / h;
        if (d >= 1.0f)
            continue;
        // The squared falloff leaves a quarter of the light halfway to the band's edge.
        const Colour c = Scaled(colour, (1.0f - d) * (1.0f - d));
        for (int x = 0; x < width; ++x)
            AddTo(At(x, row), c);
    }
}

// x1 and y1 are exclusive, so equal bounds draw nothing.
void Picture::FillRect(int x0, int y0, int x1, int y1, Colour c)
{
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            At(x, y) = c;
}

void Picture::AddPicture(const Picture& src, int px, int py, float k)
{
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            const int tx = px + x, ty = py + y;
            if (tx >= 0 && ty >= 0 && tx < width && ty < height)
                AddTo(At(tx, ty), Scaled(src.At(x, y), k));
        }
}

void Picture::Paint(const std::vector<float>& mask, Colour colour, float strength)
{
    const size_t n = std::min(mask.size(), pixels.size());
    // A strength above 1 hardens soft edges: coverage 0.5 at strength 2 paints fully.
    for (size_t i = 0; i < n; ++i)
        pixels[i] = Mix(pixels[i], colour, std::clamp(mask[i] * strength, 0.0f, 1.0f));
}

// Reversing row-major order flips both axes at once.
void Picture::Rotate180() { std::reverse(pixels.begin(), pixels.end()); }

std::vector<uint8_t> Picture::ToRgb8() const
{
    std::vector<uint8_t> out;
    out.reserve(pixels.size() * 3);
    for (const Colour& c : pixels) {
        out.push_back(ToByte(c.r));
        out.push_back(ToByte(c.g));
        out.push_back(ToByte(c.b));
    }
    return out;
}
