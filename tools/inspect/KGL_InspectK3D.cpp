/*
 * Prints a loaded 3D scene: the header counts, then objects, materials, cameras, lights and paths.
 * InspectK3D loads the whole file into a Scene3D first and hands it to one of two printers, so
 * neither runs for a refused file. The JSON printer builds its values with the string helpers and
 * writes each section through PrintArray, while the text printer writes one line per item. Both
 * use the same track helpers, so they agree on which tracks are in use.
 */
#include "tools/inspect/KGL_Inspect.h"

#include "scene3d/KGL_Scene3D.h"

#include <vector>

namespace {
// A component that is NaN or infinite becomes null, and the array keeps its three elements: (1,
// NaN, 0.5) gives [1,null,0.5].
std::string Vec(float x, float y, float z)
{
    return "[" + JsonFloat(x) + "," + JsonFloat(y) + "," + JsonFloat(z) + "]";
}

std::string Vec(const Vec3& v)
{
    return Vec(v.x, v.y, v.z);
}

// printf has no conversion that writes JSON's bare true and false, so they are passed as strings
// through %s.
std::string Bool(bool v)
{
    return v ? "true" : "false";
}

// The names of the tracks in use, as a JSON array or a space-separated list.
std::string Tracks(const std::vector<std::pair<const char*, bool>>& tracks, bool json)
{
    // JSON mode returns an array even when no track is used, as []; text mode returns "-" then, so
    // the column is not blank. With position and morph in use the results are ["position","morph"]
    // and position morph.
    std::string out = json ? "[" : "";
    bool first = true;
    for (const auto& [name, used] : tracks) {
        if (!used)
            continue;
        // The separator depends on whether a name has been written, not on the index, because
        // earlier entries may have been skipped.
        if (!first)
            out += json ? "," : " ";
        out += json ? JsonString(name) : name;
        first = false;
    }
    if (json)
        return out + "]";
    return out.empty() ? "-" : out;
}

// Only the value 1 counts as a track in use; a flag with another value is treated as absent. The
// order here is the order in the output.
std::vector<std::pair<const char*, bool>> ObjectTracks(const Object3D& o)
{
    return {{"position", o.hasPositionTrack == 1},
            {"rotation", o.hasRotationTrack == 1},
            {"scale", o.hasScaleTrack == 1},
            {"morph", o.hasMorphTrack == 1}};
}

std::vector<std::pair<const char*, bool>> CameraTracks(const Camera3D& c)
{
    return {{"fov", c.hasFovTrack == 1}, {"position", c.hasPositionTrack == 1}, {"target", c.hasTargetTrack == 1}};
}

// Writes a comma before the key, so a call must follow an earlier member of the same JSON object.
// Items get their commas here from the second one on; the callback prints one item straight to
// stdout and must add no separator of its own.
template <typename T, typename F>
void PrintArray(const char* key, const std::vector<T>& items, F print)
{
    std::printf(",\"%s\":[", key);
    for (size_t i = 0; i < items.size(); ++i) {
        std::printf("%s", i ? "," : "");
        print(items[i]);
    }
    std::printf("]");
}

void PrintJson(const Scene3D& s)
{
    // Leaves the outer brace open: the PrintArray calls add their sections to it and the last
    // printf closes it. The counts come from the scene's header fields, whereas the arrays run
    // over its vectors.
    std::printf("{\"type\":\"k3d\",\"header\":{\"objectCount\":%u,\"cameraCount\":%u,\"materialCount\":%u,"
                "\"lightCount\":%u,\"trackKeyCount\":%u,\"pathCount\":%u,\"lastFrame\":%u}",
                s.objectCount, s.cameraCount, s.materialCount, s.lightCount, s.trackKeyCount, s.pathCount,
                s.lastFrame);
    PrintArray("objects", s.objects, [](const Object3D& o) {
        // The strings built in the argument list are temporaries that last until printf returns,
        // so their c_str() pointers hold for the call.
        std::printf("{\"name\":%s,\"vertexCount\":%u,\"faceCount\":%u,\"texVertexCount\":%u,\"materialIndex\":%u,"
                    "\"position\":%s,\"tracks\":%s}",
                    JsonString(o.name).c_str(), o.vertexCount, o.faceCount, o.texVertexCount, o.materialIndex,
                    Vec(o.position).c_str(), Tracks(ObjectTracks(o), true).c_str());
    });
    PrintArray("materials", s.materials, [](const Material3D& m) {
        // "textures" is the result of UsedSlots, while "textureCount" is the material's own field;
        // the text form prints only the first.
        std::printf("{\"textureList\":%s,\"textures\":%d,\"width\":%d,\"height\":%d,\"specular\":%s,"
                    "\"diffuse\":%s,\"textureCount\":%d}",
                    Bool(m.hasTextureList == 1).c_str(), m.UsedSlots(), m.width, m.height,
                    Vec(m.specular[0], m.specular[1], m.specular[2]).c_str(),
                    Vec(m.diffuse[0], m.diffuse[1], m.diffuse[2]).c_str(), m.textureCount);
    });
    PrintArray("cameras", s.cameras, [](const Camera3D& c) {
        std::printf("{\"name\":%s,\"position\":%s,\"target\":%s,\"roll\":%s,\"tracks\":%s}", JsonString(c.name).c_str(),
                    Vec(c.position).c_str(), Vec(c.target).c_str(), JsonFloat(c.roll).c_str(),
                    Tracks(CameraTracks(c), true).c_str());
    });
    PrintArray("lights", s.lights, [](const Light3D& l) {
        std::printf("{\"position\":%s,\"colour\":%s,\"animated\":%s}",
                    Vec(l.position[0], l.position[1], l.position[2]).c_str(),
                    Vec(l.colour[0], l.colour[1], l.colour[2]).c_str(), Bool(l.animated == 1).c_str());
    });
    PrintArray("paths", s.paths, [](const BezierPath& p) {
        std::printf("{\"name\":%s,\"pivot\":%s,\"controlPoints\":%d}", JsonString(p.name).c_str(),
                    Vec(p.pivot).c_str(), p.pointCount);
    });
    std::printf("}\n");
}

// Floats are printed with %g and its six significant digits, for reading: 0.123456789 shows as
// 0.123457. Values that must read back exactly need the JSON form.
void PrintText(const char* path, const Scene3D& s)
{
    std::printf("%s: K3D, %u objects, %u materials, %u cameras, %u lights, %u paths; frames 0..%u, %u keys per "
                "camera and light track\n",
                path, s.objectCount, s.materialCount, s.cameraCount, s.lightCount, s.pathCount, s.lastFrame,
                s.trackKeyCount);
    for (const Object3D& o : s.objects)
        std::printf("  object \"%s\"  %u vertices  %u triangles  %u texture vertices  material %u  at (%g %g %g)  "
                    "tracks: %s\n",
                    o.name, o.vertexCount, o.faceCount, o.texVertexCount, o.materialIndex, double(o.position.x),
                    double(o.position.y), double(o.position.z), Tracks(ObjectTracks(o), false).c_str());
    for (const Material3D& m : s.materials)
        std::printf("  material %u  %s  %d textures of %d x %d  specular (%g %g %g)  diffuse (%g %g %g)\n", m.index,
                    m.hasTextureList == 1 ? "list" : "single", m.UsedSlots(), m.width, m.height,
                    double(m.specular[0]), double(m.specular[1]), double(m.specular[2]), double(m.diffuse[0]),
                    double(m.diffuse[1]), double(m.diffuse[2]));
    for (const Camera3D& c : s.cameras)
        std::printf("  camera \"%s\"  eye (%g %g %g)  target (%g %g %g)  roll %g  tracks: %s\n", c.name,
                    double(c.position.x), double(c.position.y), double(c.position.z), double(c.target.x),
                    double(c.target.y), double(c.target.z), double(c.roll), Tracks(CameraTracks(c), false).c_str());
    for (const Light3D& l : s.lights)
        std::printf("  light %d  at (%g %g %g)  colour (%g %g %g)%s\n", l.index, double(l.position[0]),
                    double(l.position[1]), double(l.position[2]), double(l.colour[0]), double(l.colour[1]),
                    double(l.colour[2]), l.animated == 1 ? "  animated" : "");
    for (const BezierPath& p : s.paths)
        std::printf("  path \"%s\"  pivot (%g %g %g)  %d control points\n", p.name, double(p.pivot.x),
                    double(p.pivot.y), double(p.pivot.z), p.pointCount);
}
} // namespace

// The scene loader itself names the file and the problem on stderr when it refuses the file.
int InspectK3D(const char* path, bool json)
{
    std::vector<uint8_t> bytes;
    if (!ReadInspectedFile(path, bytes))
        return 1;
    Scene3D scene;
    if (!scene.LoadFromMemory(bytes, path))
        return 1;
    if (json)
        PrintJson(scene);
    else
        PrintText(path, scene);
    return 0;
}
