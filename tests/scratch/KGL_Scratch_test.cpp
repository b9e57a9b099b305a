// The tests leave nothing behind: a test program's scratch folder goes when the program ends,
// passed or failed; a killed one's goes with the next test program; a child a test killed
// leaves nothing outside the test's own folder; a private X server killed as a crash would
// leaves no socket. Each case runs this very program as a child in a temporary folder of its
// own (TMPDIR), one helper test selected by KAPLO_SCRATCH_CASE, and looks at what is left.
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestScratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kLimitMs = 120000;  // generous: the machine may be busy

std::string ChildCase()
{
    const char* name = std::getenv("KAPLO_SCRATCH_CASE");
    return name ? name : "";
}

// Writes a file into the scratch folder and says where it is, as a test that uses it does.
void UseScratch()
{
    std::ofstream(TempPath("used.txt")) << "scratch\n";
    std::cout << "scratch " << ScratchFolder() << std::endl;
}

// The helper's command line: this program, the helper test alone, in `temporary`.
std::vector<std::string> Helper(const std::string& kind, const std::string& temporary, std::vector<std::string>& env)
{
    env = {"TMPDIR=" + temporary, "KAPLO_SCRATCH_CASE=" + kind};
    return {"/proc/self/exe", "--gtest_filter=ScratchHelper.RunsTheCaseItIsAskedFor"};
}

