#pragma once
// One material of a K3D scene: its colours and up to ten embedded pictures,
// decoded while the scene loads. Scene3D::UploadTextures turns the pictures
// into GL textures and records in each slot which of the scene's texture
// names holds it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteReader;

struct TextureSlot {
    int32_t number = 0;             // the slot's own position j in the list
    int32_t textureIndex = 0;       // entry of the scene's textureNames that holds this picture
    std::vector<uint8_t> pixels;    // width × height × 3 bytes of RGB, top row first
};

class Material3D {
public:
    static constexpr int kMaxTextures = 10;        // per material
    static constexpr int kMaxSceneTextures = 64;   // per scene, all materials together
    static constexpr int kMaxNameLength = 39;  // a texture entry's name field

    virtual ~Material3D() = default;

    // Reads one material record and decodes its pictures; false (with `problem` set) when the
    // record is damaged: too many textures, a JPEG stream that leaves the file, a picture of
    // another size than the material's first one, or a stream that does not decode.
    bool Read(ByteReader& reader, uint8_t materialIndex, std::string& problem);
    // Skips one material record, adding to `area` the pixels its pictures will decode to, read
    // from their headers alone (a stream that is no picture takes its material's size in black).
    // False when the record leaves the file or lists too many textures.
    static bool MeasurePictures(ByteReader& reader, size_t& area);
    // The number of slots in use: the list's length with a texture list, else one.
    int UsedSlots() const { return hasTextureList == 1 ? textureCount : 1; }

    int32_t textureCount = 0;
    uint8_t hasTextureList = 0;
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    int32_t width = 0;
    int32_t height = 0;
    TextureSlot slots[kMaxTextures];
    uint8_t index = 0;
};

// Decodes one embedded JPEG stream into RGB; false when it is not a picture.
bool DecodeEmbeddedJpeg(const uint8_t* bytes, size_t length, int& width, int& height, std::vector<uint8_t>& rgb);
