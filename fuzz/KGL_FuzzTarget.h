#pragma once
// What every fuzz target shares: the libFuzzer entry point, and a file in memory
// for the readers that only take a path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// An anonymous in-memory file (memfd) whose contents are replaced on each Fill; Path()
// names it for fopen. No file is left on disk, whatever the run does.
class MemoryFile {
public:
    MemoryFile();
    virtual ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents with bytes; aborts when the file cannot be written.
    void Fill(std::span<const uint8_t> bytes);
    const char* Path() const { return path.c_str(); }

private:
    int fd = -1;
    std::string path;
};