// Waits until the child has said where its scratch folder is; that folder, or "" if it never did.
std::string WaitForScratchLine(ChildProcess& child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = child.Out();
        const size_t at = out.find("scratch ");
        const size_t end = out.find('\n', at);
        if (at != std::string::npos && end != std::string::npos)
            return out.substr(at + 8, end - at - 8);
        if (!child.Running())
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string Listing(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " " + name;
    return text;
}

// A fresh, empty temporary folder for one child.
std::string EmptyFolder(const std::string& name)
{
    const std::string folder = TempPath(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Runs the helper as `kind` in its own temporary folder; what it leaves there, and its status.
struct HelperRun {
    int status = -1;
    std::string scratch;  // the folder it said it used
    std::vector<std::string> left;
    std::string err;
};

HelperRun RunHelper(const std::string& kind, const std::string& temporary)
{
    std::vector<std::string> env;
    ChildProcess child;
    HelperRun run;
    if (!child.Start(Helper(kind, temporary, env), env))
        return run;
    if (const std::optional<int> status = child.WaitExit(kProgramLimitMs))
        run.status = *status;
    const std::string out = child.Out();
    const size_t at = out.find("scratch ");
    if (at != std::string::npos)
        run.scratch = out.substr(at + 8, out.find('\n', at) - at - 8);
    run.left = Entries(temporary);
    run.err = child.Err() + out;
    return run;
}
} // namespace

// The child's side of the cases below; it does nothing in a run of the suite itself.
TEST(ScratchHelper, RunsTheCaseItIsAskedFor)
{
    const std::string kind = ChildCase();
    if (kind.empty())
        GTEST_SKIP() << "only run as the child of the Scratch tests";
    UseScratch();
    if (kind == "fails") {
        ADD_FAILURE() << "this helper fails on purpose";
    } else if (kind == "held") {
        for (;;)
            pause();  // until the test kills it
    } else if (kind == "kills-its-child") {
        // A child of this test (this program again, held) is killed before it can clean up.
        std::vector<std::string> env;
        ChildProcess held;
        ASSERT_TRUE(held.Start(Helper("held", ChildTemporaryFolder(), env), {"KAPLO_SCRATCH_CASE=held"}));
        ASSERT_FALSE(WaitForScratchLine(held).empty()) << held.Err();
        held.Kill();
    } else if (kind == "servers") {
        ASSERT_FALSE(SharedXvfbDisplay().empty());
        PrivateSoundServer sound;
        ASSERT_TRUE(sound.Start());
        sound.Kill();
        ASSERT_TRUE(sound.Start());
    }
}

struct EndCase {
    const char* kind;
    int status;  // the helper's exit status
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.kind;
}

class ScratchEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ScratchEnd, TheScratchFolderIsGoneWhenTheProgramEnds)
{
    const std::string temporary = EmptyFolder(std::string("end-") + GetParam().kind);
    const HelperRun run = RunHelper(GetParam().kind, temporary);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    ASSERT_FALSE(run.scratch.empty()) << "the helper did not use its scratch folder: " << run.err;
    EXPECT_EQ(fs::path(run.scratch).parent_path(), fs::path(temporary));
    EXPECT_TRUE(run.left.empty()) << "left behind:" << Listing(run.left);
}

INSTANTIATE_TEST_SUITE_P(Ends, ScratchEnd,
                         ::testing::Values(EndCase{"passes", 0}, EndCase{"fails", 1},
                                           EndCase{"kills-its-child", 0}, EndCase{"servers", 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             std::string name = info.param.kind;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST(Scratch, AKilledProgramsFolderGoesWithTheNextProgram)
{
    const std::string temporary = EmptyFolder("killed");
    std::vector<std::string> env;
    ChildProcess held;
    ASSERT_TRUE(held.Start(Helper("held", temporary, env), env));
    const std::string scratch = WaitForScratchLine(held);
    ASSERT_FALSE(scratch.empty()) << held.Err();
    // While it runs, another test program leaves its folder alone.
    const HelperRun beside = RunHelper("passes", temporary);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(fs::exists(fs::path(scratch) / "used.txt")) << "a running program's folder was removed";
    held.Kill();  // SIGKILL: it cannot clean up after itself
    ASSERT_TRUE(fs::exists(scratch));
    const HelperRun next = RunHelper("passes", temporary);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(next.left.empty()) << "left behind:" << Listing(next.left);
}

// True when a server listens on the socket file `path` (/proc/net/unix lists it).
bool SomeoneListensOn(const std::string& path)
{
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);)
        if (line.size() > path.size() && line.compare(line.size() - path.size() - 1, std::string::npos, " " + path) == 0)
            return true;
    return false;
}

TEST(Scratch, AKilledPrivateXServerLeavesNoSocket)
{
    PrivateXServer x;
    ASSERT_TRUE(x.Start()) << "the private X server did not start";
    const std::string socket = "/tmp/.X11-unix/X" + x.Display().substr(1);
    ASSERT_TRUE(SomeoneListensOn(socket)) << socket;
    x.Kill();
    // Another test's X server may take the free display at once; a socket nobody listens on is a leftover.
    EXPECT_TRUE(!fs::exists(socket) || SomeoneListensOn(socket)) << socket << " is left";
    EXPECT_FALSE(fs::exists("/tmp/.X" + x.Display().substr(1) + "-lock"));
}

struct ScriptCase {
    const char* name;
    const char* script;
    const char* folderSetting;  // the setting that names the folder the script made
    bool pipeWire;              // the sound server is PipeWire (installed, or unpacked in the build tree)
};

// The processes that run with HOME=folder (the sound servers and their helpers, who all get the
// clients' settings), as "pid name".
std::vector<std::string> ProcessesAtHome(const std::string& folder)
{
    std::vector<std::string> found;
    const std::string setting = "HOME=" + folder;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream environ(entry.path() / "environ");
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == setting) {
                std::ifstream comm(entry.path() / "comm");
                std::string name;
                std::getline(comm, name);
                found.push_back(pid + " " + name);
            }
    }
    return found;
}

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerScriptStop : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ServerScriptStop, StoppedOrKilledTheServerLeavesNoProcessAndNoFolder)
{
    const ScriptCase& c = GetParam();
    if (c.pipeWire && !PipeWireUnavailable().empty())
        GTEST_SKIP() << PipeWireUnavailable();
    std::vector<std::string> argv = {SourcePath(std::string("scripts/") + c.script)};
    if (c.pipeWire)
        argv.insert(argv.end(), {"--kind", "pipewire", "--unpacked", BuildPath("pipewire")});
    enum End { kStopped, kServerKilled, kPipeWireKilled };
    for (const End end : {kStopped, kServerKilled, kPipeWireKilled}) {
        if (end == kPipeWireKilled && !c.pipeWire)
            continue;
        SCOPED_TRACE(end == kStopped ? "stopped" : end == kServerKilled ? "server killed" : "PipeWire's daemon killed");
        ServerScript server;
        ASSERT_TRUE(server.Start(argv));
        const pid_t pid = server.ServerPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, 0), 0) << "the server does not run";
        std::string folder = server.Value(GetParam().folderSetting);
        if (folder.empty())  // the X server's folder is the script's own, in its TMPDIR
            for (const std::string& name : Entries(ChildTemporaryFolder()))
                if (name.rfind("kaplo-x.", 0) == 0)
                    folder = ChildTemporaryFolder() + "/" + name;
        ASSERT_TRUE(fs::is_directory(folder)) << "no folder of the script's: " << folder;
        // The machine's own kind of server may be PipeWire too (the script says which it started).
        const bool pipeWire = server.Value("KAPLO_SOUND_SERVER") == "pipewire";
        ASSERT_TRUE(pipeWire || !c.pipeWire);
        const std::string daemon = server.Value("KAPLO_PIPEWIRE_PID");
        ASSERT_EQ(!daemon.empty(), pipeWire);
        if (pipeWire) {
            ASSERT_FALSE(ProcessesAtHome(folder).empty()) << "PipeWire's processes are not told by their HOME";
        }
        if (end == kStopped) {
            server.Stop();
        } else if (end == kServerKilled) {
            server.KillServer();
        } else {
            ASSERT_EQ(kill(std::stoi(daemon), SIGKILL), 0);
            server.WaitForEnd();
        }
        EXPECT_NE(kill(pid, 0), 0) << "the server still runs";
        EXPECT_FALSE(fs::exists(folder)) << folder << " is left";
        if (c.folderSetting[0] == 'H') {
            const std::vector<std::string> left = ProcessesAtHome(folder);
            EXPECT_TRUE(left.empty()) << "still running: " << left.front();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ServerScriptStop,
                         ::testing::Values(ScriptCase{"X", "private-x.sh", "", false},
                                           ScriptCase{"Sound", "private-sound.sh", "HOME", false},
                                           ScriptCase{"PipeWire", "private-sound.sh", "HOME", true}),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });
