// Music costs: decoding the whole soundtrack the way the sound card is fed (the
// player's callback, a device buffer at a time, from the file in memory) against
// libmpg123 alone reading the same file in large pieces (the "ratio" counter: our
// time over libmpg123's), and the cost of one position query for each clock.
#include "engine/KGL_SoundSys.h"
#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_AudioPlayer.h"
#include "run/KGL_RunMusic.h"

#include <benchmark/benchmark.h>

#include <lame/lame.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// In bytes: 1024 frames x 2 channels x 2 bytes a sample = 4096.
constexpr size_t kDeviceBuffer = 4096;  // one callback: 1024 stereo frames

// Two minutes of a changing chord, encoded with its LAME tag like the production's music.
bool EncodeStandIn(const std::string& path)
{
    const int rate = kMusicRate;
    const int frames = rate * 120;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The integer division moves on every two seconds and the remainder wraps it after four
        // notes: 110, 220, 330 and 440 Hz, then 110 again at 8 s. At t = 5 s, 5 / 2 gives 2, so
        // the base is 330 Hz.
        const double base = 110.0 * (1 + (i / (rate * 2)) % 4);
        // The two sines peak at 6000 + 3000 = 9000 together, well inside the range of int16_t, so
        // the cast cannot overflow.
        pcm[2 * i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * base * t) + 3000 * std::sin(2 * M_PI * 3.01 * base * t));
        pcm[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 1.5 * base * t));
    }
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 192);
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    // One byte for each 16-bit sample, far more than 192 kbit/s (24000 bytes a second) needs, and
    // 28800 bytes over for what the flush adds.
    std::vector<unsigned char> mp3(pcm.size() + 7200 * 4);
    // From here a failure is carried along as -1: each later encoder call is skipped once one has
    // failed, yet the encoder is still closed below.
    bool ok = lame_init_params(lame) >= 0;
    int size = ok ? lame_encode_buffer_interleaved(lame, pcm.data(), frames, mp3.data(), static_cast<int>(mp3.size())) : -1;
    int flushed = size >= 0 ? lame_encode_flush(lame, mp3.data() + size, static_cast<int>(mp3.size()) - size) : -1;
    ok = ok && size >= 0 && flushed >= 0;
    if (ok) {
        mp3.resize(static_cast<size_t>(size + flushed));
        unsigned char tag[2880];
        // The tag can be asked for only after the flush, since it describes the finished stream.
        // LAME keeps a frame free for it at the very start, and with the automatic ID3 tag off
        // nothing comes before that frame, so the copy goes to byte 0.
        size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
        std::copy(tag, tag + tagSize, mp3.begin());
    }
    lame_close(lame);
    FILE* f = ok ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!f)
        return false;
    ok = std::fwrite(mp3.data(), 1, mp3.size(), f) == mp3.size();
    std::fclose(f);
    return ok;
}

// The production's soundtrack when it has been built (KAPLO_MUSIC or the build's
// production folder), else the stand-in above.
const std::string& Soundtrack()
{
    static std::string path;
    if (!path.empty())
        return path;
    // A path given in the environment wins and is not checked here. The two after it are relative,
    // for a run from the build folder or from the folder above it.
    if (const char* given = std::getenv("KAPLO_MUSIC"))
        path = given;
    else if (std::filesystem::exists("production/escena/TRK-KAPLO.mp3"))
        path = "production/escena/TRK-KAPLO.mp3";
    else if (std::filesystem::exists("build/production/escena/TRK-KAPLO.mp3"))
        path = "build/production/escena/TRK-KAPLO.mp3";
    else {
        path = (std::filesystem::temp_directory_path() / "kaplo-bench-music.mp3").string();
        if (!EncodeStandIn(path))
            path = "";
    }
    return path;
}

