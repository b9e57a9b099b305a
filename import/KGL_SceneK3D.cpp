/*
 * Converts an imported scene into the bytes of a K3D file. Capacities are checked first, then
 * objects, materials, cameras and lights are built as records, written, and read back with the
 * engine's own reader. Motion is taken from one placement or position a frame, and frame 0
 * supplies the resting shape, the bounds and the camera roll. What the format cannot hold either
 * stops the conversion with a reason or is noted as changed or dropped. Each mesh needs at least
 * one placement, and each camera and light at least its first frame.
 */
#include "import/KGL_SceneK3D.h"

#include "common/KGL_RecordArray.h"
#include "object3d/KGL_Object3D.h"
#include "scene3d/KGL_Camera3D.h"
#include "scene3d/KGL_Material3D.h"
#include "scene3d/KGL_Scene3D.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr size_t kMax16 = 0xFFFF;
constexpr const char* kCameraBytes = "Camera";
constexpr double kPi = 3.14159265358979323846;
// The file's rotation unit: the reader turns r into r x 45 / pi degrees.
constexpr double kFileRotationPerDegree = kPi / 45.0;
// The file's field of view: the reader turns f into f x 45 / 0.7854 degrees.
constexpr double kFileFovPerDegree = 0.7854 / 45.0;
// Side of the plain picture made for a material without one; a single colour needs no more detail,
// and 8 is a power of two like the other textures.
constexpr int kUntexturedSide = 8;
constexpr double kSmallestTargetDistance = 10.0;
constexpr double kRollTolerance = 0.5;  // degrees

