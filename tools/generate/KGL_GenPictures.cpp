// The production's 2D pictures: the loading picture, the logo pieces, the over
// layers, the picture flashes, the particle sprites and the two raw pictures.
#include "tools/generate/KGL_Generate.h"

#include "pic2d/KGL_K2DWriter.h"
#include "tools/makers/KGL_PictureJpeg.h"
#include "tools/makers/KGL_TextPainter.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// A glowing text picture: a blurred halo in glow colour under the crisp text in ink colour.
void PaintGlowText(Picture& p, const TextMask& mask, Colour glow, Colour ink, int blur)
{
    // The halo is a copy, so the blur leaves mask.coverage sharp for the ink pass at the end.
    std::vector<float> halo = mask.coverage;
    BlurMask(halo, mask.width, mask.height, blur);
    for (size_t i = 0; i < halo.size(); ++i) {
        // The index is split by the picture's width, so the mask must be exactly as wide as the
        // picture. It may have fewer rows: the loading title's 512 x 190 mask lights only the top
        // 190 rows of a 256-row picture.
        Colour& c = p.At(static_cast<int>(i % p.Width()), static_cast<int>(i / p.Width()));
        // Blurring thins the coverage, so it is raised by 2.2 and capped: 0.2 becomes 0.44, and
        // 0.5 reaches the cap of 1.
        const float h = std::min(1.0f, halo[i] * 2.2f);
        c = {c.r + glow.r * h, c.g + glow.g * h, c.b + glow.b * h};
    }
    // The ink goes on after the halo, otherwise the glow would be added over the letters and tint
    // them.
    p.Paint(mask.coverage, ink);
}

// Text laid out for a screen area of aspect (w:h) and stretched onto a size × size picture.
TextMask SquareText(const TextPainter& font, const std::string& text, int size, float aspect, int pixelSize, int margin)
{
    // A size of 128 at 4:3 is laid out on 128 x 96 and then stretched to 128 rows. The letters
    // stand a third too tall in the picture and look right again when it fills a 4:3 area.
    const int layoutHeight = static_cast<int>(size / aspect);
    return Resampled(font.Centred(text, size, layoutHeight, pixelSize, margin), size, size);
}

K2DRecord Record(uint8_t slot, const std::string& name, const Picture& p, int quality = 92)
{
    K2DRecord r;
    r.slot = slot;
    r.name = name;
    r.jpeg = PictureJpeg(p, quality);
    return r;
}

// Appends one K2D file to files. On refusal, files stays as it was and problem names the file, so
// callers only have to pass the false on.
bool AddK2D(std::vector<GeneratedFile>& files, const std::string& name, const std::vector<K2DRecord>& records,
            std::string& problem)
{
    std::vector<uint8_t> bytes = WriteK2D(records);
    // An empty result is how the writer's refusal shows here.
    if (bytes.empty()) {
        problem = "the K2D writer refused " + name;
        return false;
    }
    files.push_back({name, std::move(bytes)});
    return true;
}

// Paints a text band as wide as the picture onto it, its top row at row top.
void PaintBand(Picture& p, const TextMask& band, int top, Colour colour)
{
    // The band is copied into a mask of the picture's full size, because Paint gets bare coverage
    // values with no position. Nothing is clipped: top + band.height must stay within the picture,
    // as with 185 + 60 = 245 of 256 rows for the loading line.
    const size_t width = static_cast<size_t>(p.Width());
    TextMask placed{p.Width(), p.Height(), std::vector<float>(width * static_cast<size_t>(p.Height()), 0.0f)};
    for (int y = 0; y < band.height; ++y)
        for (size_t x = 0; x < width; ++x)
            placed.coverage[static_cast<size_t>(y + top) * width + x] = band.coverage[static_cast<size_t>(y) * width + x];
    p.Paint(placed.coverage, colour);
}

// Painted as one 512 x 256 picture so that gradient, stars and title run unbroken across the
// middle. MakePictureFiles cuts it into two halves of 256 columns.
Picture LoadingPicture(const TextPainter& font)
{
    Picture p(512, 256);
    p.VerticalGradient({0.02f, 0.02f, 0.08f}, {0.10f, 0.02f, 0.16f});
    p.AddStars(260, 41, {0.7f, 0.8f, 1.0f});
    p.AddGlow(256.0f, 120.0f, 240.0f, {0.10f, 0.12f, 0.30f}, 1.5f);
    PaintGlowText(p, font.Centred("KAPLO", 512, 190, 120, 30), {0.2f, 0.6f, 1.0f}, {0.95f, 0.97f, 1.0f}, 6);
    PaintBand(p, font.Centred("loading . . .", 512, 60, 22, 4), 185, {0.6f, 0.7f, 0.9f});
    return p;
}

