// The music clocks: the decoder, the sound-card position and the stand-in clocks,
// each driven by a clock the test moves by hand.
#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_AudioPlayer.h"
#include "platform/KGL_AudioPosition.h"
#include "platform/KGL_AudioRing.h"
#include "run/KGL_RunMusic.h"
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A sound device the test drives by hand: each Pump pulls one buffer from the player
// and reports the latency the test chooses, as a sound server would.
struct FakeDevice {
    AudioPull pull;
    AudioPosition* position = nullptr;
    std::function<uint64_t()> now;
    uint64_t handed = 0;
    bool playing = false;
    int runs = 0;
    std::vector<uint8_t> music;  // every byte of music pulled, in order
    bool lost = false;
    uint64_t silentSince = 0;  // when a device lost without a word fell silent; 0: its loss was told at once

    // Pulls `size` bytes (the silence after the end counts as handed) and reports `pending` of them unheard.
    void Pump(size_t size, uint64_t pending)
    {
        std::vector<uint8_t> buffer(size);
        const AudioPulled pulled = pull(buffer.data(), size);
        music.insert(music.end(), buffer.begin(), buffer.begin() + static_cast<long>(pulled.bytes));
        handed += pulled.ended ? size : pulled.bytes;
        position->Report(handed, pending, now());
    }
};

class FakeOutput : public AudioOutput {
public:
    explicit FakeOutput(FakeDevice& d) : device(d) {}
    bool Open(const AudioFormat&, AudioPull pull, AudioPosition& position, std::string&) override
    {
        device.pull = std::move(pull);
        device.position = &position;
        return true;
    }
    void Restart() override
    {
        device.handed = 0;
        ++device.runs;
    }
    void SetPlaying(bool playing) override { device.playing = playing; }
    void Hold() override {}
    void Release() override {}
    void Close() override {}
    std::string Name() const override { return "fake"; }
    bool Lost() const override { return device.lost; }
    std::string LostReason() const override { return "the test lost it"; }
    uint64_t SilentSince(uint64_t at) const override { return device.silentSince ? device.silentSince : at; }

private:
    FakeDevice& device;
};

// A player on a fake device, with a clock the test moves.
struct FakePlayer {
    HandClock clock;
    FakeDevice device;
    AudioPlayer player{clock.Function()};
    std::vector<int16_t> encoded;
    std::vector<uint8_t> decoded;  // the whole stream as the decoder gives it

    bool Open(const std::string& name, int frames)
    {
        const std::string path = TempPath(name);
        encoded = WriteTestMp3(path, 44100, 2, frames);
        Mp3Decoder reference;
        if (encoded.empty() || !reference.OpenFile(path.c_str()))
            return false;
        decoded.resize(reference.LengthBytes());
        decoded.resize(reference.Read(decoded.data(), decoded.size()));
        device.now = clock.Function();
        return player.Load(path.c_str()) && player.OpenDevice(std::make_unique<FakeOutput>(device));
    }
    // One device buffer after the decoding thread had the time to fill the ring.
    void Pump(size_t size, uint64_t pending)
    {
        ASSERT_TRUE(player.WaitForDecoded(size, 60000));
        device.Pump(size, pending);
    }
};

struct LatencyCase {
    const char* name;
    uint64_t pending;  // what the device reports not yet heard, bytes
};

} // namespace

