/*
 * Builds triangle meshes from code: surfaces sampled on a grid, plus a crystal, a box and a
 * subdivided icosahedron. A vertex adds one entry each to positions, normals and texVerts, and
 * faces point into them with 16-bit indices, so a mesh must stay within 65,536 vertices. Corner
 * order decides which way a face looks, and ComputeNormals derives the normals from it. Code that
 * moves vertices must therefore recompute normals unless the move leaves directions alone, as
 * Translate does.
 */
#include "tools/makers/KGL_Mesh.h"

#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace {

constexpr float kPi = 3.14159265358979f;

} // namespace

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
// A vector too short to have a direction gives +z instead of a division by zero. ComputeNormals
// leans on this for vertices that no face uses and for triangles without area.
Vec3 Normalised(const Vec3& a)
{
    const float l = Length(a);
    return l > 1e-12f ? Mul(a, 1.0f / l) : Vec3(0.0f, 0.0f, 1.0f);
}
// The angle is in radians, anticlockwise seen from +z: a quarter turn takes (1, 0, 0) to (0, 1,
// 0).
Vec3 RotateZ(const Vec3& p, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}
// A quarter turn takes (0, 1, 0) to (0, 0, 1).
Vec3 RotateX(const Vec3& p, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}

// The normal is a placeholder until ComputeNormals runs. Position and texture coordinate are
// pushed together, which lets AddTriangle use one index for both.
uint16_t Mesh::AddVertex(const Vec3& p, float u, float v)
{
    positions.push_back(p);
    normals.emplace_back(0.0f, 0.0f, 1.0f);
    texVerts.emplace_back(u, v, 0.0f);
    return static_cast<uint16_t>(positions.size() - 1);
}

void Mesh::AddTriangle(uint16_t a, uint16_t b, uint16_t c, uint16_t slot)
{
    MeshFace f;
    f.vertex[0] = f.texVertex[0] = a;
    f.vertex[1] = f.texVertex[1] = b;
    f.vertex[2] = f.texVertex[2] = c;
    f.slot = slot;
    faces.push_back(f);
}

// Gives each face its flat normal and each vertex the blend of the faces that share it. Vertices
// at the same place but with different indices are not blended, which is what keeps the edges of
// faceted shapes hard.
void Mesh::ComputeNormals()
{
    std::vector<Vec3> sum(positions.size());
    for (MeshFace& f : faces) {
        const Vec3& a = positions[f.vertex[0]];
        // Left unnormalised on purpose: the cross product is twice the triangle's area long, so
        // larger faces weigh more in the sums. Sides of 2 and 3 at a right angle give a length of
        // 6, sides of 1 and 1 give 1.
        const Vec3 n = Cross(Sub(positions[f.vertex[1]], a), Sub(positions[f.vertex[2]], a));
        f.normal = Normalised(n);
        for (uint16_t v : f.vertex)
            sum[v] = Add(sum[v], n);
    }
    normals.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        normals[i] = Normalised(sum[i]);
}

// Gives each face three vertices of its own, so no normal is shared across an edge and the shape
// looks cut. The vertex count becomes three times the face count, which must still fit the 16-bit
// indices.
void Mesh::Facet()
{
    Mesh out;
    for (const MeshFace& f : faces) {
        uint16_t v[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3& t = texVerts[f.texVertex[k]];
            v[k] = out.AddVertex(positions[f.vertex[k]], t.x, t.y);
        }
        out.AddTriangle(v[0], v[1], v[2], f.slot);
    }
    out.ComputeNormals();
    for (const MeshFace& f : out.faces)
        for (uint16_t v : f.vertex)
            out.normals[v] = f.normal;
    *this = std::move(out);
}

void Mesh::SetSlot(uint16_t slot)
{
    for (MeshFace& f : faces)
        f.slot = slot;
}

// Swapping two corners reverses the winding, so a later ComputeNormals agrees with the normals
// negated here. The texture indices swap along with them, so each corner keeps its own texture
// coordinate.
void Mesh::FlipFaces()
{
    for (MeshFace& f : faces) {
        std::swap(f.vertex[1], f.vertex[2]);
        std::swap(f.texVertex[1], f.texVertex[2]);
        f.normal = Mul(f.normal, -1.0f);
    }
    for (Vec3& n : normals)
        n = Mul(n, -1.0f);
}

