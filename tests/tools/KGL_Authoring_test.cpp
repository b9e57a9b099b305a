// The authoring library's pictures, text and meshes: what the generator builds
// on must come out the right way round and survive the trip through JPEG.
#include "pic2d/KGL_JpegImage.h"
#include "tools/makers/KGL_Mesh.h"
#include "tools/makers/KGL_MeshK3D.h"
#include "tools/makers/KGL_Picture.h"
#include "tools/makers/KGL_PictureJpeg.h"
#include "tools/makers/KGL_TextPainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

struct MeshCase {
    const char* name;
    Mesh mesh;
    std::function<Vec3(const Vec3&)> inside;  // a point the surface wraps around, nearest to p
};

// Triangles wind counter-clockwise seen from outside (the scenes cull back faces),
// and every stored normal points outward.
TEST(Mesh, ClosedShapesFaceOutward)
{
    const Vec3 origin;
    Mesh inward = MakeSphere(50.0f, 8, 12);
    inward.FlipFaces();
    MeshCase cases[] = {
        {"sphere", MakeSphere(10.0f, 8, 12), [&](const Vec3&) { return origin; }},
        {"icosphere", MakeIcosphere(10.0f, 2), [&](const Vec3&) { return origin; }},
        {"crystal", MakeCrystal(3.0f, 10.0f, 4.0f, 6, 0.3f), [&](const Vec3&) { return origin; }},
        {"box", MakeBox({4.0f, 6.0f, 8.0f}), [&](const Vec3&) { return origin; }},
        {"torus", MakeTorus(20.0f, 4.0f, 24, 8),
         [](const Vec3& p) { return Mul(Normalised(Vec3(p.x, p.y, 0.0f)), 20.0f); }},
    };
    for (MeshCase& c : cases) {
        ASSERT_FALSE(c.mesh.faces.empty()) << c.name;
        for (const MeshFace& f : c.mesh.faces) {
            const Vec3& a = c.mesh.positions[f.vertex[0]];
            const Vec3& b = c.mesh.positions[f.vertex[1]];
            const Vec3& d = c.mesh.positions[f.vertex[2]];
            const Vec3 centre = Mul(Add(Add(a, b), d), 1.0f / 3.0f);
            const Vec3 out = Sub(centre, c.inside(centre));
            const Vec3 winding = Cross(Sub(b, a), Sub(d, a));
            if (Length(winding) < 1e-6f)
                continue;  // the degenerate triangles at a sphere's poles
            EXPECT_GT(Dot(winding, out), 0.0f) << c.name;
            EXPECT_GT(Dot(f.normal, out), 0.0f) << c.name;
            for (uint16_t v : f.vertex)
                EXPECT_GT(Dot(c.mesh.normals[v], Sub(c.mesh.positions[v], c.inside(c.mesh.positions[v]))), 0.0f) << c.name;
        }
    }
    for (const MeshFace& f : inward.faces) {
        const Vec3& a = inward.positions[f.vertex[0]];
        const Vec3 winding = Cross(Sub(inward.positions[f.vertex[1]], a), Sub(inward.positions[f.vertex[2]], a));
        if (Length(winding) < 1e-6f)
            continue;
        EXPECT_LT(Dot(winding, a), 0.0f) << "a flipped sphere faces its centre";
        EXPECT_LT(Dot(f.normal, a), 0.0f) << "a flipped sphere faces its centre";
    }
}

TEST(Mesh, ObjectRecordKeepsIndicesSlotsAndLoopingTracks)
{
    Mesh m = MakeBox({2.0f, 2.0f, 2.0f});
    m.faces[3].slot = 1;
    m.Translate({10.0f, 0.0f, 0.0f});
    const K3DObject o = MeshObject("box", m, 2);
    EXPECT_EQ(o.vertices.size(), m.positions.size());
    EXPECT_EQ(o.faces.size(), m.faces.size());
    EXPECT_EQ(o.faces[3].slot, 1);
    EXPECT_EQ(o.materialIndex, 2);
    EXPECT_FLOAT_EQ(o.position.x, 10.0f);  // the object turns about its centre

    const std::vector<Vec3> keys = LoopKeys(4, [](float t) { return Vec3(t, 0.0f, 0.0f); });
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FLOAT_EQ(keys[3].x, 0.75f);  // the last key leads back to the first without repeating it
    const std::vector<Vec3> spin = SpinKeys(100, {0.0f, 0.0f, 1.0f});
    float degrees = 0.0f;
    for (const Vec3& k : spin)
        degrees += k.z * 45.0f / 3.1415926535f;  // as the object reader converts a step
    EXPECT_NEAR(degrees, 360.0f, 0.01f);
}

TEST(Picture, SurvivesTheJpegTripThroughTheProductReader)
{
    Picture p(64, 32, {0.0f, 0.0f, 0.0f});
    p.FillRect(0, 0, 32, 32, {1.0f, 0.0f, 0.0f});
    p.FillRect(32, 0, 64, 16, {0.0f, 0.0f, 1.0f});
    const std::vector<uint8_t> jpeg = PictureJpeg(p, 95);
    JpegImage image;
    image.ReadSizeFromStream(jpeg);
    ASSERT_EQ(image.Width(), 64);
    ASSERT_EQ(image.Height(), 32);
    std::vector<uint8_t> rgb(image.PixelBytes());
    image.ReadPixelsFromStream(jpeg, rgb.data(), rgb.size());
    auto pixel = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * 64 + x) * 3]; };
    EXPECT_GT(pixel(8, 8)[0], 230);  // red on the left, top row first
    EXPECT_LT(pixel(8, 8)[2], 30);
    EXPECT_GT(pixel(56, 4)[2], 230);  // blue at the top right
    EXPECT_LT(pixel(56, 28)[2], 30);  // black below it
}

TEST(Picture, RotatedPictureShowsUprightOnTheFlashPlane)
{
    // The picture plane draws a picture turned by 180 degrees: the generator turns it first.
    Picture p(4, 2);
    p.At(0, 0) = {1.0f, 0.0f, 0.0f};
    p.Rotate180();
    EXPECT_FLOAT_EQ(p.At(3, 1).r, 1.0f);
    EXPECT_FLOAT_EQ(p.At(0, 0).r, 0.0f);
}

TEST(Text, DrawsCentredInkAndNothingWithoutAFont)
{
    TextPainter font(DefaultFontPath());
    ASSERT_TRUE(font.Ok()) << DefaultFontPath();
    const TextMask mask = font.Centred("KAPLO", 256, 64, 60, 4);
    int left = 256, right = -1, top = 64, bottom = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            if (mask.coverage[static_cast<size_t>(y) * 256 + x] > 0.5f) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0);
    EXPECT_GE(left, 4);
    EXPECT_LE(right, 251);
    EXPECT_GE(top, 3);
    EXPECT_LE(bottom, 60);
    EXPECT_NEAR((left + right) / 2.0, 128.0, 4.0);
    EXPECT_NEAR((top + bottom) / 2.0, 32.0, 4.0);

    TextPainter missing("/nonexistent/font.ttf");
    EXPECT_FALSE(missing.Ok());
    const TextMask empty = missing.Centred("KAPLO", 16, 16, 12, 1);
    EXPECT_EQ(empty.coverage, std::vector<float>(256, 0.0f));
}

} // namespace
