#pragma once
// Source files for the import tests, made at test time: a glTF 2.0 scene (a textured cube with
// a normal map on an animated node, a camera, a spot light riding on the cube, a directional
// light), the same cube as OBJ with its
// material, and PNG pictures; all under a scratch folder each test removes.
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace importtest {

namespace fs = std::filesystem;

// A folder of the test's own, with a production's escena/ in it; removed with everything in it.
class Scratch {
public:
    Scratch()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = TempPath(std::string("import-") + info->test_suite_name() + "-" + info->name());
        fs::remove_all(root);
        fs::create_directories(root + "/production/escena");
    }
    ~Scratch() { fs::remove_all(root); }
    std::string Path(const std::string& name) const { return root + "/" + name; }
    std::string Production() const { return root + "/production"; }
    std::string Escena(const std::string& name) const { return root + "/production/escena/" + name; }

private:
    std::string root;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A PNG of one colour per column band: bands[i] fills the i-th of bands.size() equal columns.
inline void WriteBandsPng(const std::string& path, int width, int height, const std::vector<Rgb>& bands)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = bands[size_t(x) * bands.size() / size_t(width)];
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
        }
    ASSERT_TRUE(WritePngRGB(path.c_str(), rgb.data(), width, height)) << path;
}

// A PNG of one colour per row band, the first at the top.
inline void WriteRowsPng(const std::string& path, int width, int height, const std::vector<Rgb>& bands)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = bands[size_t(y) * bands.size() / size_t(height)];
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
        }
    ASSERT_TRUE(WritePngRGB(path.c_str(), rgb.data(), width, height)) << path;
}

inline constexpr Rgb kCubeColour = {210, 40, 30};
inline constexpr int kCubePictureWidth = 48, kCubePictureHeight = 40;

// The cube: 24 corners (4 a face, each face its own normal and texture square), 12 triangles,
// counter-clockwise seen from outside, half-size 1 about the origin.
struct CubeMesh {
    std::vector<float> positions, normals, uvs;
    std::vector<uint16_t> indices;
};

inline CubeMesh MakeCube()
{
    CubeMesh m;
    // Each face's normal n and two axes u, v across it with u x v = n.
    const float faces[6][3][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& face : faces) {
        const float* n = face[0];
        const float* u = face[1];
        const float* v = face[2];
        uint16_t first = uint16_t(m.positions.size() / 3);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            for (int a = 0; a < 3; ++a) {
                m.positions.push_back(n[a] + c[0] * u[a] + c[1] * v[a]);
                m.normals.push_back(n[a]);
            }
            m.uvs.push_back((c[0] + 1) / 2);
            m.uvs.push_back((1 - c[1]) / 2);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            m.indices.push_back(uint16_t(first + i));
    }
    return m;
}

inline std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// What the glTF holds besides the cube; the defaults make the scene the round trip reads.
struct GltfOptions {
    std::string cubeName = "Cube";
    std::string cameraName = "Eye";
    bool camera = true;
    double seconds = 1.0;       // the animation's length
    int gridSide = 0;           // > 0: a flat grid of gridSide x gridSide vertices instead of the cube
    float cubeTravel = 2.0f;    // the cube moves along +x by this over the animation
    float eyeStart = 6.0f, eyeEnd = 7.0f;  // the camera's distance on +z, at the start and the end
    bool embedPicture = false;  // the picture inside the file (a data URI) instead of cube.png beside it
    float growTo = 0.0f;        // > 0: the cube also grows to this scale over the animation
    float cameraRoll = 0.0f;    // degrees the camera is turned about its line of sight
    bool twoTone = false;       // the picture's top half green, its bottom half the cube's colour
    int extraCubes = 0;         // more nodes of the cube's mesh, "Cube2", "Cube3" .., one unit apart on +y
};

inline constexpr Rgb kTopColour = {40, 200, 60};

class BinaryBuffer {
public:
    // Appends the values, 4-byte aligned; returns a bufferView index.
    template <class T> size_t Add(const std::vector<T>& values, std::string& views)
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
        size_t offset = bytes.size();
        bytes.resize(offset + values.size() * sizeof(T));
        std::memcpy(bytes.data() + offset, values.data(), values.size() * sizeof(T));
        if (!views.empty())
            views += ",";
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" +
                 std::to_string(values.size() * sizeof(T)) + "}";
        return count++;
    }
    std::vector<uint8_t> bytes;
    size_t count = 0;
};

inline std::string Floats(const std::vector<float>& v, const char* separator = ",")
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? separator : "") + std::to_string(v[i]);
    return out;
}

