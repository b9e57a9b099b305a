/*
 * Copies a procedural mesh into an object record and samples caller-supplied functions into key
 * lists that can animate it. The samplers cut one loop into count equal steps from t = 0 and stop
 * short of t = 1, since that pose is key 0 again. Vertex order is kept throughout, so morph keys
 * built from the same mesh line up with the record's vertices.
 */
#include "tools/makers/KGL_MeshK3D.h"

#include <cmath>

K3DObject MeshObject(const std::string& name, const Mesh& mesh, uint16_t materialIndex)
{
    K3DObject o;
    o.name = name;
    o.position = mesh.Centre();
    o.vertices = mesh.positions;
    o.vertexNormals = mesh.normals;
    o.texVertices = mesh.texVerts;
    o.materialIndex = materialIndex;
    o.faces.reserve(mesh.faces.size());
    for (const MeshFace& f : mesh.faces) {
        K3DFace k;
        for (int c = 0; c < 3; ++c) {
            k.vertex[c] = f.vertex[c];
            k.texVertex[c] = f.texVertex[c];
        }
        k.slot = f.slot;
        k.normal = f.normal;
        o.faces.push_back(k);
    }
    return o;
}

// Four keys sample t = 0, 0.25, 0.5 and 0.75; a zero count gives an empty list without dividing.
std::vector<Vec3> LoopKeys(int count, const std::function<Vec3(float)>& f)
{
    std::vector<Vec3> keys;
    keys.reserve(count);
    for (int k = 0; k < count; ++k)
        keys.push_back(f(static_cast<float>(k) / count));
    return keys;
}

std::vector<float> LoopValues(int count, const std::function<float(float)>& f)
{
    std::vector<float> values;
    values.reserve(count);
    for (int k = 0; k < count; ++k)
        values.push_back(f(static_cast<float>(k) / count));
    return values;
}

// Every key holds the same increment, not an accumulated angle: one turn over 8 keys gives π per
// key, which is 45 degrees.
std::vector<Vec3> SpinKeys(int count, const Vec3& turns)
{
    // A whole turn is 360 degrees, i.e. 8π in the file's rotation unit.
    const float perTurn = 8.0f * 3.14159265358979f / count;
    return std::vector<Vec3>(count, Vec3(turns.x * perTurn, turns.y * perTurn, turns.z * perTurn));
}

std::vector<std::vector<Vec3>> MorphKeys(int count, const Mesh& mesh,
                                         const std::function<Vec3(float, size_t, const Vec3&)>& f)
{
    std::vector<std::vector<Vec3>> keys(count);
    for (int k = 0; k < count; ++k) {
        const float t = static_cast<float>(k) / count;
        keys[k].reserve(mesh.positions.size());
        for (size_t v = 0; v < mesh.positions.size(); ++v)
            keys[k].push_back(f(t, v, mesh.positions[v]));
    }
    return keys;
}