// f may bend the mesh as well as move it, so the normals are worked out afresh from the new
// positions.
void Mesh::Transform(const std::function<Vec3(const Vec3&)>& f)
{
    for (Vec3& p : positions)
        p = f(p);
    ComputeNormals();
}

void Mesh::Translate(const Vec3& offset)
{
    for (Vec3& p : positions)
        p = Add(p, offset);
}

// Adds a copy of other, with each face keeping its slot. other must not be this mesh, since the
// arrays being read would grow during the copy.
void Mesh::Append(const Mesh& other)
{
    // Both bases are taken before the arrays grow. With 10 vertices already here, other's vertex 3
    // becomes 13.
    const uint16_t base = static_cast<uint16_t>(positions.size());
    const uint16_t texBase = static_cast<uint16_t>(texVerts.size());
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    texVerts.insert(texVerts.end(), other.texVerts.begin(), other.texVerts.end());
    for (MeshFace f : other.faces) {
        for (int k = 0; k < 3; ++k) {
            f.vertex[k] = static_cast<uint16_t>(f.vertex[k] + base);
            f.texVertex[k] = static_cast<uint16_t>(f.texVertex[k] + texBase);
        }
        faces.push_back(f);
    }
}

// The mean of the vertices, not of the surface or the bounding box, so densely divided parts and
// repeated seam vertices pull it towards them. An empty mesh gives the sum as it started, without
// dividing.
Vec3 Mesh::Centre() const
{
    Vec3 sum;
    for (const Vec3& p : positions)
        sum = Add(sum, p);
    return positions.empty() ? sum : Mul(sum, 1.0f / positions.size());
}

namespace {

// Adds the triangle unless two of its corners meet (the rows that close a sphere at its poles).
void AddUnlessCollapsed(Mesh& m, uint16_t a, uint16_t b, uint16_t c)
{
    // The limit is an absolute distance of 0.001, so a grid with cells finer than that loses its
    // triangles.
    auto meet = [&](uint16_t i, uint16_t j) { return Length(Sub(m.positions[i], m.positions[j])) < 1e-3f; };
    if (!meet(a, b) && !meet(b, c) && !meet(a, c))
        m.AddTriangle(a, b, c);
}

// A grid of (rows + 1) × (cols + 1) vertices from a parametric surface, wrapped into triangles.
Mesh ParametricGrid(int rows, int cols, float repeatU, float repeatV, const std::function<Vec3(float, float)>& surface)
{
    // rows and cols must be at least 1, as both are divisors. The last column is a vertex set of
    // its own even when the surface closes on itself, so the texture runs on to repeatU there
    // instead of jumping back to 0.
    Mesh m;
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= cols; ++j) {
            const float u = static_cast<float>(j) / cols;
            const float v = static_cast<float>(i) / rows;
            m.AddVertex(surface(u, v), u * repeatU, v * repeatV);
        }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // a and b are neighbours in one row, c and d lie above them in the next. With cols =
            // 4, cell (1, 2) gives a = 7, b = 8, c = 12, d = 13. Both triangles face along
            // (direction of u) × (direction of v), so a surface function picks its outer side by
            // the way its parameters run.
            const uint16_t a = static_cast<uint16_t>(i * (cols + 1) + j);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + cols + 1);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            AddUnlessCollapsed(m, a, b, d);
            AddUnlessCollapsed(m, a, d, c);
        }
    m.ComputeNormals();
    return m;
}

} // namespace

// v climbs from the pole at -z to the one at +z. Each pole is a whole row of coinciding vertices,
// so one triangle per cell is dropped there: 8 rings of 12 segments give 192 - 24 = 168 triangles.
Mesh MakeSphere(float radius, int rings, int segments)
{
    return ParametricGrid(rings, segments, 1.0f, 1.0f, [&](float u, float v) {
        const float theta = u * 2.0f * kPi;
        const float phi = (v - 0.5f) * kPi;
        return Vec3(radius * std::cos(phi) * std::cos(theta), radius * std::cos(phi) * std::sin(theta), radius * std::sin(phi));
    });
}

