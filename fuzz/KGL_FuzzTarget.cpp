/*
 * Backs readers that need a path with a memory file: the constructor opens it and builds its /proc
 * name, Fill replaces the contents, and the destructor closes it.
 */
#include "fuzz/KGL_FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

MemoryFile::MemoryFile()
{
    fd = memfd_create("kaplo-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
}

MemoryFile::~MemoryFile()
{
    if (fd >= 0)
        close(fd);
}

void MemoryFile::Fill(std::span<const uint8_t> bytes)
{
    // Emptying the file first keeps the tail of a longer earlier input from surviving.
    if (ftruncate(fd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        done += size_t(n);
    }
}
