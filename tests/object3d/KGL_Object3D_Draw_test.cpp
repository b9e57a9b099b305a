// Drawing objects: fill routines, render types, textures on one or two units,
// blending, and what each driver leaves behind. Every case draws through a
// real scene in the headless context and reads the pixels back.
#include "common/KGL_GL.h"
#include "tests/scene3d/KGL_K3DFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace k3dtest;

namespace {
// Screen pixels of the 128 × 128 frame: the square spans about 31 pixels either side of the centre.
constexpr int kCentre = 64;
constexpr int kLowerRight = 79;  // inside the first triangle, off its edges
constexpr int kUpperLeft = 49;   // inside the second triangle

class ObjectGL : public SceneFrameTest {
protected:
    // One square with a list material: slot 0 red, slot 1 blue; its second triangle uses slot 1.
    void PrepareTwoSlots(std::vector<uint8_t> slot0, std::vector<uint8_t> slot1, uint16_t secondSlot = 1)
    {
        K3DScene description = BasicScene();
        description.materials[0] = SolidMaterial({std::move(slot0), std::move(slot1)}, true);
        description.objects[0] = k3dtest::Square("Square", 0, 0, 20, 0, secondSlot);
        Prepare(description);
    }
    void Prepare(const K3DScene& description)
    {
        ASSERT_TRUE(LoadScene(scene, description)) << scene.LoadProblem();
        scene.SetupGL(width, height);
        scene.UploadTextures("escena/raw.dat", "escena/raw2.dat");
    }
    Object3D& Obj() { return scene.objects[0]; }
    void DrawOnce()
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_LIGHTING);
        scene.Draw();
    }
    bool Black()
    {
        std::vector<uint8_t> frame = Frame();
        for (uint8_t v : frame)
            if (v != 0)
                return false;
        return true;
    }
    static bool Enabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

    Scene3D scene;
};
} // namespace

TEST_F(ObjectGL, FlatFillDrawsEachTriangleWithItsSlot)
{
    PrepareTwoSlots(SolidJpeg(8, 8, 255, 0, 0), SolidJpeg(8, 8, 0, 0, 255));
    DrawOnce();
    Rgb lowerRight = Pixel(kLowerRight, kLowerRight), upperLeft = Pixel(kUpperLeft, kUpperLeft);
    EXPECT_GT(lowerRight.r, 240);
    EXPECT_LT(lowerRight.b, 10);
    EXPECT_GT(upperLeft.b, 240);
    EXPECT_LT(upperLeft.r, 10);
}

TEST_F(ObjectGL, MaterialWithoutListDrawsEverySlotAsSlotZero)
{
    K3DScene description = BasicScene();
    description.objects[0] = k3dtest::Square("Square", 0, 0, 20, 0, 5);
    Prepare(description);
    EXPECT_EQ(Obj().faces[1].slot, 0);
    DrawOnce();
    EXPECT_GT(Pixel(kUpperLeft, kUpperLeft).r, 240);
}

TEST_F(ObjectGL, LinesUntilTheFirstSlotSwitchThenTriangles)
{
    PrepareTwoSlots(SolidJpeg(8, 8, 255, 0, 0), SolidJpeg(8, 8, 0, 0, 255));
    Obj().renderType = kRenderLines;
    DrawOnce();
    Rgb inside = Pixel(kLowerRight, kLowerRight);
    EXPECT_EQ(inside.r + inside.g + inside.b, 0);  // the first triangle only gave one line
    EXPECT_GT(Pixel(kUpperLeft, kUpperLeft).b, 240);
    int lineRow = 0;
    for (int y = 90; y <= 100; ++y)
        if (Pixel(kLowerRight, y).g > 200)  // untextured: the vertex colour, white
            lineRow = y;
    EXPECT_NE(lineRow, 0) << "the bottom edge is drawn as a line";
    EXPECT_TRUE(Enabled(GL_TEXTURE_2D));  // switched on again after the object
}

TEST_F(ObjectGL, SameSlotEverywhereDrawsOnlyLines)
{
    PrepareTwoSlots(SolidJpeg(8, 8, 255, 0, 0), SolidJpeg(8, 8, 0, 0, 255), 0);
    Obj().renderType = kRenderLines;
    DrawOnce();
    EXPECT_EQ(Pixel(kUpperLeft, kUpperLeft).b, 0);
    EXPECT_EQ(Pixel(kLowerRight, kLowerRight).r, 0);
}