// R reaches from the centre to the middle of the tube and r is the tube's own radius, so the
// distance from the axis runs between R - r and R + r. The texture repeats four times around the
// ring.
Mesh MakeTorus(float R, float r, int around, int tube)
{
    return ParametricGrid(tube, around, 4.0f, 1.0f, [&](float u, float v) {
        const float theta = u * 2.0f * kPi;
        const float phi = v * 2.0f * kPi;
        const float d = R + r * std::cos(phi);
        return Vec3(d * std::cos(theta), d * std::sin(theta), r * std::sin(phi));
    });
}

Mesh MakeTorusKnot(float R, float r, float tubeRadius, int p, int q, int along, int around)
{
    // The centre line winds p times about the z axis while it circles q times around a torus of
    // radii R and r. p and q must be whole numbers with no common factor for one closed knot; 2
    // and 3 give a trefoil.
    auto centre = [&](float t) {
        const float a = t * 2.0f * kPi;
        const float d = R + r * std::cos(q * a);
        return Vec3(d * std::cos(p * a), d * std::sin(p * a), r * std::sin(q * a));
    };
    return ParametricGrid(around, along, 8.0f, 1.0f, [&](float u, float v) {
        const Vec3 c = centre(u);
        // The direction of travel comes from a point a thousandth of the loop ahead. Past u = 1
        // the curve simply repeats, so the last column needs no special case.
        const Vec3 ahead = centre(u + 0.001f);
        const Vec3 tangent = Normalised(Sub(ahead, c));
        // side and up are built against the fixed z axis rather than carried along the curve, so
        // the tube's cross-section meets itself without a twist where the loop closes.
        const Vec3 side = Normalised(Cross(tangent, Vec3(0.0f, 0.0f, 1.0f)));
        const Vec3 up = Cross(side, tangent);
        const float phi = v * 2.0f * kPi;
        return Add(c, Add(Mul(side, tubeRadius * std::cos(phi)), Mul(up, tubeRadius * std::sin(phi))));
    });
}

// Two rings of corners with a point at either end; twist turns the upper ring against the lower.
// tipHeight comes on top of height at both ends: height 2 and tipHeight 0.5 put the rings at ±1
// and the points at ±1.5.
Mesh MakeCrystal(float radius, float height, float tipHeight, int sides, float twist)
{
    Mesh m;
    const float half = height * 0.5f;
    const uint16_t top = m.AddVertex({0.0f, 0.0f, half + tipHeight}, 0.5f, 0.0f);
    const uint16_t bottom = m.AddVertex({0.0f, 0.0f, -half - tipHeight}, 0.5f, 1.0f);
    std::vector<uint16_t> upper, lower;
    for (int s = 0; s < sides; ++s) {
        const float a = 2.0f * kPi * s / sides;
        const float u = static_cast<float>(s) / sides;
        upper.push_back(m.AddVertex({radius * std::cos(a + twist), radius * std::sin(a + twist), half}, u, 0.25f));
        lower.push_back(m.AddVertex({radius * std::cos(a), radius * std::sin(a), -half}, u, 0.75f));
    }
    // Four triangles a side: one to the top point, two for the wall, one to the bottom point,
    // ordered to face outwards. The modulo joins the last side to the first. Six sides give 24
    // triangles, and so 72 vertices after Facet.
    for (int s = 0; s < sides; ++s) {
        const int n = (s + 1) % sides;
        m.AddTriangle(top, upper[s], upper[n]);
        m.AddTriangle(upper[s], lower[s], lower[n]);
        m.AddTriangle(upper[s], lower[n], upper[n]);
        m.AddTriangle(bottom, lower[n], lower[s]);
    }
    m.ComputeNormals();
    m.Facet();
    return m;
}

