// Particle emitters anchored at a light, fed by a particle-system file written with our own K2D
// writer, drawn in the headless GL context.
#include "particles/KGL_Particle_Emit.h"

#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "pic2d/KGL_2D_Effect.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2DWriter.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string WriteParticleFile(const char* name, int records, int side = 32)
{
    std::vector<uint8_t> white(static_cast<size_t>(side * side * 3), 255);
    std::vector<K2DRecord> list;
    for (int i = 0; i < records; ++i)
        list.push_back(K2DRecord{0, "spark", EncodeJpeg(white.data(), side, side, 3, 95), 0});
    const std::string path = TempPath(name);
    EXPECT_TRUE(SaveK2D(path.c_str(), list));
    return path;
}

// The parts of a light an emitter reads, as a scene's light holds them.
struct TestLight {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float particleColour[4] = {0.2f, 0.3f, 0.3f, 1.0f};
    operator ParticleAnchor() const { return {position, colour, particleColour}; }
};

TestLight MakeLight(float x, float y, float z)
{
    TestLight light;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    light.colour[0] = 0.9f;
    light.colour[1] = 0.5f;
    light.colour[2] = 0.1f;
    return light;
}

class ParticleEmitterTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        ResetRand();
        sprites = WriteParticleFile("part.k2d", 1);
    }
    std::string sprites;
};

TEST_F(ParticleEmitterTest, FreshParticlesSitAtTheLightWithAlphaPointFourInTheParticleColour)
{
    TestLight light = MakeLight(10.0f, -20.0f, 30.0f);
    for (int variant : {0, 1}) {
        ParticleEmitter emitter;
        emitter.Load(sprites.c_str(), 300, light, variant);
        ASSERT_EQ(emitter.ParticleCount(), 300);
        EXPECT_EQ(emitter.active, 1);
        EXPECT_EQ(emitter.pictureCount, 1);
        EXPECT_FLOAT_EQ(emitter.pathBias[0], 8402.0f);
        EXPECT_FLOAT_EQ(emitter.pathBias[1], 8200.0f);
        for (int i = 0; i < emitter.ParticleCount(); ++i) {
            const Particle& p = emitter.ParticleAt(i);
            ASSERT_FLOAT_EQ(p.life, 0.4f);
            ASSERT_EQ(p.x, 10.0f);
            ASSERT_EQ(p.y, -20.0f);
            ASSERT_EQ(p.z, 30.0f);
            ASSERT_FLOAT_EQ(p.red, 0.2f);  // the light's particle colour, not its own
            ASSERT_FLOAT_EQ(p.green, 0.3f);
            ASSERT_FLOAT_EQ(p.blue, 0.3f);
            ASSERT_GE(p.fade, 0.003f);
            ASSERT_LE(p.fade, 0.1021f);
            ASSERT_EQ(p.fadingIn, 1);
        }
    }
}

TEST_F(ParticleEmitterTest, FountainAlphaClimbsByATenthThenFallsTheTickAfterPassingOne)
{
    TestLight light = MakeLight(0.0f, 0.0f, 0.0f);
    ParticleEmitter emitter;
    emitter.Load(sprites.c_str(), 20, light, ParticleEmitter::kFountain);
    const float fade = emitter.ParticleAt(0).fade;
    std::vector<float> lives;
    for (int tick = 0; tick < 9; ++tick) {
        emitter.Update();
        lives.push_back(emitter.ParticleAt(0).life);
    }
    for (int tick = 0; tick < 6; ++tick)
        EXPECT_NEAR(lives[size_t(tick)], 0.5f + 0.1f * float(tick), 1e-5f) << "tick " << tick + 1;
    // The first value above 1.0 is the peak; the tick after it falls by the particle's fade.
    size_t peak = 0;
    while (lives[peak] <= 1.0f)
        ++peak;
    ASSERT_LE(peak, 6u);
    EXPECT_FLOAT_EQ(lives[peak + 1], lives[peak] - fade);
    EXPECT_FLOAT_EQ(lives[peak + 2], lives[peak] - 2.0f * fade);
}

