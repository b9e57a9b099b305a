#include "tests/support/KGL_TestScratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

constexpr const char* kPrefix = "kaplo-test-";
constexpr const char* kLockName = ".owner";

std::string TemporaryParent()
{
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

struct Scratch {
    std::string folder;
    int lock = -1;  // an flock on the folder's lock file, held while this program runs
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

// The descriptor holding the lock `path`, or -1 when another process holds it (or it cannot be opened).
int TakeLock(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | flags, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The lock file is taken under another name and renamed once held, so a program sweeping the
// temporary folder never finds it unheld while its folder is in use.
int MakeOwnerLock(const std::string& folder)
{
    const std::string making = folder + "/" + kLockName + ".new";
    const int fd = TakeLock(making, O_CREAT | O_EXCL);
    if (fd >= 0 && std::rename(making.c_str(), (folder + "/" + kLockName).c_str()) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void MakeScratch(Scratch& scratch)
{
    const std::string parent = TemporaryParent();
    std::error_code ignored;
    fs::create_directories(parent, ignored);
    RemoveAbandonedScratchFolders(parent);
    std::string pattern = parent + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "no scratch folder can be made in %s\n", parent.c_str());
        std::abort();
    }
    scratch.folder = pattern;
    scratch.lock = MakeOwnerLock(scratch.folder);
}

void RemoveAtExit()
{
    RemoveScratchFolder();
}

// Removes the folder once every test has run (passed or failed), before the program exits.
class ScratchRemover : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override { RemoveScratchFolder(); }
};

// Registered as the program starts, before any test asks for the folder.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchRemover);
    std::atexit(RemoveAtExit);
    return true;
}();
} // namespace

const std::string& ScratchFolder()
{
    Scratch& scratch = TheScratch();
    if (scratch.folder.empty())
        MakeScratch(scratch);
    return scratch.folder;
}

void RemoveScratchFolder()
{
    Scratch& scratch = TheScratch();
    if (scratch.folder.empty())
        return;
    std::error_code ignored;
    fs::remove_all(scratch.folder, ignored);
    if (scratch.lock >= 0)
        close(scratch.lock);
    scratch.folder.clear();
    scratch.lock = -1;
}

std::string ChildTemporaryFolder()
{
    const std::string folder = ScratchFolder() + "/tmp";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

void RemoveAbandonedScratchFolders(const std::string& parent)
{
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0 || !it->is_directory(error) || it->is_symlink(error))
            continue;
        const std::string folder = it->path().string();
        // A folder without a lock file is one being made this moment, or one of an older layout.
        if (!fs::exists(folder + "/" + kLockName, error))
            continue;
        const int lock = TakeLock(folder + "/" + kLockName, 0);
        if (lock < 0)
            continue;  // its program still runs
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        close(lock);
    }
}
