// The checksum the records name files by is zlib's CRC-32, whether taken at once or in pieces.
#include "common/KGL_Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
} // namespace

TEST(Crc32, IsZlibsAtOnceAndInPieces)
{
    const std::string text = "123456789";
    EXPECT_EQ(Crc32Of(Bytes(text)), 0xCBF43926u);
    EXPECT_EQ(Crc32Of(Bytes("")), 0u);
    Crc32 pieces;
    pieces.Add(Bytes(text.substr(0, 4)));
    pieces.Add(Bytes(""));
    pieces.Add(Bytes(text.substr(4)));
    EXPECT_EQ(pieces.Value(), 0xCBF43926u);
    EXPECT_EQ(Crc32Text(0xab), "000000ab");
}
