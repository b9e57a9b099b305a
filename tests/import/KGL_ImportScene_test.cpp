// A glTF scene made at test time goes through the import into a K3D file that the engine's own
// loader reads back (counts, the camera's track, the texture's size) and draws headless as the
// source shows it; the same cube as OBJ reads as the glTF does where OBJ can hold it.
#include "common/KGL_GL.h"
#include "import/KGL_Import.h"
#include "scene3d/KGL_Scene3D.h"
#include "tests/import/KGL_ImportFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace importtest;

namespace {
constexpr float kPi = 3.14159265f;

// Imports the default glTF as slot day and loads the file it wrote.
void ImportAndLoad(const Scratch& scratch, Scene3D& scene, ImportReport& report)
{
    const std::string source = WriteGltf(scratch.Path(""), "scene");
    std::string problem;
    ASSERT_TRUE(ImportScene(scratch.Production(), source, "day", SceneSampling{}, report, problem)) << problem;
    ASSERT_EQ(report.written, "escena/day.k3d");
    ASSERT_TRUE(scene.Load(scratch.Escena("day.k3d").c_str())) << scene.LoadProblem();
}

bool Mentions(const std::vector<std::string>& lines, const std::string& words)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(words) != std::string::npos; });
}

void ExpectNear(const Vec3& v, float x, float y, float z, float tolerance, const char* what)
{
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

class ImportDraw : public SceneFrameTest {
protected:
    void DrawScene(Scene3D& scene)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.Draw();
    }
    bool IsCube(const Rgb& p) const
    {
        return std::abs(p.r - kCubeColour.r) < 14 && std::abs(p.g - kCubeColour.g) < 14 && std::abs(p.b - kCubeColour.b) < 14;
    }
    // The mean column of the cube's pixels on the middle row; -1 when none shows there.
    double CubeColumn()
    {
        double sum = 0.0;
        int count = 0;
        for (int x = 0; x < width; ++x)
            if (IsCube(Pixel(x, height / 2))) {
                sum += x;
                ++count;
            }
        return count ? sum / count : -1.0;
    }
};
} // namespace

TEST(SceneImport, GltfRoundTripLoadsInTheEngineWithItsTracks)
{
    Scratch scratch;
    Scene3D scene;
    ImportReport report;
    ImportAndLoad(scratch, scene, report);

    EXPECT_EQ(scene.lastFrame, 25u) << "one second at 25 frames a second: frames 0 .. 25";
    ASSERT_EQ(scene.objectCount, 1u);
    const Object3D& cube = scene.objects[0];
    EXPECT_STREQ(cube.name, "Cube");
    EXPECT_EQ(cube.faceCount, 12u);
    EXPECT_EQ(cube.hasPositionTrack, 1);
    EXPECT_EQ(cube.hasRotationTrack, 1);
    ExpectNear(cube.track.keys[25].position, 2.0f, 0.0f, 0.0f, 1e-4f, "the cube's last position key");

    ASSERT_EQ(scene.materialCount, 1u);
    EXPECT_EQ(scene.materials[0].width, 64) << "48 x 40 goes to the nearest power-of-two square";
    EXPECT_EQ(scene.materials[0].height, 64);

    ASSERT_EQ(scene.cameraCount, 1u);
    const Camera3D& camera = scene.cameras[0];
    EXPECT_EQ(std::string(camera.name).rfind("Camera", 0), 0u) << camera.name;
    EXPECT_TRUE(Mentions(report.changed, "renamed \"Camera01\""));
    ASSERT_EQ(camera.hasPositionTrack, 1);
    ASSERT_EQ(camera.hasTargetTrack, 1);
    // +Y up turned to +Z up: the glTF camera on +z looking down -z stands on -y looking along +y.
    ExpectNear(camera.positionTrack.keys[0].position, 0.0f, -6.0f, 0.0f, 1e-4f, "the eye at frame 0");
    ExpectNear(camera.positionTrack.keys[25].position, 0.0f, -7.0f, 0.0f, 1e-4f, "the eye at the last frame");
    const Vec3& target = camera.targetTrack.keys[0].position;
    EXPECT_NEAR(target.x, 0.0f, 1e-4f);
    EXPECT_NEAR(target.z, 0.0f, 1e-4f);
    EXPECT_GT(target.y, 1.0f) << "the target lies beyond the cube";
    EXPECT_NEAR(camera.fovKeys[0], 0.8f * 180.0f / kPi, 0.2f) << "the glTF's vertical field of view";
    EXPECT_NEAR(camera.roll, 0.0f, 1e-3f);

    ASSERT_EQ(scene.lightCount, 1u);
    const Light3D& lamp = scene.lights[0];
    EXPECT_EQ(lamp.animated, 1) << "the lamp rides on the moving cube";
    ExpectNear(lamp.positionTrack.keys[0].position, 0.0f, 0.0f, 3.0f, 1e-4f, "the lamp at frame 0");
    EXPECT_NEAR(lamp.positionTrack.keys[25].position.x, 2.0f, 1e-3f);
    EXPECT_NEAR(lamp.colour[0], 1.0f, 1e-6f);
    EXPECT_NEAR(lamp.colour[1], 0.5f, 1e-6f);
    EXPECT_NEAR(lamp.colour[2], 0.25f, 1e-6f);
    EXPECT_TRUE(Mentions(report.dropped, "light \"Lamp\": its spot direction and cone"));
    EXPECT_TRUE(Mentions(report.dropped, "light \"Sun\": a directional light"));
    EXPECT_TRUE(Mentions(report.dropped, "material \"Brick\": its normals texture \"bumps.png\""));
}

