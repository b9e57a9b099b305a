#include "platform/KGL_AudioPlayer.h"

#include "common/KGL_Messages.h"
#include "common/KGL_MusicFormat.h"
#include "common/KGL_Number.h"
#include "platform/KGL_AudioSdl.h"
#include "platform/KGL_AudioServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {
// The ring holds a second of music: the decoding thread tops it up every few
// milliseconds, so it would have to stall for most of a second before the device ran dry.
constexpr int kRingMilliseconds = 1000;
constexpr int kPrefillMilliseconds = 250;  // decoded at once when a run starts, before the device pulls
constexpr size_t kDecodeChunk = 8192;
constexpr auto kDecodeInterval = std::chrono::milliseconds(5);
// A device that came back plays where the clock will be once its first sound is heard; when
// its sound comes later than that, it starts again further on (a few times at most), and
// the clock leads for this long at most before the position waits for the device.
constexpr uint64_t kRejoinMicroseconds = 5000000;
constexpr int kRejoinTries = 3;

// The music time of a position as the warnings write it: whole milliseconds heard so far.
std::string MusicTime(uint64_t bytes, uint64_t bytesPerSecond)
{
    return FormatMilliseconds(bytes * 1000u / bytesPerSecond);
}
} // namespace

AudioPlayer::AudioPlayer(std::function<uint64_t()> clock) : now(clock ? std::move(clock) : SteadyMicroseconds) {}

AudioPlayer::~AudioPlayer()
{
    Stop();
}

bool AudioPlayer::Load(const char* path)
{
    Stop();
    auto decoder = std::make_unique<Mp3Decoder>();
    if (!decoder->OpenFile(path))
        return false;
    Load(std::move(decoder));
    return true;
}

void AudioPlayer::Load(std::unique_ptr<PcmStream> pcm)
{
    Stop();
    stream = std::move(pcm);
    lowWater = UINT64_MAX;
    dryPulls = 0;
    const size_t bytesPerSecond = static_cast<size_t>(stream->Rate()) * static_cast<size_t>(stream->FrameBytes());
    size_t capacity = bytesPerSecond * kRingMilliseconds / 1000;
    capacity -= capacity % static_cast<size_t>(stream->FrameBytes());
    ring = std::make_unique<AudioRing>(capacity);
    StartThread();
}

bool AudioPlayer::OpenDevice()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || !*driver) {
        if (OpenDevice(MakeServerAudioOutput(now)))
            return true;
    }
    return OpenDevice(MakeSdlAudioOutput(now));
}

bool AudioPlayer::OpenDevice(std::unique_ptr<AudioOutput> chosen)
{
    if (!stream) {
        error = "no music loaded";
        return false;
    }
    if (output) {
        output->Close();
        output.reset();
    }
    const AudioFormat format{stream->Rate(), stream->Channels()};
    auto pull = [this](uint8_t* out, size_t size) { return Pull(out, size); };
    if (!chosen->Open(format, pull, position, error))
        return false;
    output = std::move(chosen);
    return true;
}

void AudioPlayer::StartThread()
{
    quit = false;
    decodeThread = std::thread([this] { DecodeLoop(); });
}

void AudioPlayer::StopThread()
{
    if (!decodeThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(decodeLock);
        quit = true;
    }
    decodeWake.notify_all();
    decodeThread.join();
}

void AudioPlayer::DecodeLoop()
{
    std::unique_lock<std::mutex> guard(decodeLock);
    while (!quit) {
        if (started)
            DecodeAhead(ring->Capacity());
        decodeWake.wait_for(guard, kDecodeInterval);
    }
}

// Decodes the run on into the ring while it has room, up to `limit` bytes held; the
// decoder is cut or padded so the stream is exactly its length. With decodeLock held.
void AudioPlayer::DecodeAhead(size_t limit)
{
    uint8_t chunk[kDecodeChunk];
    const uint64_t length = stream->LengthBytes();
    const size_t frame = static_cast<size_t>(stream->FrameBytes());
    while (decodedTo < length && ring->Filled() < limit) {
        size_t wanted = std::min<uint64_t>({sizeof chunk, length - decodedTo, ring->Room()});
        wanted -= wanted % frame;
        if (wanted == 0)
            return;
        const size_t got = stream->Read(chunk, wanted);
        std::memset(chunk + got, 0, wanted - got);
        ring->Write(chunk, wanted);
        decodedTo += wanted;
    }
}

