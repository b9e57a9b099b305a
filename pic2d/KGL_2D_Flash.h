#pragma once
// A full-screen overlay plane: a flat colour, or a picture added to the frame,
// that rises to full strength and falls back once triggered. Alphas and steps
// are 32-bit floats: a cycle lasts as many updates as their sums take.
#include "common/KGL_File.h"
#include "common/KGL_GL.h"
#include "common/KGL_TextureNames.h"
#include "pic2d/KGL_JpegImage.h"

#include <cstdint>
#include <memory>

class K2DReader;

// The parsing half of FlashOverlay::LoadPicture: the first record of an opened K2D file
// decoded into image and pixels. False (both untouched) when the file holds no picture or
// one larger than pictureMaxSide on a side; a line on stderr names the file.
bool DecodeOverlayPicture(K2DReader& reader, const char* path, JpegImage& image, std::unique_ptr<uint8_t[]>& pixels);

class FlashOverlay {
public:
    virtual ~FlashOverlay() = default;

    // Screen size; idle; forgets the picture.
    void SetScreen(int32_t width, int32_t height);
    // Colour of the plane (and tint of its picture); idle at alpha 0; fades 0.14; quad = screen.
    void SetColour(float newRed, float newGreen, float newBlue, float unused);
    void SetFadeIn(float step);
    void SetFadeOut(float step);
    // Loads the first picture of a K2D file into the plane's texture. A missing file shows
    // "K2D Scene File Not Founde." and the plane stays a flat colour, as does a file
    // without records.
    void LoadPicture(const char* path, FileCache* files = nullptr);
    // Starts a cycle unless one is running.
    void Trigger();
    // One tick of the cycle.
    void Update();
    void Draw() const;

    float Alpha() const { return alpha; }
    bool Idle() const { return idle != 0; }
    bool Falling() const { return falling != 0; }
    bool HasPicture() const { return hasPicture != 0; }
    GLuint PictureTexture() const { return textures[0]; }
    // Deletes the texture names this plane generated, and no other.
    void FreeTextures() { madeTextures.Free(); }
    size_t TextureCount() const { return madeTextures.Count(); }

private:
    bool AddsNothing() const;
    void DrawFlat() const;
    void DrawPicture() const;

    uint8_t hasPicture = 0;
    GLuint textures[2] = {};
    TextureNames madeTextures;
    JpegImage image;
    std::unique_ptr<uint8_t[]> pixels;
    uint8_t triggered = 0;
    float fadeOut = 0.0f;
    float fadeIn = 0.0f;
    uint8_t falling = 0;
    uint8_t idle = 1;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
    int32_t quadWidth = 0;
    int32_t quadHeight = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};
