#pragma once
// The decoded music between the decoding thread and the sound device: a byte ring
// with one writer and one reader, neither of which ever waits for the other.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class AudioRing {
public:
    explicit AudioRing(size_t capacity);
    virtual ~AudioRing() = default;
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    // The writer: copies as much of data as there is room for; the count copied.
    size_t Write(const uint8_t* data, size_t size);
    // The reader: takes up to size bytes into out; the count taken.
    size_t Read(uint8_t* out, size_t size);
    size_t Filled() const;
    size_t Room() const { return Capacity() - Filled(); }
    size_t Capacity() const { return bytes.size(); }
    // Empties the ring; only while neither the writer nor the reader runs.
    void Clear();

private:
    std::vector<uint8_t> bytes;
    std::atomic<uint64_t> written{0};  // bytes ever written
    std::atomic<uint64_t> taken{0};    // bytes ever read
};