TEST_F(ImportDraw, TheImportedCubeDrawsWhereTheSourcePutsIt)
{
    Scratch scratch;
    Scene3D scene;
    ImportReport report;
    ImportAndLoad(scratch, scene, report);
    scene.SetupGL(width, height);
    scene.UploadTextures(scratch.Escena("raw.dat").c_str(), scratch.Escena("raw2.dat").c_str());

    DrawScene(scene);
    EXPECT_TRUE(IsCube(Pixel(width / 2, height / 2))) << "the cube's picture fills the middle at frame 0";
    Rgb corner = Pixel(2, 2);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    EXPECT_NEAR(CubeColumn(), width / 2.0 - 0.5, 2.0) << "centred at frame 0";

    for (int k = 1; k <= 25; ++k)
        scene.Update();
    const Object3D& cube = scene.objects[0];
    EXPECT_NEAR(cube.rotation.z, 90.0f, 0.05f) << "a quarter turn about the source's up, the engine's +Z";
    EXPECT_NEAR(cube.rotation.x, 0.0f, 0.05f);
    EXPECT_NEAR(cube.rotation.y, 0.0f, 0.05f);
    DrawScene(scene);
    EXPECT_FALSE(IsCube(Pixel(width / 2, height / 2))) << "the cube has moved two units to the right";
    EXPECT_GT(CubeColumn(), width / 2.0 + 20.0);

    scene.Update();  // the loop back to frame 0 undoes the whole turn
    EXPECT_NEAR(cube.rotation.z, 0.0f, 0.05f);
}

TEST(SceneImport, APictureInsideTheFileIsEmbeddedAsTheOneBesideIt)
{
    Scratch scratch;
    GltfOptions options;
    options.embedPicture = true;
    const std::string source = WriteGltf(scratch.Path(""), "embedded", options);
    fs::remove(scratch.Path("cube.png"));
    ImportReport report;
    std::string problem;
    ASSERT_TRUE(ImportScene(scratch.Production(), source, "stun", SceneSampling{}, report, problem)) << problem;
    Scene3D scene;
    ASSERT_TRUE(scene.Load(scratch.Escena("stun.k3d").c_str())) << scene.LoadProblem();
    ASSERT_EQ(scene.materialCount, 1u);
    EXPECT_EQ(scene.materials[0].width, 64);
    const uint8_t* centre = &scene.materials[0].slots[0].pixels[(32 * 64 + 32) * 3];
    EXPECT_NEAR(centre[0], kCubeColour.r, 8);
    EXPECT_NEAR(centre[1], kCubeColour.g, 8);
    EXPECT_NEAR(centre[2], kCubeColour.b, 8);
    EXPECT_FALSE(Mentions(report.dropped, "drawn in its colour")) << "the picture was found";
}

// A motion that scales the cube is no turn about a point: it is written as morph keys, every
// vertex where the source puts it at every frame.
TEST(SceneImport, AMotionThatScalesIsWrittenAsMorphKeys)
{
    Scratch scratch;
    GltfOptions options;
    options.growTo = 2.0f;
    const std::string source = WriteGltf(scratch.Path(""), "grow", options);
    ImportReport report;
    std::string problem;
    ASSERT_TRUE(ImportScene(scratch.Production(), source, "sad", SceneSampling{}, report, problem)) << problem;
    EXPECT_TRUE(Mentions(report.changed, "object \"Cube\": its motion scales or shears it, written as morph keys"));
    Scene3D scene;
    ASSERT_TRUE(scene.Load(scratch.Escena("sad.k3d").c_str())) << scene.LoadProblem();
    const Object3D& cube = scene.objects[0];
    EXPECT_EQ(cube.hasMorphTrack, 1);
    EXPECT_EQ(cube.hasPositionTrack, 0);
    EXPECT_EQ(cube.hasRotationTrack, 0);
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (const Vec3& p : cube.track.keys[25].morph) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], c[a]);
            high[a] = std::max(high[a], c[a]);
        }
    }
    // Twice the size, moved two units along +x: x from 0 to 4, y and z from -2 to 2.
    const float wantLow[3] = {0, -2, -2}, wantHigh[3] = {4, 2, 2};
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(low[a], wantLow[a], 1e-4f) << "axis " << a;
        EXPECT_NEAR(high[a], wantHigh[a], 1e-4f) << "axis " << a;
    }
}

