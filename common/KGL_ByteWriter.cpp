/*
 * Appends values to a growing byte buffer, low byte first whatever the host's byte order, and
 * SaveTo writes that buffer out whole.
 */
#include "common/KGL_ByteWriter.h"

#include <cstdio>
#include <cstring>

void ByteWriter::U16(uint16_t v)
{
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
}

void ByteWriter::Name(std::string_view s, size_t skip, uint8_t filler)
{
    // The prefix is a single byte: a 300-character name is cut to 255, so prefix and characters
    // agree.
    size_t length = s.size() > 255 ? 255 : s.size();
    U8(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), skip, filler);
    Text(s.substr(0, length));
}

bool ByteWriter::SaveTo(const char* path) const
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    // An empty file writes nothing: fwrite must not see the null data of an empty buffer.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered data and can itself fail, so its result counts too.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
