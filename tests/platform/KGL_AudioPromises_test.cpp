// The audible position's promises at their edges: whole sample frames between reports and past
// the stream's end, and the ring's counts when it fills and empties.
#include "platform/KGL_AudioPosition.h"
#include "platform/KGL_AudioRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// A rate whose microseconds are rarely whole frames: 44100 Hz, 6 bytes a frame (3 channels).
constexpr int kRate = 44100 * 6;
constexpr int kFrame = 6;

TEST(AudioPositionPromises, PositionsComeInWholeSampleFramesAndNeverFall)
{
    AudioPosition position;
    const uint64_t t0 = 1000000;
    const uint64_t length = 6000000;
    position.Start(length, kRate, kFrame, 0, t0);
    position.Report(600000, 6000, t0);
    uint64_t last = 0;
    for (uint64_t micros = 0; micros < 2000000; micros += 37) {
        const uint64_t at = position.Audible(t0 + micros);
        ASSERT_EQ(at % kFrame, 0u) << micros;
        ASSERT_GE(at, last) << micros;
        ASSERT_LE(at, 600000u) << "never ahead of what was handed";
        last = at;
    }
}

TEST(AudioPositionPromises, PastTheEndRunningGoesOnAtTheStreamsRateInWholeFrames)
{
    AudioPosition position;
    const uint64_t t0 = 1000000;
    const uint64_t length = 60000;  // a whole number of frames
    position.Start(length, kRate, kFrame, 0, t0);
    position.Report(length + 6000, 0, t0);  // all of it heard, and silence after
    EXPECT_TRUE(position.Ended(t0));
    EXPECT_EQ(position.Audible(t0 + 500000), length) << "stops at the length exactly";
    uint64_t last = length;
    for (uint64_t micros = 0; micros < 300000; micros += 41) {
        const uint64_t running = position.Running(t0 + micros);
        ASSERT_EQ(running % kFrame, 0u) << micros;
        ASSERT_GE(running, last) << micros;
        // At the stream's rate: within a frame of the time since the end.
        ASSERT_LE(running - length, micros * kRate / 1000000) << micros;
        ASSERT_GT(running - length + kFrame, micros * kRate / 1000000) << micros;
        last = running;
    }
    // A run started beyond the end is at the end at once.
    position.Start(length, kRate, kFrame, length + 100, t0);
    EXPECT_EQ(position.Audible(t0), length);
    EXPECT_TRUE(position.Ended(t0));
}

TEST(AudioRingPromises, WritesStopAtTheRoomAndReadsAtWhatIsFilled)
{
    AudioRing ring(7);
    std::vector<uint8_t> data(20);
    std::iota(data.begin(), data.end(), uint8_t{1});
    EXPECT_EQ(ring.Write(data.data(), 5), 5u);
    EXPECT_EQ(ring.Room(), 2u);
    EXPECT_EQ(ring.Write(data.data() + 5, 5), 2u) << "only as much as there is room for";
    EXPECT_EQ(ring.Filled(), 7u);
    EXPECT_EQ(ring.Write(data.data(), 1), 0u);
    uint8_t out[20] = {};
    EXPECT_EQ(ring.Read(out, 3), 3u);
    EXPECT_EQ(ring.Read(out + 3, 20), 4u) << "only what was written";
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], data[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(ring.Read(out, 20), 0u);
    ring.Write(data.data(), 4);
    ring.Clear();
    EXPECT_EQ(ring.Filled(), 0u);
    EXPECT_EQ(ring.Room(), 7u);
    EXPECT_EQ(ring.Read(out, 20), 0u);
    EXPECT_EQ(ring.Write(data.data(), 9), 7u);
}

} // namespace
