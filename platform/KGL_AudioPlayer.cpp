#include "platform/KGL_AudioPlayer.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr int kDeviceFrames = 1024;  // sample frames per callback (23 ms at 44.1 kHz)
constexpr int kDeviceBuffers = 2;    // what the device holds beyond the callback's own buffer
} // namespace

AudioPlayer::AudioPlayer(std::function<uint64_t()> clock) : now(clock ? std::move(clock) : SteadyMicroseconds) {}

AudioPlayer::~AudioPlayer()
{
    Stop();
}

bool AudioPlayer::Load(const char* path)
{
    Stop();
    return decoder.OpenFile(path);
}

bool AudioPlayer::OpenDevice()
{
    if (!decoder.IsOpen()) {
        error = "no music loaded";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = decoder.Rate();
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(decoder.Channels());
    wanted.samples = kDeviceFrames;
    wanted.callback = Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL converts our format to the device's; its buffer counts in our frames.
    latencyBytes = static_cast<uint64_t>(obtained.samples) * decoder.FrameBytes() * kDeviceBuffers;
    return true;
}

void AudioPlayer::Restart()
{
    decoder.Rewind();
    handedStream = 0;
    position.Start(decoder.LengthBytes(), decoder.Rate() * decoder.FrameBytes(), decoder.FrameBytes(),
                   latencyBytes, now());
    started = true;
}

void AudioPlayer::Play()
{
    if (!decoder.IsOpen())
        return;
    if (device)
        SDL_LockAudioDevice(device);
    if (!started || position.Ended(now()))
        Restart();
    if (device) {
        SDL_UnlockAudioDevice(device);
        SDL_PauseAudioDevice(device, 0);
    }
}

uint32_t AudioPlayer::Position()
{
    if (!started)
        return 0;
    return static_cast<uint32_t>(position.Audible(now()));
}

void AudioPlayer::Stop()
{
    if (device) {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    device = 0;
    started = false;
    decoder.Close();
}

void AudioPlayer::Pause()
{
    if (device)
        SDL_PauseAudioDevice(device, 1);
}

void AudioPlayer::Resume()
{
    if (!device)
        return;
    position.Reanchor(now());
    SDL_PauseAudioDevice(device, 0);
}

bool AudioPlayer::SeekToSample(uint64_t frame)
{
    if (!decoder.IsOpen())
        return false;
    if (device)
        SDL_LockAudioDevice(device);
    const uint64_t bytes = std::min(frame * decoder.FrameBytes(), decoder.LengthBytes());
    const bool sought = decoder.SeekToFrame(bytes / decoder.FrameBytes());
    handedStream = bytes;
    position.StartAt(bytes, decoder.LengthBytes(), decoder.Rate() * decoder.FrameBytes(), decoder.FrameBytes(),
                     latencyBytes, now());
    started = true;
    if (device)
        SDL_UnlockAudioDevice(device);
    return sought;
}

void AudioPlayer::Callback(void* self, uint8_t* out, int size)
{
    static_cast<AudioPlayer*>(self)->Fill(out, static_cast<size_t>(size));
}

size_t AudioPlayer::FillStream(uint8_t* out, size_t size)
{
    const uint64_t left = decoder.LengthBytes() - std::min(handedStream, decoder.LengthBytes());
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, left));
    size_t got = decoder.Read(out, wanted);
    // The stream is exactly its length long: a decoder that stops early is padded
    // with silence, one that would run on is cut.
    std::memset(out + got, 0, wanted - got);
    handedStream += wanted;
    return wanted;
}

void AudioPlayer::Fill(uint8_t* out, size_t size)
{
    if (!started) {
        std::memset(out, 0, size);
        return;
    }
    const size_t music = FillStream(out, size);
    std::memset(out + music, 0, size - music);
    position.Handed(size, now());
}
