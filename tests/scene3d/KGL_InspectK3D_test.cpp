// kaplo-inspect on K3D files: what it prints for a scene written by our writer,
// and exit 1 with one line naming the file for every refused file.
#include "tests/scene3d/KGL_K3DFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace k3dtest;

namespace {
// A status of -1 means that the program didn't exit by itself, for example because a signal ended
// it.
struct InspectRun {
    int status = -1;
    std::string out, err;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tool through the shell from the temporary directory, so that files it writes under
// relative names stay there. The paths are quoted and may hold spaces, while the options are not,
// so several can be passed in one string. Every run overwrites the same two output files, which is
// why they are read before returning.
InspectRun Inspect(const std::string& file, const std::string& options = "")
{
    std::string out = TempPath("inspect.out"), err = TempPath("inspect.err");
    std::string command = "cd '" + TempPath("") + "' && '" + BinPath("kaplo-inspect") + "' '" + file + "' " + options +
                          " >'" + out + "' 2>'" + err + "'";
    InspectRun run;
    int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be unpacked first.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before the path is handed to the tool.
std::string Save(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}
} // namespace

TEST(InspectK3D, PrintsWhatTheLoaderRead)
{
    K3DScene scene = BasicScene();
    // Frames 0 and 1 need two keys in each track, which the header reports as trackKeyCount 2. A
    // morph key holds one position for each of the four vertices.
    scene.lastFrame = 1;
    scene.objects[0].name = "CCPA1";
    scene.objects[0].positionKeys = {Vec3(0, 0, 0), Vec3(1, 1, 1)};
    scene.objects[0].morphKeys = {std::vector<Vec3>(4), std::vector<Vec3>(4)};
    scene.cameras[0].roll = 0.1f;
    scene.cameras[0].fovKeys = {0.5f, 0.5f};
    scene.lights.push_back(K3DLight{Vec3(1, 2, 3), Vec3(0.5f, 0.5f, 1), 0, {}});
    scene.paths.push_back(K3DPath{"Path01", Vec3(0, 0, 1), {Vec3(0, 0, 0), Vec3(1, 0, 0)}});
    std::string file = Save("scene.k3d", Bytes(scene));
    InspectRun run = Inspect(file, "--json");
    ASSERT_EQ(run.status, 0) << run.err;
    // The output is matched piece by piece, so fields between the pieces may change freely. Only
    // tracks that have keys are listed, and the roll of 0.1f appears with nine digits because it
    // is stored as a float.
    const char* expected[] = {
        "{\"type\":\"k3d\",\"header\":{\"objectCount\":1,\"cameraCount\":1,\"materialCount\":1,\"lightCount\":1,"
        "\"trackKeyCount\":2,\"pathCount\":1,\"lastFrame\":1}",
        "\"objects\":[{\"name\":\"CCPA1\",\"vertexCount\":4,\"faceCount\":2,\"texVertexCount\":4,\"materialIndex\":0,"
        "\"position\":[0,0,0],\"tracks\":[\"position\",\"morph\"]}]",
        "\"materials\":[{\"textureList\":false,\"textures\":1,\"width\":8,\"height\":8,\"specular\":[1,1,1],"
        "\"diffuse\":[1,1,1]",
        "\"cameras\":[{\"name\":\"Camera01\",\"position\":[0,-100,0],\"target\":[0,0,0],\"roll\":0.100000001,"
        "\"tracks\":[\"fov\"]}]",
        "\"lights\":[{\"position\":[1,2,3],\"colour\":[0.5,0.5,1],\"animated\":false}]",
        "\"paths\":[{\"name\":\"Path01\",\"pivot\":[0,0,1],\"controlPoints\":2}]",
    };
    for (const char* part : expected)
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;

    InspectRun text = Inspect(file);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("camera \"Camera01\""), std::string::npos) << text.out;
}

TEST(InspectK3D, RefusedFilesExitOneWithOneLine)
{
    std::vector<uint8_t> whole = Bytes(BasicScene());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.push_back({"cut.k3d", std::vector<uint8_t>(whole.begin(), whole.end() - 3)});
    std::vector<uint8_t> badVertex = whole;
    // The offset comes to byte 136 and fits only what BasicScene writes; a change to anything
    // ahead of the triangles moves it. The object has vertices 0 to 3, so 7 points at none.
    badVertex[56 + 2 + 6 + 6 + 12 + 2 + 2 + 2 + 12 * 4] = 7;  // corner 0 of triangle 0
    files.push_back({"vertex.k3d", badVertex});
    K3DScene tooMany = BasicScene();
    tooMany.materials[0] = SolidMaterial(std::vector<std::vector<uint8_t>>(11, SolidJpeg(8, 8, 1, 1, 1)), true);
    files.push_back({"textures.k3d", Bytes(tooMany)});
    K3DScene keys = BasicScene();
    // Only the key count changes here; the scene above, which is accepted with two keys, also sets
    // lastFrame to 1.
    keys.trackKeyCount = 2;
    files.push_back({"keys.k3d", Bytes(keys)});
    for (const auto& [name, bytes] : files) {
        std::string file = Save(name, bytes);
        InspectRun run = Inspect(file, "--json");
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << name << ": " << run.err;
        EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
        // Nothing may reach the standard output for a refused file, so a reader of the JSON never
        // gets half a document.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // A file that doesn't exist ends like a refused one, with status 1 and its name in the
    // message, here without --json.
    InspectRun missing = Inspect(TempPath("absent.k3d"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.k3d"), std::string::npos);
}