// Every rebirth takes the next path sample, in array order, and the light's current place.
TEST_F(ParticleEmitterTest, BurstRebirthsTakeThePathSamplesInTurn)
{
    TestLight light = MakeLight(100.0f, 200.0f, 300.0f);
    ParticleEmitter emitter;
    emitter.Load(sprites.c_str(), 50, light, ParticleEmitter::kBurst);
    emitter.SetPath(4320.0f, 8520.0f);
    PathTable reference;
    reference.Build(4320, 8520, 0, 2);
    reference.SetStep(1);

    int rebirths = 0;
    float lastSample[2] = {0.0f, 0.0f};
    for (int tick = 0; tick < 200; ++tick) {
        if (tick == 100)
            light.position[0] = -500.0f;  // the cloud follows a moving light
        std::vector<Particle> before(50);
        for (int i = 0; i < 50; ++i)
            before[size_t(i)] = emitter.ParticleAt(i);
        emitter.Update();
        for (int i = 0; i < 50; ++i) {
            if (before[size_t(i)].life - before[size_t(i)].fade >= 0.0f)
                continue;
            float s1 = 0.0f, s2 = 0.0f;
            reference.Sample(s1, s2, 0);
            reference.Advance(0);
            lastSample[0] = s1;
            lastSample[1] = s2;
            if (rebirths == 0) {
                EXPECT_FLOAT_EQ(s1, 0.0f);
                EXPECT_FLOAT_EQ(s2, 8520.0f);
            }
            ++rebirths;
            const Particle& p = emitter.ParticleAt(i);
            EXPECT_FLOAT_EQ(p.life, 0.7f);
            EXPECT_GE(p.vx - s1, -32.5f);
            EXPECT_LE(p.vx - s1, 27.5f);
            EXPECT_GE(p.vy - s2, -30.5f);
            EXPECT_LE(p.vy - s2, 29.5f);
            EXPECT_GE(p.ax, 0.0f);
            EXPECT_LE(p.ay, 0.0f);
            EXPECT_GE(p.x, light.position[0] - 29.0f);
            EXPECT_LE(p.x, light.position[0]);
            EXPECT_GE(p.y, 200.0f);
            EXPECT_LE(p.y, 214.0f);
            EXPECT_GE(p.z, 300.0f);
            EXPECT_LE(p.z, 319.0f);
            EXPECT_FLOAT_EQ(p.red, 0.9f);  // reborn particles take the light's own colour
            EXPECT_FLOAT_EQ(p.blue, 0.1f);
        }
        if (rebirths > 0) {
            EXPECT_EQ(emitter.path.Cursor(), rebirths % 1023) << "the path advances once per rebirth";
            EXPECT_FLOAT_EQ(emitter.pathBias[0], lastSample[0]);
            EXPECT_FLOAT_EQ(emitter.pathBias[1], lastSample[1]);
        }
    }
    // Fresh burst particles fade at 0.003 to 0.102 a tick: every one is reborn within 134 ticks.
    EXPECT_GE(rebirths, 50);
}

TEST_F(ParticleEmitterTest, FountainRebirthStartsAtATenthInsideTheSpawnBox)
{
    TestLight light = MakeLight(10.0f, 20.0f, 30.0f);
    ParticleEmitter emitter;
    emitter.Load(sprites.c_str(), 40, light, ParticleEmitter::kFountain);
    emitter.SetPath(1202.0f, 1520.0f);
    emitter.SetSpawnBox(40, -20, 0);  // a negative extent acts like its size; 0 adds nothing
    int rebirths = 0;
    for (int tick = 0; tick < 400; ++tick) {
        std::vector<Particle> before;
        for (int i = 0; i < 40; ++i)
            before.push_back(emitter.ParticleAt(i));
        emitter.Update();
        for (int i = 0; i < 40; ++i) {
            const Particle& was = before[size_t(i)];
            if (was.fadingIn || was.life - was.fade >= 0.0f)
                continue;
            ++rebirths;
            const Particle& p = emitter.ParticleAt(i);
            EXPECT_FLOAT_EQ(p.life, 0.1f);
            EXPECT_EQ(p.fadingIn, 1);
            EXPECT_GE(p.x, 10.0f);
            EXPECT_LE(p.x, 49.0f);
            EXPECT_GE(p.y, 20.0f);
            EXPECT_LE(p.y, 39.0f);
            EXPECT_EQ(p.z, 30.0f);
            EXPECT_FLOAT_EQ(p.ax, 0.8f);
            EXPECT_FLOAT_EQ(p.ay, 0.8f);
        }
    }
    EXPECT_GT(rebirths, 0);
    EXPECT_EQ(emitter.path.Cursor(), rebirths % 1023);
}

