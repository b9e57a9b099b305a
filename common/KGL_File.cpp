#include "common/KGL_File.h"

#include <cstdio>

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out)
{
    out.clear();
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool ok = true;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    if (std::ferror(f)) {
        ok = false;
        out.clear();
    }
    std::fclose(f);
    return ok;
}