// Plays the whole file through the player without a sound card: this loop takes the place of the
// device's callbacks. Returns the length the player reports, or 0 when the file does not load.
uint64_t DecodeThroughPlayer(const std::string& path)
{
    // Declared before the player, whose clock reads it by reference, so that it outlives the
    // player.
    uint64_t fakeMicros = 0;
    AudioPlayer player([&] { return fakeMicros; });
    if (!player.Load(path.c_str()))
        return 0;
    player.Play();
    std::vector<uint8_t> buffer(kDeviceBuffer);
    // The extra callback covers the remainder: 10000 bytes give 2 + 1 callbacks, the last one
    // partly past the end.
    const uint64_t callbacks = player.LengthBytes() / kDeviceBuffer + 1;
    for (uint64_t i = 0; i < callbacks; ++i) {
        player.WaitForDecoded(buffer.size(), 60000);  // the decoding thread keeps ahead
        player.Pull(buffer.data(), buffer.size());
        // The clock moves by a buffer's playing time, 1024 frames at 44100 Hz, however fast the
        // loop runs.
        fakeMicros += 23220;
    }
    benchmark::DoNotOptimize(buffer.data());
    return player.LengthBytes();
}

uint64_t DecodeWithMpg123Alone(const std::string& path)
{
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    uint64_t total = 0;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        std::vector<unsigned char> buffer(1 << 16);
        size_t done = 0;
        int result;
        do {
            result = mpg123_read(mh, buffer.data(), buffer.size(), &done);
            // Added before the result is looked at, because the read that reports the end can
            // still deliver bytes. MPG123_NEW_FORMAT must keep the loop going: libmpg123 reports
            // it ahead of the first samples.
            total += done;
        } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return total;
}

// Times the whole call, so opening the file and tearing the decoder down count on both sides of
// the ratio.
template <class Decode>
double Seconds(Decode decode, const std::string& path, uint64_t& bytes)
{
    const auto start = std::chrono::steady_clock::now();
    bytes = decode(path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DecodeSoundtrack(benchmark::State& state)
{
    const std::string& path = Soundtrack();
    if (path.empty()) {
        state.SkipWithError("no soundtrack to decode");
        return;
    }
    mpg123_init();
    double ours = 0.0;
    double alone = 0.0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint64_t oursBytes = 0;
        uint64_t aloneBytes = 0;
        const double o = Seconds(DecodeThroughPlayer, path, oursBytes);
        const double a = Seconds(DecodeWithMpg123Alone, path, aloneBytes);
        // Only the player's time is the benchmark's own; libmpg123's goes into the counters.
        state.SetIterationTime(o);
        ours += o;
        alone += a;
        bytes += oursBytes;
    }
    // A ratio of sums over all iterations, not a mean of ratios: 3 s against 2 s gives 1.5.
    state.counters["ratio"] = alone > 0.0 ? ours / alone : 0.0;
    state.counters["mpg123_ms"] = alone * 1000.0 / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// The minimum of 2 s counts the manual time, so the libmpg123 passes come on top of it.
BENCHMARK(BM_DecodeSoundtrack)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The sound-card position: what each engine step asks, with the callback reporting alongside.
void BM_PositionQuerySoundCard(benchmark::State& state)
{
    const std::string& path = Soundtrack();
    AudioPlayer player;
    if (path.empty() || !player.Load(path.c_str())) {
        state.SkipWithError("no soundtrack");
        return;
    }
    player.Play();
    std::vector<uint8_t> buffer(kDeviceBuffer);
    // Two buffers are handed over before the loop, so the timed part holds the position query
    // alone.
    player.Pull(buffer.data(), buffer.size());
    player.Pull(buffer.data(), buffer.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(player.Position());
}
BENCHMARK(BM_PositionQuerySoundCard);

// The clock belongs to the caller and must outlive this call's SoundSys, which takes its position
// from it.
template <class Clock>
void PositionThroughSoundSys(benchmark::State& state, Clock& clock)
{
    SoundSys music;
    music.UseSource(MusicSourceOf(clock));
    music.PlayStream(Soundtrack().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(music.GetPosition());
}

void BM_PositionQueryWallClock(benchmark::State& state)
{
    WallMusicClock clock;
    PositionThroughSoundSys(state, clock);
}
BENCHMARK(BM_PositionQueryWallClock);

void BM_PositionQueryVirtualClock(benchmark::State& state)
{
    VirtualMusicClock clock;
    // Set once, before the stream starts; the timed loop does not move it.
    clock.SetStep(100);
    PositionThroughSoundSys(state, clock);
}
BENCHMARK(BM_PositionQueryVirtualClock);
} // namespace
