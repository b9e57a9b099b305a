#pragma once
// Procedural meshes for the production's scenes: positions, per-vertex and
// per-face normals, texture vertices and per-triangle texture slots, in the
// shape the K3D object record stores (16-bit indices, so at most 65535 of each).
#include "common/KGL_Vec3.h"

#include <cstdint>
#include <functional>
#include <vector>

struct MeshFace {
    uint16_t vertex[3] = {0, 0, 0};
    uint16_t texVertex[3] = {0, 0, 0};
    uint16_t slot = 0;
    Vec3 normal;
};

class Mesh {
public:
    virtual ~Mesh() = default;

    std::vector<Vec3> positions;
    std::vector<Vec3> normals;    // one per position
    std::vector<Vec3> texVerts;   // u, v, w
    std::vector<MeshFace> faces;

    // Adds a vertex with its own texture vertex (same index); returns the index.
    uint16_t AddVertex(const Vec3& p, float u, float v);
    // A triangle over vertices that share their index with their texture vertex.
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c, uint16_t slot = 0);
    // Face normals from the corners (counter-clockwise front) and smooth vertex normals.
    void ComputeNormals();
    // Every face normal and its corners' normals made equal: the faceted look of crystals.
    void Facet();
    void SetSlot(uint16_t slot);
    // Turns every triangle the other way round (inside faces out), normals too.
    void FlipFaces();
    // Moves every position by f(p); normals are recomputed.
    void Transform(const std::function<Vec3(const Vec3&)>& f);
    void Translate(const Vec3& offset);
    // Appends another mesh (its indices shifted).
    void Append(const Mesh& other);
    Vec3 Centre() const;
};

Vec3 Add(const Vec3& a, const Vec3& b);
Vec3 Sub(const Vec3& a, const Vec3& b);
Vec3 Mul(const Vec3& a, float k);
Vec3 Cross(const Vec3& a, const Vec3& b);
float Dot(const Vec3& a, const Vec3& b);
float Length(const Vec3& a);
Vec3 Normalised(const Vec3& a);
// Rotation about +Z by angle (radians).
Vec3 RotateZ(const Vec3& p, float angle);
Vec3 RotateX(const Vec3& p, float angle);

// A UV sphere of the given rings and segments around +Z.
Mesh MakeSphere(float radius, int rings, int segments);
// A torus around +Z: major radius R, tube radius r.
Mesh MakeTorus(float R, float r, int around, int tube);
// A (p, q) torus knot tube.
Mesh MakeTorusKnot(float R, float r, float tubeRadius, int p, int q, int along, int around);
// A faceted crystal: a prism of `sides` sides, `height` tall, with pointed ends; its axis +Z.
Mesh MakeCrystal(float radius, float height, float tipHeight, int sides, float twist);
// A flat grid in x, y of cells × cells quads over size × size, height from h(x, y); texture repeats `repeat` times.
Mesh MakeTerrain(float size, int cells, float repeat, const std::function<float(float, float)>& height);
// An open tube (cylinder without caps) of radius r from z0 to z1; inside faces when inward.
Mesh MakeTube(float radius, float z0, float z1, int around, int along, bool inward, float repeatU, float repeatV);
// An axis-aligned box with outward faces.
Mesh MakeBox(const Vec3& size);
// An icosphere: subdivided icosahedron of the given radius.
Mesh MakeIcosphere(float radius, int subdivisions);
