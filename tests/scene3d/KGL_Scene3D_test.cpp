// Scene behaviour: the frame counter, cameras and projection, textures, the
// draw pass with its lighting rule and the GL state it leaves, fog.
#include "common/KGL_GL.h"
#include "tests/scene3d/KGL_K3DFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <cmath>

using namespace k3dtest;

namespace {
// A camera whose position key k has x = k, so the key an update used can be read back.
K3DScene CountingScene(uint16_t lastFrame)
{
    // One key is pushed for each frame from 0 to lastFrame inclusive, so lastFrame 3 gives the
    // four keys 0, 1, 2, 3. Key numbers match frame numbers just because the track is empty before
    // the loop.
    K3DScene scene = BasicScene();
    scene.lastFrame = lastFrame;
    for (int k = 0; k <= lastFrame; ++k)
        scene.cameras[0].positionKeys.push_back(Vec3(float(k), -100.0f, 0.0f));
    return scene;
}

class SceneGL : public SceneFrameTest {
protected:
    // Loads, prepares and draws the scene once into the cleared frame.
    void Prepare(Scene3D& scene, const K3DScene& description)
    {
        // A fatal assertion returns from the function that holds it, here this helper, and the
        // test that called Prepare carries on with its next statement.
        ASSERT_TRUE(LoadScene(scene, description)) << scene.LoadProblem();
        scene.SetupGL(width, height);
        scene.UploadTextures("escena/raw.dat", "escena/raw2.dat");
    }
    void DrawOnce(Scene3D& scene)
    {
        // Depth is cleared along with colour: under the fixture's GL_LESS, a second draw of the
        // same squares would lie at equal depth and be rejected, leaving the earlier picture or
        // nothing.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.Draw();
    }
    static bool Enabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }
};
} // namespace

// Update advances the frame before it reads the keys, so the first key seen is the one at the
// step, not key 0. Going past the last frame restarts at exactly 0 and drops the remainder: with
// last frame 10 and step 4 the frames run 4, 8, then 12 becomes 0, where a modulo of 11 would give
// 1. A single-frame scene stays on key 0.
TEST(Scene3DUpdate, FrameCounterWrapsToTheFirstFrame)
{
    struct Case {
        uint16_t lastFrame;
        int32_t step;
        std::vector<float> keys;
    } cases[] = {{3, 1, {1, 2, 3, 0, 1}}, {10, 4, {4, 8, 0, 4}}, {0, 1, {0, 0}}};
    for (const Case& c : cases) {
        Scene3D scene;
        ASSERT_TRUE(LoadScene(scene, CountingScene(c.lastFrame)));
        scene.SetFrameStep(c.step);
        for (float key : c.keys) {
            scene.Update();
            EXPECT_EQ(scene.cameras[0].position.x, key) << "F=" << c.lastFrame << " step " << c.step;
            // The frame also selects the key, so it has to stay within the track after every
            // update.
            EXPECT_LE(scene.frame, float(c.lastFrame));
        }
    }
}

// The position track decides whether a camera is animated at all. This one has target and field of
// view keys but no position keys, and those other tracks must be ignored too. Four updates with
// last frame 2 take the counter through a wrap as well.
TEST(Scene3DUpdate, CameraWithoutPositionTrackStaysPut)
{
    K3DScene description = BasicScene();
    description.lastFrame = 2;
    K3DCamera& c = description.cameras[0];
    c.position = Vec3(5, -60, 7);
    c.target = Vec3(1, 2, 3);
    c.targetKeys = {Vec3(9, 9, 9), Vec3(9, 9, 9), Vec3(9, 9, 9)};
    c.fovKeys = {1.0f, 1.0f, 1.0f};
    Scene3D scene;
    ASSERT_TRUE(LoadScene(scene, description));
    // Set by hand so that a followed track would show: the 1.0 keys are radians and would turn the
    // 70 degrees into about 57.
    scene.SetCameraFov(70.0f, 0);
    for (int i = 0; i < 4; ++i)
        scene.Update();
    const Camera3D& camera = scene.cameras[0];
    EXPECT_EQ(camera.position.z, 7.0f);
    EXPECT_EQ(camera.target.x, 1.0f);
    EXPECT_EQ(camera.fov, 70.0f);
}

