#pragma once
// Text drawn with FreeType and a DejaVu font into coverage masks, which the
// picture code paints with colours and glows.
#include <string>
#include <vector>

struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<float> coverage;  // 0..1 per pixel, top row first
};

class TextPainter {
public:
    // Opens the font file; Ok() is false (and every mask empty) when it cannot be loaded.
    explicit TextPainter(const char* fontPath);
    virtual ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    bool Ok() const { return face != nullptr; }
    // A width × height mask with text centred, at the largest pixel size (up to maxPixelSize)
    // whose ink fits inside the mask less margin on each side.
    TextMask Centred(const std::string& text, int width, int height, int maxPixelSize, int margin) const;

private:
    struct Extent {
        int left = 0, right = 0, top = 0, bottom = 0;  // ink box relative to the pen origin
    };
    Extent Measure(const std::string& text, int pixelSize) const;
    void Render(const std::string& text, int pixelSize, int penX, int baseline, TextMask& mask) const;

    void* library = nullptr;
    void* face = nullptr;
};

// The font every picture of the production uses.
const char* DefaultFontPath();

// The mask resampled (bilinear) to width × height: text laid out for one aspect ratio
// and stretched to a picture that the screen will squeeze back.
TextMask Resampled(const TextMask& mask, int width, int height);