// height gets positions centred on the origin, not 0 to 1: size 100 with 4 cells asks at -50, -25,
// 0, 25 and 50 on each axis. The faces look towards +z.
Mesh MakeTerrain(float size, int cells, float repeat, const std::function<float(float, float)>& height)
{
    return ParametricGrid(cells, cells, repeat, repeat, [&](float u, float v) {
        const float x = (u - 0.5f) * size;
        const float y = (v - 0.5f) * size;
        return Vec3(x, y, height(x, y));
    });
}

// An open tube without end caps. With inward the angle runs backwards, which reverses the winding
// so that the faces look at the axis; z1 must lie above z0 for either choice to hold.
Mesh MakeTube(float radius, float z0, float z1, int around, int along, bool inward, float repeatU, float repeatV)
{
    Mesh m = ParametricGrid(along, around, repeatU, repeatV, [&](float u, float v) {
        const float a = (inward ? -1.0f : 1.0f) * u * 2.0f * kPi;
        return Vec3(radius * std::cos(a), radius * std::sin(a), z0 + (z1 - z0) * v);
    });
    return m;
}

Mesh MakeBox(const Vec3& size)
{
    Mesh m;
    const Vec3 h = Mul(size, 0.5f);
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const Vec3 n = Mul(axes[axis], static_cast<float>(sign));
            const Vec3 u = axes[(axis + 1) % 3];
            // Makes u × v point along n for both signs, so the same corner order faces outwards on
            // all sides. For +x, v is +z; for -x it turns to -z.
            const Vec3 v = Cross(n, u);
            auto corner = [&](float a, float b) {
                const Vec3 p = Add(Add(n, Mul(u, a)), Mul(v, b));
                return Vec3(p.x * h.x, p.y * h.y, p.z * h.z);
            };
            // Four fresh vertices per side, 24 in all, keep the normals flat and let the full
            // texture cover each side.
            const uint16_t i0 = m.AddVertex(corner(-1, -1), 0, 0);
            const uint16_t i1 = m.AddVertex(corner(1, -1), 1, 0);
            const uint16_t i2 = m.AddVertex(corner(1, 1), 1, 1);
            const uint16_t i3 = m.AddVertex(corner(-1, 1), 0, 1);
            m.AddTriangle(i0, i1, i2);
            m.AddTriangle(i0, i2, i3);
        }
    m.ComputeNormals();
    for (const MeshFace& f : m.faces)
        for (uint16_t v : f.vertex)
            m.normals[v] = f.normal;
    return m;
}

// Each subdivision splits every triangle into four: 20 become 80, then 320, with 10 × 4^n + 2
// vertices after n steps. Six steps give 40,962 vertices, the most that 16-bit indices can hold; a
// seventh would need 163,842.
Mesh MakeIcosphere(float radius, int subdivisions)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vec3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                           {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> tris = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                                            {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                                            {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (int s = 0; s < subdivisions; ++s) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            // Neighbouring triangles walk their shared edge in opposite directions. Sorting the
            // pair lets both find the same middle vertex, so the surface stays joined and its
            // normals blend.
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            p.push_back(Mul(Add(p[a], p[b]), 0.5f));
            middle[key] = static_cast<int>(p.size() - 1);
            return static_cast<int>(p.size() - 1);
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& tri : tris) {
            // The three corner triangles and the middle one keep the parent's winding, so they
            // still face outwards.
            const int a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        tris = std::move(next);
    }
    Mesh m;
    for (const Vec3& q : p) {
        // Middle points have stayed on the flat faces of the icosahedron until now; normalising
        // puts all vertices on the sphere at once. The direction also gives the texture place: +x
        // maps to (0.5, 0.5), and +z has v = 0.
        const Vec3 n = Normalised(q);
        const float u = 0.5f + std::atan2(n.y, n.x) / (2.0f * kPi);
        const float v = 0.5f - std::asin(n.z) / kPi;
        m.AddVertex(Mul(n, radius), u, v);
    }
    for (const auto& tri : tris)
        m.AddTriangle(static_cast<uint16_t>(tri[0]), static_cast<uint16_t>(tri[1]), static_cast<uint16_t>(tri[2]));
    m.ComputeNormals();
    return m;
}
