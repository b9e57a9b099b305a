/*
 * Runs the checksum a byte at a time through a 256-entry table, with the state carried from one
 * Add to the next.
 */
#include "common/KGL_Crc32.h"

#include <array>
#include <cstdio>

namespace {
std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Eight rounds, one for each bit of the index.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
} // namespace

void Crc32::Add(std::span<const uint8_t> bytes)
{
    // Built on the first call, then shared by every Crc32.
    static const std::array<uint32_t, 256> table = MakeTable();
    for (const uint8_t byte : bytes)
        state = table[(state ^ byte) & 0xFFu] ^ (state >> 8);
}

uint32_t Crc32Of(std::span<const uint8_t> bytes)
{
    Crc32 crc;
    crc.Add(bytes);
    return crc.Value();
}

std::string Crc32Text(uint32_t crc)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}
