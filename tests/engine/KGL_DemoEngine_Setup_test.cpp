// The set-up script on a small production written with our own writers, in the headless GL
// context: where it puts the logo pieces, what it switches on and what it leaves alone.
#include "engine/KGL_DemoEngine.h"

#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shared start for the tests below, each of which builds its own engine and then reads its public
// state. The engine has to be gone before the GL context its textures belong to, so it is handed
// out as a unique_ptr local to the test body.
class SetupTest : public GLTest {
protected:
    // Returns an engine whose SetupProduction has already run against freshly written files. The
    // frame size is set first and the same w and h go to the set-up, so sizes can be checked
    // against them. leaveOut names files the fixture is not to write, which is how a test gets a
    // production with gaps.
    std::unique_ptr<DemoEngine> SetUpProduction(int w, int h, uint8_t blur = 0,
                                                const std::vector<std::string>& leaveOut = {})
    {
        UseFrame(w, h);
        // The counter goes up before use, so a test that builds two engines writes to setup-1 and
        // setup-2 and the second production cannot pick up files from the first.
        const std::string dir = TempPath("setup-" + std::to_string(++runs));
        WriteFixtureProduction(dir, {}, leaveOut);
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before SetupProduction looks up its relative paths such as escena/day.k3d.
        WorkingDirectory inProduction(dir);
        ResetRand();
        auto engine = std::make_unique<DemoEngine>();
        // This must come before SetupProduction, which initialises the blur pass only if the
        // switch is already on.
        engine->SetMotionBlur(blur);
        engine->SetupProduction(w, h);
        return engine;
    }
    int runs = 0;
};

// Expected pixel values for one screen size. Widths and heights are those of a single piece; the x
// of a piece is not stored because it follows from its index times the width.
struct LogoGeometry {
    int w, h;
    int hWidth, hHeight, hY;  // logo_h pieces
    int dWidth, dHeight, dY;  // logo_d pieces
};

TEST_F(SetupTest, LogoPiecesSitInTheirRowsHiddenAtEachScreenSize)
{
    // Sizes are whole-number divisions of the screen. At 800x600 a logo_h piece is 800/5 = 160 by
    // 600/5 = 120, and a logo_d piece 800/8 = 100 by 600/8 = 75. At 1024x768 the division
    // truncates: 1024/5 gives 204 and 768/5 gives 153.
    const LogoGeometry cases[] = {
        {800, 600, 160, 120, 300, 100, 75, 515},
        {1024, 768, 204, 153, 384, 128, 96, 659},
    };
    for (const LogoGeometry& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto engine = SetUpProduction(c.w, c.h);
        for (int i = 0; i < 5; ++i) {
            const Layer2D& piece = engine->logo_h.Layer(i);
            // The width is truncated before it is multiplied. At 1024 the fifth piece starts at 4
            // * 204 = 816, not at 819, and the row ends at 1020, four columns short of the edge.
            EXPECT_EQ(piece.x, i * c.hWidth);
            EXPECT_EQ(piece.y, c.hY);
            EXPECT_EQ(piece.drawnWidth, c.hWidth);
            EXPECT_EQ(piece.drawnHeight, c.hHeight);
            EXPECT_EQ(piece.visible, 0);
            EXPECT_EQ(piece.additive, 0);
            EXPECT_EQ(piece.unlit, 1);
            EXPECT_FLOAT_EQ(piece.opacity, 0.8f);
        }
        for (int i = 0; i < 8; ++i) {
            const Layer2D& piece = engine->logo_d.Layer(i);
            EXPECT_EQ(piece.x, i * c.dWidth);
            EXPECT_EQ(piece.y, c.dY);
            EXPECT_EQ(piece.drawnWidth, c.dWidth);
            EXPECT_EQ(piece.drawnHeight, c.dHeight);
            EXPECT_EQ(piece.visible, 0);
            EXPECT_EQ(piece.additive, 1);
            EXPECT_FLOAT_EQ(piece.opacity, 1.0f);
        }
        for (int i = 0; i < 3; ++i) {
            const Layer2D& layer = engine->over.Layer(i);
            // Overlay plane 0 is the one shown, in step with currentOverlay being 0 below; the
            // other two are ready at full screen size but hidden.
            EXPECT_EQ(layer.visible, i == 0 ? 1 : 0);
            EXPECT_EQ(layer.additive, 1);
            EXPECT_EQ(layer.drawnWidth, c.w);
            EXPECT_EQ(layer.drawnHeight, c.h);
        }
        EXPECT_EQ(engine->currentScene, 0);
        EXPECT_EQ(engine->currentOverlay, 0);
        EXPECT_EQ(engine->cameraChoice, 0);
        EXPECT_EQ(engine->stunOnTop, 0);
    }
}

