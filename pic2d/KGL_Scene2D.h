#pragma once
// pic2d/: the production's 2D side: picture scenes, overlay planes, the 2D effects, JPEG and K2D pictures.
// Picture scenes: up to ten textured layers loaded from one K2D file and drawn
// in slot order with an orthographic projection of one unit per screen pixel.
// Positions are given with y downward from the top edge of the screen; the
// quads are built in OpenGL window units (origin bottom-left).
#include "common/KGL_File.h"
#include "common/KGL_GL.h"
#include "common/KGL_TextureNames.h"
#include "pic2d/KGL_2D_Distort.h"
#include "pic2d/KGL_JpegImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

inline constexpr int sceneLayers = 10;

struct QuadCorner {
    int32_t x = 0;
    int32_t y = 0;
};

// One picture layer. Callers set visible, additive and unlit directly.
class Layer2D {
public:
    virtual ~Layer2D() = default;

    // Decodes the JPEG stream into a buffer of the layer's own and resets the drawing flags
    // (visible, brightness 0.7, normal blending). Opacity, position and size stay. False
    // (layer unchanged) for a picture larger than pictureMaxSide on a side.
    bool LoadFromStream(std::span<const uint8_t> stream);
    void SetScreenSize(int32_t w, int32_t h);
    // Places the top-left corner and remembers it as the anchor.
    void SetPosition(int32_t newX, int32_t newY, int32_t newZ);
    // Moves from the current position; the anchor stays, so displacements do not add up
    // across drawn frames.
    void MoveBy(int32_t dx, int32_t dy, int32_t dz);
    // Scales the picture to w × h pixels, keeping the top-left corner.
    void SetSize(int32_t w, int32_t h);
    void MarkCopy(int32_t source);
    // Draws the quad with the bound texture (nothing is sent when it would change no pixel).
    void Draw() const;
    void DrawQuad() const;  // the quad itself, in the current colour and texture
    // Back to the anchor, without rebuilding the quad.
    void RestoreAnchor();
    // The distortion needs a 256 × 256 picture of the layer's own; otherwise nothing starts.
    void StartEffect();
    void StepEffect();
    // True for a picture of the layer's own that the distortion can run on.
    bool CanRunEffect() const;
    // Once the picture is uploaded: the decoded copy goes unless the distortion may need it
    // (the driver keeps its own copy; the layer still draws).
    void ReleasePixelsAfterUpload();

    const uint8_t* Pixels() const { return pixels.get(); }
    const QuadCorner* Corners() const { return corners; }

    // Quad: top-left, bottom-left, bottom-right, top-right, and the bottom edge.
    QuadCorner corners[4];
    int32_t bottom = 0;
    uint8_t unlit = 0;
    uint8_t effectRunning = 0;
    DistortEffect effect;
    JpegImage image;
    uint8_t visible = 0;
    uint8_t isCopy = 0;
    uint8_t followsSource = 0;
    int32_t sourceSlot = -1;
    uint8_t hasCopies = 0;
    uint8_t ownsPixels = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t drawnWidth = 0;
    int32_t drawnHeight = 0;
    int32_t x = 100, y = 100, z = 0;
    int32_t anchorX = 0, anchorY = 0, anchorZ = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint8_t additive = 0;
    float opacity = 0.0f;
    uint8_t useOpacity = 0;
    float brightness = 0.6f;

private:
    void RebuildQuad();

    std::unique_ptr<uint8_t[]> pixels;
};

class Scene2D {
public:
    virtual ~Scene2D() = default;

    // Keeps the screen size; enables texturing, unpack alignment 1, creates the ten texture names.
    void Init(int32_t newWidth, int32_t newHeight, int32_t newDepth);
    // Loads every record of the K2D file into the layer of its slot and that slot's texture.
    // A missing file shows "K2D Scene File Not Founde." and changes nothing; a slot
    // outside 0..9 is skipped with a line on stderr.
    void Load(const char* path, FileCache* files = nullptr);
    // Draws the visible layers in slot order; the projection is left orthographic.
    void Draw();
    // Slot arguments are 0..9; an operation on another slot does nothing.
    void SetOpacity(float value, int slot);
    // Places the layer and lines its following copies up to its right.
    void SetPosition(int32_t x, int32_t y, int32_t z, int slot);
    void MoveBy(int32_t dx, int32_t dy, int32_t dz, int slot);
    void SetSize(int32_t w, int32_t h, int slot);
    // Makes `destination` a copy of `source` offset by (dx, dy); the copy draws with its own
    // slot's texture.
    void CloneLayer(int destination, int source, int32_t dx, int32_t dy);
    // The layer of the slot; for a slot outside 0..9 a spare layer that is never drawn.
    Layer2D& Layer(int slot);
    void StartEffect(int slot);
    void StepEffects();

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    int32_t Depth() const { return depth; }
    GLuint Texture(int slot) const { return ValidSlot(slot) ? textures[slot] : 0; }
    static bool ValidSlot(int slot) { return slot >= 0 && slot < sceneLayers; }
    // Deletes the texture names this scene generated (every Init), and no other.
    void FreeTextures() { madeTextures.Free(); }
    size_t TextureCount() const { return madeTextures.Count(); }

private:
    void UploadPicture(int slot);

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    GLuint textures[sceneLayers] = {};
    TextureNames madeTextures;
    Layer2D layers[sceneLayers];
    Layer2D spare;
};

class K2DReader;
// The parsing half of Scene2D::Load, with no GL: decodes every record of an opened K2D scene
// file into the layer of its slot and calls `loaded` with each slot that took its picture.
// A slot outside 0..9, or a picture past the file's share of pictureMaxSceneArea, is skipped
// with one line naming `path`.
void DecodeSceneLayers(K2DReader& reader, const char* path, std::span<Layer2D, sceneLayers> layers,
                       const std::function<void(int slot)>& loaded);