// The camera turned about its line of sight: the roll the engine applies before its look-at
// keeps the source's picture. Turned a quarter turn counter-clockwise, the camera sees the
// cube's top (green) on the right of the picture.
TEST_F(ImportDraw, TheCamerasRollTurnsThePictureAsTheSourceDoes)
{
    for (float roll : {0.0f, 90.0f, -90.0f}) {
        SCOPED_TRACE(roll);
        Scratch scratch;
        GltfOptions options;
        options.cameraRoll = roll;
        options.twoTone = true;
        const std::string source = WriteGltf(scratch.Path(""), "rolled", options);
        ImportReport report;
        std::string problem;
        ASSERT_TRUE(ImportScene(scratch.Production(), source, "day", SceneSampling{}, report, problem)) << problem;
        Scene3D scene;
        ASSERT_TRUE(scene.Load(scratch.Escena("day.k3d").c_str())) << scene.LoadProblem();
        EXPECT_NEAR(scene.cameras[0].roll, -roll, 0.01f) << "the engine turns the picture back by the camera's turn";
        scene.SetupGL(width, height);
        scene.UploadTextures(scratch.Escena("raw.dat").c_str(), scratch.Escena("raw2.dat").c_str());
        DrawScene(scene);
        const int c = width / 2, d = 15;
        const Rgb towardsTop = roll == 0.0f ? Pixel(c, c - d) : roll > 0.0f ? Pixel(c + d, c) : Pixel(c - d, c);
        const Rgb towardsBottom = roll == 0.0f ? Pixel(c, c + d) : roll > 0.0f ? Pixel(c - d, c) : Pixel(c + d, c);
        EXPECT_NEAR(towardsTop.g, kTopColour.g, 14) << "the top half of the picture";
        EXPECT_NEAR(towardsTop.r, kTopColour.r, 14);
        EXPECT_TRUE(IsCube(towardsBottom)) << "the bottom half";
    }
}

// Each triangle corner as (position, texture coordinate), rounded, in the engine's space.
std::vector<std::tuple<long, long, long, long, long>> Corners(const SourceScene& s)
{
    std::vector<std::tuple<long, long, long, long, long>> corners;
    for (const SourceMesh& m : s.meshes)
        for (const auto& t : m.triangles)
            for (uint32_t i : t) {
                Point3 p = m.placement[0].Apply(m.positions[i]);
                corners.emplace_back(std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000),
                                     std::lround(m.uvs[i][0] * 1000), std::lround(m.uvs[i][1] * 1000));
            }
    std::sort(corners.begin(), corners.end());
    return corners;
}

TEST(SceneImport, TheCubeAsObjReadsAsTheGltfCubeDoes)
{
    Scratch scratch;
    SourceScene gltf, obj;
    std::string problem;
    ASSERT_TRUE(ReadSourceScene(WriteGltf(scratch.Path(""), "scene"), {}, gltf, problem)) << problem;
    ASSERT_TRUE(ReadSourceScene(WriteObj(scratch.Path(""), "scene"), {}, obj, problem)) << problem;
    ASSERT_EQ(obj.meshes.size(), 1u);
    EXPECT_EQ(obj.meshes[0].triangles.size(), 12u);
    EXPECT_EQ(Corners(obj), Corners(gltf)) << "the same corners at the same places with the same texture coordinates";
    ASSERT_EQ(obj.materials.size(), 1u);
    EXPECT_EQ(obj.materials[0].picture.width, kCubePictureWidth);
    EXPECT_EQ(obj.materials[0].picture.height, kCubePictureHeight);
    EXPECT_NEAR(obj.materials[0].specular[0], 0.5f, 1e-6f);
    // The picture's top row is v = 0 in the engine: the front face's top corners (the glTF's +y,
    // the engine's +z) take the top of the picture in both formats.
    for (const SourceScene* s : {&gltf, &obj}) {
        int topCorners = 0;
        for (const SourceMesh& m : s->meshes)
            for (const auto& t : m.triangles) {
                Point3 a = m.placement[0].Apply(m.positions[t[0]]), b = m.placement[0].Apply(m.positions[t[1]]),
                       c = m.placement[0].Apply(m.positions[t[2]]);
                if (Normalised(Cross(b - a, c - a)).y > -0.99)
                    continue;  // not the front face
                for (uint32_t i : t)
                    if (m.placement[0].Apply(m.positions[i]).z > 0.99) {
                        EXPECT_NEAR(m.uvs[i][1], 0.0f, 1e-6f);
                        ++topCorners;
                    }
            }
        EXPECT_EQ(topCorners, 3) << "two triangles share the front face's top edge: three corners on it";
    }
    EXPECT_TRUE(obj.cameras.empty());
    EXPECT_EQ(obj.lastFrame, 0u);
}
