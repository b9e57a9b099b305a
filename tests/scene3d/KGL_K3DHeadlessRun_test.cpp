// A refused scene never stops the production: a headless run with a damaged
// "escena/drim.k3d" (the scene drawn first) names the problem once and plays on.
#include "tests/scene3d/KGL_K3DFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace k3dtest;

namespace {
// Each number stands for another stage of damage: 0 cuts off the end, 1 points a face past the
// square's four vertices, 2 stores more keys than there are frames, and the rest put 12 textures
// into one material.
std::vector<uint8_t> Damaged(int which)
{
    K3DScene scene = BasicScene();
    switch (which) {
    case 0: {
        std::vector<uint8_t> bytes = Bytes(scene);
        bytes.resize(bytes.size() - 5);
        return bytes;
    }
    case 1:
        scene.objects[0].faces[0].vertex[1] = 99;
        break;
    case 2:
        scene.trackKeyCount = 5;
        break;
    default:
        scene.materials[0] = SolidMaterial(std::vector<std::vector<uint8_t>>(12, SolidJpeg(8, 8, 9, 9, 9)), true);
        break;
    }
    return Bytes(scene);
}
} // namespace

TEST(K3DHeadlessRun, RefusedSceneLeavesTheRunGoing)
{
    for (int which = 0; which < 4; ++which) {
        std::string data = TempPath("data" + std::to_string(which));
        std::filesystem::create_directories(data + "/escena");
        std::vector<uint8_t> bytes = Damaged(which);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the program starts.
        std::ofstream(data + "/escena/drim.k3d", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::vector<uint8_t> good = Bytes(BasicScene());
        std::ofstream(data + "/escena/day.k3d", std::ios::binary)
            .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
        std::string err = data + "/run.err";
        // The quotes keep paths with spaces in one piece. Only the error output is kept, since the
        // checks below read nothing else.
        std::string command = "'" + BinPath("kaplo") + "' --headless --steps 4 --data '" + data + "' >/dev/null 2>'" +
                              err + "'";
        int raw = std::system(command.c_str());
        // std::system returns a wait status, and the exit code in it has a meaning only after a
        // normal exit.
        ASSERT_TRUE(WIFEXITED(raw)) << which;
        EXPECT_EQ(WEXITSTATUS(raw), 0) << which;
        std::stringstream text;
        text << std::ifstream(err).rdbuf();
        std::string lines = text.str();
        size_t first = lines.find("K3D Loading ERROR: escena/drim.k3d: damaged K3D scene: ");
        EXPECT_NE(first, std::string::npos) << which << "\n" << lines;
        // The path ends 34 characters into the message, so a search from 40 skips this mention and
        // finds only a second one.
        EXPECT_EQ(lines.find("escena/drim.k3d", first + 40), std::string::npos) << "one message only";
        EXPECT_EQ(lines.find("escena/day.k3d"), std::string::npos) << lines;
    }
}
