/*
 * Lays out one line of text with FreeType and turns it into a coverage mask. Centred measures the
 * ink, shrinks the size until it fits, then has Render draw at the pen position worked out from
 * that box. Measuring and drawing both set the size and glyph slot of the one shared face, so even
 * the const methods change it and one painter must not serve two threads at once. Resampled works
 * on a finished mask and needs no font.
 */
#include "tools/makers/KGL_TextPainter.h"

#include <algorithm>
#include <cstdlib>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

FT_Face Face(void* f) { return static_cast<FT_Face>(f); }

} // namespace

const char* DefaultFontPath()
{
    const char* fromEnv = std::getenv("KAPLO_FONT");
    return fromEnv ? fromEnv : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

TextPainter::TextPainter(const char* fontPath)
{
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
        return;
    library = lib;
    FT_Face f = nullptr;
    // face is set only on success, so a failed load leaves it null and the destructor closes just
    // what was opened.
    if (FT_New_Face(lib, fontPath, 0, &f) == 0)
        face = f;
}

TextPainter::~TextPainter()
{
    // The face goes first: FT_Done_FreeType also frees the faces of its library, so the other
    // order would free this one twice.
    if (face)
        FT_Done_Face(Face(face));
    if (library)
        FT_Done_FreeType(static_cast<FT_Library>(library));
}

TextPainter::Extent TextPainter::Measure(const std::string& text, int pixelSize) const
{
    Extent e;
    FT_Set_Pixel_Sizes(Face(face), 0, static_cast<FT_UInt>(pixelSize));
    int pen = 0;
    bool first = true;
    for (unsigned char ch : text) {
        if (FT_Load_Char(Face(face), ch, FT_LOAD_DEFAULT) != 0)
            continue;
        const FT_GlyphSlot g = Face(face)->glyph;
        // FreeType metrics are in 1/64 pixel, hence the shift by 6. Heights here count upward from
        // the baseline.
        const int left = pen + static_cast<int>(g->metrics.horiBearingX >> 6);
        const int right = left + static_cast<int>(g->metrics.width >> 6);
        const int top = static_cast<int>(g->metrics.horiBearingY >> 6);
        const int bottom = top - static_cast<int>(g->metrics.height >> 6);
        if (g->metrics.width > 0) {
            // The first glyph with ink replaces the zero box; merging with it would always pull
            // the pen origin into the result. Spaces have no width and only move the pen.
            if (first) {
                e = {left, right, top, bottom};
                first = false;
            } else {
                e.left = std::min(e.left, left);
                e.right = std::max(e.right, right);
                e.top = std::max(e.top, top);
                e.bottom = std::min(e.bottom, bottom);
            }
        }
        pen += static_cast<int>(g->advance.x >> 6);
    }
    return e;
}

void TextPainter::Render(const std::string& text, int pixelSize, int penX, int baseline, TextMask& mask) const
{
    FT_Set_Pixel_Sizes(Face(face), 0, static_cast<FT_UInt>(pixelSize));
    int pen = penX;
    for (unsigned char ch : text) {
        if (FT_Load_Char(Face(face), ch, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = Face(face)->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = pen + g->bitmap_left + static_cast<int>(col);
                const int y = baseline - g->bitmap_top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= mask.width || y >= mask.height)
                    continue;
                float& dst = mask.coverage[static_cast<size_t>(y) * mask.width + x];
                // The larger coverage wins where glyphs overlap, so the mask stays within 0..1.
                // pitch, not width, steps between rows because rows may be padded.
                dst = std::max(dst, bm.buffer[row * bm.pitch + col] / 255.0f);
            }
        pen += static_cast<int>(g->advance.x >> 6);
    }
}

TextMask TextPainter::Centred(const std::string& text, int width, int height, int maxPixelSize, int margin) const
{
    TextMask mask{width, height, std::vector<float>(static_cast<size_t>(width) * height, 0.0f)};
    if (!face || text.empty())
        return mask;
    int size = maxPixelSize;
    Extent e = Measure(text, size);
    // Tries each size downward and stops at 4 even if the text is still too large; Render then
    // clips it at the mask's edge.
    while (size > 4 && (e.right - e.left > width - 2 * margin || e.top - e.bottom > height - 2 * margin)) {
        --size;
        e = Measure(text, size);
    }
    const int inkWidth = e.right - e.left;
    const int inkHeight = e.top - e.bottom;
    // The box is relative to the pen, so its offset is taken back out. In a mask 100 wide, ink
    // from 2 to 62 gives pen 20 - 2 = 18, and the ink starts at 20.
    const int penX = (width - inkWidth) / 2 - e.left;
    const int baseline = (height - inkHeight) / 2 + e.top;
    Render(text, size, penX, baseline, mask);
    return mask;
}

TextMask Resampled(const TextMask& mask, int width, int height)
{
    TextMask out{width, height, std::vector<float>(static_cast<size_t>(width) * height, 0.0f)};
    // An empty source has no pixel to read, and the clamps below would get an upper bound under
    // their lower one.
    if (mask.width == 0 || mask.height == 0)
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Maps pixel centres to pixel centres, then clamps to the source. From 4 wide to 8, x
            // = 1 reads 1.5 * 4 / 8 - 0.5 = 0.25, and x = 0 would read -0.25 and is held at 0.
            const float sx = std::clamp((x + 0.5f) * mask.width / width - 0.5f, 0.0f, mask.width - 1.0f);
            const float sy = std::clamp((y + 0.5f) * mask.height / height - 0.5f, 0.0f, mask.height - 1.0f);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, mask.width - 1), y1 = std::min(y0 + 1, mask.height - 1);
            const float fx = sx - x0, fy = sy - y0;
            auto at = [&](int px, int py) { return mask.coverage[static_cast<size_t>(py) * mask.width + px]; };
            const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
            const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
            out.coverage[static_cast<size_t>(y) * width + x] = top + (bottom - top) * fy;
        }
    return out;
}
