/*
 * Decodes little-endian values from a borrowed span, with Need as the gate: a read asks it for its
 * bytes before touching the data, then advances the cursor. A failed read parks the cursor at the
 * end, so a caller can parse a whole record and test Ok once afterwards.
 */
#include "common/KGL_ByteReader.h"

#include <cstring>

bool ByteReader::Need(size_t n)
{
    // Compares with what remains, since cursor + n could wrap for a huge n; the cursor never
    // passes the size, so the subtraction cannot.
    if (n <= data.size() - cursor)
        return true;
    ok = false;
    cursor = data.size();
    return false;
}

uint8_t ByteReader::U8()
{
    if (!Need(1))
        return 0;
    return data[cursor++];
}

uint16_t ByteReader::U16()
{
    if (!Need(2))
        return 0;
    uint16_t v = static_cast<uint16_t>(data[cursor] | (data[cursor + 1] << 8));
    cursor += 2;
    return v;
}

uint32_t ByteReader::U32()
{
    if (!Need(4))
        return 0;
    uint32_t v = static_cast<uint32_t>(data[cursor]) | (static_cast<uint32_t>(data[cursor + 1]) << 8) |
                 (static_cast<uint32_t>(data[cursor + 2]) << 16) | (static_cast<uint32_t>(data[cursor + 3]) << 24);
    cursor += 4;
    return v;
}

float ByteReader::F32()
{
    uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool ByteReader::Bytes(void* out, size_t n)
{
    if (!Need(n))
        return false;
    // An empty span may have null data, which memcpy must not be given even for zero bytes.
    if (n)
        std::memcpy(out, data.data() + cursor, n);
    cursor += n;
    return true;
}

std::span<const uint8_t> ByteReader::Take(size_t n)
{
    if (!Need(n))
        return {};
    auto s = data.subspan(cursor, n);
    cursor += n;
    return s;
}

std::string ByteReader::Name(size_t skip, size_t maxLength)
{
    size_t length = U8();
    Skip(skip);
    auto chars = Take(length);
    // With length 10 and maxLength 4, four characters are kept, yet Take has already moved past
    // all ten.
    size_t kept = chars.size() < maxLength ? chars.size() : maxLength;
    return std::string(reinterpret_cast<const char*>(chars.data()), kept);
}

bool ByteReader::Skip(size_t n)
{
    if (!Need(n))
        return false;
    cursor += n;
    return true;
}

bool ByteReader::Seek(size_t position)
{
    if (position > data.size()) {
        ok = false;
        cursor = data.size();
        return false;
    }
    cursor = position;
    return true;
}
