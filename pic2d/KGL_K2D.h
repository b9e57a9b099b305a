#pragma once
// K2D picture files: a 30-byte header (28 free bytes, one byte not read, the
// record count N) and N picture records back to back, each a name length byte,
// the name, the slot byte, the 32-bit length L of the JPEG stream that follows,
// the stream, and one separator byte. The next record begins one byte after
// the stream, whatever the separator holds, so the readers find it by position
// P + L + 1 alone (P: the stream's first byte).
#include "common/KGL_ByteReader.h"
#include "common/KGL_File.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* k2dLoadingCaption = "K2D Loading ERROR";
inline constexpr const char* k2dSceneNotFound = "K2D Scene File Not Founde.";
inline constexpr const char* k2dParticleNotFound = "K2D Particle_Sys File Not Founde.";
inline constexpr size_t k2dHeaderSize = 30;

// One picture record as the readers see it.
struct K2DPicture {
    std::string name;
    uint8_t slot = 0;
    int32_t length = 0;                 // L as stored
    size_t position = 0;                // P, the offset of the stream in the file
    std::span<const uint8_t> stream;    // the L bytes of the JPEG stream
};

// The reading procedure every K2D reader shares. The whole file is read at once;
// records come out in file order.
class K2DReader {
public:
    virtual ~K2DReader() = default;

    // Reads the file. A missing file shows `missingText` with the caption
    // "K2D Loading ERROR" and gives false; the caller loads nothing.
    bool Open(const char* path, const char* missingText, FileCache* files = nullptr);
    // The same over bytes already in memory (the reader keeps its own copy).
    void OpenBytes(std::span<const uint8_t> bytes, const char* name);

    int Announced() const { return announced; }  // N from the header
    // The next complete record; false after the N-th, or where the file ends early or
    // a record is damaged (one stderr line naming the file says which).
    bool Next(K2DPicture& picture);
    // True when reading stopped on a record that was cut short or damaged.
    bool EndedEarly() const { return endedEarly; }
    // True when reading stopped on a record that cannot be right (a negative length),
    // rather than on the end of the file.
    bool Damaged() const { return damaged; }

private:
    void ReadHeader();
    bool Stop(const char* problem, bool isDamage);

    std::string path;
    std::vector<uint8_t> bytes;
    ByteReader reader;
    int announced = 0;
    int read = 0;
    bool endedEarly = false;
    bool damaged = false;
};

// The particle sprites of a K2D particle-system file: at most three 32 × 32 pictures.
inline constexpr int k2dMaxSprites = 3;
inline constexpr int k2dSpriteSize = 32;
struct K2DSprites {
    int count = 0;                                        // records decoded
    int width[k2dMaxSprites] = {};                         // each picture's size
    int height[k2dMaxSprites] = {};
    uint8_t pixels[k2dMaxSprites][k2dSpriteSize * k2dSpriteSize * 3] = {};  // by record position
};
// Reads a particle-system file into sprites. A missing file shows "K2D Particle_Sys File
// Not Founde."; a file with more than three records or a picture larger than 32 × 32 is
// refused whole with one message naming the file. False (sprites untouched) in both cases.
bool ReadK2DSprites(const char* path, K2DSprites& sprites, FileCache* files = nullptr);
