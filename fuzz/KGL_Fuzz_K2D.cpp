// Fuzz target: the K2D reader in the three forms the product reads it. Each input
// goes through all three: a picture scene (every record into the layer of its slot,
// as Scene2D::Load decodes them before its GL upload), an overlay plane (the first picture,
// the parsing half of FlashOverlay::LoadPicture) and a particle system (the sprite
// reader with its limits, which only takes a path).
#include "fuzz/KGL_FuzzTarget.h"

#include "pic2d/KGL_2D_Flash.h"
#include "pic2d/KGL_K2D.h"
#include "pic2d/KGL_Scene2D.h"

#include <cstdlib>
#include <memory>

namespace {
void ReadAsScene(std::span<const uint8_t> bytes)
{
    K2DReader records;
    records.OpenBytes(bytes, "fuzz-scene.k2d");
    K2DPicture picture;
    int count = 0;
    while (records.Next(picture)) {
        if (++count > records.Announced())
            std::abort();  // never more records than the header announces
        if (picture.position + picture.stream.size() > bytes.size())
            std::abort();
    }
    K2DReader reader;
    reader.OpenBytes(bytes, "fuzz-scene.k2d");
    auto layers = std::make_unique<Layer2D[]>(sceneLayers);
    DecodeSceneLayers(reader, "fuzz-scene.k2d", std::span<Layer2D, sceneLayers>(layers.get(), sceneLayers),
                      [&](int slot) { layers[slot].SetScreenSize(800, 600); });
}

void ReadAsOverlay(std::span<const uint8_t> bytes)
{
    K2DReader reader;
    reader.OpenBytes(bytes, "fuzz-overlay.k2d");
    JpegImage image;
    std::unique_ptr<uint8_t[]> pixels;
    DecodeOverlayPicture(reader, "fuzz-overlay.k2d", image, pixels);
}

void ReadAsParticles(std::span<const uint8_t> bytes)
{
    static MemoryFile file;
    file.Fill(bytes);
    auto sprites = std::make_unique<K2DSprites>();
    if (!ReadK2DSprites(file.Path(), *sprites))
        return;
    if (sprites->count < 0 || sprites->count > k2dMaxSprites)
        std::abort();
    for (int i = 0; i < sprites->count; ++i)
        if (sprites->width[i] > k2dSpriteSize || sprites->height[i] > k2dSpriteSize)
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    ReadAsScene(bytes);
    ReadAsOverlay(bytes);
    ReadAsParticles(bytes);
    return 0;
}
