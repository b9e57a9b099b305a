/*
 * Walks a K2D file held in memory record by record and, on top of that walk, decodes particle
 * pictures into fixed buffers. Open or OpenBytes fills the byte buffer and ReadHeader takes the
 * record count from it; Next then hands out records until that count is reached or Stop ends the
 * walk. ReadK2DSprites runs this sequence and gives each stream to JpegImage, first for the size,
 * then for the pixels.
 */
#include "pic2d/KGL_K2D.h"

#include "common/KGL_File.h"
#include "common/KGL_Messages.h"
#include "pic2d/KGL_JpegImage.h"

#include <string>

bool K2DReader::Open(const char* filePath, const char* missingText, FileCache* files)
{
    path = filePath;
    std::vector<uint8_t> content;
    if (const FileRead got = ReadWholeFile(filePath, content, files); !got) {
        ShowMessage(got.Refused() ? got.Problem(filePath).c_str() : missingText, k2dLoadingCaption);
        bytes.clear();
        reader = ByteReader();
        announced = 0;
        read = 0;
        return false;
    }
    bytes = std::move(content);
    ReadHeader();
    return true;
}

void K2DReader::OpenBytes(std::span<const uint8_t> content, const char* name)
{
    path = name;
    bytes.assign(content.begin(), content.end());
    ReadHeader();
}

void K2DReader::ReadHeader()
{
    reader = ByteReader(bytes);
    read = 0;
    endedEarly = false;
    damaged = false;
    reader.Seek(28);
    reader.U8();
    announced = reader.U8();
    if (!reader.Ok()) {
        announced = 0;
        endedEarly = true;
        Warn("%s: K2D file ends inside its header; nothing loaded", path.c_str());
    }
}

bool K2DReader::Stop(const char* problem, bool isDamage)
{
    damaged = isDamage;
    // Printed while read is still the zero-based number of the failing record; raising it to
    // announced afterwards makes later Next calls return false.
    Warn("%s: K2D record %d %s; the records after it are not read", path.c_str(), read, problem);
    endedEarly = true;
    read = announced;
    return false;
}

bool K2DReader::Next(K2DPicture& picture)
{
    if (read >= announced)
        return false;
    picture.name = reader.Name(0, 255);
    picture.slot = reader.U8();
    picture.length = reader.I32();
    if (!reader.Ok())
        return Stop("is cut short by the end of the file", false);
    // Must precede the cast to size_t, which would turn -1 into the largest size_t value.
    if (picture.length < 0)
        return Stop("has a negative picture length", true);
    picture.position = reader.Tell();
    picture.stream = reader.Take(static_cast<size_t>(picture.length));
    if (!reader.Ok())
        return Stop("is cut short by the end of the file", false);
    // The separator byte; the last record of a file may lack it.
    if (!reader.AtEnd())
        reader.Skip(1);
    ++read;
    return true;
}

namespace {
bool RefuseSprites(const char* path, const std::string& problem)
{
    std::string text = std::string(path) + ": " + problem;
    ShowMessage(text.c_str(), k2dLoadingCaption);
    return false;
}
} // namespace

bool ReadK2DSprites(const char* path, K2DSprites& sprites, FileCache* files)
{
    K2DReader reader;
    if (!reader.Open(path, k2dParticleNotFound, files))
        return false;
    // Next yields at most the announced count, so this keeps loaded.count inside the three-slot
    // arrays.
    if (reader.Announced() > k2dMaxSprites)
        return RefuseSprites(path, "a particle-system file holds at most 3 pictures");
    K2DSprites loaded;
    K2DPicture picture;
    while (reader.Next(picture)) {
        int i = loaded.count;
        // Fresh for each record: an unreadable JPEG header leaves 0 x 0, so its pixels stay zero,
        // yet the record still takes a slot.
        JpegImage image;
        image.ReadSizeFromStream(picture.stream);
        if (image.Width() > k2dSpriteSize || image.Height() > k2dSpriteSize)
            return RefuseSprites(path, "a particle picture is larger than 32 x 32");
        image.ReadPixelsFromStream(picture.stream, loaded.pixels[i], sizeof loaded.pixels[i]);
        loaded.width[i] = image.Width();
        loaded.height[i] = image.Height();
        ++loaded.count;
    }
    // Also reached when Next stopped on a cut or damaged record: the complete ones before it are
    // kept.
    sprites = loaded;
    return true;
}
