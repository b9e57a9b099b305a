#include "particles/KGL_Particle_Emit.h"

#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "pic2d/KGL_K2D.h"

#include <cstring>

static_assert(sizeof(K2DSprites::pixels[0]) == ParticleEmitter::kPictureBytes, "a sprite is one picture area");
static_assert(k2dMaxSprites == ParticleEmitter::kMaxPictures, "the reader keeps as many sprites as an emitter");

namespace {
constexpr float kBornLife = 0.4f;
constexpr float kBurstRebirthLife = 0.7f;
constexpr float kFountainRebirthLife = 0.1f;
constexpr float kFadeInStep = 0.1f;

// A random integer 0..32767 modulo n, as the sign rules of % give it (a negative n acts like
// its absolute value). An extent of 0 gives 0 instead of dividing by zero; its value is still
// drawn, so the sequence stays in step.
int RandomMod(int32_t n)
{
    const int r = Rand();
    return n == 0 ? 0 : r % n;
}

// Three draws modulo nx, ny, nz, taken in the order x, y, z.
struct Draws {
    int x = 0, y = 0, z = 0;
};

Draws DrawThree(int32_t nx, int32_t ny, int32_t nz)
{
    Draws d;
    d.x = RandomMod(nx);
    d.y = RandomMod(ny);
    d.z = RandomMod(nz);
    return d;
}

float RandomFade()
{
    return static_cast<float>(RandomMod(100)) / 1000.0f + 0.003f;
}

// Moves a particle by its velocity, x and y scaled down by planeDivisor and z by 20000, then
// accelerates it.
void Drift(Particle& p, float planeDivisor)
{
    p.x += p.vx / planeDivisor;
    p.y += p.vy / planeDivisor;
    p.z += p.vz / 20000.0f;
    p.vx += p.ax;
    p.vy += p.ay;
    p.vz += p.az;
}
} // namespace

void ParticleEmitter::Load(const char* filePath, int32_t count, const ParticleAnchor& host, int32_t kind,
                           FileCache* files)
{
    active = 1;
    anchor = host;
    variant = kind;
    pathBias[0] = 8402.0f;
    pathBias[1] = 8200.0f;
    if (!LoadPictures(filePath, files))
        return;
    particles.assign(static_cast<std::size_t>(count > 0 ? count : 0), Particle{});
    for (Particle& p : particles)
        GiveBirth(p);
}

// A particle of a freshly loaded emitter: at the anchor, in its birth colour,
// fading in from 0.4 with a random fade and a random spread of velocity.
void ParticleEmitter::GiveBirth(Particle& p) const
{
    p.life = kBornLife;
    p.fadingIn = 1;
    p.fade = RandomFade();
    p.red = anchor.birthColour[0];
    p.green = anchor.birthColour[1];
    p.blue = anchor.birthColour[2];
    const Draws velocity = DrawThree(50, 50, 50);
    p.vx = static_cast<float>((velocity.x - 26) * 10);
    p.vy = static_cast<float>((velocity.y - 25) * 10);
    p.vz = static_cast<float>((velocity.z - 25) * 10);
    p.x = anchor.position[0];
    p.y = anchor.position[1];
    p.z = anchor.position[2];
    p.ax = 0.0f;
    p.ay = -0.8f;
    p.az = 0.0f;
}

void ParticleEmitter::SetPath(float a, float b)
{
    path.Build(static_cast<int32_t>(a), static_cast<int32_t>(b), 0, 2);
    path.SetStep(1);
}

void ParticleEmitter::SetSpawnBox(int32_t x, int32_t y, int32_t z)
{
    spawnBox[0] = x;
    spawnBox[1] = y;
    spawnBox[2] = z;
}

void ParticleEmitter::Update()
{
    if (variant != kBurst && variant != kFountain)
        return;  // any other variant leaves every particle where it is
    for (Particle& p : particles) {
        if (variant == kBurst)
            MoveBurst(p);
        else
            MoveFountain(p);
        if (p.life < 0.0f)
            Rebirth(p);
    }
}

void ParticleEmitter::MoveBurst(Particle& p)
{
    Drift(p, 10000.0f);
    p.life -= p.fade;
}

void ParticleEmitter::MoveFountain(Particle& p)
{
    Drift(p, 5000.0f);
    if (p.fadingIn) {
        p.life += kFadeInStep;
        if (p.life > 1.0f)
            p.fadingIn = 0;
    } else {
        p.life -= p.fade;
    }
}