// The position is what the device says it has played: handed minus its latency, on the
// clock between reports, never ahead of what was handed, and exactly the length at the end.
TEST(Music, PlayerPositionIsWhatTheDeviceReportsHeard)
{
    const LatencyCase cases[] = {
        {"no latency", 0},
        {"two SDL buffers", 8192},
        {"a stock server", 4056},
        {"200 ms", 35280},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer f;
        ASSERT_TRUE(f.Open("player.mp3", 30000));
        const uint64_t length = f.decoded.size();
        ASSERT_EQ(f.player.LengthBytes(), length);
        EXPECT_EQ(f.player.Position(), 0u);
        f.player.Play();
        EXPECT_TRUE(f.device.playing);

        const size_t chunk = 4096;
        uint32_t last = 0;
        bool reachedEnd = false;
        for (int callback = 0; callback < 200 && !reachedEnd; ++callback) {
            f.Pump(chunk, c.pending);
            const int64_t heard = static_cast<int64_t>(f.device.handed) - static_cast<int64_t>(c.pending);
            const int64_t expected = std::max<int64_t>(last, std::clamp<int64_t>(heard, 0, static_cast<int64_t>(length)));
            EXPECT_EQ(f.player.Position(), static_cast<uint64_t>(expected)) << "handed " << f.device.handed;
            for (int q = 0; q < 4; ++q) {
                f.clock.micros += (callback % 7 == 3) ? 20000 : 5805;  // some queries after a late buffer
                const uint32_t position = f.player.Position();
                EXPECT_GE(position, last);
                EXPECT_LE(position, std::min<uint64_t>(f.device.handed, length)) << "never ahead of what was handed";
                EXPECT_TRUE(position % 4 == 0 || position == length);
                last = position;
                reachedEnd = position == length;
            }
        }
        EXPECT_TRUE(reachedEnd);
        // The device got the whole stream once, exactly as decoded, then silence.
        EXPECT_EQ(f.device.music, f.decoded);

        // Playing the ended stream starts it again from 0.
        f.player.Play();
        EXPECT_EQ(f.player.Position(), 0u);
        f.Pump(chunk, 0);
        EXPECT_TRUE(std::equal(f.decoded.begin(), f.decoded.begin() + chunk, f.device.music.end() - chunk));
    }
}

// A device lost without a word (seen only as it stopped asking for sound) is noticed a while
// after it fell silent, the position standing on what it was handed meanwhile: the clock takes
// over from when it fell silent, so the position is where the music would be. A device whose
// loss is told at once goes on from where it stood.
TEST(Music, ALostDevicesClockRunsFromWhenItFellSilent)
{
    constexpr uint64_t kNoticedAfter = 250000;  // microseconds
    const uint64_t noticedBytes = kNoticedAfter * kMusicSecondBytes / 1000000u;
    for (const bool withoutAWord : {true, false}) {
        SCOPED_TRACE(withoutAWord ? "lost without a word" : "loss told at once");
        FakePlayer f;
        ASSERT_TRUE(f.Open("lost.mp3", 30000));
        f.player.Play();
        for (int callback = 0; callback < 10; ++callback) {
            f.Pump(4096, 0);
            f.clock.micros += 23220;  // a buffer's time
        }
        const uint64_t silentAt = f.clock.micros;
        const uint32_t stood = f.player.Position();
        ASSERT_EQ(stood, f.device.handed);
        f.clock.micros += kNoticedAfter;
        EXPECT_EQ(f.player.Position(), stood) << "before the loss is seen it stands on what was handed";
        f.device.lost = true;
        f.device.silentSince = withoutAWord ? silentAt : 0;
        const uint32_t atLoss = f.player.Position();
        EXPECT_TRUE(f.player.DeviceLost());
        EXPECT_EQ(atLoss, withoutAWord ? stood + noticedBytes : stood);
        f.clock.micros += 100000;
        EXPECT_EQ(f.player.Position(), atLoss + uint64_t{100000} * kMusicSecondBytes / 1000000u) << "then it runs on the clock";
    }
}

