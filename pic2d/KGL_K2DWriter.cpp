/*
 * Builds a picture file in memory and saves it. WriteK2D puts the header and the records one after
 * another into a ByteWriter, and SaveK2D passes the result to a second ByteWriter that writes it
 * to disk.
 */
#include "pic2d/KGL_K2DWriter.h"

#include "common/KGL_ByteWriter.h"

#include <cstring>
#include <limits>

namespace {
// The 28-byte block at the start: free for any content; ours names the format.
void WriteHeaderBlock(ByteWriter& out)
{
    const char tag[] = "KAPLO K2D PICTURES";
    size_t start = out.Size();
    out.Zeros(28);
    // Copies the 18 characters without their terminator; the other 10 bytes of the block stay
    // zero.
    std::memcpy(out.Data().data() + start, tag, std::strlen(tag));
}
} // namespace

std::vector<uint8_t> WriteK2D(const std::vector<K2DRecord>& records)
{
    if (records.size() > 255)
        return {};
    ByteWriter out;
    WriteHeaderBlock(out);
    out.U8(0);
    out.U8(static_cast<uint8_t>(records.size()));
    for (const K2DRecord& record : records) {
        if (record.jpeg.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return {};
        std::string_view name(record.name);
        out.Name(name.substr(0, 255), 0);
        out.U8(record.slot);
        out.I32(static_cast<int32_t>(record.jpeg.size()));
        out.Bytes(record.jpeg);
        out.U8(record.separator);
    }
    return out.Data();
}

bool SaveK2D(const char* path, const std::vector<K2DRecord>& records)
{
    if (records.size() > 255)
        return false;
    std::vector<uint8_t> bytes = WriteK2D(records);
    // Empty can only mean failure: even a list without records gives the 30 header bytes.
    if (bytes.empty())
        return false;
    ByteWriter out;
    out.Data() = std::move(bytes);
    return out.SaveTo(path);
}
