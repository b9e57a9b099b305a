#pragma once
// The little-endian writer that mirrors ByteReader; the authoring tools and the
// tests write every binary format with it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class ByteWriter {
public:
    virtual ~ByteWriter() = default;

    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v);
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void Bytes(std::span<const uint8_t> v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    void Text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // A length-prefixed name: length byte, `skip` filler bytes, the characters (at most 255).
    void Name(std::string_view s, size_t skip, uint8_t filler = 0);

    size_t Size() const { return bytes.size(); }
    const std::vector<uint8_t>& Data() const { return bytes; }
    std::vector<uint8_t>& Data() { return bytes; }
    // Writes the bytes to path; false when the file cannot be written.
    bool SaveTo(const char* path) const;

private:
    std::vector<uint8_t> bytes;
};
