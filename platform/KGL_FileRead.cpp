#include "platform/KGL_FileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return S_ISREG(mode) ? "" : "not a file";
}

FileRead Fault(FileFault fault)
{
    FileRead read;
    read.fault = fault;
    return read;
}

// The verdict on what stat or fstat said: None when it is a regular file small enough to read.
FileRead Judge(const struct stat& info)
{
    FileRead read;
    if (!S_ISREG(info.st_mode)) {
        read.fault = FileFault::NotAFile;
        read.kind = KindOf(info.st_mode);
    } else if (static_cast<uint64_t>(info.st_size) > kLargestReadFile) {
        read.fault = FileFault::TooLarge;
        read.size = static_cast<uint64_t>(info.st_size);
    }
    return read;
}

FileRead FaultOfErrno()
{
    return Fault(errno == ENOENT || errno == ENOTDIR ? FileFault::Missing : FileFault::Unreadable);
}

// Reads fd to its end, never more than the bound (a file that grows past it is too large).
FileRead ReadAll(int fd, std::vector<uint8_t>& out, uint64_t expected)
{
    out.reserve(static_cast<size_t>(expected));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fault(FileFault::Unreadable);
        if (n == 0)
            return FileRead{};
        if (out.size() + static_cast<size_t>(n) > kLargestReadFile) {
            FileRead read = Fault(FileFault::TooLarge);
            read.size = out.size() + static_cast<size_t>(n);
            return read;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
}
} // namespace

FileRead ReadFileFromDisk(const char* path, std::vector<uint8_t>& out)
{
    out.clear();
    struct stat info {};
    if (stat(path, &info) != 0)
        return FaultOfErrno();
    if (FileRead verdict = Judge(info); !verdict)
        return verdict;
    // Without waiting: a FIFO put in the file's place since the look above opens at once too.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FaultOfErrno();
    FileRead read;
    if (fstat(fd, &info) != 0)
        read = Fault(FileFault::Unreadable);
    else
        read = Judge(info);
    const int flags = fcntl(fd, F_GETFL);
    if (read && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        read = Fault(FileFault::Unreadable);
    if (read)
        read = ReadAll(fd, out, static_cast<uint64_t>(info.st_size));
    ::close(fd);
    if (!read)
        out.clear();
    return read;
}