// The columns x0 .. x0 + width of a picture, as a picture of their own.
Picture Columns(const Picture& whole, int x0, int width)
{
    // x0 + width must not pass the whole picture's width; the right half of the loading picture
    // reads columns 256 to 511.
    Picture part(width, whole.Height());
    for (int y = 0; y < whole.Height(); ++y)
        for (int x = 0; x < width; ++x)
            part.At(x, y) = whole.At(x0 + x, y);
    return part;
}

Picture LogoLetter(const TextPainter& font, char letter, int index)
{
    Picture p(128, 128);
    p.RadialGradient(64.0f, 64.0f, 96.0f, {0.22f, 0.08f, 0.34f}, {0.02f, 0.01f, 0.06f});
    // Dividing by 4 runs the blend over the five logo letters: 0 for the first, 0.5 for the third,
    // 1 for the last. A longer logo needs another divisor.
    p.AddGlow(64.0f, 64.0f, 70.0f, Scaled(Mix({0.1f, 0.5f, 1.0f}, {1.0f, 0.2f, 0.6f}, index / 4.0f), 0.35f), 1.4f);
    p.FillRect(0, 0, 128, 2, {0.5f, 0.8f, 1.0f});
    p.FillRect(0, 126, 128, 128, {0.5f, 0.8f, 1.0f});
    PaintGlowText(p, SquareText(font, std::string(1, letter), 128, 4.0f / 3.0f, 96, 6), {0.3f, 0.8f, 1.0f},
                  {1.0f, 1.0f, 1.0f}, 5);
    return p;
}

Picture CreditPiece(const TextPainter& font, const std::string& word)
{
    Picture p(128, 128);
    PaintGlowText(p, SquareText(font, word, 128, 4.0f / 3.0f, 40, 8), {1.0f, 0.55f, 0.1f}, {1.0f, 0.95f, 0.8f}, 4);
    return p;
}

// Over layer 0: a faint nebula and stars.
Picture OverStars()
{
    Picture p(256, 256);
    p.AddNoise(3, 4, {0.10f, 0.04f, 0.16f}, 2.5f, 301);
    p.AddStars(140, 302, {0.6f, 0.7f, 1.0f});
    return p;
}

// Over layer 1: scan bands drifting over the picture.
Picture OverBands()
{
    Picture p(256, 256);
    // The nine bands sit 28 apart, from 16 to 240, and their second value cycles through 3, 5 and
    // 7.
    for (int i = 0; i < 9; ++i)
        p.AddBand(16.0f + i * 28.0f, 3.0f + (i % 3) * 2.0f, {0.03f, 0.10f, 0.14f});
    p.AddGlow(128.0f, 128.0f, 180.0f, {0.06f, 0.02f, 0.10f}, 1.0f);
    return p;
}

// Over layer 2: light leaks in the corners.
Picture OverLeaks()
{
    Picture p(256, 256);
    p.AddGlow(0.0f, 0.0f, 200.0f, {0.30f, 0.05f, 0.20f}, 2.0f);
    p.AddGlow(256.0f, 256.0f, 220.0f, {0.05f, 0.15f, 0.35f}, 2.0f);
    p.AddGlow(256.0f, 20.0f, 120.0f, {0.25f, 0.18f, 0.05f}, 2.0f);
    return p;
}

Picture Burst()
{
    Picture p(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // The half pixel measures from pixel centres, which keeps the pattern symmetric about
            // 256, the line between the two middle pixels.
            const float dx = x + 0.5f - 256.0f, dy = y + 0.5f - 256.0f;
            const float a = std::atan2(dy, dx);
            const float d = std::sqrt(dx * dx + dy * dy) / 256.0f;
            // The cosine peaks twelve times a turn, once every 30 degrees, and a whole number of
            // peaks leaves no seam where atan2 jumps from pi to -pi. The eighth power narrows the
            // rays: 7.5 degrees off a peak, 0.5 falls to about 0.004.
            const float rays = std::pow(0.5f + 0.5f * std::cos(a * 12.0f), 8.0f) * std::exp(-d * 2.0f);
            p.At(x, y) = {rays * 0.9f, rays * 0.7f, rays * 0.35f};
        }
    p.AddGlow(256.0f, 256.0f, 200.0f, {1.0f, 0.8f, 0.5f}, 3.0f);
    p.Rotate180();
    return p;
}

