/*
 * Runs a triggered fade over the whole screen and draws it as a blended rectangle, plain or
 * textured. SetScreen comes first, because SetColour copies the screen size into the quad and
 * resets both fade steps; custom steps and the picture follow. Trigger then starts a cycle, Update
 * moves alpha up and back down, and Draw only reads the result.
 */
#include "pic2d/KGL_2D_Flash.h"

#include "common/KGL_Messages.h"
#include "common/KGL_ScreenProjection.h"
#include "pic2d/KGL_K2D.h"

void FlashOverlay::SetScreen(int32_t width, int32_t height)
{
    screenWidth = width;
    screenHeight = height;
    triggered = 0;
    falling = 0;
    idle = 1;
    hasPicture = 0;
}

void FlashOverlay::SetColour(float newRed, float newGreen, float newBlue, float)
{
    triggered = 0;
    falling = 0;
    idle = 1;
    red = newRed;
    green = newGreen;
    blue = newBlue;
    alpha = 0.0f;
    fadeIn = 0.14f;
    fadeOut = 0.14f;
    quadWidth = screenWidth;
    quadHeight = screenHeight;
}

// A step of 0 would hold alpha at 0, so the cycle would never end and later triggers would be
// ignored.
void FlashOverlay::SetFadeIn(float step)
{
    fadeIn = step;
}

void FlashOverlay::SetFadeOut(float step)
{
    fadeOut = step;
}

bool DecodeOverlayPicture(K2DReader& reader, const char* path, JpegImage& image, std::unique_ptr<uint8_t[]>& pixels)
{
    K2DPicture picture;
    if (!reader.Next(picture)) {
        Warn("%s: no picture in the file; the plane stays a flat colour", path);
        return false;
    }
    // Working on a copy leaves the caller's image untouched if the size is refused, and the check
    // runs before any pixel memory is allocated.
    JpegImage probe = image;
    probe.ReadSizeFromStream(picture.stream);
    if (probe.Width() > pictureMaxSide || probe.Height() > pictureMaxSide) {
        Warn("%s: picture of %d x %d pixels is too large; the plane stays a flat colour", path, probe.Width(),
             probe.Height());
        return false;
    }
    image = probe;
    // make_unique zeroes the buffer, so rows the decoder does not deliver stay black.
    pixels = std::make_unique<uint8_t[]>(image.PixelBytes());
    image.ReadPixelsFromStream(picture.stream, pixels.get(), image.PixelBytes());
    return true;
}

void FlashOverlay::LoadPicture(const char* path, FileCache* files)
{
    K2DReader reader;
    if (!reader.Open(path, k2dSceneNotFound, files))
        return;
    glEnable(GL_TEXTURE_2D);
    // Rows are packed without padding: a picture 5 pixels wide has 15-byte rows, which the default
    // alignment of 4 would read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!textures[0])
        madeTextures.Generate(2, textures);
    if (!DecodeOverlayPicture(reader, path, image, pixels))
        return;
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The texture has no alpha channel, so modulation tints the picture with the plane's colour
    // and takes alpha from glColor4f alone.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, image.Width(), image.Height(), 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.get());
    pixels.reset();  // the driver keeps its own copy; nothing reads ours
    hasPicture = 1;
}

void FlashOverlay::Trigger()
{
    if (triggered)
        return;
    idle = 0;
    alpha = 0.0f;
    triggered = 1;
}

void FlashOverlay::Update()
{
    if (idle)
        return;
    if (falling)
        alpha -= fadeOut;
    else
        alpha += fadeIn;
    // With the default step of 0.14 the eighth update reaches about 1.12 and turns the fade
    // around. The overshoot is kept, so the fall starts from there; OpenGL clamps it to 1 when
    // drawing.
    if (alpha > 1.0f)
        falling = 1;
    if (alpha < 0.0f) {
        alpha = 0.0f;
        idle = 1;
        falling = 0;
        triggered = 0;
    }
}

// At alpha 0 the plane adds nothing to any pixel (every fragment is weighted by its alpha and
// writes no depth), so its quad is not sent; the state it leaves behind is the same.
bool FlashOverlay::AddsNothing() const
{
    return alpha <= 0.0f;
}

void FlashOverlay::DrawFlat() const
{
    glDisable(GL_TEXTURE_2D);
    glColor4f(red, green, blue, alpha);
    if (!AddsNothing())
        DrawScreenRect(float(quadWidth), float(quadHeight));
}

// The picture is stretched over the screen turned by 180 degrees and added with strength alpha.
void FlashOverlay::DrawPicture() const
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glColor4f(red, green, blue, alpha);
    if (AddsNothing()) {
        glTexCoord2f(1.0f, 1.0f);  // the texture coordinate the quad leaves current
        return;
    }
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3i(0, 0, 0);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3i(quadWidth, 0, 0);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3i(quadWidth, quadHeight, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3i(0, quadHeight, 0);
    glEnd();
}

void FlashOverlay::Draw() const
{
    glPushMatrix();
    LoadScreenProjection(screenWidth, screenHeight);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    // This blend mode serves the flat colour, which covers the frame in proportion to alpha;
    // DrawPicture replaces it with an additive one.
    glBlendFunc(GL_SRC_ALPHA, alpha == 0.0f ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    if (hasPicture)
        DrawPicture();
    else
        DrawFlat();
    // These are fixed values, not the caller's earlier state: blending ends up off, and texturing,
    // lighting and colour material on. The blend function is left as last set.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPopMatrix();
}
