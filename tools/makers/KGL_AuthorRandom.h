#pragma once
// The authoring tools' own deterministic noise: a seeded generator and a hash,
// independent of the product's Rand() so that generating data never disturbs
// the sequence the player draws from.
#include <cstdint>

class AuthorRandom {
public:
    explicit AuthorRandom(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
    virtual ~AuthorRandom() = default;

    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [0, 1).
    float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
    // Uniform in [lo, hi).
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

private:
    uint32_t state;
};

// A well-mixed 32-bit hash of two integers and a seed.
inline uint32_t HashCell(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = seed * 0x27d4eb2du ^ static_cast<uint32_t>(x) * 0x85ebca6bu ^ static_cast<uint32_t>(y) * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}
