// The textures of the 3D scenes.
#include "tools/generate/KGL_Generate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

} // namespace

Picture NebulaSky(int size, Colour deep, Colour glow, uint32_t seed)
{
    Picture p(size, size);
    p.VerticalGradient(Scaled(deep, 0.6f), deep);
    // The noise layers and the stars take different offsets from the one seed, so they do not
    // repeat each other's pattern, yet the same seed gives the same sky.
    p.AddNoise(3, 5, glow, 3.0f, seed);
    p.AddNoise(6, 4, Scaled(Mix(glow, {1.0f, 0.4f, 0.8f}, 0.5f), 0.5f), 4.0f, seed + 11);
    // The star count follows the area: a 256 picture asks for 218.
    p.AddStars(size * size / 300, seed + 5, {0.8f, 0.9f, 1.0f});
    return p;
}

Picture NeonGrid(int size, Colour line, Colour ground, int cells)
{
    Picture p(size, size, ground);
    p.ModulateNoise(4, 3, 0.6f, 1.2f, 77);
    // Kept as a float so that the cells stay evenly spaced when size is not a multiple of cells,
    // which must be above zero.
    const float pitch = static_cast<float>(size) / cells;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = std::fabs(std::fmod(x + 0.5f, pitch) - pitch * 0.5f);
            const float dy = std::fabs(std::fmod(y + 0.5f, pitch) - pitch * 0.5f);
            const float edge = pitch * 0.5f - std::min(dx, dy);
            // Two falloffs are summed, a tight bright core and a faint wide halo. At edge 0 the
            // glow is 1.25; at edge 5 the core has dropped to about 0.01 while the halo still
            // gives about 0.12.
            const float glow = std::exp(-edge * 0.9f) + 0.25f * std::exp(-edge * 0.15f);
            Colour& c = p.At(x, y);
            c = {c.r + line.r * glow, c.g + line.g * glow, c.b + line.b * glow};
        }
    return p;
}

Picture StudioEnvironment(int size, Colour top, Colour bottom, Colour hot)
{
    // A sphere map: the middle of the picture faces the viewer, the rim is behind.
    Picture p(size, size);
    // Positions and radii below are fractions of size, so the layout is the same at any
    // resolution.
    p.VerticalGradient(top, bottom);
    p.AddBand(size * 0.45f, size * 0.06f, Scaled(hot, 0.9f));
    p.AddGlow(size * 0.3f, size * 0.28f, size * 0.22f, hot, 2.0f);
    p.AddGlow(size * 0.72f, size * 0.35f, size * 0.12f, Scaled(hot, 0.8f), 1.5f);
    p.AddGlow(size * 0.5f, size * 0.5f, size * 0.5f, Scaled(top, 0.4f), 1.0f);
    // Comes last so that the noise also breaks up the band and the glows. The seed is fixed, so
    // only size and colours change the result.
    p.ModulateNoise(4, 3, 0.8f, 1.15f, 5);
    return p;
}

Picture Iridescent(int size, uint32_t seed)
{
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float n = TilingNoise(static_cast<float>(x) / size, static_cast<float>(y) / size, 4, 4, seed);
            // A rise of one third in the noise runs through a full colour cycle.
            const float a = n * 6.0f * kPi;
            // The channels are about a third of a cycle apart, so they peak in turn and the hue
            // shifts. Red and green stay within 0.1 to 1, blue within 0.2 to 1.
            p.At(x, y) = {0.55f + 0.45f * std::sin(a), 0.55f + 0.45f * std::sin(a + 2.1f), 0.6f + 0.4f * std::sin(a + 4.2f)};
        }
    return p;
}

Picture Dunes(int size, Colour light, Colour dark, uint32_t seed)
{
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            const float n = TilingNoise(u, v, 4, 5, seed);
            // There are 24 ripples from top to bottom, bent by the noise. The whole number lets
            // the bottom edge run on into the top.
            const float ripple = 0.5f + 0.5f * std::sin((v * 24.0f + n * 6.0f) * 2.0f * kPi);
            // The ripple is multiplied by n, so it fades where the noise is low. With n = 0.5 the
            // mix runs from 0.275 in a trough to 0.6 on a crest.
            p.At(x, y) = Mix(dark, light, 0.35f * n + 0.65f * ripple * n + 0.1f);
        }
    return p;
}

Picture Panels(int size, Colour base, Colour glow, uint32_t seed)
{
    Picture p(size, size, base);
    p.ModulateNoise(8, 4, 0.5f, 1.3f, seed);
    const int cells = 8;
    // Whole-number division: size should be a multiple of 8, or a strip at the right and bottom
    // gets no panels. A size of 256 gives a pitch of 32.
    const int pitch = size / cells;
    for (int cy = 0; cy < cells; ++cy)
        for (int cx = 0; cx < cells; ++cx) {
            // A hash of cell and seed picks the lit panels, so the choice is repeatable without a
            // random generator. The unsigned constants make the products wrap instead of
            // overflowing.
            const uint32_t h = (cx * 73856093u) ^ (cy * 19349663u) ^ seed;
            if (h % 3 == 0)
                p.FillRect(cx * pitch + 3, cy * pitch + pitch / 3, cx * pitch + pitch - 3, cy * pitch + pitch / 3 + 3, glow);
            // Each cell draws just its top and left seams; the neighbours supply the other two.
            p.FillRect(cx * pitch, cy * pitch, cx * pitch + pitch, cy * pitch + 1, Scaled(base, 0.3f));
            p.FillRect(cx * pitch, cy * pitch, cx * pitch + 1, cy * pitch + pitch, Scaled(base, 0.3f));
        }
    return p;
}

Picture SunsetEnvironment(int size)
{
    Picture p(size, size);
    p.VerticalGradient({1.0f, 0.85f, 0.5f}, {0.35f, 0.05f, 0.15f});
    p.AddGlow(size * 0.5f, size * 0.42f, size * 0.35f, {1.0f, 0.7f, 0.3f}, 1.6f);
    p.AddBand(size * 0.62f, size * 0.05f, {0.6f, 0.2f, 0.1f});
    p.ModulateNoise(4, 3, 0.85f, 1.1f, 9);
    return p;
}

Picture Caustics(int size, Colour base, Colour light, uint32_t seed)
{
    Picture p(size, size, base);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            const float n = TilingNoise(u, v, 6, 3, seed);
            // Lines appear where the sine crosses zero, at each step of 0.2 in the noise. The
            // sixth power thins them: halfway up the sine, 0.5 becomes about 0.016.
            const float line = std::pow(1.0f - std::fabs(std::sin(n * 5.0f * kPi)), 6.0f);
            Colour& c = p.At(x, y);
            c = {c.r + light.r * line, c.g + light.g * line, c.b + light.b * line};
        }
    return p;
}

Picture Stripes(int size, Colour a, Colour b, int count)
{
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A whole count makes the left and right edges meet. The picture depends on x alone,
            // so the stripes are vertical.
            const float s = 0.5f + 0.5f * std::sin((static_cast<float>(x) / size * count) * 2.0f * kPi);
            // The fourth power narrows the b stripes and leaves wide bands of a: the midpoint 0.5
            // becomes 0.0625.
            p.At(x, y) = Mix(a, b, std::pow(s, 4.0f));
        }
    return p;
}
