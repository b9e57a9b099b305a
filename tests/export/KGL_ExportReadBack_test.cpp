#include "common/KGL_GL.h"
#include "export/KGL_ExportReadBack.h"
#include "tests/support/KGL_TestGL.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <vector>

namespace {
constexpr int kWidth = 37;  // odd sides: rows are not a multiple of any alignment
constexpr int kHeight = 23;

// A frame that differs from its neighbours in every row: corner colours turn with `seed`.
void DrawPattern(int seed)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glDisable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glColor3ub(uint8_t(40 * seed), 10, 200);
    glVertex2f(0, 0);
    glColor3ub(250, uint8_t(60 * seed), 0);
    glVertex2f(kWidth, 0);
    glColor3ub(5, 128, uint8_t(90 * seed));
    glVertex2f(kWidth, kHeight);
    glColor3ub(uint8_t(255 - 30 * seed), 255, 70);
    glVertex2f(0, float(kHeight) * 0.7f);
    glEnd();
}

// BGRA with the bottom row first, as RGB with the top row first.
std::vector<uint8_t> TopDownRgb(std::span<const uint8_t> bgra)
{
    std::vector<uint8_t> rgb;
    BgraBottomUpToRgb(bgra, kWidth, kHeight, rgb);
    return rgb;
}

// Leaves the ring the entry points of the way asked for and none of the better ones.
void UseWay(ReadBackWay way)
{
    if (way != ReadBackWay::SharedContext)
        GLExt().blitFramebuffer = nullptr;
    if (way == ReadBackWay::PlainMemory) {
        GLExt().genBuffers = nullptr;
        GLExt().bufferStorage = nullptr;
    }
}

const char* WayName(ReadBackWay way)
{
    switch (way) {
    case ReadBackWay::SharedContext:
        return "copied to a texture, read in a second context";
    case ReadBackWay::MappedBuffers:
        return "pixel buffer objects";
    case ReadBackWay::PlainMemory:
        return "plain read into memory";
    }
    return "";
}
} // namespace

class ExportReadBackTest : public GLTest {};

// Each frame is handed on in the order read, with its tag, byte for byte what the plain read-back
// gives, in each of the ring's ways; more frames than the ring holds.
TEST_F(ExportReadBackTest, FramesAreHandedOnInOrderAsThePlainReadBackSeesThem)
{
    for (ReadBackWay way : {ReadBackWay::SharedContext, ReadBackWay::MappedBuffers, ReadBackWay::PlainMemory}) {
        SCOPED_TRACE(WayName(way));
        UseFrame(kWidth, kHeight);
        const GLExtensions saved = GLExt();
        UseWay(way);
        std::vector<std::vector<uint8_t>> drawn;
        std::vector<std::vector<uint8_t>> delivered;
        std::vector<uint64_t> tags;
        {
            ExportReadBack readBack([&](std::span<const uint8_t> pixels, uint64_t tag) {
                delivered.push_back(TopDownRgb(pixels));
                tags.push_back(tag);
                return true;
            });
            for (int frame = 1; frame <= 3 * ExportReadBack::kSlots; ++frame) {
                DrawPattern(frame);
                drawn.push_back(Frame());
                ASSERT_TRUE(readBack.Read(Target(), uint64_t(100 + frame)));
                DrawPattern(frame + 10);  // the next frame is drawn while this one is handed on
                EXPECT_EQ(readBack.Way(), way) << "Mesa offers every way";
            }
            EXPECT_TRUE(readBack.Finish());
            readBack.Release();
        }
        GLExt() = saved;
        ASSERT_EQ(delivered.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(delivered[i], drawn[i]) << "frame " << i + 1;
            EXPECT_EQ(tags[i], 101 + i);
        }
        EXPECT_NE(drawn[0], drawn[1]);
    }
}

