/*
 * Fills a fixed set of layers from a picture file and draws them as flat pictures on the screen,
 * one texture to a slot. Init makes the textures and stores the screen size, so it comes before
 * Load, which decodes, uploads and then drops pixels no longer needed. Loading sets no drawn size
 * or place; SetSize and SetPosition do that before Draw. Setters given a slot outside the range do
 * nothing.
 */
#include "pic2d/KGL_Scene2D.h"

#include "common/KGL_Messages.h"
#include "common/KGL_ScreenProjection.h"
#include "pic2d/KGL_K2D.h"

void Scene2D::Init(int32_t newWidth, int32_t newHeight, int32_t newDepth)
{
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    glEnable(GL_TEXTURE_2D);
    // Rows are packed: 5 RGB pixels take 15 bytes, where the default alignment of 4 would step 16
    // a row and shear the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    madeTextures.Generate(sceneLayers, textures);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
}

void Scene2D::UploadPicture(int slot)
{
    const Layer2D& layer = layers[slot];
    glBindTexture(GL_TEXTURE_2D, textures[slot]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, layer.imageWidth, layer.imageHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 layer.Pixels());
}

namespace {
// Subtracts the picture's area from what the file may still decode; false when it does not fit.
// A picture too large on a side is left to its layer to refuse.
bool TakeArea(std::span<const uint8_t> stream, size_t& areaLeft)
{
    JpegImage probe;
    probe.ReadSizeFromStream(stream);
    if (probe.Width() <= 0 || probe.Height() <= 0 || probe.Width() > pictureMaxSide || probe.Height() > pictureMaxSide)
        return true;
    // With both sides at most 8192 the area is at most 67108864, the whole allowance, so the
    // largest picture fits if it comes alone.
    size_t area = size_t(probe.Width()) * size_t(probe.Height());
    if (area > areaLeft)
        return false;
    areaLeft -= area;
    return true;
}
} // namespace

void DecodeSceneLayers(K2DReader& reader, const char* path, std::span<Layer2D, sceneLayers> layers,
                       const std::function<void(int slot)>& loaded)
{
    K2DPicture picture;
    size_t areaLeft = pictureMaxSceneArea;
    while (reader.Next(picture)) {
        if (!Scene2D::ValidSlot(picture.slot)) {
            Warn("%s: picture \"%s\" names slot %d, outside 0..9; skipped", path, picture.name.c_str(),
                 picture.slot);
            continue;
        }
        if (!TakeArea(picture.stream, areaLeft)) {
            Warn("%s: picture \"%s\" would take the file's pictures beyond %zu Mpixel; skipped", path,
                 picture.name.c_str(), pictureMaxSceneArea >> 20);
            continue;
        }
        // A later record for the same slot replaces the earlier picture, though both were charged
        // to the area.
        if (layers[size_t(picture.slot)].LoadFromStream(picture.stream))
            loaded(picture.slot);
    }
}

void Scene2D::Load(const char* path, FileCache* files)
{
    K2DReader reader;
    if (!reader.Open(path, k2dSceneNotFound, files))
        return;
    DecodeSceneLayers(reader, path, layers, [this](int slot) {
        layers[slot].SetScreenSize(width, height);
        // The upload reads the pixels, so it has to come before their release.
        UploadPicture(slot);
        layers[slot].ReleasePixelsAfterUpload();
    });
}

void Scene2D::Draw()
{
    glPushMatrix();
    LoadScreenProjection(width, height);
    // Slots are drawn in ascending order, so a higher slot lies over a lower one; the layer's z
    // plays no part.
    for (int slot = 0; slot < sceneLayers; ++slot) {
        Layer2D& layer = layers[slot];
        if (!(layer.ownsPixels || layer.isCopy) || !layer.visible)
            continue;
        glBindTexture(GL_TEXTURE_2D, textures[slot]);
        // The texture of a running effect is sent again at each draw, since StepEffects uploads
        // nothing itself.
        if (layer.effectRunning && layer.ownsPixels)
            glTexImage2D(GL_TEXTURE_2D, 0, 3, distortSize, distortSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         layer.Pixels());
        layer.Draw();
        layer.RestoreAnchor();
    }
    glPopMatrix();
}

Layer2D& Scene2D::Layer(int slot)
{
    // An invalid slot yields spare, which Draw never visits, so the caller can write to the result
    // either way.
    return ValidSlot(slot) ? layers[slot] : spare;
}

void Scene2D::SetOpacity(float value, int slot)
{
    if (ValidSlot(slot))
        layers[slot].opacity = value;
}

void Scene2D::SetPosition(int32_t x, int32_t y, int32_t z, int slot)
{
    if (!ValidSlot(slot))
        return;
    Layer2D& layer = layers[slot];
    layer.SetPosition(x, y, z);
    if (!layer.hasCopies)
        return;
    // Copies line up to the right in slot order: a source at x 20 with drawn width 100 puts them
    // at 120, 220 and so on.
    const int32_t step = layer.drawnWidth;
    const int32_t row = layer.y;
    int32_t nextX = layer.x + step;
    for (int i = 0; i < sceneLayers; ++i) {
        Layer2D& copy = layers[i];
        if (copy.sourceSlot != slot || !copy.followsSource)
            continue;
        copy.SetPosition(nextX, row, 0);
        nextX += step;
    }
}

void Scene2D::MoveBy(int32_t dx, int32_t dy, int32_t dz, int slot)
{
    if (ValidSlot(slot))
        layers[slot].MoveBy(dx, dy, dz);
}

void Scene2D::SetSize(int32_t w, int32_t h, int slot)
{
    if (ValidSlot(slot))
        layers[slot].SetSize(w, h);
}

// Copies settings and position but neither pixels, texture nor drawn size: the destination still
// shows its own slot's texture. Its corners stay as they were until SetPosition, MoveBy or SetSize
// rebuilds them.
void Scene2D::CloneLayer(int destination, int source, int32_t dx, int32_t dy)
{
    if (!ValidSlot(destination) || !ValidSlot(source))
        return;
    Layer2D& d = layers[destination];
    Layer2D& s = layers[source];
    d.imageWidth = s.imageWidth;
    d.imageHeight = s.imageHeight;
    d.additive = s.additive;
    d.opacity = s.opacity;
    d.useOpacity = s.useOpacity;
    d.brightness = s.brightness;
    d.scaleX = s.scaleX;
    d.scaleY = s.scaleY;
    // Place and anchor both take the offset, so RestoreAnchor does not undo it.
    d.x = s.x + dx;
    d.anchorX = s.anchorX + dx;
    d.y = s.y + dy;
    d.anchorY = s.anchorY + dy;
    s.hasCopies = 1;
    d.MarkCopy(source);
}

void Scene2D::StartEffect(int slot)
{
    if (ValidSlot(slot))
        layers[slot].StartEffect();
}

void Scene2D::StepEffects()
{
    for (Layer2D& layer : layers)
        if (layer.effectRunning == 1)
            layer.StepEffect();
}
