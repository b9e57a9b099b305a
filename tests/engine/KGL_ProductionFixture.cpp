/*
 * Builds a small production on disk from solid-colour JPEGs, picture lists and scenes of plain
 * squares, and supplies a hand-moved music source and a guard for the working directory.
 * WriteFixtureProduction empties the directory first, then checks each file name against leaveOut
 * before writing it. The save helpers use fatal gtest assertions, which return only from the
 * function they stand in: a failed save marks the test as failed, but the remaining files are
 * still attempted.
 */
#include "tests/engine/KGL_ProductionFixture.h"

#include "engine/KGL_MarksWriter.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2DWriter.h"
#include "scene3d/KGL_K3DWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

std::vector<uint8_t> SolidJpeg(int side, unsigned char r, unsigned char g, unsigned char b)
{
    // Three bytes a pixel, rows without padding: side 64 gives 12288 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(side * side * 3));
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return EncodeJpeg(pixels.data(), side, side, 3, 95);
}

// The slot is cast to a byte, so count must not exceed 256. A count of 3 gives piece0, piece1 and
// piece2, all with the same picture.
std::vector<K2DRecord> SolidRecords(int count, int side, const unsigned char* rgb)
{
    std::vector<K2DRecord> records;
    for (int slot = 0; slot < count; ++slot)
        records.push_back(K2DRecord{static_cast<uint8_t>(slot), "piece" + std::to_string(slot),
                                    SolidJpeg(side, rgb[0], rgb[1], rgb[2]), 0});
    return records;
}

