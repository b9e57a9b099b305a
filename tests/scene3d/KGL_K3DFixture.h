#pragma once
// Small K3D scenes for the tests, written with the product's own K3D writer:
// one camera "Camera01" on the -y axis looking at the origin (z up), and
// square objects standing in the x-z plane facing it.
#include "pic2d/KGL_JpegWriter.h"
#include "scene3d/KGL_K3DWriter.h"
#include "scene3d/KGL_Scene3D.h"
#include "tests/pic2d/KGL_PicTestData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace k3dtest {

inline std::vector<uint8_t> SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return EncodeJpeg(rgb.data(), width, height, 3, 95);
}

inline K3DMaterial SolidMaterial(std::vector<std::vector<uint8_t>> jpegs, bool list)
{
    K3DMaterial m;
    m.textureList = list ? 1 : 0;
    for (size_t i = 0; i < jpegs.size(); ++i)
        m.textures.push_back(K3DTexture{"tex" + std::to_string(i), std::move(jpegs[i])});
    return m;
}

// A square of half-size s centred at (cx, 0, cz), two triangles (slots 0 and `secondSlot`),
// front side toward -y.
inline K3DObject Square(const std::string& name, float cx, float cz, float s, uint16_t material = 0,
                        uint16_t secondSlot = 0)
{
    K3DObject o;
    o.name = name;
    o.position = Vec3(cx, 0.0f, cz);
    o.vertices = {Vec3(cx - s, 0, cz - s), Vec3(cx + s, 0, cz - s), Vec3(cx + s, 0, cz + s), Vec3(cx - s, 0, cz + s)};
    o.vertexNormals.assign(4, Vec3(0.0f, -1.0f, 0.0f));
    o.texVertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
    K3DFace a;
    a.vertex[0] = 0, a.vertex[1] = 1, a.vertex[2] = 2;
    a.texVertex[0] = 0, a.texVertex[1] = 1, a.texVertex[2] = 2;
    a.normal = Vec3(0.0f, -1.0f, 0.0f);
    K3DFace b = a;
    b.vertex[0] = 0, b.vertex[1] = 2, b.vertex[2] = 3;
    b.texVertex[0] = 0, b.texVertex[1] = 2, b.texVertex[2] = 3;
    b.slot = secondSlot;
    o.faces = {a, b};
    o.materialIndex = material;
    return o;
}

inline K3DCamera FrontCamera(const std::string& name = "Camera01")
{
    K3DCamera c;
    c.name = name;
    c.position = Vec3(0.0f, -100.0f, 0.0f);
    c.target = Vec3(0.0f, 0.0f, 0.0f);
    return c;
}

// One red square, one material, one camera.
inline K3DScene BasicScene()
{
    K3DScene s;
    s.objects.push_back(Square("Square", 0.0f, 0.0f, 20.0f));
    s.materials.push_back(SolidMaterial({SolidJpeg(8, 8, 255, 0, 0)}, false));
    s.cameras.push_back(FrontCamera());
    return s;
}

inline std::vector<uint8_t> Bytes(const K3DScene& scene)
{
    std::vector<uint8_t> bytes;
    std::string problem;
    EXPECT_TRUE(WriteK3D(scene, bytes, problem)) << problem;
    return bytes;
}

inline bool LoadScene(Scene3D& scene, const K3DScene& description)
{
    std::vector<uint8_t> bytes = Bytes(description);
    return scene.LoadFromMemory(bytes, "test.k3d");
}

} // namespace k3dtest