TEST(Music, AudiblePositionLagsTheReportedLatencyAndInterpolates)
{
    AudioPosition position;
    const uint64_t t0 = 5000000;
    position.Start(100000, 176400, 4, 0, t0);
    EXPECT_EQ(position.Audible(t0 + 500000), 0u) << "nothing handed, nothing heard";
    position.Report(4096, 8192, t0);
    EXPECT_EQ(position.Audible(t0 + 10000), 0u) << "the first buffer is still ahead of what plays";
    EXPECT_EQ(position.Audible(t0 + 1000000), 4096u) << "never ahead of what was handed";
    position.Report(8192, 8192, t0 + 23220);
    EXPECT_EQ(position.Audible(t0 + 23220 + 10000), 4096u) << "never falls";
    position.Report(12288, 8192, t0 + 46440);
    EXPECT_EQ(position.Audible(t0 + 46440), 4096u);
    EXPECT_EQ(position.Audible(t0 + 46440 + 10000), 4096u + 1764u) << "10 ms later";
    position.Report(16384, 4000, t0 + 60000);  // a server that measures a smaller latency
    EXPECT_EQ(position.Audible(t0 + 60000), 12384u);
    position.Report(20480, 4000, t0 + 30000);  // a report stamped before the last still counts what was handed
    EXPECT_EQ(position.Audible(t0 + 29000), 16480u);
    EXPECT_FALSE(position.Ended(t0 + 30000));
    position.Report(200000, 0, t0 + 100000);
    EXPECT_TRUE(position.Ended(t0 + 100000));
    EXPECT_EQ(position.Audible(t0 + 100000), 100000u);
    EXPECT_EQ(position.Running(t0 + 100000 + 10000), 100000u + 1764u) << "past the end on the clock";

    // A run that begins inside the stream counts from there.
    position.Start(100000, 176400, 4, 40000, t0);
    EXPECT_EQ(position.Audible(t0), 40000u);
    position.Report(4096, 1000, t0);
    EXPECT_EQ(position.Audible(t0), 43096u);
}

TEST(Music, PendingComesFromTheServersSnapshot)
{
    struct SnapshotCase {
        const char* what;
        uint64_t handed;
        int64_t readIndex;
        uint64_t deviceBytes;
        bool playing;
        uint64_t elapsedBytes;
        uint64_t pending;
    };
    const SnapshotCase cases[] = {
        {"what the device holds is not heard yet", 88200, 70560, 65536, true, 0, 83176},
        {"while it plays the time since the snapshot is heard", 88200, 70560, 65536, true, 1764, 81412},
        {"a stream that does not play yet hears nothing more", 88200, 70560, 65536, false, 1764, 83176},
        {"a device still filling at the start has heard nothing", 44100, 17640, 65536, true, 1764, 44100},
        {"never more heard than was handed", 44100, 44100, 0, true, 17640, 0},
        {"nothing read yet", 44100, 0, 0, true, 0, 44100},
    };
    for (const SnapshotCase& c : cases)
        EXPECT_EQ(PendingFromSnapshot(c.handed, c.readIndex, c.deviceBytes, c.playing, c.elapsedBytes), c.pending) << c.what;
}

TEST(Music, AudioOffsetMovesThePicturesAgainstTheSound)
{
    struct OffsetCase {
        int milliseconds;
        int64_t shift;  // bytes the position stands behind what is heard
    };
    for (OffsetCase c : {OffsetCase{0, 0}, OffsetCase{50, 8820}, OffsetCase{-20, -3528}}) {
        SCOPED_TRACE(c.milliseconds);
        FakePlayer f;
        ASSERT_TRUE(f.Open("offset.mp3", 44100));
        const int64_t length = static_cast<int64_t>(f.decoded.size());
        f.player.SetOffsetMilliseconds(c.milliseconds);
        f.player.Play();
        for (int i = 0; i < 20; ++i)
            f.Pump(4096, 0);
        EXPECT_EQ(f.player.Position(), std::max<int64_t>(20 * 4096 - c.shift, 0));
        // After the last sample is heard the pictures go on for the offset, then stop at the end.
        while (f.device.handed < f.decoded.size())
            f.Pump(4096, 0);
        const uint64_t endTime = f.clock.micros;
        EXPECT_EQ(f.player.Position(), std::min(length, length - c.shift));
        f.clock.micros = endTime + 10000;
        EXPECT_EQ(f.player.Position(), std::min(length, length - c.shift + 1764));
        f.clock.micros = endTime + 1000000;
        EXPECT_EQ(f.player.Position(), length);
    }
}

