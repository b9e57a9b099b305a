#pragma once
// The K3D writer beside the reader: a plain description of a scene in, the
// file's bytes out. The production's tools and the tests write every scene
// with it. It never produces a file whose camera search would go astray: the
// bytes "Camera" may not occur before the first camera record, and the first
// camera's name must begin with them.
#include "common/KGL_Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

struct K3DFace {
    uint16_t vertex[3] = {0, 0, 0};     // vertex indices of corners 0, 1, 2
    uint16_t slot = 0;                  // material texture slot
    uint16_t texVertex[3] = {0, 0, 0};  // texture-vertex indices of corners 0, 1, 2
    Vec3 normal;
};

// A track is written when its flag word's low byte is 1. A flag word of 0 is chosen for you:
// 1 when the track has keys, 0 when it has none. Object tracks hold lastFrame + 1 keys.
struct K3DObject {
    std::string name;  // the reader keeps 11 characters
    Vec3 position;
    std::vector<Vec3> vertices;
    std::vector<Vec3> vertexNormals;  // one per vertex (written in the file's x, z, y order)
    std::vector<K3DFace> faces;
    std::vector<Vec3> texVertices;    // u, v, w
    uint16_t materialIndex = 0;
    std::vector<Vec3> positionKeys;
    std::vector<Vec3> rotationKeys;   // radians; the reader turns them into degrees × 45 / π
    std::vector<Vec3> scaleKeys;
    std::vector<std::vector<Vec3>> morphKeys;  // each key: one position per vertex
    uint16_t positionFlag = 0, rotationFlag = 0, scaleFlag = 0, morphFlag = 0;
};

struct K3DTexture {
    std::string name;           // the reader discards it; at most 39 characters are kept
    std::vector<uint8_t> jpeg;  // a complete JPEG file image
};

struct K3DMaterial {
    uint8_t textureList = 1;  // 1: a list of textures chosen per triangle; any other value: one texture
    float specular[3] = {1.0f, 1.0f, 1.0f};
    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    int textureCountByte = -1;  // the count byte; -1 writes the number of textures
    std::vector<K3DTexture> textures;  // every entry given is written
};

// Camera and light tracks hold trackKeyCount keys.
struct K3DCamera {
    std::string name;  // the first camera's name begins with "Camera"; the reader keeps 19 characters
    Vec3 position;
    float unused[2] = {0.0f, 0.0f};
    float roll = 0.0f;  // degrees
    Vec3 target;
    std::vector<float> fovKeys;  // radians
    std::vector<Vec3> positionKeys;
    std::vector<Vec3> secondVectors;  // beside each position key; zeros when left empty
    std::vector<Vec3> targetKeys;
};

struct K3DLight {
    Vec3 position;
    Vec3 colour;
    uint8_t animated = 0;  // keys are written when it is 1
    std::vector<Vec3> keys;
};

struct K3DPath {
    std::string name;
    Vec3 pivot;
    std::vector<Vec3> points;  // relative to the pivot; at least one
};

struct K3DScene {
    uint16_t lastFrame = 0;       // F: frames 0..F
    int trackKeyCount = -1;       // K written in the header; -1 writes F + 1
    uint16_t headerValue30 = 0, headerValue52 = 0, headerValue54 = 0;
    std::vector<K3DObject> objects;
    std::vector<K3DMaterial> materials;
    std::vector<uint8_t> gap;     // free bytes between the last material and the first camera
    std::vector<K3DCamera> cameras;
    std::vector<K3DLight> lights;
    std::vector<K3DPath> paths;
};

// The file's bytes; false (with `problem` set) when the description cannot make a file the
// reader reads back as described (wrong key counts, counts beyond 16 bits, a first camera
// the camera search would not find).
bool WriteK3D(const K3DScene& scene, std::vector<uint8_t>& bytes, std::string& problem);
// WriteK3D, then the bytes to path.
bool SaveK3D(const K3DScene& scene, const char* path, std::string& problem);