// Writes folder/name.gltf (buffer embedded) and folder/cube.png, which the material uses.
inline std::string WriteGltf(const std::string& folder, const std::string& name, const GltfOptions& o = {})
{
    WriteBandsPng(folder + "/cube.png", kCubePictureWidth, kCubePictureHeight, {kCubeColour});
    if (o.twoTone)
        WriteRowsPng(folder + "/cube.png", kCubePictureWidth, kCubePictureHeight, {kTopColour, kCubeColour});
    WriteBandsPng(folder + "/bumps.png", 8, 8, {{128, 128, 255}});
    CubeMesh mesh = MakeCube();
    std::vector<uint32_t> bigIndices;
    if (o.gridSide > 0) {
        mesh = {};
        for (int y = 0; y < o.gridSide; ++y)
            for (int x = 0; x < o.gridSide; ++x) {
                mesh.positions.insert(mesh.positions.end(), {float(x) / float(o.gridSide), float(y) / float(o.gridSide), 0});
                mesh.normals.insert(mesh.normals.end(), {0, 0, 1});
                mesh.uvs.insert(mesh.uvs.end(), {0, 0});
            }
        for (int y = 0; y + 1 < o.gridSide; ++y)
            for (int x = 0; x + 1 < o.gridSide; ++x) {
                uint32_t a = uint32_t(y * o.gridSide + x), b = a + 1, c = a + uint32_t(o.gridSide), d = c + 1;
                bigIndices.insert(bigIndices.end(), {a, b, d, a, d, c});
            }
    }
    const size_t vertices = mesh.positions.size() / 3;
    std::string views;
    BinaryBuffer buffer;
    size_t positionView = buffer.Add(mesh.positions, views);
    size_t normalView = buffer.Add(mesh.normals, views);
    size_t uvView = buffer.Add(mesh.uvs, views);
    size_t indexView = o.gridSide > 0 ? buffer.Add(bigIndices, views) : buffer.Add(mesh.indices, views);
    size_t indexCount = o.gridSide > 0 ? bigIndices.size() : mesh.indices.size();
    const float s = float(o.seconds);
    const float turn = std::sqrt(0.5f);
    size_t timeView = buffer.Add(std::vector<float>{0.0f, s}, views);
    size_t moveView = buffer.Add(std::vector<float>{0, 0, 0, o.cubeTravel, 0, 0}, views);
    size_t turnView = buffer.Add(std::vector<float>{0, 0, 0, 1, 0, turn, 0, turn}, views);
    size_t eyeView = buffer.Add(std::vector<float>{0, 0, o.eyeStart, 0, 0, o.eyeEnd}, views);
    size_t growView = buffer.Add(std::vector<float>{1, 1, 1, o.growTo, o.growTo, o.growTo}, views);
    const double half = o.cameraRoll * 3.14159265358979 / 360.0;

    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,";
    json += "\"extensionsUsed\":[\"KHR_lights_punctual\"],";
    json += "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"name\":\"Lamp\",\"type\":\"spot\","
            "\"color\":[1.0,0.5,0.25],\"intensity\":1.0,\"spot\":{\"innerConeAngle\":0.2,\"outerConeAngle\":0.6}},"
            "{\"name\":\"Sun\",\"type\":\"directional\"}]}},";
    std::string nodes = "{\"name\":\"" + o.cubeName + "\",\"mesh\":0,\"children\":[2]}";
    nodes += std::string(",{\"name\":\"") + o.cameraName + "\",\"translation\":[0,0," + std::to_string(o.eyeStart) + "],\"rotation\":[0,0," +
             std::to_string(std::sin(half)) + "," + std::to_string(std::cos(half)) + "]" +
             (o.camera ? ",\"camera\":0" : "") + "}";
    nodes += ",{\"name\":\"Lamp\",\"translation\":[0,3,0],\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}";
    nodes += ",{\"name\":\"Sun\",\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}}";
    std::string roots = "0,1,3";
    for (int i = 0; i < o.extraCubes; ++i) {
        nodes += ",{\"name\":\"Cube" + std::to_string(i + 2) + "\",\"mesh\":0,\"translation\":[0," +
                 std::to_string(i + 1) + ",0]}";
        roots += "," + std::to_string(4 + i);
    }
    json += "\"scenes\":[{\"nodes\":[" + roots + "]}],\"nodes\":[" + nodes + "],";
    if (o.camera)
        json += "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,\"aspectRatio\":1.0,"
                "\"znear\":0.1,\"zfar\":100}}],";
    json += "\"meshes\":[{\"name\":\"box\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,"
            "\"TEXCOORD_0\":2},\"indices\":3,\"material\":0}]}],";
    json += "\"materials\":[{\"name\":\"Brick\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
            "\"metallicFactor\":0},\"normalTexture\":{\"index\":1}}],";
    const std::string image =
        o.embedPicture ? "data:image/png;base64," + Base64(ReadBytes(folder + "/cube.png")) : std::string("cube.png");
    json += "\"textures\":[{\"source\":0},{\"source\":1}],\"images\":[{\"uri\":\"" + image +
            "\"},{\"uri\":\"bumps.png\"}],";
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], mesh.positions[i]);
        hi[i % 3] = std::max(hi[i % 3], mesh.positions[i]);
    }
    auto accessor = [](size_t view, int type, size_t count, const char* shape, const std::string& extra = "") {
        return "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(type) +
               ",\"count\":" + std::to_string(count) + ",\"type\":\"" + shape + "\"" + extra + "}";
    };
    json += "\"accessors\":[" +
            accessor(positionView, 5126, vertices, "VEC3",
                     ",\"min\":[" + Floats({lo[0], lo[1], lo[2]}) + "],\"max\":[" + Floats({hi[0], hi[1], hi[2]}) + "]") +
            "," + accessor(normalView, 5126, vertices, "VEC3") + "," + accessor(uvView, 5126, vertices, "VEC2") + "," +
            accessor(indexView, o.gridSide > 0 ? 5125 : 5123, indexCount, "SCALAR") + "," +
            accessor(timeView, 5126, 2, "SCALAR", ",\"min\":[0],\"max\":[" + std::to_string(s) + "]") + "," +
            accessor(moveView, 5126, 2, "VEC3") + "," + accessor(turnView, 5126, 2, "VEC4") + "," +
            accessor(eyeView, 5126, 2, "VEC3") + "," + accessor(growView, 5126, 2, "VEC3") + "],";
    json += "\"animations\":[{\"name\":\"Move\",\"samplers\":[{\"input\":4,\"output\":5},{\"input\":4,\"output\":6},"
            "{\"input\":4,\"output\":7},{\"input\":4,\"output\":8}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}},"
            "{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"rotation\"}},"
            "{\"sampler\":2,\"target\":{\"node\":1,\"path\":\"translation\"}}" +
            std::string(o.growTo > 0 ? ",{\"sampler\":3,\"target\":{\"node\":0,\"path\":\"scale\"}}" : "") + "]}],";
    json += "\"bufferViews\":[" + views + "],";
    json += "\"buffers\":[{\"byteLength\":" + std::to_string(buffer.bytes.size()) +
            ",\"uri\":\"data:application/octet-stream;base64," + Base64(buffer.bytes) + "\"}]}";
    const std::string path = folder + "/" + name + ".gltf";
    WriteText(path, json);
    return path;
}

