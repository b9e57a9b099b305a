#pragma once
// The one thing the engine and the platform share about the music: the platform's player
// behind plain function pointers, which the engine's sound system calls.
#include <cstdint>

// What plays the music for the engine; plain function pointers over the platform's
// own object. Positions are bytes of decoded 16-bit PCM at the file's rate and channel count.
struct MusicSource {
    void* context = nullptr;
    // Opens the music file and gives its length; false when the file cannot be read:
    // the source still runs its clock, but the stream has no end.
    bool (*open)(void* context, const char* path, uint32_t* length) = nullptr;
    // Plays from the start; a stream that has played to its end starts again from 0.
    void (*play)(void* context) = nullptr;
    // What is audible now; never decreases while playing; exactly the length at the end.
    uint32_t (*position)(void* context) = nullptr;
    // Frees the stream and the device.
    void (*stop)(void* context) = nullptr;
    // What is to be said of the music opened (it cannot be read, it is cut short), once:
    // the first call after an open answers the line, later ones "". Null: the engine says
    // only that a file that cannot be read has no end.
    const char* (*note)(void* context) = nullptr;
};
