#pragma once
// The music through the sound card: SDL2 audio pulls from an mpg123 decoder that
// reads the file from memory, a callback's worth at a time, so starting the music
// never waits for the whole soundtrack to decode.
#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_AudioPosition.h"

#include <cstdint>
#include <functional>
#include <string>

class AudioPlayer {
public:
    // now: microseconds on a steady clock (the system's when empty).
    explicit AudioPlayer(std::function<uint64_t()> now = {});
    virtual ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Reads and opens the MP3; false when it cannot be read.
    bool Load(const char* path);
    // Opens the default sound device for the loaded stream; false (with the reason in
    // Error()) when there is none.
    bool OpenDevice();
    const char* Error() const { return error.c_str(); }

    uint64_t LengthBytes() const { return decoder.LengthBytes(); }
    // Plays from the start; a stream that has played out starts again from 0; a
    // stream that is playing goes on.
    void Play();
    // The audible position (see AudioPosition), low 32 bits.
    uint32_t Position();
    // Closes the device and the stream.
    void Stop();
    // Silences the device / lets it play on; the stream stays where it is.
    void Pause();
    void Resume();
    // The stream goes on from sample frame `frame` (gapless count from 0), playing or paused.
    bool SeekToSample(uint64_t frame);

    // The callback's body: the next `size` bytes of the stream into out, silence
    // after its end or when not playing. Runs on the audio thread.
    void Fill(uint8_t* out, size_t size);

private:
    static void Callback(void* self, uint8_t* out, int size);
    void Restart();
    size_t FillStream(uint8_t* out, size_t size);

    std::function<uint64_t()> now;
    Mp3Decoder decoder;
    AudioPosition position;
    uint32_t device = 0;
    uint64_t latencyBytes = 0;
    uint64_t handedStream = 0;  // stream bytes handed so far in this playback
    bool started = false;
    std::string error;
};