// The cube alone as OBJ with its material library and the same picture (OBJ holds no camera,
// light or animation).
inline std::string WriteObj(const std::string& folder, const std::string& name)
{
    WriteBandsPng(folder + "/cube.png", kCubePictureWidth, kCubePictureHeight, {kCubeColour});
    CubeMesh mesh = MakeCube();
    std::string obj = "mtllib " + name + ".mtl\no Cube\n";
    for (size_t i = 0; i < mesh.positions.size(); i += 3)
        obj += "v " + Floats({mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]}, " ") + "\n";
    for (size_t i = 0; i < mesh.uvs.size(); i += 2)  // OBJ's v grows upwards
        obj += "vt " + Floats({mesh.uvs[i], 1.0f - mesh.uvs[i + 1]}, " ") + "\n";
    for (size_t i = 0; i < mesh.normals.size(); i += 3)
        obj += "vn " + Floats({mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]}, " ") + "\n";
    obj += "usemtl Brick\n";
    for (size_t i = 0; i < mesh.indices.size(); i += 3) {
        obj += "f";
        for (size_t c = 0; c < 3; ++c) {
            std::string n = std::to_string(mesh.indices[i + c] + 1);
            obj += " " + n + "/" + n + "/" + n;
        }
        obj += "\n";
    }
    WriteText(folder + "/" + name + ".obj", obj);
    WriteText(folder + "/" + name + ".mtl", "newmtl Brick\nKd 1 1 1\nKs 0.5 0.5 0.5\nmap_Kd cube.png\n");
    return folder + "/" + name + ".obj";
}

} // namespace importtest
