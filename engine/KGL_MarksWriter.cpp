/*
 * Turns marks into file bytes, in memory or on disk, through one shared loop, so either way the
 * fields have the order in which ParseMarks reads them.
 */
#include "engine/KGL_MarksWriter.h"

#include "common/KGL_ByteWriter.h"

namespace {
void PutMarks(ByteWriter& writer, std::span<const Mark> marks)
{
    for (const Mark& mark : marks) {
        writer.U32(mark.time);
        writer.I32(mark.event);
    }
}
} // namespace

std::vector<uint8_t> EncodeMarks(std::span<const Mark> marks)
{
    ByteWriter writer;
    PutMarks(writer, marks);
    return writer.Data();
}

bool WriteMarks(const char* path, std::span<const Mark> marks)
{
    ByteWriter writer;
    PutMarks(writer, marks);
    return writer.SaveTo(path);
}
