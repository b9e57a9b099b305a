#pragma once
// common/: what all of kaplo stands on: binary reading and writing, files, JSON, GL, the music's format.
// One bounds-checked little-endian reader for every binary format of the product.
// It reads a byte span it does not own; a read past the end sets the sticky
// failure flag, yields zeros and never moves the cursor beyond the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : data(bytes) {}
    virtual ~ByteReader() = default;

    uint8_t U8();
    uint16_t U16();
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32();

    // Copies n bytes into out; on a short read copies nothing and fails.
    bool Bytes(void* out, size_t n);
    // A span of the next n bytes (empty and failed when fewer remain).
    std::span<const uint8_t> Take(size_t n);
    // A length-prefixed name: one length byte, then `skip` bytes, then the characters.
    // Keeps at most maxLength characters; all of the name's bytes are consumed.
    std::string Name(size_t skip, size_t maxLength);

    bool Skip(size_t n);
    bool Seek(size_t position);  // fails (cursor at the end) beyond the end
    size_t Tell() const { return cursor; }
    size_t Size() const { return data.size(); }
    size_t Remaining() const { return data.size() - cursor; }
    bool AtEnd() const { return cursor >= data.size(); }
    std::span<const uint8_t> Rest() const { return data.subspan(cursor); }
    std::span<const uint8_t> All() const { return data; }

    bool Ok() const { return ok; }
    void Fail() { ok = false; }

private:
    bool Need(size_t n);

    std::span<const uint8_t> data;
    size_t cursor = 0;
    bool ok = true;
};
