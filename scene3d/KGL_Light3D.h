#pragma once
// One light of a K3D scene: an OpenGL spotlight and, at the same time, a visible
// glow of two additive billboards (the flares) that turn in opposite directions
// and breathe between a smallest and a largest size. A light may also carry a
// lens-flare set: eight sprites strung along the line from the view's centre
// through the light.
#include "common/KGL_GL.h"
#include "common/KGL_TextureNames.h"
#include "common/KGL_TrackKey.h"
#include "common/KGL_Vec3.h"

#include <cstdint>
#include <vector>

class ByteReader;
class ByteWriter;

struct LensElement {
    int slot = 0;         // index into the light's lensTextures
    float size = 0.0f;
    float offset = 0.0f;  // along the flare axis: 1 on the light, 0 at the view's centre
    float colour[3] = {0.0f, 0.0f, 0.0f};
};

// The GL light that shows scene light `index` (GL_LIGHT0, GL_LIGHT1, ...); index is never negative.
constexpr GLenum LightName(int index)
{
    return GL_LIGHT0 + static_cast<GLenum>(index);
}

class Light3D {
public:
    static constexpr int kLensTextureCount = 12;
    static constexpr int kLensPictureCount = 5;
    static constexpr int kLensPictureSide = 128;
    static constexpr int kLensPictureBytes = kLensPictureSide * kLensPictureSide * 3;
    static constexpr int kLensElementCount = 8;
    static constexpr size_t kLensNameStorage = 55;  // longest picture name a lens-flare file may carry

    virtual ~Light3D() = default;

    // Reads one light record (position, colour, animated byte, and keyCount position keys
    // when animated is 1) into lastFrame + 1 key slots, and sets the reader's defaults,
    // drawing four Rand() values. Keys beyond the slots are consumed and dropped.
    // Returns the reader's Ok().
    bool Read(ByteReader& in, int lightIndex, uint32_t keyCount, uint32_t lastFrame);
    // The reader's flare start from four random draws r1..r4 (in that order).
    void StartFlares(int r1, int r2, int r3, int r4);

    // On (1) or off (any other value); on sets the whole GL light from the record.
    void Switch(uint8_t flag);
    // One animation step: spot toward eye, position from key `frame`, flare pulse.
    void Update(int frame, const Vec3& eye);
    // The flare breathing and turning of one step (part of Update).
    void PulseFlares();
    void SetFlareBounds(float max1, float min1, float max2, float min2);
    void SetSpot(float exponent, float cutoff);

    // Inside the light pass (flare texture bound, additive blending, front faces culled).
    void DrawFirstFlare();   // also computes eyePosition from the current modelview matrix
    void DrawSecondFlare();  // uses the eyePosition of the first flare of the same pass
    void DrawLensFlare(const Vec3& eye, const Vec3& target);

    // Loads a lens-flare set from a K2D file; a missing file shows the K2D message, a file
    // this light cannot hold is refused with a message and leaves the light as it was.
    void LoadLensFlare(const char* path);
    void SetLensElements();
    // Deletes the lens-flare texture names this light generated, and no other.
    void FreeTextures() { madeTextures.Free(); }
    size_t TextureCount() const { return madeTextures.Count(); }

    // False for lights beyond the GL implementation's light count: GL never sees them.
    bool GLCanShow() const;

    float spotCutoff = 90.0f;
    float spotExponent = 1.15f;
    uint8_t flaresVisible = 0;
    int index = 0;
    GLenum glLight = GL_LIGHT0;
    uint8_t lightOn = 0;
    uint8_t flaresEnabled = 1;
    GLuint lensTextures[kLensTextureCount] = {};
    TextureNames madeTextures;
    uint8_t lensFlareLoaded = 0;
    uint8_t lensPictureCount = 0;
    LensElement lensElements[kLensElementCount];
    float particleColour[4] = {0.2f, 0.3f, 0.3f, 1.0f};
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float specularColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 eyePosition;
    Vec3 spotDirection;
    float flare1Rotation = 0.0f;
    int flare1Max = 21;
    float flare1Size = 21.0f;
    uint8_t flare1Growing = 1;
    float flare2Rotation = 0.0f;
    int flare2Max = 40;
    float flare2Size = 0.0f;
    uint8_t flare2Growing = 0;
    KeyTrack positionTrack;
    int animated = 0;
    float shrinkStep = 0.5f;
    float growStep = 2.0f;
    float flare1Min = 0.0f;  // 0 until the first flare bounds
    float flare2Min = 0.0f;

private:
    void DrawFlareQuad(float rotation, float size) const;
};

// Writes one light record as the reader reads it; keys are written when animated is 1.
void WriteLightRecord(ByteWriter& out, const Vec3& position, const Vec3& colour, uint8_t animated,
                      const std::vector<Vec3>& keys);
