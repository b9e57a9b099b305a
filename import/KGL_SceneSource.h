#pragma once
// A 3D scene made in another tool (glTF 2.0, FBX, OBJ, Collada and the rest Assimp reads), read
// into the engine's space and sampled once per scene frame: every mesh drawn by a node with its
// triangles, texture coordinates and per-frame placement, the cameras and point and spot lights
// per frame, the materials with their base-colour pictures. Whatever the engine cannot show is
// named in `dropped`.
#include "import/KGL_ImportPicture.h"
#include "import/KGL_Transform.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SceneSampling {
    int fps = 25;        // scene frames a second
    double scale = 1.0;  // source units to the engine's
};

struct SourceMesh {
    std::string name;  // the node's
    std::vector<Point3> positions, normals;  // the mesh's own space
    std::vector<std::array<float, 2>> uvs;   // u, v with v = 0 on the picture's top row
    std::vector<std::array<uint32_t, 3>> triangles;
    size_t material = 0;
    std::vector<Transform> placement;  // mesh space to the engine's, one per frame
};

struct SourceCamera {
    std::string name;
    std::vector<Point3> eye, forward, up;  // one per frame, the engine's space
    double verticalFovDegrees = 45.0;
};

struct SourceLight {
    std::string name;
    bool spot = false;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    std::vector<Point3> position;  // one per frame
};

struct SourceMaterial {
    std::string name;
    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    RgbPicture picture;  // the base-colour texture; empty when it has none
};

struct SourceScene {
    uint16_t lastFrame = 0;  // frames 0 .. lastFrame
    std::vector<SourceMesh> meshes;
    std::vector<SourceCamera> cameras;
    std::vector<SourceLight> lights;
    std::vector<SourceMaterial> materials;
    std::vector<std::string> dropped;  // one line each: what was left out and why
};

// Reads and samples the file; false with one line saying why when it cannot be read or its
// animation runs beyond the 65536 frames a scene holds.
bool ReadSourceScene(const std::string& path, const SceneSampling& sampling, SourceScene& scene, std::string& problem);
