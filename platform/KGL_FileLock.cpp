#include "platform/KGL_FileLock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// True when the path names the very file fd has open (it was not removed or replaced).
bool StillAtPath(int fd, const std::string& path)
{
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
} // namespace

FileLock::Outcome FileLock::TryTake(const std::string& path, std::string& error)
{
    Release();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int candidate = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (candidate < 0) {
            error = "cannot make the lock file " + path + ": " + std::strerror(errno);
            return Outcome::Failed;
        }
        int locked;
        do
            locked = flock(candidate, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int cause = errno;
            ::close(candidate);
            if (cause == EWOULDBLOCK)
                return Outcome::Held;
            error = "cannot lock " + path + ": " + std::strerror(cause);
            return Outcome::Failed;
        }
        if (StillAtPath(candidate, path)) {
            fd = candidate;
            lockPath = path;
            return Outcome::Taken;
        }
        ::close(candidate);  // its holder removed it as it let go: the next file at the path counts
    }
    error = "cannot lock " + path + ": it keeps being replaced";
    return Outcome::Failed;
}

std::string LockPathFor(const std::string& key)
{
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || !*folder)
        folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    char name[64];
    std::snprintf(name, sizeof name, "/kaplo-lock-%016llx", static_cast<unsigned long long>(hash));
    return folder + std::string(name);
}

void FileLock::Release()
{
    if (fd < 0)
        return;
    // Removed while still held: whoever opened the old file finds it gone once it has the lock.
    unlink(lockPath.c_str());
    ::close(fd);
    fd = -1;
    lockPath.clear();
}