Vec3 ToVec3(const Point3& p)
{
    return Vec3(float(p.x), float(p.y), float(p.z));
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// The name as the reader keeps it; a note says so when it is cut.
std::string KeptName(const std::string& name, size_t keep, const char* what, SceneNotes& notes)
{
    if (name.size() <= keep)
        return name;
    std::string kept = name.substr(0, keep);
    notes.changed.push_back(std::string(what) + " " + Quoted(name) + ": its name is cut to " + Quoted(kept) + " (the engine keeps " +
                    std::to_string(keep) + " characters)");
    return kept;
}

struct Bounds {
    // The corners start inside out, so the first point added replaces both; until then the empty
    // flag keeps these values out of Centre and Radius.
    Point3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    bool empty = true;
    void Add(const Point3& p)
    {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        empty = false;
    }
    Point3 Centre() const { return empty ? Point3{} : (low + high) * 0.5; }
    // Half the box's diagonal, so a sphere of this radius about the centre holds every point
    // added.
    double Radius() const { return empty ? 0.0 : Length(high - low) * 0.5; }
};

// Has to run before any record is built: later steps narrow vertex and material indices to 16
// bits, where a larger one would wrap round to a wrong vertex or material without an error.
bool CheckCapacities(const SourceScene& s, std::string& problem)
{
    for (const SourceMesh& m : s.meshes) {
        if (m.positions.size() > kMax16 || m.triangles.size() > kMax16) {
            problem = "mesh of node " + Quoted(m.name) + " has " + std::to_string(m.positions.size()) + " vertices and " +
                      std::to_string(m.triangles.size()) + " triangles; a K3D object holds at most 65535 of each";
            return false;
        }
    }
    if (s.meshes.size() > kMax16)
        return Fail(problem, "the scene has " + std::to_string(s.meshes.size()) + " meshes; a K3D scene holds at most 65535");
    if (s.materials.size() > size_t(Material3D::kMaxSceneTextures))
        return Fail(problem, "the meshes use " + std::to_string(s.materials.size()) +
                                 " materials; a K3D scene holds at most 64 pictures, one a material");
    if (s.cameras.empty())
        return Fail(problem, "the scene has no camera; a K3D scene is seen through its first camera");
    if (s.cameras.size() > kMax16 || s.lights.size() > kMax16)
        return Fail(problem, "more than 65535 cameras or lights");
    return true;
}

// Looks at the names as they will be written, after cutting, so a long name whose "Camera" was cut
// off passes.
bool CheckNamesBeforeCameras(const std::vector<K3DObject>& objects, std::string& problem)
{
    for (const K3DObject& o : objects)
        if (o.name.find(kCameraBytes) != std::string::npos)
            return Fail(problem, "object " + Quoted(o.name) +
                                     " holds \"Camera\" in its name; the engine finds the first camera by the first "
                                     "\"Camera\" in the file, so no object name may hold it");
    return true;
}

std::vector<Point3> Placed(const SourceMesh& m, const Transform& t)
{
    std::vector<Point3> out;
    out.reserve(m.positions.size());
    for (const Point3& p : m.positions)
        out.push_back(t.Apply(p));
    return out;
}

// Compares each frame with frame 0 rather than with its neighbour, so a slow drift of tiny steps
// still counts. The fourth column is the translation, so sliding without turning is motion too.
bool MovesAtAll(const SourceMesh& m)
{
    for (const Transform& t : m.placement)
        for (size_t r = 0; r < 3; ++r)
            for (size_t c = 0; c < 4; ++c)
                if (std::fabs(t.m[r][c] - m.placement[0].m[r][c]) > 1e-9)
                    return true;
    return false;
}

// The turn of frame k against frame 0: placement k's linear part after frame 0's undone.
Transform TurnSinceFirst(const SourceMesh& m, size_t k)
{
    return m.placement[k].Linear() * m.placement[0].InverseLinear();
}

// A scale that stays the same over the scene cancels out against frame 0, so a mesh held at double
// size and only turning still counts as rigid. Only scale or shear that changes makes this false.
bool MovesRigidly(const SourceMesh& m)
{
    for (size_t k = 0; k < m.placement.size(); ++k)
        if (!IsRotation(TurnSinceFirst(m, k), 1e-3))
            return false;
    return true;
}

// The engine adds each frame's rotation key to the object's angles (it starts at 0, and the
// first step after loading is frame 1): key k is the change from frame k - 1, key 0 the way
// back from the last frame to the first for the loop.
std::vector<Vec3> RotationSteps(const SourceMesh& m)
{
    std::vector<Point3> angles;
    for (size_t k = 0; k < m.placement.size(); ++k)
        angles.push_back(EulerXYZDegrees(TurnSinceFirst(m, k)));
    std::vector<Vec3> steps;
    // With angles 0, 10 and 20 degrees the steps are -20, 10 and 10: they sum to zero, so the
    // object does not drift from loop to loop. Adding keys 1 to k gives the angle of frame k. A
    // step of 10 degrees is stored as 10 x pi / 45, about 0.698.
    for (size_t k = 0; k < angles.size(); ++k) {
        Point3 step = k == 0 ? Point3{} - angles.back() : angles[k] - angles[k - 1];
        steps.push_back(ToVec3(step * kFileRotationPerDegree));
    }
    return steps;
}

// Needs o.vertices already filled, since the face normals are computed from the placed corners,
// not from the source's positions. The source has one texture coordinate a vertex, so both index
// lists are the same.
void AddFaces(K3DObject& o, const SourceMesh& m)
{
    o.texVertices.clear();
    for (const auto& uv : m.uvs)
        o.texVertices.push_back(Vec3(uv[0], uv[1], 0.0f));
    for (const auto& t : m.triangles) {
        K3DFace f;
        for (size_t c = 0; c < 3; ++c)
            f.vertex[c] = f.texVertex[c] = uint16_t(t[c]);
        const Vec3& a = o.vertices[t[0]];
        const Vec3& b = o.vertices[t[1]];
        const Vec3& c = o.vertices[t[2]];
        // The order of the corners decides which way the normal points, so this has to come after
        // KeepFrontFaces has turned mirrored triangles.
        Point3 n = Normalised(Cross(Point3{b.x - a.x, b.y - a.y, b.z - a.z}, Point3{c.x - a.x, c.y - a.y, c.z - a.z}));
        f.normal = ToVec3(n);
        o.faces.push_back(f);
    }
}

// A placement that turns the mesh inside out (a mirror) would show its back faces: the
// triangles are turned round.
void KeepFrontFaces(SourceMesh& m)
{
    if (m.placement.empty() || m.placement[0].Determinant3() >= 0.0)
        return;
    // Swapping two corners reverses the winding while the first corner stays. Only frame 0's
    // placement is tested.
    for (auto& t : m.triangles)
        std::swap(t[1], t[2]);
}

// Chooses between three forms: a still mesh has no keys, rigid motion becomes position and
// rotation keys, and any other motion becomes a full set of vertices for each frame.
K3DObject MeshObject(const SourceMesh& source, uint16_t material, size_t frames, SceneNotes& notes)
{
    // A copy, because KeepFrontFaces may reorder the triangles and the source is const.
    SourceMesh m = source;
    KeepFrontFaces(m);
    K3DObject o;
    o.name = KeptName(m.name.empty() ? "mesh" : m.name, size_t(Object3D::kMaxNameLength), "object", notes);
    o.materialIndex = material;
    const Transform& first = m.placement[0];
    // Normals are turned by frame 0's placement to match the base shape, which is in that frame
    // too.
    for (const Point3& n : m.normals)
        o.vertexNormals.push_back(ToVec3(first.ApplyNormal(n)));
    const bool moves = frames > 1 && MovesAtAll(m);
    if (moves && MovesRigidly(m)) {
        // Drawn at position + base, turned about position: the base is the first frame's shape
        // about the mesh's own origin.
        const Point3 pivot = first.Translation();
        // Subtracting the pivot leaves the shape with frame 0's turn and scale but without its
        // translation, which goes into the position keys instead. That is why the rotation keys
        // hold only the turn since frame 0.
        for (const Point3& p : Placed(m, first))
            o.vertices.push_back(ToVec3(p - pivot));
        o.position = ToVec3(pivot);
        for (const Transform& t : m.placement)
            o.positionKeys.push_back(ToVec3(t.Translation()));
        o.rotationKeys = RotationSteps(m);
    } else {
        Bounds bounds;
        // Here the vertices stay in scene coordinates, unlike the pivot-relative ones of the rigid
        // case; position is the middle of their box.
        for (const Point3& p : Placed(m, first)) {
            o.vertices.push_back(ToVec3(p));
            bounds.Add(p);
        }
        o.position = ToVec3(bounds.Centre());
        if (moves) {
            notes.changed.push_back("object " + Quoted(o.name) + ": its motion scales or shears it, written as morph keys");
            // One key a frame, each with the vertices in the same order as the base, so the faces
            // hold for every key. Key 0 repeats the base shape.
            for (const Transform& t : m.placement) {
                std::vector<Vec3> key;
                for (const Point3& p : Placed(m, t))
                    key.push_back(ToVec3(p));
                o.morphKeys.push_back(std::move(key));
            }
        }
    }
    AddFaces(o, m);
    return o;
}

K3DMaterial MaterialRecord(const SourceMaterial& m, size_t index)
{
    K3DMaterial out;
    out.textureList = 1;
    std::copy(std::begin(m.diffuse), std::end(m.diffuse), out.diffuse);
    std::copy(std::begin(m.specular), std::end(m.specular), out.specular);
    RgbPicture picture;
    if (m.picture.Empty()) {
        // Each material record carries a picture, so a material without one gets its diffuse
        // colour as a texture.
        picture = SolidPicture(kUntexturedSide, kUntexturedSide, m.diffuse);
    } else {
        int side = NearestPowerOfTwo(std::max(m.picture.width, m.picture.height), kImportTextureSide);
        // A picture already of the right size is used as it is, which spares it the resampling.
        picture = (m.picture.width == side && m.picture.height == side) ? m.picture : Resampled(m.picture, side, side);
    }
    out.textures.push_back(K3DTexture{"texture " + std::to_string(index), PictureJpegStream(picture)});
    return out;
}

// Covers frame 0 only; a mesh that moves further out later does not widen it.
Bounds SceneBounds(const SourceScene& s)
{
    Bounds b;
    for (const SourceMesh& m : s.meshes)
        for (const Point3& p : Placed(m, m.placement[0]))
            b.Add(p);
    return b;
}

// The roll glRotatef applies before gluLookAt(eye, target, +Z) so that the source's up is the
// picture's up: the angle from the source's up, seen in the look-at's eye space, to +Y.
double RollDegrees(const Point3& forward, const Point3& up)
{
    Point3 side = Normalised(Cross(forward, Point3{0, 0, 1}));
    Point3 lookUp = Cross(side, forward);
    // Measures up against the look-at's own right and up axes. An up equal to lookUp gives theta
    // 90 and roll 0; an up pointing along side gives theta 0 and roll 90.
    double theta = std::atan2(Dot(up, lookUp), Dot(up, side)) * 180.0 / kPi;
    double roll = 90.0 - theta;
    // Brings the roll into the range above -180 up to 180: a theta of -135 gives 225, which
    // becomes -135.
    while (roll > 180.0)
        roll -= 360.0;
    while (roll <= -180.0)
        roll += 360.0;
    return roll;
}

std::string FirstCameraName(const std::string& name, SceneNotes& notes)
{
    // Searching backwards from position 0 can only match at the start, so this tests whether the
    // name begins with "Camera".
    if (name.rfind(kCameraBytes, 0) == 0)
        return KeptName(name, size_t(Camera3D::kMaxNameLength), "camera", notes);
    std::string renamed = std::string(kCameraBytes) + "01";
    notes.changed.push_back("camera " + Quoted(name) + ": renamed " + Quoted(renamed) +
                    " (the first camera's name begins with \"Camera\")");
    return renamed;
}

K3DCamera CameraRecord(const SourceCamera& c, bool first, const Bounds& bounds, SceneNotes& notes)
{
    K3DCamera out;
    out.name = first ? FirstCameraName(c.name, notes) : KeptName(c.name, size_t(Camera3D::kMaxNameLength), "camera", notes);
    // The target lies beyond the scene's far side: the engine's far plane is 8 x the distance.
    double distance = std::max(kSmallestTargetDistance, Length(bounds.Centre() - c.eye[0]) + bounds.Radius());
    double roll = RollDegrees(c.forward[0], c.up[0]);
    bool rollChanges = false;
    for (size_t k = 0; k < c.eye.size(); ++k) {
        out.positionKeys.push_back(ToVec3(c.eye[k]));
        out.targetKeys.push_back(ToVec3(c.eye[k] + c.forward[k] * distance));
        // The source has a single field of view, repeated for each frame; 45 degrees is stored as
        // 0.7854.
        out.fovKeys.push_back(float(c.verticalFovDegrees * kFileFovPerDegree));
        rollChanges = rollChanges || std::fabs(RollDegrees(c.forward[k], c.up[k]) - roll) > kRollTolerance;
    }
    out.position = out.positionKeys[0];
    out.target = out.targetKeys[0];
    out.roll = float(roll);
    if (rollChanges)
        notes.dropped.push_back("camera " + Quoted(c.name) + ": the changes of its roll over the scene (the engine keeps the first "
                                "frame's)");
    return out;
}

// The engine's own reader over the bytes: what it refuses is never written.
bool TheEngineReads(const std::vector<uint8_t>& bytes, std::string& problem)
{
    Scene3D reader;
    if (reader.LoadFromMemory(bytes, "the imported scene"))
        return true;
    return Fail(problem, "the engine's reader refuses the file it would be: " + reader.LoadProblem());
}

K3DLight LightRecord(const SourceLight& l)
{
    K3DLight out;
    out.position = ToVec3(l.position[0]);
    out.colour = Vec3(l.colour[0], l.colour[1], l.colour[2]);
    bool moves = false;
    // Measured against the first position, so a light that leaves and returns still counts as
    // moving. A still light is written without keys.
    for (const Point3& p : l.position)
        moves = moves || Length(p - l.position[0]) > 1e-9;
    if (moves) {
        out.animated = 1;
        for (const Point3& p : l.position)
            out.keys.push_back(ToVec3(p));
    }
    return out;
}
} // namespace

