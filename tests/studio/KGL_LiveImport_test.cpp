// The studio re-imports a scene whose source was saved again: a headless studio, driven through
// its control pipe, plays a production whose day scene is imported from a glTF while it runs; the
// glTF is rewritten with more objects and `status` shows them; a half-written glTF shows its message
// and keeps the scene that played, until the source is whole again.
#include "import/KGL_Import.h"
#include "tests/import/KGL_ImportFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {
constexpr int kLimitMs = 180000;  // a busy machine may take long; the status that holds is the event

// kaplo --headless --studio on a control pipe, one command at a time.
class Session {
public:
    bool Start(const std::string& data)
    {
        pipe = TempPath("live-import.pipe");
        fs::remove(pipe);
        if (mkfifo(pipe.c_str(), 0600) != 0)
            return false;
        if (!kaplo.Start({BinPath("kaplo"), "--headless", "--studio", "--control", pipe, "--data", data,
                          "--resolution", "64x48"}))
            return false;
        writer = open(pipe.c_str(), O_WRONLY);
        return writer >= 0;
    }
    ~Session()
    {
        if (writer >= 0)
            close(writer);
    }
    std::string Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (write(writer, line.data(), line.size()) != ssize_t(line.size()))
            return "<write failed>";
        ++sent;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (std::chrono::steady_clock::now() < deadline && kaplo.Running()) {
            std::vector<std::string> answers;
            const std::string out = kaplo.Out();
            for (const std::string& l : OutputLines(out.substr(0, out.rfind('\n') + 1)))
                if (l.rfind("ok", 0) == 0 || l.rfind("error", 0) == 0)
                    answers.push_back(l);
            if (answers.size() >= sent)
                return answers[sent - 1];
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "<no answer: " + kaplo.Err() + ">";
    }
    // The first status that holds, or the last one asked when the limit passed; how long it took.
    std::string StatusWhen(const std::function<bool(const std::string&)>& holds, double* seconds = nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        std::string status;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kLimitMs)) {
            status = Send("status");
            if (holds(status))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (seconds)
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return status;
    }
    ChildProcess kaplo;

private:
    std::string pipe;
    int writer = -1;
    size_t sent = 0;
};
} // namespace

TEST(LiveImport, ASavedSourceIsImportedAgainAndAHalfWrittenOneKeepsTheLastGoodScene)
{
    importtest::Scratch scratch;
    const std::string data = scratch.Path("data");
    fs::copy(BuildPath("production"), data, fs::copy_options::recursive);
    const std::string folder = scratch.Path("blender");
    fs::create_directories(folder);
    const std::string source = importtest::WriteGltf(folder, "day");

    // The scene is imported while the studio plays the production's own: it reloads the new
    // scene, and watches its source from then on.
    Session studio;
    ASSERT_TRUE(studio.Start(data));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::string own = studio.Send("status");
    ASSERT_GT(StatusValue(own, "day_objects"), 1) << own;
    ImportReport report;
    std::string problem;
    ASSERT_TRUE(ImportScene(data, source, "day", {}, report, problem)) << problem;
    const std::string before = studio.StatusWhen([](const std::string& s) { return StatusValue(s, "day_objects") == 1; });
    ASSERT_EQ(StatusValue(before, "day_objects"), 1) << before;
    EXPECT_EQ(StatusValue(before, "day_cameras"), 1) << before;
    const long long drim = StatusValue(before, "drim_objects");

    // Saved again with two more cubes: the scene that plays has three objects.
    importtest::GltfOptions three;
    three.extraCubes = 2;
    importtest::WriteGltf(folder, "day", three);
    double seconds = 0.0;
    std::string after = studio.StatusWhen([](const std::string& s) { return StatusValue(s, "day_objects") == 3; }, &seconds);
    ASSERT_EQ(StatusValue(after, "day_objects"), 3) << after << "\n" << studio.kaplo.Err();
    EXPECT_EQ(StatusValue(after, "drim_objects"), drim) << after;
    EXPECT_EQ(StatusValue(after, "messages"), 0) << after;
    std::printf("the studio showed the source saved again after %.2f s\n", seconds);

    // Half of the next save stays on the disk: its message shows and the three cubes play on.
    importtest::GltfOptions five;
    five.extraCubes = 4;
    const std::string whole = importtest::ReadText(importtest::WriteGltf(scratch.Path(""), "next", five));
    importtest::WriteText(source, whole.substr(0, whole.size() / 2));
    const std::string half = studio.StatusWhen([](const std::string& s) { return StatusValue(s, "messages") >= 1; });
    EXPECT_GE(StatusValue(half, "messages"), 1) << half;
    EXPECT_EQ(StatusValue(half, "day_objects"), 3) << half;
    EXPECT_NE(studio.kaplo.Err().find("does not import; escena/day.k3d plays on as it was"), std::string::npos)
        << studio.kaplo.Err();

    // The rest of it arrives: the five cubes play and the message is gone.
    importtest::WriteText(source, whole);
    after = studio.StatusWhen([](const std::string& s) { return StatusValue(s, "day_objects") == 5; });
    EXPECT_EQ(StatusValue(after, "day_objects"), 5) << after;
    EXPECT_EQ(StatusValue(after, "messages"), 0) << after;
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kLimitMs), 0);
}
