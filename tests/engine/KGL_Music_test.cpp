// The music clocks: the decoder, the sound-card position and the stand-in clocks,
// each driven by a clock the test moves by hand.
#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_AudioPlayer.h"
#include "platform/KGL_AudioPosition.h"
#include "platform/KGL_MusicClock.h"
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Rms(const int16_t* samples, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count ? std::sqrt(sum / count) : 0.0;
}

std::vector<int16_t> DecodeAll(Mp3Decoder& decoder)
{
    std::vector<int16_t> pcm;
    std::vector<uint8_t> chunk(4000);  // not a multiple of the MP3 frame
    size_t got;
    while ((got = decoder.Read(chunk.data(), chunk.size())) > 0) {
        const int16_t* samples = reinterpret_cast<const int16_t*>(chunk.data());
        pcm.insert(pcm.end(), samples, samples + got / 2);
    }
    return pcm;
}

// A clock in microseconds that only the test moves.
struct HandClock {
    uint64_t micros = 1000000;
    std::function<uint64_t()> Function()
    {
        return [this] { return micros; };
    }
};

} // namespace

TEST(Music, DecodingATaggedMp3GivesExactlyTheSamplesEncoded)
{
    struct Format {
        int rate, channels, frames;
    };
    for (Format f : {Format{44100, 2, 44100 + 123}, Format{22050, 1, 5000}, Format{48000, 2, 1152 * 3}}) {
        SCOPED_TRACE(testing::Message() << f.rate << " Hz, " << f.channels << " channels");
        const std::string path = TempPath("tone.mp3");
        const std::vector<int16_t> encoded = WriteTestMp3(path, f.rate, f.channels, f.frames);
        ASSERT_FALSE(encoded.empty());

        Mp3Decoder decoder;
        ASSERT_TRUE(decoder.OpenFile(path.c_str()));
        EXPECT_EQ(decoder.Rate(), f.rate);
        EXPECT_EQ(decoder.Channels(), f.channels);
        EXPECT_EQ(decoder.LengthBytes(), encoded.size() * 2);
        const std::vector<int16_t> decoded = DecodeAll(decoder);
        ASSERT_EQ(decoded.size(), encoded.size());
        // Lossy, but the same tone: the loudness matches closely.
        EXPECT_NEAR(Rms(decoded.data(), decoded.size()), Rms(encoded.data(), encoded.size()),
                    0.1 * Rms(encoded.data(), encoded.size()));

        ASSERT_TRUE(decoder.Rewind());
        EXPECT_EQ(DecodeAll(decoder).size(), encoded.size());
    }
}

TEST(Music, UnreadableFilesOpenNothing)
{
    Mp3Decoder decoder;
    EXPECT_FALSE(decoder.OpenFile(TempPath("no-such.mp3").c_str()));
    EXPECT_FALSE(decoder.Open(std::vector<uint8_t>(5000, 0x55)));
    EXPECT_FALSE(decoder.Open({}));
    uint8_t out[64];
    EXPECT_EQ(decoder.Read(out, sizeof out), 0u);
    EXPECT_FALSE(ReadMusicInfo(TempPath("no-such.mp3").c_str()).readable);
}

// The sound-card path with the device's callback called by the test: every byte of
// music is handed exactly once, the position never falls and ends exactly at the length.
TEST(Music, PlayerPositionIsMonotonicAndEndsExactlyAtTheLength)
{
    const std::string path = TempPath("player.mp3");
    const std::vector<int16_t> encoded = WriteTestMp3(path, 44100, 2, 30000);
    ASSERT_FALSE(encoded.empty());
    HandClock clock;
    AudioPlayer player(clock.Function());
    ASSERT_TRUE(player.Load(path.c_str()));
    const uint64_t length = encoded.size() * 2;
    ASSERT_EQ(player.LengthBytes(), length);
    EXPECT_EQ(player.Position(), 0u);
    player.Play();

    const size_t chunk = 4096;  // one callback: 1024 frames
    std::vector<uint8_t> buffer(chunk);
    std::vector<int16_t> handed;
    uint32_t last = 0;
    bool reachedEnd = false;
    for (int callback = 0; callback < 100 && !reachedEnd; ++callback) {
        player.Fill(buffer.data(), chunk);
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer.data());
        handed.insert(handed.end(), s, s + chunk / 2);
        // Queries between callbacks, some after a late callback.
        for (int q = 0; q < 4; ++q) {
            clock.micros += (callback % 7 == 3) ? 20000 : 5805;
            const uint32_t position = player.Position();
            EXPECT_GE(position, last);
            EXPECT_LE(position, length);
            EXPECT_EQ(position % 4, 0u);
            last = position;
            reachedEnd = position == length;
        }
    }
    EXPECT_TRUE(reachedEnd);
    EXPECT_EQ(player.Position(), length);
    // The music, then silence.
    ASSERT_GE(handed.size(), encoded.size());
    EXPECT_GT(Rms(handed.data() + encoded.size() - 2000, 2000), 1000.0);
    EXPECT_EQ(Rms(handed.data() + encoded.size(), handed.size() - encoded.size()), 0.0);

    // Playing the ended stream starts it again from 0.
    player.Play();
    EXPECT_EQ(player.Position(), 0u);
    player.Fill(buffer.data(), chunk);
    EXPECT_GT(Rms(reinterpret_cast<const int16_t*>(buffer.data()), chunk / 2), 0.0);
}

