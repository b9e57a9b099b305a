/*
 * Checks how a loaded scene drives its lights: activation, switching, drawing of flares, tracks,
 * and what happens with more lights than GL offers. The fixture builds a scene description, loads
 * it through the K3D writer and reader, sets up GL and stores the ambience values, which take
 * effect on the lights only with Activate. Tests that look at pixels set the flare sizes after
 * Activate, because activation draws them at random. The fixture's scene and the GL state are
 * shared by these steps, so their order matters and the state is undone after a test.
 */
#include "scene3d/KGL_Scene3D.h"

#include "common/KGL_GL.h"
#include "tests/scene3d/KGL_K3DFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <string>
#include <vector>

namespace {

K3DLight Light(const Vec3& position, const Vec3& colour)
{
    K3DLight l;
    l.position = position;
    l.colour = colour;
    return l;
}

// A scene seen from (0, -100, 0) toward the origin, with a small square high up and the given lights.
class SceneLights : public GLTest {
protected:
    // Loading comes first because the GL setup and the texture upload work on the loaded scene.
    // The last frame has to fit the keys of animated lights: three keys need a value of 2.
    void Prepare(const std::vector<K3DLight>& lights, uint16_t lastFrame = 0)
    {
        UseFrame(64, 64);
        K3DScene description = k3dtest::BasicScene();
        // The square spans heights 32 to 38, well above the middle row of the frame, so the pixels
        // tested there show flares or background but never the object.
        description.objects[0] = k3dtest::Square("Square", 0.0f, 35.0f, 3.0f);
        description.lights = lights;
        description.lastFrame = lastFrame;
        ASSERT_TRUE(k3dtest::LoadScene(scene, description));
        scene.SetupGL(64, 64);
        scene.UploadTextures("escena/raw.dat", "escena/raw2.dat");
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        std::vector<uint8_t> pixels(4 * 4 * 3, 255);
        // GL's default minifying filter expects mipmaps, and with only level 0 loaded the texture
        // would count as incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        scene.flareTexture = white;  // the flare picture itself is the production's
        // The 30, 2 and 45 come back in the first test as the flares' maximum, the spot exponent
        // and the spot cutoff.
        scene.StoreAmbience(30.0f, 2.0f, 45.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    void TearDown() override
    {
        // Enabled lights and modes belong to the GL context and not to the scene object, so they
        // would outlast it if they were not switched off here.
        for (Light3D& l : scene.lights)
            l.Switch(0);
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDeleteTextures(1, &white);
    }
    Scene3D scene;
    GLuint white = 0;
};

TEST_F(SceneLights, ActivateGivesEveryLightItsBoundsSpotAndFlares)
{
    Prepare({Light(Vec3(-20, 0, 0), Vec3(1, 0, 0)), Light(Vec3(20, 0, 0), Vec3(0, 0, 1))});
    scene.Activate();
    for (const Light3D& l : scene.lights) {
        EXPECT_EQ(l.lightOn, 1);
        EXPECT_EQ(l.flaresVisible, 1);
        EXPECT_EQ(l.flare1Max, 30);
        EXPECT_FLOAT_EQ(l.flare1Min, 10.0f);
        EXPECT_EQ(l.flare2Max, 30);
        EXPECT_FLOAT_EQ(l.flare2Min, 10.0f);
        EXPECT_FLOAT_EQ(l.growStep, 1.0f);  // (30 - 10) × 7 / 100 in integers
        EXPECT_FLOAT_EQ(l.shrinkStep, 1.0f);
        EXPECT_FLOAT_EQ(l.spotExponent, 2.0f);
        EXPECT_FLOAT_EQ(l.spotCutoff, 45.0f);
    }
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    scene.SetLightsOn(0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(scene.lights[0].lightOn, 0);
}

TEST_F(SceneLights, AFrameWithLightsShowsTheirFlares)
{
    Prepare({Light(Vec3(-20, 0, 0), Vec3(1, 0, 0)), Light(Vec3(20, 0, 0), Vec3(0, 0, 1))});
    scene.Activate();
    // A flare of 4 units at distance 100 reaches about 3 pixels from its centre in this 64-pixel
    // frame, enough to cover the tested pixel and too little to reach the middle.
    for (Light3D& l : scene.lights)
        l.flare1Size = l.flare2Size = 4.0f;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.Draw();
    // x = ±20 at distance 100 under a 45° view lies 0.48 of the way to the frame's edge.
    Rgb left = Pixel(17, 32);
    Rgb right = Pixel(47, 32);
    EXPECT_GT(left.r, 200);
    EXPECT_EQ(left.b, 0);
    EXPECT_GT(right.b, 200);
    EXPECT_EQ(right.r, 0);
    Rgb middle = Pixel(32, 32);
    EXPECT_EQ(middle.r + middle.g + middle.b, 0);
    // Drawing flares changes the depth and blend state; both must be back to normal when the frame
    // is done.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(SceneLights, FlaresStayHiddenUntilActivatedOrWhenSwitchedOff)
{
    Prepare({Light(Vec3(-20, 0, 0), Vec3(1, 1, 1))});
    scene.Draw();
    EXPECT_EQ(Pixel(17, 32).r, 0);
    scene.Activate();
    scene.lights[0].flare1Size = scene.lights[0].flare2Size = 4.0f;
    // Activation has made the flares visible, and this second switch alone must hide them. Both
    // have to be set for a flare to be drawn.
    scene.lights[0].flaresEnabled = 0;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.Draw();
    EXPECT_EQ(Pixel(17, 32).r, 0);
    scene.lights[0].flaresEnabled = 1;
    // Without clearing, the pixel would still show what the previous draw left there.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.Draw();
    EXPECT_GT(Pixel(17, 32).r, 200);
}

TEST_F(SceneLights, AnimatedLightsFollowTheirTrackAndPulse)
{
    K3DLight moving = Light(Vec3(0, 0, 0), Vec3(1, 1, 1));
    moving.animated = 1;
    moving.keys = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(20, 0, 0)};
    Prepare({moving, Light(Vec3(5, 5, 5), Vec3(1, 1, 1))}, 2);
    // The first update moves from frame 0 to frame 1, so the light takes the middle key at x = 10.
    scene.Update();
    EXPECT_FLOAT_EQ(scene.lights[0].position[0], 10.0f);
    EXPECT_FLOAT_EQ(scene.lights[0].flare1Rotation, 5.0f);
    EXPECT_FLOAT_EQ(scene.lights[1].flare1Rotation, 0.0f);  // lights without a track never pulse
}

TEST_F(SceneLights, LightsBeyondGLsCountAreNotedOncePerScene)
{
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    std::vector<K3DLight> lights;
    // The loop includes maxLights itself and so makes one light too many, nine where GL offers
    // eight.
    for (int i = 0; i <= maxLights; ++i)
        lights.push_back(Light(Vec3(float(i), 0, 0), Vec3(1, 1, 1)));
    Prepare(lights);
    testing::internal::CaptureStderr();
    scene.Activate();
    scene.Activate();
    // Two activations and a switch all meet the surplus light, but only the first may write a
    // line.
    scene.SetLightsOn(1);
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("lights"), std::string::npos);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