// The random sequence drawn again by hand from the point after a fresh particle's four draws.
struct SequenceAfterBirth {
    SequenceAfterBirth()
    {
        ResetRand();
        for (int birth = 0; birth < 4; ++birth)
            Rand();
    }
    int Next(int m) { return Rand() % m; }
    float Fade() { return static_cast<float>(Next(100)) / 1000.0f + 0.003f; }
};

struct Rebirth {
    Particle particle;
    int nextDraw = 0;  // the draw the sequence gives right after the rebirth
};

// From the start of the random sequence: a one-particle emitter of `variant` at the light, with
// the path (4320, 8520), whose first sample is (0, 8520), and the spawn box (40, 30, 20), ticked
// until its particle is reborn.
Rebirth FirstRebirth(const std::string& sprites, const TestLight& light, int32_t variant)
{
    ResetRand();
    ParticleEmitter emitter;
    emitter.Load(sprites.c_str(), 1, light, variant);
    emitter.SetPath(4320.0f, 8520.0f);
    emitter.SetSpawnBox(40, 30, 20);
    for (int tick = 0; tick < 1000; ++tick) {
        const Particle before = emitter.ParticleAt(0);
        emitter.Update();
        const bool rising = variant == ParticleEmitter::kFountain && before.fadingIn;
        if (!rising && before.life - before.fade < 0.0f)
            return {emitter.ParticleAt(0), Rand()};
    }
    ADD_FAILURE() << "the particle was never reborn";
    return {};
}

// What both kinds of rebirth draw, by hand in their order: the fade, the offset modulo nx, ny, nz,
// the velocity modulo 60.
struct Drawn {
    float fade = 0.0f;
    int dx = 0, dy = 0, dz = 0;
    int vx = 0, vy = 0, vz = 0;
};

Drawn DrawFadeOffsetVelocity(SequenceAfterBirth& draw, int nx, int ny, int nz)
{
    Drawn d;
    d.fade = draw.Fade();
    d.dx = draw.Next(nx);
    d.dy = draw.Next(ny);
    d.dz = draw.Next(nz);
    d.vx = draw.Next(60);
    d.vy = draw.Next(60);
    d.vz = draw.Next(60);
    return d;
}

// A rebirth takes its random values in one fixed order; the same sequence drawn by hand in that
// order gives every value of the reborn particle, and the draw after it is the emitter's next.
TEST_F(ParticleEmitterTest, BurstRebirthDrawsFadeOffsetVelocityAccelerationInThatOrder)
{
    const Rebirth reborn = FirstRebirth(sprites, MakeLight(100.0f, 200.0f, 300.0f), ParticleEmitter::kBurst);
    SequenceAfterBirth draw;
    const Drawn d = DrawFadeOffsetVelocity(draw, 30, 15, 20);
    const int ax = draw.Next(900), ay = draw.Next(800), az = draw.Next(900);
    const Particle& p = reborn.particle;
    EXPECT_FLOAT_EQ(p.life, 0.7f);
    EXPECT_FLOAT_EQ(p.fade, d.fade);
    EXPECT_FLOAT_EQ(p.x, 100.0f - static_cast<float>(d.dx));
    EXPECT_FLOAT_EQ(p.y, 200.0f + static_cast<float>(d.dy));
    EXPECT_FLOAT_EQ(p.z, 300.0f + static_cast<float>(d.dz));
    EXPECT_FLOAT_EQ(p.vx, static_cast<float>(d.vx - 32));
    EXPECT_FLOAT_EQ(p.vy, static_cast<float>(d.vy - 30) + 8520.0f);
    EXPECT_FLOAT_EQ(p.vz, static_cast<float>(d.vz - 30));
    EXPECT_FLOAT_EQ(p.ax, static_cast<float>(ax));
    EXPECT_FLOAT_EQ(p.ay, -static_cast<float>(ay));
    EXPECT_FLOAT_EQ(p.az, static_cast<float>(az));
    EXPECT_EQ(reborn.nextDraw, draw.Next(32768));
}