TEST(Music, AudiblePositionLagsTheDeviceBufferAndInterpolates)
{
    AudioPosition position;
    const uint64_t t0 = 5000000;
    position.Start(100000, 176400, 4, 8192, t0);
    EXPECT_EQ(position.Audible(t0 + 500000), 0u) << "nothing handed, nothing heard";
    position.Handed(4096, t0);
    EXPECT_EQ(position.Audible(t0 + 100000), 0u) << "the first buffer is still in the device";
    position.Handed(4096, t0 + 23220);
    EXPECT_EQ(position.Audible(t0 + 23220), 0u);
    EXPECT_EQ(position.Audible(t0 + 23220 + 10000), 1764u) << "10 ms later";
    EXPECT_EQ(position.Audible(t0 + 23220 + 1000000), 4096u) << "never ahead of the next callback";
    position.Handed(4096, t0 + 46440);
    EXPECT_EQ(position.Audible(t0 + 46440), 4096u);
    position.Handed(4096, t0 + 30000);  // a clock that jumped back changes nothing heard
    EXPECT_EQ(position.Audible(t0 + 30000), 8192u);
    EXPECT_EQ(position.Audible(t0 + 29000), 8192u);
    EXPECT_FALSE(position.Ended(t0 + 30000));
    for (int i = 0; i < 30; ++i)
        position.Handed(4096, t0 + 60000 + i * 23220);
    EXPECT_TRUE(position.Ended(t0 + 60000 + 30 * 23220));
    EXPECT_EQ(position.Audible(t0 + 60000 + 30 * 23220), 100000u);
}

TEST(Music, WallClockRunsInRealTimeAndStopsAtTheLength)
{
    const std::string path = TempPath("wall.mp3");
    const std::vector<int16_t> encoded = WriteTestMp3(path, 44100, 2, 44100);  // one second
    ASSERT_FALSE(encoded.empty());
    HandClock clock;
    WallMusicClock wall(clock.Function());
    uint32_t length = 0;
    ASSERT_TRUE(wall.Open(path.c_str(), &length));
    EXPECT_EQ(length, 176400u);
    EXPECT_EQ(wall.Position(), 0u);
    wall.Play();
    clock.micros += 40000;
    EXPECT_EQ(wall.Position(), 7056u);
    clock.micros += 12345;
    EXPECT_EQ(wall.Position() % 4, 0u);
    wall.Play();  // playing: goes on
    EXPECT_GT(wall.Position(), 7056u);
    clock.micros += 5000000;
    EXPECT_EQ(wall.Position(), length);
    wall.Play();  // ended: from 0 again
    EXPECT_EQ(wall.Position(), 0u);
    clock.micros += 1000;
    EXPECT_EQ(wall.Position(), 176u);
}

TEST(Music, WallClockWithoutAFileHasNoEnd)
{
    HandClock clock;
    WallMusicClock wall(clock.Function());
    uint32_t length = 123;
    EXPECT_FALSE(wall.Open(TempPath("no-such.mp3").c_str(), &length));
    wall.Play();
    clock.micros += 3600000000ull;  // an hour
    EXPECT_EQ(wall.Position(), 3600u * 176400u);
}

TEST(Music, VirtualClockFollowsTheEngineStep)
{
    const std::string path = TempPath("virtual.mp3");
    const std::vector<int16_t> mono = WriteTestMp3(path, 22050, 1, 5000);
    ASSERT_FALSE(mono.empty());
    VirtualMusicClock clock;
    uint32_t length = 0;
    ASSERT_TRUE(clock.Open(path.c_str(), &length));
    ASSERT_EQ(length, 10000u);
    clock.Play();
    for (uint64_t step = 1; step <= 10; ++step) {
        clock.SetStep(step);
        EXPECT_EQ(clock.Position(), std::min<uint64_t>((step - 1) * 1764, length)) << "step " << step;
    }
    // The stream ended at step 7; played again at step 10 it starts from 0 there.
    clock.Play();
    EXPECT_EQ(clock.Position(), 0u);
    clock.SetStep(11);
    EXPECT_EQ(clock.Position(), 1764u);

    VirtualMusicClock silent;
    EXPECT_FALSE(silent.Open(TempPath("no-such.mp3").c_str(), &length));
    silent.Play();
    silent.SetStep(1000001);
    EXPECT_EQ(silent.Position(), static_cast<uint32_t>(1000000ull * 7056));
}

// The real device through SDL's dummy driver, which plays in real time: opening,
// playing and stopping work without a sound card. Nothing here waits on the clock.
TEST(Music, PlayerOpensAndClosesADevice)
{
    const std::string path = TempPath("device.mp3");
    ASSERT_FALSE(WriteTestMp3(path, 44100, 2, 4410).empty());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioPlayer player;
    ASSERT_TRUE(player.Load(path.c_str()));
    ASSERT_TRUE(player.OpenDevice()) << player.Error();
    player.Play();
    EXPECT_LE(player.Position(), 17640u);
    player.Stop();
    EXPECT_EQ(player.Position(), 0u);
    unsetenv("SDL_AUDIODRIVER");
}

TEST(Music, SystemMusicFallsBackToTheWallClockWithoutADevice)
{
    const std::string path = TempPath("fallback.mp3");
    ASSERT_FALSE(WriteTestMp3(path, 44100, 2, 4410).empty());
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SystemMusic music(SystemMusic::Mode::SoundCard);
    uint32_t length = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(music.Open(path.c_str(), &length));
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(music.Current(), SystemMusic::Mode::WallClock);
    EXPECT_EQ(length, 17640u);
    EXPECT_NE(said.find("No sound device"), std::string::npos) << said;
    music.Stop();
}