TEST(Scene3DUpdate, CameraWithPositionTrackFollowsAllItsTracks)
{
    // With last frame 1, a single update lands on frame 1, so the second key of each track is the
    // one expected.
    K3DScene description = CountingScene(1);
    description.cameras[0].targetKeys = {Vec3(1, 1, 1), Vec3(2, 2, 2)};
    description.cameras[0].fovKeys = {0.7854f, 0.7854f * 2};
    Scene3D scene;
    ASSERT_TRUE(LoadScene(scene, description));
    scene.Update();
    EXPECT_EQ(scene.cameras[0].target.y, 2.0f);
    // Keys are in radians and the camera holds degrees. The comparison allows just four float
    // steps, so the conversion factor matters: 1.5708 * 180 / 3.1416 is 90, while a full-precision
    // pi gives about 90.0002 and would fail here.
    EXPECT_FLOAT_EQ(scene.cameras[0].fov, 90.0f);
}

// The squares are truncated, not the differences: 3.9 squared is 15.21 and counts as 15, where
// truncating 3.9 first would give 9. Three offsets of 0.5 square to 0.25 each and add up to 0. In
// the third case 2.5 and 3.2 give 6.25 and 10.24, hence 6 + 10. The far distance is built on this
// value, so a more exact formula would move it.
TEST(Scene3DCamera, DistanceTruncatesEverySquare)
{
    struct Case {
        Vec3 eye, target;
        double distance;
    } cases[] = {
        {Vec3(0, 0, 0), Vec3(3.9f, 0, 0), std::sqrt(15.0)},
        {Vec3(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0},
        {Vec3(1, 1, 1), Vec3(-1.5f, 1, 4.2f), std::sqrt(6.0 + 10.0)},
        {Vec3(0, -100, 0), Vec3(0, 0, 0), 100.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CameraDistance(c.eye, c.target), c.distance);
}

TEST(Scene3DCamera, SetCameraBeyondTheCamerasKeepsTheCurrentOne)
{
    K3DScene description = BasicScene();
    description.cameras.push_back(FrontCamera("Camera02"));
    Scene3D scene;
    ASSERT_TRUE(LoadScene(scene, description));
    scene.SetCamera(1);
    EXPECT_EQ(scene.currentCamera, 1);
    // Two cameras make 0 and 1 the valid indices; 2 is the first one out of range and is ignored
    // rather than clamped.
    scene.SetCamera(2);
    EXPECT_EQ(scene.currentCamera, 1);
    scene.SetCameraFov(33.0f, 5);  // no such camera: nothing changes
    scene.SetCameraFov(33.0f, -1);
    EXPECT_EQ(scene.cameras[0].fov, Camera3D::kDefaultFov);
    EXPECT_EQ(scene.cameras[1].fov, Camera3D::kDefaultFov);
}

// Names need not be unique, and a property reaches each object that carries the name. The match is
// exact and case-sensitive, so "square" changes nothing, and an unknown name is ignored without
// touching other objects.
TEST(Scene3DProperties, ObjectPropertiesGoToEveryObjectOfThatName)
{
    K3DScene description = BasicScene();
    description.objects.push_back(Square("Square", 30, 0, 5));
    description.objects.push_back(Square("Other", -30, 0, 5));
    Scene3D scene;
    ASSERT_TRUE(LoadScene(scene, description));
    scene.SetObjectProperty("Square", "LINE_WIDTH", 3.0f);
    scene.SetObjectProperty("Nobody", "LINE_WIDTH", 9.0f);
    scene.SetObjectProperty("square", "LINE_WIDTH", 9.0f);
    EXPECT_EQ(scene.objects[0].lineWidth, 3.0f);
    EXPECT_EQ(scene.objects[1].lineWidth, 3.0f);
    EXPECT_EQ(scene.objects[2].lineWidth, 1.0f);
    // Unlike a named property, this reaches the objects whatever they are called, "Other"
    // included.
    scene.SetAllLit(1);
    for (const Object3D& o : scene.objects)
        EXPECT_EQ(o.lit, 1);
}

// The array holds the arguments back to front: the first argument, 1, lands in ambience[8] and the
// ninth, 9, in ambience[0]. Code that indexes the array depends on this order.
TEST(Scene3DProperties, StoredAmbienceKeepsItsOrder)
{
    Scene3D scene;
    scene.StoreAmbience(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const float expected[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};  // fogBlue first, lightRange last
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(scene.ambience[i], expected[i]);
}

TEST_F(SceneGL, MissingSceneUpdatesAndDrawsNothing)
{
    Scene3D scene;
    // The failed load is expected here, so whatever it reports on stderr is captured and dropped
    // to keep the test output readable.
    testing::internal::CaptureStderr();
    scene.Load("no/such/file.k3d");
    testing::internal::GetCapturedStderr();
    scene.SetupGL(width, height);
    scene.UploadTextures("escena/raw.dat", "escena/raw2.dat");
    scene.Activate();
    scene.SetCamera(3);
    scene.Update();
    // Without a loaded scene there are no frames to count, so Update leaves the counter alone.
    EXPECT_EQ(scene.frame, 0.0f);
    glDisable(GL_FOG);
    // Blending serves as a marker. A full pass ends with it off, so finding it still on after Draw
    // shows that Draw returned before touching GL state.
    glEnable(GL_BLEND);
    scene.Draw();
    EXPECT_TRUE(Enabled(GL_BLEND));  // no pass ran
    Rgb centre = Pixel(64, 64);
    EXPECT_EQ(centre.r + centre.g + centre.b, 0);
}

TEST_F(SceneGL, InitialProjectionUsesCameraZeroAndFourTimesItsDistance)
{
    K3DScene description = BasicScene();
    description.cameras[0].position = Vec3(0, 0, 0);
    description.cameras[0].target = Vec3(3.9f, 0, 0);
    description.cameras.push_back(FrontCamera("Camera02"));
    Scene3D scene;
    ASSERT_TRUE(LoadScene(scene, description));
    // Camera 1 is made current to show that SetupGL still measures camera 0. Its distance is
    // sqrt(15), about 3.873, because 15.21 is truncated, and four times that gives a far distance
    // of about 15.49.
    scene.SetCamera(1);
    scene.SetupGL(200, 100);
    EXPECT_NEAR(scene.farDistance, 4.0 * std::sqrt(15.0), 1e-5);
    EXPECT_FLOAT_EQ(scene.aspect, 2.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 200);
    EXPECT_EQ(viewport[3], 100);
    // SetupGL left a 200 × 100 viewport in a context that later tests share, so the frame's own
    // size is put back.
    glViewport(0, 0, width, height);
}

// Texture indices run on across materials instead of restarting in each: the three slots of
// material 0 take 0 to 2, and the first slot of material 1 takes 3. An object finds its texture
// through its material, so the square using material 1 gets name 3. The flare texture has its own
// name and is not part of the count of 4.
TEST_F(SceneGL, TexturesAreNumberedInMaterialOrder)
{
    K3DScene description = BasicScene();
    std::vector<uint8_t> jpeg = SolidJpeg(8, 8, 10, 20, 30);
    description.materials = {SolidMaterial({jpeg, jpeg, jpeg}, true), SolidMaterial({jpeg}, false)};
    description.objects.push_back(Square("Second", 30, 0, 5, 1));
    Scene3D scene;
    Prepare(scene, description);
    EXPECT_EQ(scene.textureCount, 4u);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(scene.materials[0].slots[j].textureIndex, j);
    EXPECT_EQ(scene.materials[1].slots[0].textureIndex, 3);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(glIsTexture(scene.textureNames[t])) << t;
    EXPECT_EQ(scene.objects[1].SlotTexture(0), scene.textureNames[3]);
    EXPECT_EQ(scene.objects[0].SlotTexture(2), scene.textureNames[2]);
    EXPECT_NE(scene.flareTexture, 0u);
}

// Drawn unlit, the square shows its texture; a texture without every mipmap level would be
// incomplete and draw white.
TEST_F(SceneGL, PictureOfAnySizeGivesACompleteTexture)
{
    // The sizes cover a picture that is not a power of two as well as two square powers of two,
    // which are uploaded by different routes.
    for (auto size : {std::pair{100, 60}, std::pair{64, 64}, std::pair{8, 8}}) {
        K3DScene description = BasicScene();
        description.materials[0] = SolidMaterial({SolidJpeg(size.first, size.second, 20, 200, 40)}, false);
        Scene3D scene;
        Prepare(scene, description);
        DrawOnce(scene);
        Rgb centre = Pixel(64, 64);
        // JPEG is lossy, so a solid colour may come back a few steps off; the margin of 6 still
        // tells it from white.
        EXPECT_NEAR(centre.r, 20, 6) << size.first << "x" << size.second;
        EXPECT_NEAR(centre.g, 200, 6);
        EXPECT_NEAR(centre.b, 40, 6);
        Rgb corner = Pixel(2, 2);
        EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    }
}

// With no light switched on, a lit object shows only the ambient share of its colour.
TEST_F(SceneGL, AnUnlitObjectSwitchesLightingOffForTheRestOfThePass)
{
    K3DScene description = BasicScene();
    description.materials[0] = SolidMaterial({SolidJpeg(8, 8, 255, 255, 255)}, false);
    description.objects = {Square("A", -28, 0, 8), Square("B", 0, 0, 8), Square("C", 28, 0, 8)};
    Scene3D scene;
    Prepare(scene, description);
    // A and C ask for lighting and B, drawn between them, does not. C comes out as bright as B
    // because lighting is not switched back on within the pass, so the order of the objects
    // affects the picture.
    scene.objects[0].SetLit(1);
    scene.objects[2].SetLit(1);
    DrawOnce(scene);
    int left = Pixel(64 - 44, 64).g, middle = Pixel(64, 64).g, right = Pixel(64 + 44, 64).g;
    EXPECT_LT(left, 120);
    EXPECT_GT(left, 0);
    EXPECT_GT(middle, 240);
    EXPECT_GT(right, 240);

    // The pass pops the lighting group it pushed after the objects, so lighting stays off
    // behind a pass that drew an unlit object.
    EXPECT_FALSE(Enabled(GL_LIGHTING));

    // Lit throughout (lighting on again, as the set-up leaves it): every object is dim.
    glEnable(GL_LIGHTING);
    // With no unlit object in the pass nothing switches lighting off, so C now falls to the
    // ambient level too.
    scene.SetAllLit(1);
    DrawOnce(scene);
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    EXPECT_LT(Pixel(64 + 44, 64).g, 120);
}

TEST_F(SceneGL, DrawLeavesTheStateItPromises)
{
    Scene3D scene;
    Prepare(scene, BasicScene());
    scene.SetAllLit(1);
    // Fog, depth writes, blending and face culling are first set to the opposite of what is
    // expected, so the checks pass just when Draw itself sets them.
    glEnable(GL_FOG);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glCullFace(GL_FRONT);
    scene.Draw();
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(depthMask, GL_TRUE);
    EXPECT_FALSE(Enabled(GL_BLEND));
    EXPECT_TRUE(Enabled(GL_CULL_FACE));
    GLint cull = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    EXPECT_EQ(cull, GL_BACK);
    EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    EXPECT_TRUE(Enabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(Enabled(GL_FOG));  // fog was never switched on by this scene
    GLint matrixMode = 0, depth = 0;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    // One is the depth of a modelview stack with nothing pushed, so this catches a push without
    // its pop.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Once the scene's own fog has been activated, the same Draw leaves fog enabled instead of
    // off.
    scene.Activate();
    scene.Draw();
    EXPECT_TRUE(Enabled(GL_FOG));
}

TEST_F(SceneGL, ActivatingASceneSetsItsFog)
{
    // The two scenes differ in fog end and colour, so the values read back show that the last one
    // activated wins. The fifth argument, 1200, returns as the fog end, and the last three as red,
    // green and blue.
    Scene3D drim, day;
    drim.StoreAmbience(50, 1, 90, 0, 1600, 0.01f, 0.1f, 0.1f, 0.2f);
    day.StoreAmbience(50, 1, 90, 0, 1200, 0.4f, 1.0f, 0.1f, 0.1f);
    drim.Activate();
    day.Activate();
    EXPECT_TRUE(Enabled(GL_FOG));
    EXPECT_EQ(day.fogOn, 1);
    float colour[4], start = -1, end = -1;
    GLint mode = 0;
    glGetFloatv(GL_FOG_COLOR, colour);
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 0.1f);
    EXPECT_FLOAT_EQ(colour[2], 0.1f);
    EXPECT_EQ(colour[3], 0.0f);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 1200.0f);
    EXPECT_EQ(mode, GL_LINEAR);

    // Reset on a fresh Fog restores the colour but does not touch the range, so the end distance
    // of the previously active scene stays in GL.
    Fog alone;
    alone.Reset();
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.3f);
    EXPECT_EQ(colour[3], 0.0f);
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_EQ(end, 1200.0f);  // range left as it was
    glDisable(GL_FOG);
}

TEST_F(SceneGL, DrawFollowsTheCurrentCamera)
{
    K3DScene description = BasicScene();
    K3DCamera away = FrontCamera("Camera02");
    away.position = Vec3(0, 100, 0);  // behind the square: its back face is culled
    description.cameras.push_back(away);
    Scene3D scene;
    Prepare(scene, description);
    DrawOnce(scene);
    EXPECT_GT(Pixel(64, 64).r, 200);
    // Just the camera index changes, with no second SetupGL, so Draw has to take its view from the
    // current camera on each pass.
    scene.SetCamera(1);
    DrawOnce(scene);
    EXPECT_EQ(Pixel(64, 64).r, 0);
}
