#pragma once
// MP3 decoding with libmpg123, streamed from the file (or from bytes in memory):
// 16-bit signed PCM at the file's own rate and channel count, gapless, so a
// LAME-tagged file decodes to exactly the samples that were encoded. Opening reads
// only the first frames; the length comes from the file's tag, or from a scan of
// the frame headers when it has none.
#include "platform/KGL_PcmStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

class Mp3Decoder : public PcmStream {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder() override;
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Opens the file for streaming; false (decoder closed) when it cannot be read or holds no MP3 stream.
    bool OpenFile(const char* path);
    // Takes the bytes of an MP3 file; false when they hold no MP3 stream.
    bool Open(std::vector<uint8_t> fileBytes);
    void Close();
    bool IsOpen() const { return handle != nullptr; }

    int Rate() const override { return rate; }
    int Channels() const override { return channels; }
    // The decoded length in bytes: exact from the file's tag, or from a scan of every frame.
    uint64_t LengthBytes() const override { return lengthBytes; }

    size_t Read(uint8_t* out, size_t size) override;
    // Back to the first sample.
    bool Rewind() { return SeekToFrame(0); }
    bool SeekToFrame(uint64_t frame) override;

private:
    bool Start(const char* path);  // path, or the bytes in memory when null
    static long ReadBytes(void* self, void* out, size_t size);
    static long SeekBytes(void* self, long offset, int whence);

    mpg123_handle_struct* handle = nullptr;
    std::vector<uint8_t> file;
    size_t cursor = 0;
    int rate = 0;
    int channels = 0;
    uint64_t lengthBytes = 0;
};
