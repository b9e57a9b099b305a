/*
 * Turns pictures into the records of a K2D file and has the K2D writer make the bytes. Each
 * picture is first resampled to a square, then encoded as JPEG and given a slot number and a
 * label. A columns target is built from the new picture alone, while a first-layer target also
 * takes records out of the file as it stands. An empty result from the writer is reported as
 * failure.
 */
#include "import/KGL_PictureK2D.h"

#include "pic2d/KGL_K2D.h"
#include "pic2d/KGL_K2DWriter.h"

#include <algorithm>

namespace {
// A power-of-two square for the picture, within the target's side.
RgbPicture TextureSquare(const RgbPicture& p, int limit)
{
    // The longer side decides and both sides get that length, so proportions are not kept: 600 x
    // 300 becomes 512 x 512 if the limit allows.
    int side = NearestPowerOfTwo(std::max(p.width, p.height), limit);
    return Resampled(p, side, side);
}

K2DRecord Record(uint8_t slot, const std::string& name, const RgbPicture& p)
{
    K2DRecord r;
    r.slot = slot;
    r.name = name;
    r.jpeg = PictureJpegStream(p);
    return r;
}

// The records of the target's file as it is, when it reads whole.
std::vector<K2DRecord> CurrentRecords(const std::vector<uint8_t>& current)
{
    std::vector<K2DRecord> records;
    if (current.empty())
        return records;
    K2DReader reader;
    reader.OpenBytes(current, "current");
    K2DPicture picture;
    // Stops at the first record that does not read and returns those before it. The JPEG bytes are
    // copied as they are, so kept layers lose no quality to another encoding.
    while (reader.Next(picture))
        records.push_back({picture.slot, picture.name, {picture.stream.begin(), picture.stream.end()}, 0});
    return records;
}

bool Written(const std::vector<K2DRecord>& records, std::vector<uint8_t>& bytes, std::string& problem)
{
    bytes = WriteK2D(records);
    if (bytes.empty())
        problem = "the K2D writer refused the pictures";
    return !bytes.empty();
}
} // namespace

bool PictureToK2D(const RgbPicture& picture, const std::string& label, const PictureTarget& target,
                  const std::vector<uint8_t>& current, std::vector<uint8_t>& bytes, std::string& problem)
{
    std::vector<K2DRecord> records;
    if (target.layout == PictureLayout::Columns) {
        // With fewer pixels than pieces, some column would be zero pixels wide.
        if (picture.width < target.pieces) {
            problem = "the picture is " + std::to_string(picture.width) + " pixels wide; " + target.name + " cuts it into " +
                      std::to_string(target.pieces) + " columns";
            return false;
        }
        for (int i = 0; i < target.pieces; ++i) {
            // Each column starts where the one before ends and the last ends at the full width, so
            // no pixel is lost: 5 pixels in 2 pieces gives 0..2 and 2..5.
            int x0 = picture.width * i / target.pieces, x1 = picture.width * (i + 1) / target.pieces;
            RgbPicture piece = TextureSquare(Columns(picture, x0, x1 - x0), target.side);
            records.push_back(Record(uint8_t(i), label + " " + std::to_string(i + 1), piece));
        }
        return Written(records, bytes, problem);
    }
    records.push_back(Record(0, label, TextureSquare(picture, target.side)));
    std::vector<K2DRecord> kept = CurrentRecords(current);
    // Layers are matched by their place in the current file, not by their slot. A layer that file
    // lacks is filled with the new picture, so the file always gets its full number of pieces.
    for (int i = 1; i < target.pieces; ++i) {
        if (size_t(i) < kept.size())
            records.push_back(kept[size_t(i)]);
        else
            records.push_back(Record(uint8_t(i), label, TextureSquare(picture, target.side)));
    }
    return Written(records, bytes, problem);
}

bool SpritesToK2D(const std::vector<RgbPicture>& pictures, const std::vector<std::string>& labels,
                  std::vector<uint8_t>& bytes, std::string& problem)
{
    if (pictures.empty() || pictures.size() > size_t(k2dMaxSprites)) {
        problem = std::to_string(pictures.size()) + " pictures; the particles take 1 to " + std::to_string(k2dMaxSprites);
        return false;
    }
    std::vector<K2DRecord> records;
    // Reads one label for each picture, so labels must be at least as long as pictures.
    for (size_t i = 0; i < pictures.size(); ++i)
        records.push_back(Record(uint8_t(i), labels[i], Resampled(pictures[i], k2dSpriteSize, k2dSpriteSize)));
    return Written(records, bytes, problem);
}