Picture TitleFlash(const TextPainter& font)
{
    Picture p(512, 512);
    p.AddGlow(256.0f, 256.0f, 300.0f, {0.15f, 0.05f, 0.25f}, 1.5f);
    PaintGlowText(p, SquareText(font, "KAPLO", 512, 4.0f / 3.0f, 170, 30), {0.9f, 0.3f, 0.8f}, {1.0f, 1.0f, 1.0f}, 10);
    // The half turn comes last so that glow and text turn together. The pictures of over2.k2d,
    // over3.k2d and over4.k2d end this way; the three layers of over.k2d do not.
    p.Rotate180();
    return p;
}

Picture Rings()
{
    Picture p(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const float d = std::hypot(x + 0.5f - 256.0f, y + 0.5f - 256.0f) / 256.0f;
            // Ring n peaks where sqrt(d) * 9 = n, so its radius is 256 * n * n / 81 pixels: about
            // 28 for the third ring and 114 for the sixth, wider apart towards the edge. The min
            // keeps the fade from going negative in the corners, where d exceeds 1.
            const float ring = std::pow(0.5f + 0.5f * std::cos(std::sqrt(d) * 9.0f * 2.0f * kPi), 10.0f) * (1.0f - std::min(d, 1.0f));
            p.At(x, y) = {ring * 0.2f, ring * 0.8f, ring * 1.0f};
        }
    p.Rotate180();
    return p;
}

Picture Sparkle()
{
    Picture p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = std::fabs(x + 0.5f - 16.0f), dy = std::fabs(y + 0.5f - 16.0f);
            // Each term is one arm of the cross: the exponential makes it thin across, and the
            // linear factor fades it out along its length, 16 pixels from the centre.
            const float cross = std::exp(-dx * 1.2f) * std::max(0.0f, 1.0f - dy / 16.0f) + std::exp(-dy * 1.2f) * std::max(0.0f, 1.0f - dx / 16.0f);
            p.At(x, y) = {cross, cross, cross};
        }
    return p;
}

Picture Ring32()
{
    Picture p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float d = std::hypot(x + 0.5f - 16.0f, y + 0.5f - 16.0f);
            // A bell curve around radius 10: two pixels to either side the value is down to about
            // 0.3, and at the picture's edge it is practically 0.
            const float v = std::exp(-(d - 10.0f) * (d - 10.0f) * 0.3f);
            p.At(x, y) = {v, v, v};
        }
    return p;
}

Picture SoftDot()
{
    Picture p(32, 32);
    p.AddGlow(16.0f, 16.0f, 15.5f, {1.0f, 1.0f, 1.0f}, 2.2f);
    p.AddGlow(16.0f, 16.0f, 5.0f, {0.5f, 0.5f, 0.5f}, 1.0f);
    return p;
}

// The flare glow: black edges (the texture is not clamped), a hot core, four thin rays.
Picture FlareGlow()
{
    Picture p(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float dx = std::fabs(x + 0.5f - 64.0f), dy = std::fabs(y + 0.5f - 64.0f);
            const float d = std::hypot(dx, dy) / 64.0f;
            // Fade reaches 0 at 64 pixels from the centre and stays there in the corners; it
            // scales the rays and the core, which keeps the edges black.
            const float fade = std::max(0.0f, 1.0f - d);
            const float rays = (std::exp(-dy * 0.8f) + std::exp(-dx * 0.8f)) * fade * fade * 0.6f;
            // The second term is a faint ring of height 0.12 at 0.55 of the half width, about 35
            // pixels out.
            const float halo = std::pow(fade, 3.0f) * 0.7f + std::exp(-(d - 0.55f) * (d - 0.55f) * 300.0f) * 0.12f;
            const float v = rays + halo;
            p.At(x, y) = {v, v * 0.97f, v * 0.92f};
        }
    p.AddGlow(64.0f, 64.0f, 10.0f, {1.0f, 1.0f, 1.0f}, 1.0f);
    return p;
}

