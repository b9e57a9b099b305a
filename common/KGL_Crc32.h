#pragma once
// The CRC-32 of zlib and PNG (polynomial 0xEDB88320, reflected, starting and ending inverted), the
// checksum kaplo's own records name files by: the export's segment records, the music's analysis.
#include <cstdint>
#include <span>
#include <string>

// A checksum taken over bytes handed in pieces; Value() is the CRC of all of them so far.
class Crc32 {
public:
    void Add(std::span<const uint8_t> bytes);
    uint32_t Value() const { return state ^ 0xFFFFFFFFu; }

private:
    uint32_t state = 0xFFFFFFFFu;
};

// The CRC-32 of the bytes at once.
uint32_t Crc32Of(std::span<const uint8_t> bytes);
// As the records write it: eight lower-case hexadecimal digits.
std::string Crc32Text(uint32_t crc);