AudioPulled AudioPlayer::Pull(uint8_t* out, size_t size)
{
    if (!ring || !stream)
        return {0, true};
    const size_t got = ring->Read(out, size);
    const uint64_t taken = pulled.fetch_add(got) + got;
    const uint64_t length = stream->LengthBytes();
    // Watched while the rest of the run would still fill the ring: a low ring there is the decoder falling behind.
    if (taken > StreamBytesPerSecond() && runStart.load() + taken + ring->Capacity() < length) {
        lowWater = std::min<uint64_t>(lowWater.load(), ring->Filled());
        if (got < size)
            ++dryPulls;
    }
    return {got, runStart.load() + taken >= length};
}

AudioPlayer::RingWatch AudioPlayer::Watch() const
{
    RingWatch watch;
    watch.measured = stream && ring && lowWater.load() != UINT64_MAX;
    if (!watch.measured)
        return watch;
    watch.lowWaterMilliseconds = lowWater.load() * 1000u / StreamBytesPerSecond();
    watch.capacityMilliseconds = ring->Capacity() * 1000u / StreamBytesPerSecond();
    watch.dry = dryPulls.load();
    return watch;
}

uint64_t AudioPlayer::StreamBytesPerSecond() const
{
    return std::max<uint64_t>(static_cast<uint64_t>(stream->Rate()) * static_cast<uint64_t>(stream->FrameBytes()), 1u);
}