// Seeking restarts the music exactly at the sample asked for; pausing stops the
// position on the sample heard and resuming plays on from it.
TEST(Music, PlayerPausesResumesAndSeeksToTheSample)
{
    FakePlayer f;
    ASSERT_TRUE(f.Open("seek.mp3", 3 * 44100));
    const uint64_t length = f.decoded.size();
    f.player.Play();
    for (int i = 0; i < 10; ++i)
        f.Pump(4096, 0);

    const uint64_t sample = 70001;  // inside an MP3 frame
    f.player.SeekToSample(sample);
    EXPECT_EQ(f.player.Position(), sample * 4) << "the position is the sample at once";
    EXPECT_EQ(f.device.runs, 2) << "the device dropped what it held";
    f.device.music.clear();
    f.Pump(8192, 4096);
    EXPECT_EQ(f.player.Position(), sample * 4 + 4096);
    ASSERT_EQ(f.device.music.size(), 8192u);
    EXPECT_TRUE(std::equal(f.device.music.begin(), f.device.music.end(), f.decoded.begin() + sample * 4))
        << "the music restarts at that sample exactly";

    f.player.Pause();
    EXPECT_TRUE(f.player.Paused());
    EXPECT_FALSE(f.device.playing);
    const uint32_t paused = f.player.Position();
    f.clock.micros += 2000000;
    EXPECT_EQ(f.player.Position(), paused) << "the position waits while paused";
    f.player.Resume();
    EXPECT_TRUE(f.device.playing);
    EXPECT_EQ(f.player.Position(), paused);
    f.device.music.clear();
    f.Pump(4096, 0);
    EXPECT_TRUE(std::equal(f.device.music.begin(), f.device.music.end(), f.decoded.begin() + paused))
        << "resumed on the sample heard at the pause";

    // Paused, a seek waits there; past the end it lands on the end.
    f.player.Pause();
    f.player.SeekToSample(1000);
    EXPECT_EQ(f.player.Position(), 4000u);
    f.player.SeekToSample(1u << 30);
    EXPECT_EQ(f.player.Position(), length);
    f.player.SeekToSample(0);
    f.player.Resume();
    f.device.music.clear();
    f.Pump(4096, 0);
    EXPECT_TRUE(std::equal(f.device.music.begin(), f.device.music.end(), f.decoded.begin()));
}

TEST(Music, RingPassesBytesInOrderAcrossItsEnd)
{
    AudioRing ring(10);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t out[16] = {};
    EXPECT_EQ(ring.Write(data, 7), 7u);
    EXPECT_EQ(ring.Read(out, 5), 5u);
    EXPECT_EQ(ring.Write(data + 7, 5), 5u);  // wraps
    EXPECT_EQ(ring.Write(data, 12), 3u) << "only what there is room for";
    EXPECT_EQ(ring.Filled(), 10u);
    EXPECT_EQ(ring.Read(out + 5, 11), 10u);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3};
    EXPECT_TRUE(std::equal(expected, expected + 15, out));
    EXPECT_EQ(ring.Read(out, 1), 0u);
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
    EXPECT_NE(said.find("kaplo: no sound device"), std::string::npos) << said;
    music.Stop();
}

TEST(Music, WallClockPausesResumesAndSeeks)
{
    const std::string path = TempPath("wall-seek.mp3");
    ASSERT_FALSE(WriteTestMp3(path, 44100, 2, 44100).empty());
    HandClock clock;
    WallMusicClock wall(clock.Function());
    ASSERT_TRUE(wall.Open(path.c_str(), nullptr));
    wall.SeekToSample(4410);  // before Play: waits there
    EXPECT_TRUE(wall.Paused());
    clock.micros += 500000;
    EXPECT_EQ(wall.Position(), 17640u);
    wall.Play();  // resumes
    clock.micros += 40000;
    EXPECT_EQ(wall.Position(), 17640u + 7056u);
    wall.Pause();
    clock.micros += 1000000;
    EXPECT_EQ(wall.Position(), 17640u + 7056u);
    wall.Resume();
    wall.SeekToSample(22050);
    EXPECT_EQ(wall.Position(), 88200u);
    clock.micros += 10000;
    EXPECT_EQ(wall.Position(), 88200u + 1764u);
    wall.SeekToSample(1u << 30);  // past the end: the end
    EXPECT_EQ(wall.Position(), 176400u);
}