bool SceneToK3D(const SourceScene& source, std::vector<uint8_t>& bytes, SceneNotes& notes, std::string& problem)
{
    bytes.clear();
    if (!CheckCapacities(source, problem))
        return false;
    K3DScene scene;
    scene.lastFrame = source.lastFrame;
    const size_t frames = size_t(source.lastFrame) + 1;
    // Objects refer to materials by the source's index, so the materials below must be added in
    // the source's order with none left out.
    for (const SourceMesh& m : source.meshes)
        scene.objects.push_back(MeshObject(m, uint16_t(m.material), frames, notes));
    // Checked before the costlier work of encoding the pictures. Notes already added stay in the
    // list when this or a later step fails.
    if (!CheckNamesBeforeCameras(scene.objects, problem))
        return false;
    for (size_t i = 0; i < source.materials.size(); ++i)
        scene.materials.push_back(MaterialRecord(source.materials[i], i));
    const Bounds bounds = SceneBounds(source);
    for (size_t i = 0; i < source.cameras.size(); ++i)
        scene.cameras.push_back(CameraRecord(source.cameras[i], i == 0, bounds, notes));
    for (const SourceLight& l : source.lights)
        scene.lights.push_back(LightRecord(l));
    // Only a note: all the lights were added to the scene above.
    if (source.lights.size() > kImportShownLights)
        notes.dropped.push_back("lights after the first " + std::to_string(kImportShownLights) + ": their light (the engine lights "
                                "with 8 at most; they are written)");
    // The reader runs only when the writer succeeded. Clearing the bytes on failure means the
    // caller never holds a file that was refused.
    if (!WriteK3D(scene, bytes, problem) || !TheEngineReads(bytes, problem)) {
        bytes.clear();
        return false;
    }
    return true;
}
