#pragma once
// The music through a sound device. A thread of its own decodes the MP3 ahead into a
// ring of about a second; the device's thread only copies out of the ring, so a busy
// machine never starves the device. The position is what the device reports audible
// (see AudioPosition), moved by the audio offset, and the player can pause, resume and
// jump to any sample of the gapless stream.
#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_AudioOutput.h"
#include "platform/KGL_AudioPosition.h"
#include "platform/KGL_AudioRing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class AudioPlayer {
public:
    // now: microseconds on a steady clock (the system's when empty).
    explicit AudioPlayer(std::function<uint64_t()> now = {});
    virtual ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the MP3 and starts decoding it ahead; false when it cannot be read.
    bool Load(const char* path);
    // Plays a stream the program made itself instead (a click pattern, say).
    void Load(std::unique_ptr<PcmStream> pcm);
    // Opens the sound server when one answers (unless SDL_AUDIODRIVER names an SDL
    // driver), else SDL's default device; false (with the reason in Error()) when none opens.
    bool OpenDevice();
    // Plays through the given back end instead; false (with the reason in Error()) when it does not open.
    bool OpenDevice(std::unique_ptr<AudioOutput> output);
    const char* Error() const { return error.c_str(); }
    // Where the sound goes ("sound server ...", "SDL alsa"); empty without a device.
    std::string DeviceName() const { return output ? output->Name() : std::string(); }

    uint64_t LengthBytes() const { return stream ? stream->LengthBytes() : 0; }
    // Plays from the start; a stream that has played out starts again from 0; a
    // stream that is playing goes on; a paused one resumes.
    void Play();
    // The device falls silent and the position stops where it is.
    void Pause();
    // Plays on from the sample heard when paused.
    void Resume();
    bool Paused() const { return paused; }
    // The music plays on (or, paused, will resume) from sample frame `sample` of the
    // stream, counted from 0 at the file's rate; the position is that sample's byte at
    // once. A sample past the end lands on the end. Before Play it leaves the player paused there.
    // False (nothing changes) without a stream.
    bool SeekToSample(uint64_t sample);
    // The audible position moved by the audio offset, low 32 bits; never falls except
    // across a seek or a restart.
    uint32_t Position();
    // Positive: pictures later than the sound (for a sound path that is late, such as a
    // wireless headset); negative: pictures earlier (a display that is late).
    void SetOffsetMilliseconds(int milliseconds) { offsetMilliseconds = milliseconds; }
    int OffsetMilliseconds() const { return offsetMilliseconds; }
    // Closes the device, stops decoding, closes the stream.
    void Stop();
    // True while the sound device is lost (its server went away): the position runs on
    // the clock from where it stood, and the music comes back, where the position then
    // is, once a server answers again. Each change is one line on stderr.
    bool DeviceLost() const { return deviceLost; }
    // True while the position runs on the clock, not on what the device says it plays: the
    // device is lost, or back and its sound not yet where the clock is.
    bool OnClock() const { return deviceLost || rejoining; }

    // How low the ring ran while playing, after each run's first second (the device
    // takes its own buffer's worth at once when a run starts); what matters to dropouts.
    struct RingWatch {
        bool measured = false;          // a run played for more than a second
        uint64_t lowWaterMilliseconds = 0;  // the least the ring held just after the device took its part
        uint64_t capacityMilliseconds = 0;
        int dry = 0;                 // pulls the ring could not fill while music was left to decode
    };
    RingWatch Watch() const;

    // The device's side: up to size bytes of music out of the ring. Runs on the device's thread.
    AudioPulled Pull(uint8_t* out, size_t size);
    // Waits at most timeoutMs until the ring holds `bytes` or the rest of the run; false on the limit.
    bool WaitForDecoded(size_t bytes, int timeoutMs);

private:
    void DecodeLoop();
    void DecodeAhead(size_t limit);
    void StartRun(uint64_t from);
    void StartThread();
    void StopThread();
    int64_t OffsetBytes() const;
    uint64_t StreamBytesPerSecond() const;
    void WatchDevice();
    void LoseDevice(uint64_t at);
    void RejoinDevice(uint64_t at);
    uint64_t Heard(uint64_t at);
    uint64_t ClockHeard(uint64_t at) const;
    void PlayOnDeviceFrom(uint64_t from, uint64_t clock, uint64_t at);
    bool RunEnded(uint64_t at);

    std::function<uint64_t()> now;
    std::unique_ptr<PcmStream> stream;
    std::unique_ptr<AudioRing> ring;
    std::unique_ptr<AudioOutput> output;
    AudioPosition position;

    std::thread decodeThread;
    std::mutex decodeLock;              // the stream's reading and the run's decoding state
    std::condition_variable decodeWake;
    bool quit = false;
    uint64_t decodedTo = 0;             // the stream byte the ring's writing end stands at
    std::atomic<uint64_t> runStart{0};  // the stream byte this run began at
    std::atomic<uint64_t> pulled{0};    // music bytes the device took in this run
    std::atomic<uint64_t> lowWater{UINT64_MAX};  // see RingWatch, over every run
    std::atomic<int> dryPulls{0};

    bool started = false;
    bool paused = false;
    uint64_t pausedAt = 0;     // the stream byte heard when paused
    uint64_t lastAnswer = 0;   // the position last given
    // Without a device (lost), and for a moment after it comes back, the stream runs on the clock:
    bool deviceLost = false;
    bool rejoining = false;    // the device is back and its sound not yet where the clock is
    uint64_t clockFrom = 0;    // the stream byte the clock stood at at clockSince
    uint64_t clockSince = 0;
    uint64_t rejoinedAt = 0;
    int rejoinTries = 0;       // runs started again because the device's sound came late
    std::atomic<int> offsetMilliseconds{0};
    std::string error;
};