TEST_F(ObjectGL, FillsThatDrawNothing)
{
    struct Case {
        const char* what;
        int32_t fill;
        int32_t render;
        uint8_t hidden;
        uint8_t blur;
    } cases[] = {
        {"fill 40 unlit", kFillAdditiveSphere, kRenderTriangles, 0, 0},
        {"fill 40 unlit, blurred", kFillAdditiveSphere, kRenderTriangles, 0, 1},
        {"fill 70, blurred", kFillAdditiveEnvironment, kRenderTriangles, 0, 1},
        {"hidden", kFillFlat, kRenderTriangles, 1, 0},
        {"render type 10", kFillSmoothSphere, kRenderUntextured, 0, 0},
        {"unknown render type", kFillFlat, 7, 0, 0},
        {"unknown fill type", 21, kRenderTriangles, 0, 0},
    };
    for (const Case& c : cases) {
        scene = Scene3D();
        Prepare(BasicScene());
        Obj().fillerType = c.fill;
        Obj().renderType = c.render;
        Obj().hidden = c.hidden;
        scene.SetBlurMode(c.blur);
        DrawOnce();
        EXPECT_TRUE(Black()) << c.what;
        EXPECT_TRUE(Enabled(GL_TEXTURE_2D)) << c.what;
        EXPECT_FALSE(Enabled(GL_TEXTURE_GEN_S)) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
}

TEST_F(ObjectGL, BaseAndEnvironmentLookTheSameOnOneOrTwoUnits)
{
    PrepareTwoSlots(SolidJpeg(8, 8, 255, 255, 255), SolidJpeg(8, 8, 255, 255, 255), 0);
    ASSERT_EQ(Obj().multitexture, 1) << "the headless context offers GL_ARB_multitexture";
    Obj().fillerType = kFillBaseAndEnvironment;
    DrawOnce();
    std::vector<uint8_t> twoUnits = Frame();
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0);
    EXPECT_TRUE(Enabled(GL_TEXTURE_2D));
    GLExt().activeTexture(GL_TEXTURE1);
    EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
    GLExt().activeTexture(GL_TEXTURE0);

    Obj().multitexture = 0;
    DrawOnce();
    std::vector<uint8_t> twoPasses = Frame();
    ASSERT_EQ(twoUnits.size(), twoPasses.size());
    int worst = 0;
    for (size_t i = 0; i < twoUnits.size(); ++i)
        worst = std::max(worst, std::abs(int(twoUnits[i]) - int(twoPasses[i])));
    EXPECT_LE(worst, 3);
    EXPECT_GT(Pixel(kCentre, kCentre).g, 240);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
}

