/*
 * Holds one picture with its place, size and blending, and draws it as a textured quad on the
 * screen. LoadFromStream fills the pixel buffer, SetSize and SetPosition work out the corners
 * through RebuildQuad, and Draw sends them with the texture the caller has bound. The anchor is
 * the resting place that SetPosition records and RestoreAnchor returns to. The distortion effect
 * needs the pixel buffer after the upload, so only pictures of distortSize on both sides keep it.
 */
#include "pic2d/KGL_Scene2D.h"

#include "common/KGL_Messages.h"
#include "common/KGL_Truncate.h"

bool Layer2D::LoadFromStream(std::span<const uint8_t> stream)
{
    // Works on a copy, so a refused picture leaves the layer's earlier picture and settings in
    // place.
    JpegImage probe = image;
    probe.ReadSizeFromStream(stream);
    if (probe.Width() > pictureMaxSide || probe.Height() > pictureMaxSide) {
        Warn("K2D picture of %d x %d pixels is too large; the layer is not loaded", probe.Width(), probe.Height());
        return false;
    }
    useOpacity = 1;
    brightness = 0.7f;
    additive = 0;
    image = probe;
    imageWidth = image.Width();
    imageHeight = image.Height();
    effect.Reset();
    // Sized from the image assigned above, and zeroed, so rows that a broken stream never delivers
    // are black.
    pixels = std::make_unique<uint8_t[]>(image.PixelBytes());
    image.ReadPixelsFromStream(stream, pixels.get(), image.PixelBytes());
    ownsPixels = 1;
    effectRunning = 0;
    isCopy = 0;
    hasCopies = 0;
    visible = 1;
    sourceSlot = -1;
    return true;
}

void Layer2D::SetScreenSize(int32_t w, int32_t h)
{
    screenWidth = w;
    screenHeight = h;
}

void Layer2D::RebuildQuad()
{
    // y counts down from the top of the screen but the quad is placed from the bottom: screen
    // height 480, y 100 and drawn height 50 give bottom 330 and top 380.
    bottom = screenHeight - y - drawnHeight;
    const int32_t top = bottom + drawnHeight;
    const int32_t left = x;
    const int32_t right = x + drawnWidth;
    corners[0] = {left, top};
    corners[1] = {left, bottom};
    corners[2] = {right, bottom};
    corners[3] = {right, top};
}

void Layer2D::SetPosition(int32_t newX, int32_t newY, int32_t newZ)
{
    anchorX = x = newX;
    anchorY = y = newY;
    anchorZ = z = newZ;
    RebuildQuad();
}

void Layer2D::MoveBy(int32_t dx, int32_t dy, int32_t dz)
{
    x += dx;
    y += dy;
    z += dz;
    RebuildQuad();
}

void Layer2D::SetSize(int32_t w, int32_t h)
{
    // A layer without a picture has nothing to scale: its quad stays empty.
    scaleX = imageWidth ? static_cast<float>(w) / static_cast<float>(imageWidth) : 0.0f;
    scaleY = imageHeight ? static_cast<float>(h) / static_cast<float>(imageHeight) : 0.0f;
    drawnWidth = TruncateToInt32(static_cast<float>(imageWidth) * scaleX);
    drawnHeight = TruncateToInt32(static_cast<float>(imageHeight) * scaleY);
    RebuildQuad();
}

void Layer2D::MarkCopy(int32_t source)
{
    isCopy = 1;
    sourceSlot = source;
    followsSource = 1;
}

void Layer2D::DrawQuad() const
{
    glBegin(GL_QUADS);
    // The first row in the buffer is the picture's top, so texture coordinate 0 belongs to the
    // upper corners.
    glTexCoord2f(0.0f, 0.0f);
    glVertex3i(corners[0].x, corners[0].y, 0);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3i(corners[1].x, corners[1].y, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3i(corners[2].x, corners[2].y, 0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3i(corners[3].x, corners[3].y, 0);
    glEnd();
}

void Layer2D::Draw() const
{
    if (unlit)
        glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Blended quads leave no depth, so they cannot hide what is drawn after them.
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    const bool weighted = useOpacity || additive;
    if (weighted)
        glColor4f(brightness, brightness, brightness, opacity);
    else
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // At opacity 0 every fragment is weighted by 0 and writes no depth: the quad changes no
    // pixel, so it is not sent; the state it leaves behind is the same.
    if (weighted && opacity <= 0.0f)
        glTexCoord2f(1.0f, 0.0f);
    else
        DrawQuad();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    if (unlit)
        glEnable(GL_LIGHTING);
}

void Layer2D::RestoreAnchor()
{
    // Only the position goes back; the corners keep their last place until the next RebuildQuad.
    x = anchorX;
    y = anchorY;
    z = anchorZ;
}

bool Layer2D::CanRunEffect() const
{
    return ownsPixels && pixels && imageWidth == distortSize && imageHeight == distortSize;
}

void Layer2D::ReleasePixelsAfterUpload()
{
    if (!CanRunEffect())
        pixels.reset();
}

void Layer2D::StartEffect()
{
    if (!CanRunEffect())
        return;
    effect.Init(distortSize, distortSize, pixels.get());
    if (effect.Ready())
        effectRunning = 1;
}

void Layer2D::StepEffect()
{
    if (!effect.Ready())
        return;
    effectRunning = 1;
    effect.Advance();
    effect.Render();
}
