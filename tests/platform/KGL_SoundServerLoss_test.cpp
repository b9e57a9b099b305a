// The music through a real sound server (a private one the test starts) that dies while it
// plays and comes back: the position the pictures follow never goes back and never stands
// still, and the music returns to the server that answers again. Every way to a server is
// tried: libpulse's own and SDL's pulseaudio driver, on the machine's kind of server and on
// PipeWire's PulseAudio server, and SDL's pipewire driver on PipeWire itself (what a machine
// gets when kaplo is told to use SDL).
#include "platform/KGL_AudioPlayer.h"
#include "platform/KGL_AudioSdl.h"
#include "platform/KGL_AudioServer.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

namespace {
constexpr uint64_t kBytesPerSecond = kMusicSecondBytes;
constexpr uint64_t kStepBytes = kMusicStepBytes;

struct Sample {
    uint64_t micros;
    uint64_t position;
    bool lost;     // the device is lost
    bool onClock;  // the position runs on the clock (lost, or back and not yet heard)
};

// Positions asked every few milliseconds (as the main loop asks), for `seconds`, or until
// `done` holds (then for `seconds` more) within a generous limit.
void Watch(AudioPlayer& player, double seconds, std::vector<Sample>& samples,
           const std::function<bool(const Sample&)>& done = {})
{
    const uint64_t limit = SteadyMicroseconds() + 60000000u;
    uint64_t until = done ? limit : SteadyMicroseconds() + static_cast<uint64_t>(seconds * 1e6);
    bool reached = !done;
    while (SteadyMicroseconds() < until) {
        const uint32_t position = player.Position();
        samples.push_back({SteadyMicroseconds(), position, player.DeviceLost(), player.OnClock()});
        if (!reached && done(samples.back())) {
            reached = true;
            until = SteadyMicroseconds() + static_cast<uint64_t>(seconds * 1e6);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// Over the samples from `from` on: the position never falls, and never stands still for
// more than a step's worth of time while time goes on.
void ExpectSteady(const std::vector<Sample>& samples, size_t from, const char* what, uint64_t slackMicros)
{
    uint64_t stillSince = samples[from].micros;
    uint64_t longestStill = 0;
    for (size_t i = from + 1; i < samples.size(); ++i) {
        ASSERT_GE(samples[i].position, samples[i - 1].position) << what << ": the position went back at sample " << i;
        if (samples[i].position > samples[i - 1].position)
            stillSince = samples[i].micros;
        longestStill = std::max(longestStill, samples[i].micros - stillSince);
    }
    EXPECT_LT(longestStill, 40000u + slackMicros) << what << ": the position stood still for " << longestStill / 1000 << " ms";
}

size_t FirstLost(const std::vector<Sample>& samples, bool lost, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (samples[i].lost == lost)
            return i;
    return samples.size();
}
} // namespace

struct OutputCase {
    const char* name;
    const char* sdlDriver;  // SDL_AUDIODRIVER while the case runs, or nullptr
    std::unique_ptr<AudioOutput> (*make)(std::function<uint64_t()>);
    // What the position may stand still or leap beyond a step once sound plays: SDL reports
    // nothing, so its position is an estimate that moves by its two device buffers (46 ms).
    uint64_t slackMicros;
    // How long the back end takes to notice a death nobody tells it of: SDL's pipewire driver
    // keeps saying it plays, and its device is lost once it has asked for nothing for 250 ms.
    uint64_t noticeMicros;
    SoundServerKind server;
    // What dies: the server the back end talks to (PulseAudio's, or PipeWire's PulseAudio
    // server), or PipeWire's own daemon, which takes everything of PipeWire's with it.
    bool pipeWireDies;
};

void PrintTo(const OutputCase& output, std::ostream* out)
{
    *out << output.name;
}

class SoundServerLoss : public ::testing::TestWithParam<OutputCase> {
protected:
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

TEST_P(SoundServerLoss, ThePositionRunsOnThroughTheServersDeathAndItsReturn)
{
    if (GetParam().server == SoundServerKind::PipeWire && !PipeWireUnavailable().empty())
        GTEST_SKIP() << PipeWireUnavailable();
    PrivateSoundServer server(GetParam().server);
    ASSERT_TRUE(server.Start()) << "the private sound server did not start";
    server.UseInThisProcess();
    if (GetParam().sdlDriver)
        setenv("SDL_AUDIODRIVER", GetParam().sdlDriver, 1);
    AudioPlayer player;
    ASSERT_TRUE(player.Load(BuildPath("production/escena/TRK-KAPLO.mp3").c_str()));
    ASSERT_TRUE(player.OpenDevice(GetParam().make(SteadyMicroseconds))) << player.Error();
    player.Play();

    std::vector<Sample> samples;
    // A server just started takes a while to play its first stream.
    Watch(player, 1.0, samples, [](const Sample& s) { return s.position > kStepBytes * 5; });
    ASSERT_GT(samples.back().position, kBytesPerSecond / 2) << "the music did not start on the server";
    const size_t beforeKill = samples.size() - 1;
    if (GetParam().pipeWireDies)
        server.KillPipeWire();
    else
        server.Kill();
    Watch(player, 2.5, samples);
    const size_t lostAt = FirstLost(samples, true, beforeKill);
    ASSERT_LT(lostAt, samples.size()) << "the player did not notice the server's death";
    // From a step before the death on: the clock takes over where the sound was.
    ExpectSteady(samples, beforeKill, "the server's death", GetParam().slackMicros + GetParam().noticeMicros);
    const double lostFor = static_cast<double>(samples.back().micros - samples[lostAt].micros) / 1e6;
    const double ran = static_cast<double>(samples.back().position - samples[lostAt].position) / kBytesPerSecond;
    EXPECT_NEAR(ran, lostFor, 0.05) << "without the server the position runs in real time";

    ASSERT_TRUE(server.Start()) << "the private sound server did not start again";
    const size_t restarted = samples.size();
    Watch(player, 2.0, samples, [](const Sample& s) { return !s.onClock; });
    ASSERT_FALSE(samples.back().onClock) << "the player did not come back to the server";
    size_t backAt = samples.size() - 1;
    while (!samples[backAt - 1].onClock)
        --backAt;
    // Where the server's sound takes over from the clock, the position goes on without a stop or a jump.
    ExpectSteady(samples, restarted, "the server's return", GetParam().slackMicros);
    uint64_t jump = 0;  // the most the position ran ahead of the time between two samples
    for (size_t i = restarted + 1; i < samples.size(); ++i) {
        const uint64_t expected = (samples[i].micros - samples[i - 1].micros) * kBytesPerSecond / 1000000u;
        const uint64_t ran = samples[i].position - samples[i - 1].position;
        jump = std::max(jump, ran > expected ? ran - expected : 0);
    }
    EXPECT_LT(jump, kStepBytes + GetParam().slackMicros * kBytesPerSecond / 1000000u) << "the position jumped ahead when the server's sound took over";
    // From there on the position is the server's sound, and it ran on from the clock's
    // without a stop or a jump: the music came back where the pictures are.
    const uint64_t atReturn = samples[backAt].position;
    const uint64_t later = samples.back().position;
    const double ranAfter = static_cast<double>(later - atReturn) / kBytesPerSecond;
    const double timeAfter = static_cast<double>(samples.back().micros - samples[backAt].micros) / 1e6;
    EXPECT_NEAR(ranAfter, timeAfter, static_cast<double>(kStepBytes) / kBytesPerSecond * 3)
        << "after its return the server's position runs with the clock";
    player.Stop();
}

INSTANTIATE_TEST_SUITE_P(Outputs, SoundServerLoss,
                         ::testing::Values(OutputCase{"libpulse", nullptr, MakeServerAudioOutput, 0, 0, SoundServerKind::Machine, false},
                                           OutputCase{"SdlPulseaudio", "pulseaudio", MakeSdlAudioOutput, 47000, 0, SoundServerKind::Machine, false},
                                           OutputCase{"libpulseOnPipeWire", nullptr, MakeServerAudioOutput, 0, 0, SoundServerKind::PipeWire, false},
                                           OutputCase{"SdlPulseaudioOnPipeWire", "pulseaudio", MakeSdlAudioOutput, 47000, 0, SoundServerKind::PipeWire, false},
                                           OutputCase{"SdlPipewire", "pipewire", MakeSdlAudioOutput, 47000, 250000, SoundServerKind::PipeWire, true}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });
