#pragma once
// Procedural meshes and tracks in the description types of the K3D writer.
#include "scene3d/KGL_K3DWriter.h"
#include "tools/makers/KGL_Mesh.h"

#include <functional>
#include <string>
#include <vector>

// An object record of the mesh: vertices, normals, faces with slots and texture vertices;
// its position is the mesh's centre (the point it turns about), no tracks yet.
K3DObject MeshObject(const std::string& name, const Mesh& mesh, uint16_t materialIndex);

// count keys of a periodic motion: key k = f(k / count), so the last key leads back to the first.
std::vector<Vec3> LoopKeys(int count, const std::function<Vec3(float)>& f);
std::vector<float> LoopValues(int count, const std::function<float(float)>& f);
// count equal rotation steps turning by turns whole turns about each axis over the loop
// (the reader stores a step r as r × 45 / π degrees).
std::vector<Vec3> SpinKeys(int count, const Vec3& turns);
// count morph keys: key k holds f(k / count, vertex index, base position) for every vertex.
std::vector<std::vector<Vec3>> MorphKeys(int count, const Mesh& mesh,
                                         const std::function<Vec3(float, size_t, const Vec3&)>& f);
