#pragma once
// particles/: the particle emitters that stream out of a scene's lights.
// A particle emitter: a cloud of small camera-facing textured squares that
// stream out of a light of a 3D scene, fade, die and are born again. The motion
// is plain Euler integration with random spawn values; a periodic path biases
// the velocity of each newborn particle, so successive births sweep around an
// ellipse. Every random value comes from Rand(), so a run is repeatable.
#include "common/KGL_File.h"
#include "common/KGL_TextureNames.h"
#include "pic2d/KGL_2D_Effect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where an emitter's particles are born and the colours they take, read afresh at every birth:
// the host (a light of a scene) keeps these arrays current and outlives the emitter.
struct ParticleAnchor {
    const float* position = nullptr;     // x, y, z
    const float* colour = nullptr;       // r, g, b of a reborn particle
    const float* birthColour = nullptr;  // r, g, b of the particles of a freshly loaded emitter
};

struct Particle {
    float life = 0.0f;  // current strength, also the drawing alpha; reborn below 0.0
    float fade = 0.0f;  // life lost per tick
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float vx = 0.0f, vy = 0.0f, vz = 0.0f;
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    uint8_t fadingIn = 0;  // life rises instead of falling (fountain)
};

class ParticleEmitter {
public:
    enum Variant : int32_t { kBurst = 0, kFountain = 1 };
    static constexpr int kTextureCount = 3;
    static constexpr int kMaxPictures = 3;
    static constexpr int kPictureSide = 32;
    static constexpr int kPictureBytes = kPictureSide * kPictureSide * 3;

    ParticleEmitter() = default;
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    ParticleEmitter(ParticleEmitter&&) = default;
    ParticleEmitter& operator=(ParticleEmitter&&) = default;
    virtual ~ParticleEmitter() = default;

    // Makes the emitter active at `anchor`, uploads the sprite pictures of the particle-system
    // file into the first texture and gives birth to `count` particles at the anchor. A missing
    // or refused file leaves the emitter active with no particles (it then updates and draws
    // nothing).
    void Load(const char* path, int32_t count, const ParticleAnchor& anchor, int32_t variant,
              FileCache* files = nullptr);
    void SetPath(float a, float b);  // the velocity bias: an ellipse of half-axes a, b, one step a rebirth
    void SetSpawnBox(int32_t x, int32_t y, int32_t z);
    void SetSize(float halfSide) { size = halfSide; }
    void Update();                   // one tick of every particle
    void BindTexture(int32_t unused);  // binds the first texture name to GL_TEXTURE_2D
    // Deletes the texture names this emitter generated, and no other.
    void FreeTextures() { madeTextures.Free(); }
    size_t TextureCount() const { return madeTextures.Count(); }
    // Draws every particle as an eye-space billboard; the caller has bound the texture and set
    // the blending. Leaves the modelview matrix as it found it.
    void Draw();

    int32_t ParticleCount() const { return static_cast<int32_t>(particles.size()); }
    const Particle& ParticleAt(int32_t i) const { return particles[static_cast<std::size_t>(i)]; }

    uint8_t active = 0;
    int32_t variant = kBurst;
    ParticleAnchor anchor;
    unsigned int textures[kTextureCount] = {};
    TextureNames madeTextures;
    uint8_t pictures[kMaxPictures][kPictureBytes] = {};
    PathTable path;
    int32_t pictureCount = 0;
    float pathBias[2] = {8402.0f, 8200.0f};
    int32_t spawnBox[3] = {20, 30, 10};
    float size = 4.5f;

private:
    bool LoadPictures(const char* path, FileCache* files);
    void GiveBirth(Particle& p) const;
    void MoveBurst(Particle& p);
    void MoveFountain(Particle& p);
    void Rebirth(Particle& p);
    void RebirthBurst(Particle& p, float s1, float s2) const;     // s1, s2: the path sample
    void RebirthFountain(Particle& p, float s1, float s2) const;

    std::vector<Particle> particles;
};
