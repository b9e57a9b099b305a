// Material records of a K3D file and their embedded JPEG pictures.
#include "scene3d/KGL_Material3D.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_RecordArray.h"
#include "pic2d/KGL_JpegImage.h"

namespace {
std::string Where(uint8_t material, int slot)
{
    return "material " + std::to_string(material) + ", texture " + std::to_string(slot) + ": ";
}

// The JPEG stream of the next texture entry; empty (and the reader failed) when it leaves the file.
std::span<const uint8_t> TakeTextureStream(ByteReader& in)
{
    in.Name(1, Material3D::kMaxNameLength);
    uint32_t length = in.U32();
    if (!in.Ok() || length > in.Remaining()) {
        in.Fail();
        return {};
    }
    return in.Take(length);
}

// The fields before the texture list; false when the file ends inside them.
bool ReadMaterialHeader(Material3D& m, ByteReader& in)
{
    m.hasTextureList = in.U8() == 1 ? 1 : 0;
    in.Skip(1);
    for (int c = 0; c < 3; ++c)
        m.specular[c] = in.F32();
    m.specular[3] = 1.0f;
    for (int c = 0; c < 3; ++c)
        m.diffuse[c] = in.F32();
    m.textureCount = in.U8();
    in.Skip(1);
    return in.Ok();
}

// One texture entry: a name (read and discarded), the stream length S and S bytes of JPEG.
// A stream that is no picture leaves its slot black, as a broken stream keeps its decoded rows.
bool ReadTextureEntry(Material3D& m, ByteReader& in, int j, std::string& problem)
{
    std::span<const uint8_t> stream = TakeTextureStream(in);
    if (!in.Ok())
        return Fail(problem, Where(m.index, j) + "the file ends inside its JPEG stream");
    TextureSlot& slot = m.slots[j];
    slot.number = j;
    JpegImage probe;  // the size alone, so a picture too large is refused before any buffer is made
    probe.ReadSizeFromStream(stream);
    if (probe.Width() > pictureMaxSide || probe.Height() > pictureMaxSide)
        return Fail(problem, Where(m.index, j) + "its picture is " + std::to_string(probe.Width()) + "x" +
                                 std::to_string(probe.Height()) + ", larger than " + std::to_string(pictureMaxSide) +
                                 " on a side");
    int width = 0, height = 0;
    if (!DecodeEmbeddedJpeg(stream.data(), stream.size(), width, height, slot.pixels)) {
        slot.pixels.assign(size_t(m.width) * size_t(m.height) * 3, 0);
        return true;
    }
    if (j > 0 && m.width > 0 && (width != m.width || height != m.height))
        return Fail(problem, Where(m.index, j) + "its picture is " + std::to_string(width) + "x" +
                                 std::to_string(height) + ", the material's first is " + std::to_string(m.width) +
                                 "x" + std::to_string(m.height));
    m.width = width;
    m.height = height;
    return true;
}
} // namespace

bool DecodeEmbeddedJpeg(const uint8_t* bytes, size_t length, int& width, int& height, std::vector<uint8_t>& rgb)
{
    JpegImage image;
    std::span<const uint8_t> stream(bytes, length);
    image.ReadSizeFromStream(stream);
    if (image.Width() <= 0 || image.Height() <= 0)
        return false;
    width = image.Width();
    height = image.Height();
    rgb.assign(image.PixelBytes(), 0);
    image.ReadPixelsFromStream(stream, rgb.data(), rgb.size());
    return true;
}

bool Material3D::Read(ByteReader& in, uint8_t materialIndex, std::string& problem)
{
    index = materialIndex;
    if (!ReadMaterialHeader(*this, in))
        return Fail(problem, "material " + std::to_string(materialIndex) + ": the file ends inside its record");
    if (UsedSlots() > kMaxTextures)
        return Fail(problem, "material " + std::to_string(materialIndex) + " lists " + std::to_string(textureCount) +
                                 " textures (at most 10)");
    for (int j = 0; j < UsedSlots(); ++j)
        if (!ReadTextureEntry(*this, in, j, problem))
            return false;
    return true;
}

bool Material3D::MeasurePictures(ByteReader& in, size_t& area)
{
    Material3D m;
    if (!ReadMaterialHeader(m, in) || m.UsedSlots() > kMaxTextures)
        return false;
    size_t width = 0, height = 0;
    for (int j = 0; j < m.UsedSlots(); ++j) {
        std::span<const uint8_t> stream = TakeTextureStream(in);
        if (!in.Ok())
            return false;
        JpegImage probe;
        probe.ReadSizeFromStream(stream);
        if (probe.Width() > 0 && probe.Height() > 0) {
            width = size_t(probe.Width());
            height = size_t(probe.Height());
        }
        area += width * height;
    }
    return true;
}
