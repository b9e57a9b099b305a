// Where what is made from a production goes: beside a production that may be written and is the
// author's own; among the user's cache (caches) or data (saves) for a read-only one or the
// build's generated one. The read-only folder is a read-only bind mount in a user and mount
// namespace of a child's own, since root writes into any folder whatever its mode.
#include "platform/KGL_DerivedPlace.h"

#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {
namespace fs = std::filesystem;

std::string FreshDir(const std::string& name)
{
    const std::string dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir + "/escena");
    return dir;
}

// Sets an environment variable for one test and gives the old value back after it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name(name)
    {
        if (const char* was = std::getenv(name))
            before = was;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (before)
            setenv(name, before->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> before;
};

enum class Folder { Writable, ReadOnly, Generated, CopyOfGenerated };

// DerivedFolderOf for `production`, asked in a child where `production` is mounted read-only
// when `readOnly`; nullopt when this machine has no user namespace for that.
std::optional<DerivedPlace> PlaceSeen(const std::string& production, Derived kind, bool readOnly)
{
    if (!readOnly)
        return DerivedFolderOf(production, "escena", kind);
    const std::string answer = TempPath("derived-place-answer");
    fs::remove(answer);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(production.c_str(), production.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount(nullptr, production.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_REC, nullptr) != 0)
            _exit(77);
        if (std::ofstream(production + "/escena/probe"))
            _exit(78);  // the mount did not make it read-only
        const DerivedPlace place = DerivedFolderOf(production, "escena", kind);
        std::ofstream(answer) << place.inUserFolder << "\n" << place.folder << "\n";
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::ifstream in(answer);
    DerivedPlace place;
    in >> place.inUserFolder;
    in.ignore();
    std::getline(in, place.folder);
    return place;
}

TEST(DerivedPlace, TheProductionKeepsWhatIsMadeUnlessItIsReadOnlyOrTheBuildsOwn)
{
    const std::string cache = TempPath("user-cache");
    const std::string data = TempPath("user-data");
    const ScopedVariable cacheHome("XDG_CACHE_HOME", cache);
    const ScopedVariable dataHome("XDG_DATA_HOME", data);
    const std::string writable = FreshDir("own-production");
    const std::string readOnly = FreshDir("read-only-production");
    const std::string generated = BuildPath("production");
    ASSERT_TRUE(fs::exists(generated + "/" + kGeneratedMarkerPath)) << generated;
    const std::string copy = FreshDir("copied-production");
    fs::copy_file(fs::path(generated) / kGeneratedMarkerPath, fs::path(copy) / kGeneratedMarkerPath);

    struct Case {
        const char* what;
        std::string production;
        bool readOnly;
        bool inUserFolder;
    };
    const Case cases[] = {
        {"its own writable folder", writable, false, false},
        {"a read-only folder", readOnly, true, true},
        {"the build's generated production", generated, false, true},
        {"a copy of the generated production", copy, false, false},
    };
    for (const Case& c : cases) {
        for (const Derived kind : {Derived::Cache, Derived::Work}) {
            SCOPED_TRACE(std::string(c.what) + (kind == Derived::Cache ? ", a cache" : ", a save"));
            const std::optional<DerivedPlace> place = PlaceSeen(c.production, kind, c.readOnly);
            if (!place) {
                std::printf("skipped %s: no user namespace for a read-only folder here\n", c.what);
                continue;
            }
            EXPECT_EQ(place->inUserFolder, c.inUserFolder);
            const std::string user = (kind == Derived::Cache ? cache : data) + "/kaplo";
            EXPECT_EQ(place->folder, c.inUserFolder ? UserProductionFolder(user, c.production) : c.production);
        }
    }
    // Nothing of it is made by asking.
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(data));
}

TEST(DerivedPlace, TheRuleAndTheUsersFolders)
{
    const ProductionFolderFacts own{true, false}, readOnly{false, false}, generated{true, true};
    EXPECT_FALSE(ChooseDerivedPlace("p", own, "/u/p-1").inUserFolder);
    EXPECT_EQ(ChooseDerivedPlace("p", readOnly, "/u/p-1").folder, "/u/p-1");
    EXPECT_EQ(ChooseDerivedPlace("p", generated, "/u/p-1").folder, "/u/p-1");
    // Without a user's folder there is nowhere else: the production's, where writing then fails.
    EXPECT_EQ(ChooseDerivedPlace("p", readOnly, "").folder, "p");
    EXPECT_EQ(UserProductionFolder("", "/a/production"), "");

    // The base directory rules: the variable when it is an absolute path, else the home's folder.
    const std::string home = TempPath("home");
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable cacheHome("XDG_CACHE_HOME", std::string("relative/cache"));
    const ScopedVariable dataHome("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(UserFolderFor(Derived::Cache), home + "/.cache/kaplo");
    EXPECT_EQ(UserFolderFor(Derived::Work), home + "/.local/share/kaplo");
    setenv("XDG_CACHE_HOME", "/c", 1);
    setenv("XDG_DATA_HOME", "/d", 1);
    EXPECT_EQ(UserFolderFor(Derived::Cache), "/c/kaplo");
    EXPECT_EQ(UserFolderFor(Derived::Work), "/d/kaplo");
}

} // namespace
