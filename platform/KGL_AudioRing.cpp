/*
 * Passes bytes from one writer to one reader without locks. Two running counters, reset by Clear,
 * give the fill by their difference and the place in the buffer by their remainder.
 */
#include "platform/KGL_AudioRing.h"

#include <algorithm>
#include <cstring>

AudioRing::AudioRing(size_t capacity) : bytes(std::max<size_t>(capacity, 1)) {}

size_t AudioRing::Filled() const
{
    return static_cast<size_t>(written.load(std::memory_order_acquire) - taken.load(std::memory_order_acquire));
}

size_t AudioRing::Write(const uint8_t* data, size_t size)
{
    const uint64_t head = written.load(std::memory_order_relaxed);
    const size_t count = std::min(size, Capacity() - static_cast<size_t>(head - taken.load(std::memory_order_acquire)));
    const size_t at = static_cast<size_t>(head % Capacity());
    // With capacity 10, head 8 and count 5, two bytes go to the end and three to the front.
    const size_t first = std::min(count, Capacity() - at);
    std::memcpy(bytes.data() + at, data, first);
    std::memcpy(bytes.data(), data + first, count - first);
    // Stored after the copies, so a reader that sees the new count also sees the bytes.
    written.store(head + count, std::memory_order_release);
    return count;
}

size_t AudioRing::Read(uint8_t* out, size_t size)
{
    const uint64_t tail = taken.load(std::memory_order_relaxed);
    const size_t count = std::min(size, static_cast<size_t>(written.load(std::memory_order_acquire) - tail));
    const size_t at = static_cast<size_t>(tail % Capacity());
    const size_t first = std::min(count, Capacity() - at);
    std::memcpy(out, bytes.data() + at, first);
    std::memcpy(out + first, bytes.data(), count - first);
    // Frees the space for the writer, so it must follow the copy out.
    taken.store(tail + count, std::memory_order_release);
    return count;
}

void AudioRing::Clear()
{
    written.store(0, std::memory_order_release);
    taken.store(0, std::memory_order_release);
}