// A dead particle is born again at the anchor's current position, in the anchor's colour. The
// path advances once per rebirth, so successive births sweep around the path's ellipse.
void ParticleEmitter::Rebirth(Particle& p)
{
    float s1 = 0.0f, s2 = 0.0f;
    path.Sample(s1, s2, 0);
    pathBias[0] = s1;
    pathBias[1] = s2;
    path.Advance(0);
    if (variant == kBurst)
        RebirthBurst(p, s1, s2);
    else
        RebirthFountain(p, s1, s2);
    p.red = anchor.colour[0];
    p.green = anchor.colour[1];
    p.blue = anchor.colour[2];
}

// Draws, in this order: the fade, the offset from the anchor (x below it by up to 29, y and z
// above it by up to 14 and 19), the velocity around the path sample, the acceleration.
void ParticleEmitter::RebirthBurst(Particle& p, float s1, float s2) const
{
    p.life = kBurstRebirthLife;
    p.fade = RandomFade();
    const Draws offset = DrawThree(30, 15, 20);
    const Draws velocity = DrawThree(60, 60, 60);
    const Draws acceleration = DrawThree(900, 800, 900);
    const float* at = anchor.position;
    p.x = at[0] - static_cast<float>(offset.x);
    p.y = at[1] + static_cast<float>(offset.y);
    p.z = at[2] + static_cast<float>(offset.z);
    p.vx = static_cast<float>(velocity.x - 32) + s1;
    p.vy = static_cast<float>(velocity.y - 30) + s2;
    p.vz = static_cast<float>(velocity.z - 30);
    p.ax = static_cast<float>(acceleration.x);
    p.ay = -static_cast<float>(acceleration.y);
    p.az = static_cast<float>(acceleration.z);
}

// Draws, in this order: the fade, the offset inside the spawn box, the velocity around the path
// sample. The fountain's offsets are 12 and 0.2: its particles lean toward positive x and y.
void ParticleEmitter::RebirthFountain(Particle& p, float s1, float s2) const
{
    p.life = kFountainRebirthLife;
    p.fadingIn = 1;
    p.fade = RandomFade();
    const Draws offset = DrawThree(spawnBox[0], spawnBox[1], spawnBox[2]);
    const Draws velocity = DrawThree(60, 60, 60);
    const float* at = anchor.position;
    p.x = at[0] + static_cast<float>(offset.x);
    p.y = at[1] + static_cast<float>(offset.y);
    p.z = at[2] + static_cast<float>(offset.z);
    p.vx = static_cast<float>(velocity.x - 12) + s1;
    p.vy = static_cast<float>(velocity.y) - 0.2f + s2;
    p.vz = static_cast<float>(velocity.z - 30);
    p.ax = 0.8f;
    p.ay = 0.8f;
    p.az = 0.8f;
}

void ParticleEmitter::BindTexture(int32_t)
{
    glBindTexture(GL_TEXTURE_2D, textures[0]);
}

void ParticleEmitter::Draw()
{
    GLfloat m[16];
    glPushMatrix();
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glLoadIdentity();
    for (const Particle& p : particles) {
        const float ex = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float ey = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float ez = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        glColor4f(p.red, p.green, p.blue, p.life);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(ex + size, ey + size, ez);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(ex - size, ey + size, ez);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(ex + size, ey - size, ez);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(ex - size, ey - size, ez);
        glEnd();
    }
    glPopMatrix();
}

// Every sprite picture goes into the first texture name, so the last record's picture is the
// one drawn; the pictures stay kept by their position in the file.
bool ParticleEmitter::LoadPictures(const char* filePath, FileCache* files)
{
    K2DSprites sprites;
    if (!ReadK2DSprites(filePath, sprites, files))
        return false;
    if (textures[0] == 0)
        madeTextures.Generate(kTextureCount, textures);
    pictureCount = sprites.count;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // pictures narrower than 32 pixels have rows of any length
    for (int i = 0; i < sprites.count && i < kMaxPictures; ++i) {
        std::memcpy(pictures[i], sprites.pixels[i], kPictureBytes);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, sprites.width[i], sprites.height[i], 0, GL_RGB, GL_UNSIGNED_BYTE,
                     pictures[i]);
    }
    return true;
}
