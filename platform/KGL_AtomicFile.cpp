#include "platform/KGL_AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char kTemporaryPrefix[] = ".kaplo-tmp-";
constexpr size_t kUniqueLength = 6;  // mkstemps' XXXXXX

std::string FolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

std::string Reason(const std::string& path, const std::string& what, int code)
{
    return "cannot save " + path + ": " + what + " (" + std::strerror(code) + ")";
}

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new file gets the old one's permissions, or the usual ones for a new file.
void KeepMode(int fd, const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        fchmod(fd, info.st_mode & 07777);
    else
        fchmod(fd, 0644);
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool SyncFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    const int code = errno;
    close(fd);
    errno = code;
    return synced;
}

// The current file as path.bak, the file itself untouched (a hard link, or a copy where links fail).
bool KeepBackup(const std::string& path, std::string& error)
{
    if (access(path.c_str(), F_OK) != 0)
        return true;
    const std::string backup = path + ".bak";
    std::error_code code;
    fs::remove(backup, code);
    if (link(path.c_str(), backup.c_str()) == 0)
        return true;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, code);
    if (!code)
        return true;
    error = Reason(path, "cannot keep the previous version as " + backup, code.value());
    return false;
}

// The writer's process id in a temporary's name, 0 when the name is not one.
pid_t WriterOf(const std::string& name, const std::string& target)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0)
        return 0;
    const size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix)
        return 0;
    pid_t pid = 0;
    for (size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    const size_t dot = dash + 1 + kUniqueLength;
    if (dot >= name.size() || name[dot] != '.')
        return 0;
    if (!target.empty() && name.compare(dot + 1, std::string::npos, target) != 0)
        return 0;
    return pid;
}

bool WriterIsGone(pid_t pid)
{
    return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH);
}

} // namespace

bool IsTemporaryName(const std::string& name)
{
    return WriterOf(name, "") != 0;
}

void RemoveStaleTemporaries(const std::string& path)
{
    const std::string target = fs::path(path).filename().string();
    std::error_code code;
    for (fs::directory_iterator it(FolderOf(path), code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        const pid_t writer = WriterOf(name, target);
        if (writer != 0 && WriterIsGone(writer)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

std::string CreateTemporaryFor(const std::string& path, std::string& error)
{
    RemoveStaleTemporaries(path);
    const std::string folder = FolderOf(path);
    const std::string name = fs::path(path).filename().string();
    const std::string suffix = "." + name;
    std::string pattern =
        (fs::path(folder) / (kTemporaryPrefix + std::to_string(getpid()) + "-XXXXXX" + suffix)).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        error = Reason(path, "cannot create a file in " + folder, errno);
        return "";
    }
    KeepMode(fd, path);
    close(fd);
    return std::string(buffer.data());
}

bool CommitTemporary(const std::string& temporary, const std::string& path, std::string& error)
{
    if (!SyncFile(temporary) || rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, "cannot rename " + temporary, errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error,
                         const AtomicWriteOptions& options)
{
    const std::string temporary = CreateTemporaryFor(path, error);
    if (temporary.empty())
        return false;
    const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool written = fd >= 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    const int code = errno;
    if (fd < 0 || close(fd) != 0 || !written) {
        error = Reason(path, "cannot write " + temporary, written ? errno : code);
        unlink(temporary.c_str());
        return false;
    }
    if (options.beforeRename)
        options.beforeRename();
    if (options.keepBackup && !KeepBackup(path, error)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, "cannot rename " + temporary, errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error,
                         const AtomicWriteOptions& options)
{
    return WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error,
                               options);
}