bool AudioPlayer::WaitForDecoded(size_t bytes, int timeoutMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < limit) {
        {
            std::lock_guard<std::mutex> guard(decodeLock);
            if (ring && (ring->Filled() >= bytes || decodedTo >= stream->LengthBytes()))
                return true;
        }
        decodeWake.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A new run of the stream from stream byte `from`: the ring and the device forget the
// run before, the decoder moves there and the first part is decoded before the device pulls.
void AudioPlayer::StartRun(uint64_t from)
{
    const uint64_t length = stream->LengthBytes();
    from = std::min(from, length);
    from -= from % static_cast<uint64_t>(stream->FrameBytes());
    std::lock_guard<std::mutex> guard(decodeLock);
    if (output)
        output->Hold();
    ring->Clear();
    stream->SeekToFrame(from / static_cast<uint64_t>(stream->FrameBytes()));
    decodedTo = from;
    runStart = from;
    pulled = 0;
    started = true;
    DecodeAhead(static_cast<size_t>(stream->Rate()) * static_cast<size_t>(stream->FrameBytes()) * kPrefillMilliseconds / 1000);
    const uint64_t at = now();
    position.Start(length, stream->Rate() * stream->FrameBytes(), stream->FrameBytes(), from, at);
    clockFrom = from;
    clockSince = at;
    rejoining = false;
    if (output)
        output->Restart();
    lastAnswer = from;
    if (output)
        output->Release();
}

void AudioPlayer::Play()
{
    if (!stream)
        return;
    if (paused) {
        Resume();
        return;
    }
    if (!started || lastAnswer >= stream->LengthBytes() || RunEnded(now()))
        StartRun(0);
    if (output)
        output->SetPlaying(true);
}

void AudioPlayer::Pause()
{
    if (!started || paused)
        return;
    const uint32_t shown = Position();
    if (output) {
        output->SetPlaying(false);
        output->Update();
    }
    pausedAt = std::min(Heard(now()), stream->LengthBytes());
    lastAnswer = shown;
    paused = true;
}

void AudioPlayer::Resume()
{
    if (!paused)
        return;
    const uint64_t shown = lastAnswer;
    paused = false;
    StartRun(pausedAt);
    lastAnswer = std::min(shown, stream->LengthBytes());
    if (output)
        output->SetPlaying(true);
}

bool AudioPlayer::SeekToSample(uint64_t sample)
{
    if (!stream)
        return false;
    const uint64_t from = std::min(sample * static_cast<uint64_t>(stream->FrameBytes()), stream->LengthBytes());
    if (!started || paused) {
        if (!started) {
            StartRun(from);
            if (output)
                output->SetPlaying(false);
        }
        paused = true;
        pausedAt = from;
        lastAnswer = from;
        return true;
    }
    StartRun(from);
    return true;
}

int64_t AudioPlayer::OffsetBytes() const
{
    const int64_t bytesPerSecond = static_cast<int64_t>(stream->Rate()) * stream->FrameBytes();
    const int64_t bytes = static_cast<int64_t>(offsetMilliseconds.load()) * bytesPerSecond / 1000;
    return bytes - bytes % stream->FrameBytes();
}

uint32_t AudioPlayer::Position()
{
    if (!started)
        return 0;
    if (paused)
        return static_cast<uint32_t>(lastAnswer);
    if (output)
        output->Update();
    WatchDevice();
    const int64_t length = static_cast<int64_t>(stream->LengthBytes());
    const int64_t shifted = static_cast<int64_t>(Heard(now())) - OffsetBytes();
    lastAnswer = std::max<uint64_t>(lastAnswer, static_cast<uint64_t>(std::clamp<int64_t>(shifted, 0, length)));
    return static_cast<uint32_t>(lastAnswer);
}

// The stream byte heard at `at` (past the end it runs on at the stream's rate): the
// device's report, or the clock while the device is lost or its sound not yet back.
uint64_t AudioPlayer::Heard(uint64_t at)
{
    if (deviceLost)
        return ClockHeard(at);
    const uint64_t heard = position.Running(at);
    if (!rejoining)
        return heard;
    const uint64_t clock = ClockHeard(at);
    const bool soundHeard = heard > runStart.load();
    const bool late = heard + StreamBytesPerSecond() / uint64_t{kStepsPerSecond} < clock;  // more than a step behind the clock
    if ((soundHeard && !late) || at - rejoinedAt >= kRejoinMicroseconds) {
        rejoining = false;
        return std::max(heard, clock);
    }
    // A device whose first sound came later than the clock (a server just started takes
    // its time) plays again from where the clock will be when it is heard.
    if (soundHeard && rejoinTries < kRejoinTries) {
        ++rejoinTries;
        PlayOnDeviceFrom(std::min(clock + output->DeviceBytes(), stream->LengthBytes()), clock, at);
    }
    return clock;
}

// A new run on the device from stream byte `from`, while the clock goes on from `clock`
// until the device's sound reaches it.
void AudioPlayer::PlayOnDeviceFrom(uint64_t from, uint64_t clock, uint64_t at)
{
    StartRun(from);
    output->SetPlaying(true);
    clockFrom = clock;
    clockSince = at;
    rejoining = true;
}

uint64_t AudioPlayer::ClockHeard(uint64_t at) const
{
    const uint64_t frame = static_cast<uint64_t>(stream->FrameBytes());
    const uint64_t bytes = (at > clockSince ? at - clockSince : 0) * StreamBytesPerSecond() / 1000000u;
    return clockFrom + bytes - bytes % frame;
}

bool AudioPlayer::RunEnded(uint64_t at)
{
    return deviceLost ? ClockHeard(at) >= stream->LengthBytes() : position.Ended(at);
}

// Notices a device that went away, and one that answers again.
void AudioPlayer::WatchDevice()
{
    if (!output)
        return;
    const uint64_t at = now();
    if (!deviceLost && output->Lost())
        LoseDevice(at);
    else if (deviceLost && output->Reconnect())
        RejoinDevice(at);
}

// The show goes on from what was heard last, on the clock; from when the device fell silent,
// for one that was lost without a word (the pictures stood still that while: they take up
// where the music would be, within the device's buffer).
void AudioPlayer::LoseDevice(uint64_t at)
{
    const uint64_t silentSince = std::min(output->SilentSince(at), at);
    clockFrom = Heard(silentSince);
    clockSince = silentSince;
    deviceLost = true;
    rejoining = false;
    Warn("kaplo: the %s went away (%s) at %s; the show goes on on the clock, and the music comes back "
         "when a sound server answers again",
         output->Name().c_str(), output->LostReason().c_str(),
         MusicTime(std::min(clockFrom, stream->LengthBytes()), StreamBytesPerSecond()).c_str());
}

// The music plays on the device again from where the clock will be when its first sound is
// heard (as far ahead as the device held before); until then the clock goes on.
void AudioPlayer::RejoinDevice(uint64_t at)
{
    const uint64_t clock = ClockHeard(at);
    const uint64_t from = std::min(clock + output->DeviceBytes(), stream->LengthBytes());
    deviceLost = false;
    rejoinedAt = at;
    rejoinTries = 0;
    if (!paused)
        PlayOnDeviceFrom(from, clock, at);
    Warn("kaplo: the %s answers; the music comes back at %s", output->Name().c_str(),
         MusicTime(paused ? pausedAt : from, StreamBytesPerSecond()).c_str());
}

void AudioPlayer::Stop()
{
    if (output) {
        output->Close();
        output.reset();
    }
    StopThread();
    started = false;
    paused = false;
    lastAnswer = 0;
    deviceLost = false;
    rejoining = false;
    stream.reset();
    ring.reset();
}