TEST_F(ParticleEmitterTest, FountainRebirthDrawsFadeSpawnOffsetVelocityInThatOrder)
{
    const Rebirth reborn = FirstRebirth(sprites, MakeLight(10.0f, 20.0f, 30.0f), ParticleEmitter::kFountain);
    SequenceAfterBirth draw;
    const Drawn d = DrawFadeOffsetVelocity(draw, 40, 30, 20);
    const Particle& p = reborn.particle;
    EXPECT_FLOAT_EQ(p.life, 0.1f);
    EXPECT_EQ(p.fadingIn, 1);
    EXPECT_FLOAT_EQ(p.fade, d.fade);
    EXPECT_FLOAT_EQ(p.x, 10.0f + static_cast<float>(d.dx));
    EXPECT_FLOAT_EQ(p.y, 20.0f + static_cast<float>(d.dy));
    EXPECT_FLOAT_EQ(p.z, 30.0f + static_cast<float>(d.dz));
    EXPECT_FLOAT_EQ(p.vx, static_cast<float>(d.vx - 12));
    EXPECT_FLOAT_EQ(p.vy, static_cast<float>(d.vy) - 0.2f + 8520.0f);
    EXPECT_FLOAT_EQ(p.vz, static_cast<float>(d.vz - 30));
    EXPECT_FLOAT_EQ(p.ax, 0.8f);
    EXPECT_FLOAT_EQ(p.red, 0.9f);
    EXPECT_EQ(reborn.nextDraw, draw.Next(32768));
}

TEST_F(ParticleEmitterTest, AnUnknownVariantFreezesEveryParticle)
{
    TestLight light = MakeLight(1.0f, 2.0f, 3.0f);
    ParticleEmitter emitter;
    emitter.Load(sprites.c_str(), 10, light, 2);
    for (int tick = 0; tick < 50; ++tick)
        emitter.Update();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(emitter.ParticleAt(i).life, 0.4f);
        EXPECT_EQ(emitter.ParticleAt(i).x, 1.0f);
    }
}

TEST_F(ParticleEmitterTest, MissingOrRefusedFileLeavesAnActiveEmitterWithoutParticles)
{
    TestLight light = MakeLight(0.0f, 0.0f, 0.0f);
    const std::string tooMany = WriteParticleFile("four.k2d", 4);
    const std::string tooLarge = WriteParticleFile("large.k2d", 1, 64);
    const std::string oneTooWide = WriteParticleFile("33.k2d", 1, 33);  // the limit is 32 x 32
    for (const std::string& path : {TempPath("absent.k2d"), tooMany, tooLarge, oneTooWide}) {
        ParticleEmitter emitter;
        testing::internal::CaptureStderr();
        emitter.Load(path.c_str(), 300, light, ParticleEmitter::kFountain);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(emitter.active, 1) << path;
        EXPECT_EQ(emitter.ParticleCount(), 0) << path;
        EXPECT_NE(said.find("K2D Loading ERROR"), std::string::npos) << said;
        emitter.Update();
        emitter.Draw();
    }
    ParticleEmitter emitter;
    testing::internal::CaptureStderr();
    emitter.Load(TempPath("absent.k2d").c_str(), 300, light, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "K2D Loading ERROR: K2D Particle_Sys File Not Founde.\n");
}

// The squares are built in eye space: a turned camera still sees an upright square of the
// emitter's size around the particle's eye position.
TEST_F(ParticleEmitterTest, ParticlesDrawAsCameraFacingSquares)
{
    UseFrame(64, 64);
    TestLight light = MakeLight(0.0f, 0.0f, 0.0f);
    light.particleColour[0] = 1.0f;
    light.particleColour[1] = 0.5f;
    light.particleColour[2] = 0.25f;
    ParticleEmitter emitter;
    emitter.Load(sprites.c_str(), 1, light, ParticleEmitter::kFountain);
    emitter.SetSize(8.0f);

    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-32.0, 32.0, -32.0, 32.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -50.0f);
    glRotatef(60.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(35.0f, 0.0f, 0.0f, 1.0f);
    GLfloat before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);

    emitter.BindTexture(0);
    emitter.Draw();

    GLfloat after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(before[i], after[i]);
    // Alpha 0.4 of the particle colour on the white sprite, added to black.
    const Rgb centre = Pixel(32, 32);
    EXPECT_NEAR(centre.r, 102, 3);
    EXPECT_NEAR(centre.g, 51, 3);
    EXPECT_NEAR(centre.b, 25, 3);
    for (auto [x, y] : {std::pair{25, 25}, {38, 25}, {25, 38}, {38, 38}})
        EXPECT_NEAR(Pixel(x, y).r, 102, 3) << x << "," << y;
    for (auto [x, y] : {std::pair{22, 32}, {42, 32}, {32, 22}, {32, 42}})
        EXPECT_EQ(Pixel(x, y).r, 0) << x << "," << y;
    glDisable(GL_BLEND);
}

} // namespace