// Fog is switched on only by the first activation; drim shows its lights and no fog until then.
TEST_F(SetupTest, FogStaysOffThroughTheSetUpAndTheFirstDrimFrames)
{
    // Fog is state of the GL context, not of the engine, so it is put in a known state first;
    // otherwise a leftover from earlier drawing would decide the checks.
    glDisable(GL_FOG);
    auto engine = SetUpProduction(200, 150);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // A whole frame runs between the two checks, so drawing as well as the set-up is shown to
    // leave fog alone.
    engine->Update();
    engine->Draw();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // fogOn is the flag of one scene while glIsEnabled reads the context. Both are checked, since
    // a raised flag would not show in the context until something applied it.
    for (Scene3D* scene : {&engine->drim, &engine->day, &engine->sad, &engine->stun})
        EXPECT_EQ(scene->fogOn, 0);
    engine->drim.Activate();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
}

TEST_F(SetupTest, MotionBlurPassIsInitialisedOnlyWhenSwitchedOn)
{
    // Sizes of 0 show that Init never ran, and 0.3 is the alpha a new MotionBlur starts with.
    auto plain = SetUpProduction(320, 240, 0);
    EXPECT_EQ(plain->blurPass.screenWidth, 0);
    EXPECT_EQ(plain->blurPass.quadWidth, 0);
    EXPECT_FLOAT_EQ(plain->blurPass.alpha, 0.3f);
    EXPECT_EQ(plain->drim.blurMode, 0);

    // Init puts alpha back to 0.3, so reading 0.2 here means the set-up chose its alpha after
    // calling Init. Swapping those two calls would make this check fail.
    auto blurred = SetUpProduction(320, 240, 1);
    EXPECT_EQ(blurred->blurPass.screenWidth, 320);
    EXPECT_EQ(blurred->blurPass.quadHeight, 240);
    EXPECT_FLOAT_EQ(blurred->blurPass.alpha, 0.2f);
    EXPECT_EQ(blurred->drim.blurMode, 1);
    // The pass belongs to the engine, but blurMode is held per scene: drim has it on while day
    // keeps 0.
    EXPECT_EQ(blurred->day.blurMode, 0);
}