// A scissor box the drawing left on cuts neither the frame handed on nor itself: it is on again after.
TEST_F(ExportReadBackTest, AScissorBoxLeftOnCutsNothing)
{
    for (ReadBackWay way : {ReadBackWay::SharedContext, ReadBackWay::MappedBuffers, ReadBackWay::PlainMemory}) {
        SCOPED_TRACE(WayName(way));
        UseFrame(kWidth, kHeight);
        const GLExtensions saved = GLExt();
        UseWay(way);
        DrawPattern(3);
        const std::vector<uint8_t> drawn = Frame();
        std::vector<uint8_t> delivered;
        {
            ExportReadBack readBack([&](std::span<const uint8_t> pixels, uint64_t) {
                delivered = TopDownRgb(pixels);
                return true;
            });
            glEnable(GL_SCISSOR_TEST);
            glScissor(2, 3, 5, 4);
            ASSERT_TRUE(readBack.Read(Target(), 1));
            EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
            glDisable(GL_SCISSOR_TEST);
            EXPECT_TRUE(readBack.Finish());
            readBack.Release();
        }
        GLExt() = saved;
        EXPECT_EQ(delivered, drawn);
    }
}

// A slow writer holds the reads back: no more than kSlots frames are ever read and not yet handed on.
TEST_F(ExportReadBackTest, ASlowWriterHoldsTheReadsToTheRing)
{
    UseFrame(kWidth, kHeight);
    constexpr int kFrames = 4 * ExportReadBack::kSlots;
    std::atomic<int> readsDone{0};
    std::vector<int> readsWhenHanded;  // for each frame, the reads done when the writer took it
    int readsWhileHeld = 0;            // the reads done while the writer held the first frame
    std::mutex mutex;
    std::condition_variable readsMoved;
    ExportReadBack readBack([&](std::span<const uint8_t>, uint64_t) {
        readsWhenHanded.push_back(readsDone.load());
        if (readsWhenHanded.size() == 1) {
            // The writer holds its first frame for a second, or until the reader gets past the
            // ring, which it must not: its reads have to wait for this frame's buffer.
            std::unique_lock<std::mutex> lock(mutex);
            readsMoved.wait_for(lock, std::chrono::seconds(1),
                                [&] { return readsDone.load() > ExportReadBack::kSlots; });
            readsWhileHeld = readsDone.load();
        }
        return true;
    });
    for (int frame = 1; frame <= kFrames; ++frame) {
        DrawPattern(frame);
        ASSERT_TRUE(readBack.Read(Target(), uint64_t(frame)));
        {
            std::lock_guard<std::mutex> lock(mutex);
            readsDone.store(frame);
        }
        readsMoved.notify_all();
    }
    EXPECT_TRUE(readBack.Finish());
    EXPECT_EQ(readsWhileHeld, ExportReadBack::kSlots) << "the reader filled the ring, and no more";
    ASSERT_EQ(readsWhenHanded.size(), size_t(kFrames));
    for (int frame = 1; frame <= kFrames; ++frame)
        EXPECT_LE(readsWhenHanded[size_t(frame - 1)], frame - 1 + ExportReadBack::kSlots) << "frame " << frame;
    readBack.Release();
}

// A writer that fails stops the hand-over: no later frame reaches it, the reads soon refuse, and
// Finish says so.
TEST_F(ExportReadBackTest, AFailedWriterStopsTheHandOverAndTheReads)
{
    UseFrame(kWidth, kHeight);
    std::vector<uint64_t> handed;
    ExportReadBack readBack([&](std::span<const uint8_t>, uint64_t tag) {
        handed.push_back(tag);
        return tag != 2;
    });
    int refused = 0;
    for (int frame = 1; frame <= 2 + ExportReadBack::kSlots; ++frame) {
        DrawPattern(frame);
        if (!readBack.Read(Target(), uint64_t(frame)))
            ++refused;
    }
    EXPECT_GE(refused, 1) << "a read went on past a full ring after the writer failed";
    EXPECT_FALSE(readBack.Finish());
    EXPECT_EQ(handed, (std::vector<uint64_t>{1, 2}));
    EXPECT_FALSE(readBack.Read(Target(), 99));
    readBack.Release();
}