Picture Halo()
{
    Picture p(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float d = std::hypot(x + 0.5f - 128.0f, y + 0.5f - 128.0f) / 128.0f;
            // The ring peaks at 0.8, about 90 pixels from the centre, and has sunk below 0.001
            // where it meets the edge.
            const float v = std::exp(-(d - 0.7f) * (d - 0.7f) * 80.0f) * 0.8f;
            p.At(x, y) = {v * 0.6f, v * 0.8f, v};
        }
    return p;
}

} // namespace

// Returned to the caller as a picture, not added to the generated files. The tagline band covers
// rows 118 to 157 of 165.
Picture DialogPicture()
{
    TextPainter font(DefaultFontPath());
    Picture p(420, 165);
    p.VerticalGradient({0.03f, 0.03f, 0.10f}, {0.12f, 0.03f, 0.18f});
    p.AddStars(180, 91, {0.7f, 0.8f, 1.0f});
    p.AddGlow(210.0f, 70.0f, 200.0f, {0.10f, 0.10f, 0.30f}, 1.5f);
    PaintGlowText(p, font.Centred("KAPLO", 420, 120, 90, 10), {0.2f, 0.6f, 1.0f}, {0.95f, 0.97f, 1.0f}, 5);
    PaintBand(p, font.Centred("a real-time production", 420, 40, 16, 2), 118, {0.7f, 0.75f, 0.95f});
    return p;
}

// Stops at the first failure with problem set; files appended before it remain in the list, so a
// false result can come with a partly filled one.
bool MakePictureFiles(std::vector<GeneratedFile>& files, std::string& problem)
{
    TextPainter font(DefaultFontPath());
    if (!font.Ok()) {
        problem = std::string("cannot load the font ") + DefaultFontPath();
        return false;
    }
    // The loading screen shows slot 0 on the left and its copy, drawn with slot 1's own picture, on the right.
    const Picture loading = LoadingPicture(font);
    if (!AddK2D(files, "load.k2d",
                {Record(0, "loading left", Columns(loading, 0, 256)), Record(1, "loading right", Columns(loading, 256, 256))},
                problem))
        return false;

    std::vector<K2DRecord> letters;
    const std::string logo = "KAPLO";
    // The loop index serves as slot number and as the letter's place in the colour blend.
    for (int i = 0; i < 5; ++i)
        letters.push_back(Record(static_cast<uint8_t>(i), std::string("letter ") + logo[i], LogoLetter(font, logo[i], i)));
    if (!AddK2D(files, "logo_h.k2d", letters, problem))
        return false;

    const char* credits[8] = {"CODE", "MESHES", "PIXELS", "MUSIC", "TIMING", "ALL", "BY", "KAPLO"};
    std::vector<K2DRecord> pieces;
    for (int i = 0; i < 8; ++i)
        pieces.push_back(Record(static_cast<uint8_t>(i), credits[i], CreditPiece(font, credits[i])));
    if (!AddK2D(files, "logo_d.k2d", pieces, problem))
        return false;

    if (!AddK2D(files, "over.k2d", {Record(0, "stars", OverStars()), Record(1, "bands", OverBands()), Record(2, "leaks", OverLeaks())},
                problem))
        return false;
    // The chain stops at the first refusal, so problem names that file and the ones after it are
    // not painted.
    if (!AddK2D(files, "over2.k2d", {Record(0, "burst", Burst())}, problem) ||
        !AddK2D(files, "over3.k2d", {Record(0, "title", TitleFlash(font))}, problem) ||
        !AddK2D(files, "over4.k2d", {Record(0, "rings", Rings())}, problem))
        return false;
    // The particle system draws with the last record's picture; the others are kept beside it.
    if (!AddK2D(files, "part.k2d", {Record(0, "sparkle", Sparkle(), 95), Record(1, "ring", Ring32(), 95), Record(2, "dot", SoftDot(), 95)},
                problem))
        return false;
    // These two go in as bare JPEG bytes, without K2D records around them.
    files.push_back({"raw.dat", PictureJpeg(FlareGlow(), 95)});
    files.push_back({"raw2.dat", PictureJpeg(Halo(), 92)});
    return true;
}