TEST_F(SetupTest, ScenesGetTheirAmbienceLightsCamerasAndObjectLooks)
{
    auto engine = SetUpProduction(200, 150);
    // One row per scene; the order of the nine values has to match the order in which got is
    // filled below.
    struct Stored {
        Scene3D* scene;
        float values[9];  // lightRange, spotExponent, spotCutoff, fogStart, fogEnd, fogDensity, r, g, b
    };
    const Stored stored[] = {
        {&engine->drim, {30.0f, 0.01f, 90.0f, 0.0f, 1600.0f, 0.01f, 0.1f, 0.1f, 0.2f}},
        {&engine->day, {30.0f, 1.16f, 90.0f, 0.0f, 1200.0f, 0.4f, 1.0f, 0.1f, 0.1f}},
        {&engine->sad, {40.0f, 0.01f, 90.0f, 15.0f, 700.0f, 0.3f, 0.0f, 0.4f, 0.1f}},
        {&engine->stun, {60.0f, 1.16f, 50.0f, 0.0f, 1200.0f, 0.4f, 1.0f, 0.1f, 0.1f}},
    };
    for (const Stored& s : stored) {
        const float* a = s.scene->ambience;
        // The slots are picked by their named indices, so the table does not depend on how
        // ambience is laid out. The index printed on a failure counts in the table's order: 3 is
        // fogStart, 8 is the blue of the fog.
        const float got[9] = {a[Scene3D::kLightRange], a[Scene3D::kSpotExponent], a[Scene3D::kSpotCutoff],
                              a[Scene3D::kFogStart],   a[Scene3D::kFogEnd],       a[Scene3D::kFogDensity],
                              a[Scene3D::kFogRed],     a[Scene3D::kFogGreen],     a[Scene3D::kFogBlue]};
        for (int i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(got[i], s.values[i]) << i;
        EXPECT_EQ(s.scene->currentCamera, 0);
    }

    // drim's lights shine from the start with lightBase as their range.
    ASSERT_EQ(engine->drim.lights.size(), 2u);
    // flare1Min and spotCutoff equal drim's 30 and 90 in the table above, but the exponent does
    // not: the lights hold 0.08 while the scene's ambience holds 0.01.
    for (const Light3D& light : engine->drim.lights) {
        EXPECT_EQ(light.lightOn, 1);
        EXPECT_EQ(light.flaresVisible, 1);
        EXPECT_EQ(light.flare1Max, 50);
        EXPECT_FLOAT_EQ(light.flare1Min, 30.0f);
        EXPECT_EQ(light.flare2Max, 50);
        EXPECT_FLOAT_EQ(light.spotExponent, 0.08f);
        EXPECT_FLOAT_EQ(light.spotCutoff, 90.0f);
    }
    for (const Object3D& object : engine->drim.objects)
        EXPECT_EQ(object.lit, 1);
    // The other scenes stay dark until activated.
    for (const Light3D& light : engine->day.lights)
        EXPECT_EQ(light.lightOn, 0);

    for (const Camera3D& camera : engine->drim.cameras)
        EXPECT_FLOAT_EQ(camera.fov, 70.0f);
    for (const Camera3D& camera : engine->stun.cameras)
        EXPECT_FLOAT_EQ(camera.fov, 50.0f);

    // Gives the fillerType of the first object with exactly this name, or -1 when there is none,
    // so a missing object fails the equality checks instead of being skipped. Both returns must
    // have the type int, or the lambda's return type cannot be deduced.
    auto filler = [](const Scene3D& scene, const char* name) {
        for (const Object3D& object : scene.objects)
            if (std::strcmp(object.name, name) == 0)
                return object.fillerType;
        return -1;
    };
    // The name p1 occurs in stun, day and sad with 70, 50 and 50, so a look depends on the scene
    // as well as the name. floor and rock show that other objects in a scene do not get the same
    // value.
    EXPECT_EQ(filler(engine->stun, "p1"), 70);
    EXPECT_EQ(filler(engine->drim, "CCPA1"), 40);
    EXPECT_EQ(filler(engine->drim, "CCPA22"), 40);
    EXPECT_NE(filler(engine->drim, "floor"), 40);
    EXPECT_EQ(filler(engine->day, "p1"), 50);
    EXPECT_EQ(filler(engine->sad, "p1"), 50);
    EXPECT_NE(filler(engine->day, "rock"), 50);
}

// raw.dat (white) and raw2.dat (grey) are read once: every scene draws with the same two textures.
TEST_F(SetupTest, EveryScenesRawPicturesAreTheOneUpload)
{
    auto engine = SetUpProduction(320, 240);
    const Scene3D* scenes[] = {&engine->drim, &engine->day, &engine->sad, &engine->stun};
    // Name 0 is never a texture, so this rules out that the equalities below hold merely because
    // nothing was uploaded.
    ASSERT_TRUE(glIsTexture(engine->drim.flareTexture));
    ASSERT_TRUE(glIsTexture(engine->drim.rawTexture2));
    EXPECT_NE(engine->drim.flareTexture, engine->drim.rawTexture2);
    for (const Scene3D* scene : scenes) {
        EXPECT_EQ(scene->flareTexture, engine->drim.flareTexture);
        EXPECT_EQ(scene->rawTexture2, engine->drim.rawTexture2);
        EXPECT_EQ(scene->rawWidth, 64);
        EXPECT_EQ(scene->rawHeight2, 64);
    }
    const std::pair<unsigned int, int> expected[] = {{engine->drim.flareTexture, 255},
                                                     {engine->drim.rawTexture2, 128}};
    for (const auto& [texture, grey] : expected) {
        // Room for 64 * 64 texels of three bytes, 12288 in all. glGetTexImage writes the whole
        // level without knowing the size of the buffer, so this must match the texture's real
        // size.
        std::vector<uint8_t> texels(size_t(64) * 64 * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        // The offset 64 * 32 * 3 + 96 = 6240 is the red byte of row 32, column 32, in the middle
        // of the picture.
        EXPECT_NEAR(texels[64 * 32 * 3 + 96], grey, 3) << texture;
    }
}

TEST_F(SetupTest, DayCarriesFiveEmittersOnItsLights)
{
    auto engine = SetUpProduction(200, 150);
    struct Expected {
        int variant;
        int box[3];
        float size;
    };
    // Row k describes emitter k, which sits on light k of day; changing the order of either breaks
    // the pairing.
    const Expected expected[] = {
        {1, {40, -20, 45}, 5.0f}, {0, {-45, 20, -45}, 6.0f}, {1, {-15, 50, -25}, 5.0f},
        {1, {-25, -12, 15}, 5.0f}, {1, {75, -15, -35}, 5.0f},
    };
    ASSERT_EQ(engine->day.particlesOn, 1);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        ParticleEmitter* emitter = engine->day.Emitter(k);
        // A fatal check, since the pointer is used right after it and Emitter gives null for a
        // scene without particles, as drim shows at the end.
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->active, 1);
        EXPECT_EQ(emitter->variant, expected[k].variant);
        EXPECT_EQ(emitter->ParticleCount(), 300);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(emitter->spawnBox[i], expected[k].box[i]);
        EXPECT_FLOAT_EQ(emitter->size, expected[k].size);
        EXPECT_EQ(emitter->path.Step(), 1);
        // Position and first particle are compared with the light exactly, without tolerance:
        // after the set-up particle 0 still has the light's own x, although the spawn box is not
        // zero.
        EXPECT_EQ(emitter->anchor.position, engine->day.lights[size_t(k)].position);
        EXPECT_EQ(emitter->ParticleAt(0).x, engine->day.lights[size_t(k)].position[0]);
    }
    EXPECT_EQ(engine->drim.particlesOn, 0);
    EXPECT_EQ(engine->drim.Emitter(0), nullptr);
}

// Missing files give their loaders' messages; the set-up goes on and every scene still updates
// and draws (empty where its file was missing).
TEST_F(SetupTest, MissingFilesAreReportedAndTheProductionGoesOn)
{
    // The capture spans only the set-up, so the text searched comes from loading and not from the
    // frames drawn later.
    testing::internal::CaptureStderr();
    // One K3D file and two K2D files are left out, so that both loaders have something to report.
    auto engine = SetUpProduction(200, 150, 0, {"escena/day.k3d", "escena/logo_h.k2d", "escena/part.k2d"});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("K3D Loading ERROR: K3D Scene File Not Founde."), std::string::npos) << said;
    EXPECT_NE(said.find("K2D Loading ERROR: K2D Scene File Not Founde."), std::string::npos) << said;
    EXPECT_TRUE(engine->drim.Loaded());
    EXPECT_FALSE(engine->day.Loaded());
    // currentScene takes the three numbered scenes in turn, and stunOnTop is raised again before
    // each frame so that stun takes part too.
    for (int scene : {0, 1, 2}) {
        engine->currentScene = scene;
        engine->stunOnTop = 1;
        engine->Update();
        engine->Draw();
    }
    // GL keeps an error flag until it is read, so one look after the loop covers all the frames.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
