/*
 * Lists the pictures in a K2D file with their slot, length, offset, name and pixel size.
 * InspectK2D reads the bytes, checks that they cover the header, then lets the reader walk the
 * records. The records are collected before either printer runs, so a file found damaged midway
 * yields the error line and status 1 instead of a partial list.
 */
#include "tools/inspect/KGL_Inspect.h"

#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_K2D.h"

#include <vector>

namespace {
struct RecordInfo {
    K2DPicture picture;
    int width = 0;
    int height = 0;
};

std::vector<RecordInfo> ReadRecords(K2DReader& reader)
{
    std::vector<RecordInfo> records;
    K2DPicture picture;
    while (reader.Next(picture)) {
        // A new image for each record keeps one picture's size from carrying over to the next.
        JpegImage image;  // a picture that does not decode reports 0 × 0
        image.ReadSizeFromStream(picture.stream);
        records.push_back({picture, image.Width(), image.Height()});
    }
    return records;
}

void PrintJson(const std::vector<RecordInfo>& records)
{
    std::printf("{\"type\":\"k2d\",\"records\":[");
    for (size_t i = 0; i < records.size(); ++i) {
        const RecordInfo& r = records[i];
        std::printf("%s{\"slot\":%d,\"length\":%d,\"width\":%d,\"height\":%d,\"name\":%s,\"offset\":%zu}",
                    i ? "," : "", r.picture.slot, r.picture.length, r.width, r.height,
                    JsonString(r.picture.name).c_str(), r.picture.position);
    }
    std::printf("]}\n");
}

// Shows the announced count beside the number read, so a mismatch is visible; the JSON form gives
// only the records.
void PrintText(const char* path, int announced, const std::vector<RecordInfo>& records)
{
    std::printf("%s: K2D, %d records announced, %zu read\n", path, announced, records.size());
    for (const RecordInfo& r : records)
        std::printf("  slot %d  length %d  %d x %d  at %zu  \"%s\"\n", r.picture.slot, r.picture.length, r.width,
                    r.height, r.picture.position, r.picture.name.c_str());
}
} // namespace

int InspectK2D(const char* path, bool json)
{
    std::vector<uint8_t> bytes;
    if (!ReadInspectedFile(path, bytes))
        return 1;
    if (bytes.size() < k2dHeaderSize) {
        std::fprintf(stderr, "%s: damaged: the file ends inside its 30-byte header\n", path);
        return 1;
    }
    K2DReader reader;
    reader.OpenBytes(bytes, path);
    std::vector<RecordInfo> records = ReadRecords(reader);
    // The loop in ReadRecords ends on any false from Next, so this check is what separates damage
    // from a normal end. The number printed counts from 0: after three good records it says record
    // 3.
    if (reader.Damaged()) {
        std::fprintf(stderr, "%s: damaged: record %zu has a negative picture length\n", path, records.size());
        return 1;
    }
    if (json)
        PrintJson(records);
    else
        PrintText(path, reader.Announced(), records);
    return 0;
}