// A square facing a camera on the -y axis, both windings so culling never hides it.
K3DObject Square(const std::string& name, float half, float y)
{
    K3DObject o;
    o.name = name;
    o.vertices = {{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}};
    o.vertexNormals.assign(4, Vec3(0.0f, -1.0f, 0.0f));
    o.texVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The last two triangles are the first two with two corners swapped, which reverses their
    // winding. One index picks both the vertex and the texture vertex, so those two lists must
    // keep the same corner order.
    const uint16_t corners[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    for (const auto& c : corners) {
        K3DFace f;
        for (int i = 0; i < 3; ++i) {
            f.vertex[i] = c[i];
            f.texVertex[i] = c[i];
        }
        f.normal = Vec3(0.0f, -1.0f, 0.0f);
        o.faces.push_back(f);
    }
    return o;
}

K3DScene MakeScene(int cameras, int lights, const std::vector<std::string>& objectNames, const unsigned char* rgb,
                   float half)
{
    K3DScene scene;
    scene.lastFrame = 3;
    // Objects stand 10 units apart in depth: the first at y = 0, a fourth at y = 30. All have the
    // same size, so from the cameras on the -y axis the first one stands in front of the others.
    for (size_t i = 0; i < objectNames.size(); ++i)
        scene.objects.push_back(Square(objectNames[i], half, 10.0f * float(i)));
    K3DMaterial material;
    material.textureList = 2;
    // Scales 0..255 to 0..1, so 200 becomes about 0.78; the texture below carries the same colour.
    material.diffuse[0] = rgb[0] / 255.0f;
    material.diffuse[1] = rgb[1] / 255.0f;
    material.diffuse[2] = rgb[2] / 255.0f;
    material.textures.push_back(K3DTexture{"flat", SolidJpeg(16, rgb[0], rgb[1], rgb[2])});
    scene.materials.push_back(material);
    for (int i = 0; i < cameras; ++i) {
        K3DCamera camera;
        // Names count from 1 while the list counts from 0: with five cameras, Camera5 is at index
        // 4 and y = -260.
        camera.name = "Camera" + std::to_string(i + 1);
        // Each camera stands a little further away, so switching cameras changes the picture.
        camera.position = Vec3(0.0f, -100.0f - 40.0f * float(i), 0.0f);
        camera.target = Vec3(0.0f, 0.0f, 0.0f);
        scene.cameras.push_back(camera);
    }
    for (int i = 0; i < lights; ++i) {
        K3DLight light;
        // Far to the side, so their flares and particles stay out of the picture.
        light.position = Vec3(600.0f + 10.0f * float(i), -40.0f, 300.0f);
        light.colour = Vec3(1.0f, 1.0f, 1.0f);
        scene.lights.push_back(light);
    }
    return scene;
}

// Compares whole strings, so an entry must be spelled exactly as in the calls below, with
// "escena/" in front. An entry that matches nothing has no effect and raises no error.
bool Wanted(const std::vector<std::string>& leaveOut, const std::string& name)
{
    return std::find(leaveOut.begin(), leaveOut.end(), name) == leaveOut.end();
}

void SaveScene(const std::string& dir, const std::string& name, const K3DScene& scene,
               const std::vector<std::string>& leaveOut)
{
    if (!Wanted(leaveOut, name))
        return;
    std::string problem;
    ASSERT_TRUE(SaveK3D(scene, (dir + "/" + name).c_str(), problem)) << name << ": " << problem;
}

void SavePictures(const std::string& dir, const std::string& name, const std::vector<K2DRecord>& records,
                  const std::vector<std::string>& leaveOut)
{
    if (!Wanted(leaveOut, name))
        return;
    ASSERT_TRUE(SaveK2D((dir + "/" + name).c_str(), records)) << name;
}

// Unlike SaveScene and SavePictures this does not look at leaveOut; the caller checks it first.
void SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

void WriteFixtureProduction(const std::string& dir, const std::vector<Mark>& marks,
                            const std::vector<std::string>& leaveOut)
{
    // Deletes everything under dir, so files from an earlier run cannot stand in for those named
    // in leaveOut. Pass only a directory whose contents may be lost.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/escena");
    const unsigned char white[3] = {255, 255, 255};
    const unsigned char red[3] = {200, 30, 30};
    const unsigned char green[3] = {30, 200, 30};
    const unsigned char blue[3] = {30, 30, 200};
    const unsigned char grey[3] = {120, 120, 120};
    const unsigned char picture2[3] = {0, 120, 0};
    const unsigned char picture3[3] = {0, 0, 120};
    const unsigned char picture4[3] = {120, 0, 0};

    SavePictures(dir, "escena/over2.k2d", SolidRecords(1, 64, picture2), leaveOut);
    SavePictures(dir, "escena/over3.k2d", SolidRecords(1, 64, picture3), leaveOut);
    SavePictures(dir, "escena/over4.k2d", SolidRecords(1, 64, picture4), leaveOut);
    SavePictures(dir, "escena/logo_h.k2d", SolidRecords(5, 64, ProductionColours::logoH), leaveOut);
    SavePictures(dir, "escena/logo_d.k2d", SolidRecords(8, 64, ProductionColours::logoD), leaveOut);
    SavePictures(dir, "escena/over.k2d", SolidRecords(3, 64, ProductionColours::over), leaveOut);
    SavePictures(dir, "escena/part.k2d", SolidRecords(1, 32, white), leaveOut);
    SavePictures(dir, "escena/load.k2d", SolidRecords(2, 64, grey), leaveOut);

    SaveScene(dir, "escena/drim.k3d",
              MakeScene(ProductionShape::drimCameras, 2, {"CCPA1", "CCPA10", "CCPA22", "floor"}, red, 20.0f),
              leaveOut);
    SaveScene(dir, "escena/day.k3d",
              MakeScene(ProductionShape::dayCameras, ProductionShape::dayLights, {"p1", "rock"}, green, 25.0f),
              leaveOut);
    SaveScene(dir, "escena/sad.k3d", MakeScene(ProductionShape::sadCameras, 1, {"p1", "tree"}, blue, 15.0f),
              leaveOut);
    SaveScene(dir, "escena/stun.k3d", MakeScene(ProductionShape::stunCameras, 0, {"p1"}, white, 8.0f), leaveOut);

    if (Wanted(leaveOut, "escena/raw.dat"))
        SaveBytes(dir + "/escena/raw.dat", SolidJpeg(64, 255, 255, 255));
    if (Wanted(leaveOut, "escena/raw2.dat"))
        SaveBytes(dir + "/escena/raw2.dat", SolidJpeg(64, 128, 128, 128));
    // An empty marks list still goes through WriteMarks; only leaveOut skips the file.
    if (Wanted(leaveOut, "escena/actions.bin")) {
        ASSERT_TRUE(WriteMarks((dir + "/escena/actions.bin").c_str(), marks));
    }
}

// The source holds just a pointer to the clock, handed back to each callback as context, so the
// clock must outlive the source.
MusicSource ClockSource(TestClock& clock)
{
    MusicSource source;
    source.context = &clock;
    // The path is ignored: the clock's length decides the result, so set it before the music is
    // opened. Length 0 reports failure, as for a file that cannot be read.
    source.open = [](void* context, const char*, uint32_t* length) {
        *length = static_cast<TestClock*>(context)->length;
        return *length != 0;
    };
    // Playing rewinds to 0, so a position set by the test beforehand is lost.
    source.play = [](void* context) { static_cast<TestClock*>(context)->position = 0; };
    source.position = [](void* context) { return static_cast<TestClock*>(context)->position; };
    source.stop = [](void*) {};
    return source;
}

// The working directory belongs to the whole process, so nested objects must end in reverse order.
// A dir that cannot be entered throws, and the directory then stays unchanged.
WorkingDirectory::WorkingDirectory(const std::string& dir)
{
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory()
{
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}
