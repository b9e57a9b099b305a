#pragma once
// An exclusive lock held through a lock file (flock) for as long as its owner lives: what keeps two
// exports from writing the same video and job folder at once. The lock file is made when missing
// and removed by its holder as it lets go; a lock taken on a file that was removed meanwhile is
// let go and taken again on the file at the path, so two holders never think they hold it.
#include <string>

class FileLock {
public:
    enum class Outcome {
        Taken,
        Held,    // another process holds it
        Failed,  // the lock file cannot be made or locked (reason in error)
    };

    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on the file at path without waiting.
    Outcome TryTake(const std::string& path, std::string& error);
    // Removes the lock file and lets the lock go (nothing when not held).
    void Release();
    bool Held() const { return fd >= 0; }

private:
    int fd = -1;
    std::string lockPath;
};

// Where the lock for `key` (an absolute path) lives: a file of the user's own runtime folder
// ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp) named after the key's hash, so locking a file
// leaves nothing beside it.
std::string LockPathFor(const std::string& key);
