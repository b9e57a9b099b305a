/*
 * Checks that ByteReader gives back what ByteWriter wrote, and that a read or seek past the end
 * marks the reader as failed for good.
 */
#include "common/KGL_ByteReader.h"
#include "common/KGL_ByteWriter.h"

#include <gtest/gtest.h>

TEST(ByteReader, ReadsWhatTheWriterWrote)
{
    ByteWriter w;
    w.U8(0xab);
    w.U16(0x1234);
    w.I32(-5);
    w.F32(1.5f);
    w.Name("Camera", 1, 0x43);
    ByteReader r(w.Data());
    EXPECT_EQ(r.U8(), 0xab);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.I32(), -5);
    EXPECT_EQ(r.F32(), 1.5f);
    EXPECT_EQ(r.Name(1, 64), "Camera");
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReader, ShortReadsFailStickyAndYieldZero)
{
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader r(bytes);
    // The low byte comes first: 1 and 2 read as 0x0201.
    EXPECT_EQ(r.U16(), 0x0201);
    // One byte is left and four are asked for, so the 3 is dropped and not returned as a partial
    // value.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.U8(), 0);  // even a read that would fit after a failure stays at the end
    EXPECT_FALSE(r.Ok());
}

TEST(ByteReader, LongNamesKeepTheirFirstCharactersAndConsumeEveryByte)
{
    ByteWriter w;
    w.Name(std::string(200, 'x'), 1);
    w.U8(7);
    ByteReader r(w.Data());
    // The 32 caps what is returned, not what is consumed; the 7 read next shows that all 200
    // characters were passed.
    EXPECT_EQ(r.Name(1, 32), std::string(32, 'x'));
    EXPECT_EQ(r.U8(), 7);
    EXPECT_TRUE(r.Ok());
}

TEST(ByteReader, SeekBeyondTheEndFails)
{
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader r(bytes);
    // An offset equal to the size is the end position and is still valid.
    EXPECT_TRUE(r.Seek(3));
    EXPECT_TRUE(r.Ok());
    EXPECT_FALSE(r.Seek(4));
    EXPECT_FALSE(r.Ok());
}