// The environment blend function stays set after the object (only blending is switched off).
TEST_F(ObjectGL, EnvironmentBlendFunctionByMode)
{
    struct Case {
        int32_t fill;
        uint8_t mode;
        GLint src, dst;
    } cases[] = {
        {kFillBaseAndEnvironment, '3', GL_SRC_ALPHA, GL_ONE},
        {kFillAdditiveEnvironment, '3', GL_SRC_COLOR, GL_DST_COLOR},
        {kFillBaseAndEnvironment, '4', GL_SRC_COLOR, GL_DST_COLOR},
        {kFillAdditiveEnvironment, '4', GL_SRC_COLOR, GL_DST_COLOR},
        {kFillBaseAndEnvironment, '5', GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA},
        {kFillAdditiveEnvironment, '5', GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA},
        {kFillAdditiveEnvironment, '9', GL_SRC_ALPHA, GL_ONE},  // left as the fill set it
    };
    for (const Case& c : cases) {
        scene = Scene3D();
        PrepareTwoSlots(SolidJpeg(8, 8, 200, 0, 0), SolidJpeg(8, 8, 0, 200, 0));
        Obj().multitexture = 0;
        Obj().fillerType = c.fill;
        Obj().envBlendMode = c.mode;
        glBlendFunc(GL_ZERO, GL_ZERO);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Obj().Draw();
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(src, c.src) << c.fill << " " << c.mode;
        EXPECT_EQ(dst, c.dst) << c.fill << " " << c.mode;
        EXPECT_FALSE(Enabled(GL_BLEND));
        EXPECT_FALSE(Enabled(GL_TEXTURE_GEN_S));
        GLint depthFunc = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        EXPECT_EQ(depthFunc, GL_LESS);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(ObjectGL, AdditiveSphereLeavesBlendingOnUnlessRenderTypeIs40)
{
    for (int32_t render : {int32_t(kRenderTriangles), int32_t(kRenderAdditiveSphere)}) {
        scene = Scene3D();
        Prepare(BasicScene());
        Obj().fillerType = kFillAdditiveSphere;
        Obj().renderType = render;
        Obj().SetLit(1);
        glDisable(GL_BLEND);
        Obj().Draw();
        EXPECT_EQ(Enabled(GL_BLEND), render != 40) << render;
    }
    glDisable(GL_BLEND);
}

TEST_F(ObjectGL, VertexAlphaAddsTheTextureAtThatAlpha)
{
    Prepare(BasicScene());
    for (MeshVertex& v : Obj().vertices)
        v.alpha = 0.5f;
    Obj().transpMode = kTranspVertexAlpha;
    DrawOnce();
    EXPECT_NEAR(Pixel(kCentre, kCentre).r, 128, 6);
    EXPECT_FALSE(Enabled(GL_BLEND));
}

TEST_F(ObjectGL, BlurredPassDrawsFaintly)
{
    Prepare(BasicScene());
    scene.SetBlurMode(1);
    DrawOnce();
    EXPECT_NEAR(Pixel(kCentre, kCentre).r, 26, 6);  // red at alpha 0.1, added to black
    scene.SetBlurMode(0);
    DrawOnce();
    EXPECT_GT(Pixel(kCentre, kCentre).r, 240);
}

TEST_F(ObjectGL, PositionTrackMovesTheDrawnVertices)
{
    K3DScene description = BasicScene();
    K3DObject& o = description.objects[0];
    o.position = Vec3(0, 0, 0);
    o.vertices = {Vec3(-20, 0, -20), Vec3(20, 0, -20), Vec3(20, 0, 20), Vec3(-20, 0, 20)};
    o.positionKeys = {Vec3(0, 0, 0)};
    Prepare(description);
    Obj().position = Vec3(-30, 0, 0);
    DrawOnce();
    EXPECT_EQ(Obj().vertices[1].x, -10.0f);
    EXPECT_EQ(Obj().baseVertices[1].x, 20.0f);
    EXPECT_GT(Pixel(30, kCentre).r, 240);
    EXPECT_EQ(Pixel(100, kCentre).r, 0);
}

TEST_F(ObjectGL, RotationTurnsAboutTheObjectsPosition)
{
    K3DScene description = BasicScene();
    description.objects[0] = k3dtest::Square("Square", 25, 0, 10);
    description.objects[0].rotationKeys = {Vec3(0, 0, 0)};
    Prepare(description);
    Obj().rotation = Vec3(0, 0, 180);  // about z through (25, 0, 0): the square shows its back
    DrawOnce();
    EXPECT_TRUE(Black());
    Obj().rotation = Vec3(0, 90, 0);  // about y: stays in its plane and place
    DrawOnce();
    EXPECT_GT(Pixel(kCentre + 39, kCentre).r, 240);
}

// --- the display list of an unchanged mesh ---

// Every change to what the triangles are drawn from shows on the next draw, also after the
// list of the unchanged mesh was recorded (second draw) and replayed (third draw).
TEST_F(ObjectGL, AChangeToTheMeshOrItsSettingsShowsOnTheNextDraw)
{
    struct Case {
        const char* what;
        std::function<void(Object3D&)> change;
        int x;           // a pixel column of the centre row to look at afterwards
        bool redThere;   // whether the square's red shows there
    } cases[] = {
        {"vertices moved by hand", [](Object3D& o) { for (MeshVertex& v : o.vertices) v.x -= 30.0f; }, 20, true},
        {"vertices moved by hand, the old place", [](Object3D& o) { for (MeshVertex& v : o.vertices) v.x -= 30.0f; },
         100, false},
        {"vertex colours", [](Object3D& o) { for (MeshVertex& v : o.vertices) v.r = 0.0f; }, kCentre, false},
        {"render type", [](Object3D& o) { o.renderType = kRenderPoints; }, kUpperLeft, false},
        {"fill type", [](Object3D& o) { o.fillerType = 21; }, kCentre, false},
        // Without its texture the square shows its white vertex colour.
        {"surface", [](Object3D& o) { ObjectSurface s = o.surface; s.slotTextures[0] = 0; o.UseSurface(s); },
         kCentre, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = Scene3D();
        Prepare(BasicScene());
        DrawOnce();
        EXPECT_FALSE(Obj().drawList.Replayed());
        DrawOnce();
        DrawOnce();
        EXPECT_TRUE(Obj().drawList.Replayed());
        EXPECT_GT(Pixel(kCentre, kCentre).r, 240);
        const std::vector<uint8_t> before = Frame();
        c.change(Obj());
        DrawOnce();
        EXPECT_FALSE(Obj().drawList.Replayed());
        EXPECT_EQ(Pixel(c.x, kCentre).r > 200, c.redThere);
        const std::vector<uint8_t> changed = Frame();
        // Unchanged again: the list recorded now and its replay draw the changed object.
        DrawOnce();
        DrawOnce();
        EXPECT_TRUE(Obj().drawList.Replayed());
        EXPECT_EQ(Frame(), changed);
        EXPECT_NE(changed, before);
    }
}

// A copy draws its own mesh: it never replays the list the original records.
TEST_F(ObjectGL, ACopyOfAnObjectDrawsItsOwnMesh)
{
    Prepare(BasicScene());
    scene.objects.reserve(scene.objects.size() + 1);  // the copy below moves nothing
    DrawOnce();
    DrawOnce();
    EXPECT_TRUE(Pixel(kCentre, kCentre).r > 240);
    scene.objects.push_back(scene.objects[0]);
    scene.objectCount = uint32_t(scene.objects.size());
    for (MeshVertex& v : Obj().vertices)
        v.x -= 30.0f;  // the original moves left; the copy stays in the middle
    for (int i = 0; i < 3; ++i)
        DrawOnce();
    EXPECT_TRUE(scene.objects[0].drawList.Replayed());
    EXPECT_TRUE(scene.objects[1].drawList.Replayed());
    EXPECT_GT(Pixel(20, kCentre).r, 240);
    EXPECT_GT(Pixel(kCentre + 20, kCentre).r, 240);
}

// A list name from an earlier context is neither replayed nor deleted: the object records anew.
TEST_F(ObjectGL, ANewContextRecordsTheListAnew)
{
    Prepare(BasicScene());
    DrawOnce();
    DrawOnce();
    DrawOnce();
    ASSERT_TRUE(Obj().drawList.Replayed());
    const std::vector<uint8_t> frame = Frame();
    ++GLExt().contextEpoch;  // as LoadGLExtensions counts a new context
    DrawOnce();
    EXPECT_FALSE(Obj().drawList.Replayed());
    EXPECT_EQ(Frame(), frame);
    DrawOnce();
    DrawOnce();
    EXPECT_TRUE(Obj().drawList.Replayed());
    EXPECT_EQ(Frame(), frame);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {
// A 16 × 16 picture of four flat quarters (top-left, top-right, bottom-left, bottom-right), so
// every change of texture coordinate or environment direction picks another colour.
std::vector<uint8_t> QuartersJpeg(const uint8_t (&quarters)[4][3])
{
    constexpr int kSide = 16;
    std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint8_t* c = quarters[(y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1)];
            std::copy(c, c + 3, rgb.begin() + (y * kSide + x) * 3);
        }
    return EncodeJpeg(rgb.data(), kSide, kSide, 3, 95);
}

void SetVertexRed(Object3D& o, float r) { for (MeshVertex& v : o.vertices) v.r = r; }
void WithSpecular(Object3D& o, float level)
{
    ObjectSurface s = o.surface;
    s.specular[0] = s.specular[1] = s.specular[2] = level;
    o.UseSurface(s);
}
void WithTextureList(Object3D& o, bool listed)
{
    ObjectSurface s = o.surface;
    s.textureList = listed;
    o.UseSurface(s);
}
} // namespace

// The display list's change check, one row per input the triangles are drawn from: after the
// list of the unchanged object was recorded and replayed, changing that one input makes the next
// draw an immediate one that looks exactly as the changed object drawn from scratch, and (where
// the input shows in this picture) different from the frame before.
TEST_F(ObjectGL, EveryDrawnInputMakesTheNextDrawDiffer)
{
    using Change = std::function<void(Object3D&)>;
    const Change plain = [](Object3D& o) { o.fillerType = kFillFlat; };
    const Change transparent = [](Object3D& o) { o.transpMode = kTranspVertexAlpha; SetVertexRed(o, 0.3f); };
    const Change litTransparent = [transparent](Object3D& o) { transparent(o); o.SetLit(1); };
    const Change additiveEnvironment = [](Object3D& o) { o.fillerType = kFillAdditiveEnvironment; o.multitexture = 0; };
    const Change baseAndEnvironment = [](Object3D& o) { o.fillerType = kFillBaseAndEnvironment; o.multitexture = 0; };
    const Change twoUnits = [](Object3D& o) { o.fillerType = kFillBaseAndEnvironment; o.multitexture = 1; };
    struct Row {
        const char* input;
        Change prepare, change;
        bool shows;  // false: the input leaves this picture as it was (the check must still see it)
    } rows[] = {
        {"vertex position", plain, [](Object3D& o) { for (MeshVertex& v : o.vertices) v.z += 9.0f; }, true},
        {"vertex colour", plain, [](Object3D& o) { SetVertexRed(o, 0.0f); }, true},
        {"vertex alpha", transparent, [](Object3D& o) { for (MeshVertex& v : o.vertices) v.alpha = 0.2f; }, true},
        {"vertex normal", additiveEnvironment,
         [](Object3D& o) { for (MeshVertex& v : o.vertices) v.normal = Vec3(0.7f, -0.7f, 0.0f); }, true},
        {"face corners", plain, [](Object3D& o) { o.faces[0].vertex[2] = 3; }, true},
        {"face slot", plain, [](Object3D& o) { o.faces[1].slot = 0; }, true},
        {"face normal", plain, [](Object3D& o) { o.faces[0].normal = Vec3(0.0f, 1.0f, 0.0f); }, false},
        {"texture coordinate u", plain, [](Object3D& o) { for (float& u : o.texU) u = 0.1f; }, true},
        {"texture coordinate v", plain, [](Object3D& o) { for (float& v : o.texV) v = 0.1f; }, true},
        {"texture coordinate w", plain, [](Object3D& o) { for (float& w : o.texW) w = 0.5f; }, false},
        {"corner's texture vertex", plain, [](Object3D& o) { o.cornerTex[1][0] = 0; o.cornerTex[2][0] = 0; }, true},
        {"render type", plain, [](Object3D& o) { o.renderType = kRenderLines; }, true},
        {"fill type", plain, [](Object3D& o) { o.fillerType = kFillSmoothSphere; }, true},
        {"transparency", plain, [](Object3D& o) { o.transpMode = kTranspVertexAlpha; SetVertexRed(o, 0.3f); }, true},
        {"lit", transparent, [](Object3D& o) { o.SetLit(1); }, true},
        {"specular", litTransparent, [](Object3D& o) { WithSpecular(o, 0.2f); }, true},
        {"environment blend", additiveEnvironment, [](Object3D& o) { o.envBlendMode = '5'; }, true},
        {"environment alpha", baseAndEnvironment, [](Object3D& o) { o.envAlpha = 1.0f; }, true},
        {"environment slot", additiveEnvironment, [](Object3D& o) { o.envSlot = 0; }, true},
        {"two texture units", twoUnits, [](Object3D& o) { o.multitexture = 0; }, false},
        {"slot texture", plain,
         [](Object3D& o) { ObjectSurface s = o.surface; s.slotTextures[1] = s.slotTextures[0]; o.UseSurface(s); }, true},
        {"texture list", baseAndEnvironment, [](Object3D& o) { WithTextureList(o, false); }, true},
    };
    const uint8_t first[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
    const uint8_t second[4][3] = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {60, 60, 60}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.input);
        // The changed object drawn from scratch.
        scene.FreeTextures();
        scene = Scene3D();
        PrepareTwoSlots(QuartersJpeg(first), QuartersJpeg(second));
        r.prepare(Obj());
        r.change(Obj());
        DrawOnce();
        ASSERT_FALSE(Obj().drawList.Replayed());
        const std::vector<uint8_t> expected = Frame();

        scene.FreeTextures();
        scene = Scene3D();
        PrepareTwoSlots(QuartersJpeg(first), QuartersJpeg(second));
        r.prepare(Obj());
        DrawOnce();
        DrawOnce();
        DrawOnce();
        ASSERT_TRUE(Obj().drawList.Replayed());
        const std::vector<uint8_t> before = Frame();
        r.change(Obj());
        DrawOnce();
        EXPECT_FALSE(Obj().drawList.Replayed());
        EXPECT_TRUE(Frame() == expected) << "the changed object does not look as it does drawn from scratch";
        if (r.shows) {
            EXPECT_FALSE(expected == before) << "the input does not show in this picture";
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    scene.FreeTextures();
}
