#pragma once
// MP3 decoding with libmpg123 from the file's bytes, read whole into memory (ReadWholeFile):
// 16-bit signed PCM at the file's own rate and channel count, gapless, so a
// LAME-tagged file decodes to exactly the samples that were encoded. Only MP3 is read:
// anything else under the name (a WAV, random bytes, nothing) holds no MP3 stream. The
// length is counted from the whole frames there are (a scan of every one), never taken from
// the header; a file cut short of the length its header (the LAME or Xing tag) gives keeps
// that promise apart (HeaderLengthBytes).
#include "platform/KGL_PcmStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct mpg123_handle_struct;

class Mp3Decoder : public PcmStream {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder() override;
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Reads the file and opens it for streaming; false (decoder closed) when it cannot be read
    // or holds no MP3 stream, Problem then saying why.
    bool OpenFile(const char* path);
    // Takes the bytes of an MP3 file; false when they hold no MP3 stream.
    bool Open(std::vector<uint8_t> fileBytes);
    void Close();
    bool IsOpen() const { return handle != nullptr; }

    int Rate() const override { return rate; }
    int Channels() const override { return channels; }
    // The decoded length in bytes: exact from the file's tag, or from a scan of every frame.
    uint64_t LengthBytes() const override { return lengthBytes; }
    // The length the file's header promises when the frames end before it (a file cut
    // short), else 0.
    uint64_t HeaderLengthBytes() const { return headerLengthBytes; }
    // Why the last OpenFile or Open failed: "is a FIFO, not a regular file", "holds no MP3
    // stream", ...; empty after a success.
    const std::string& Problem() const { return problem; }

    size_t Read(uint8_t* out, size_t size) override;
    // Back to the first sample.
    bool Rewind() { return SeekToFrame(0); }
    bool SeekToFrame(uint64_t frame) override;

private:
    bool Start();  // over the bytes in memory
    static long ReadBytes(void* self, void* out, size_t size);
    static long SeekBytes(void* self, long offset, int whence);

    mpg123_handle_struct* handle = nullptr;
    std::vector<uint8_t> file;
    size_t cursor = 0;
    int rate = 0;
    int channels = 0;
    uint64_t lengthBytes = 0;
    uint64_t headerLengthBytes = 0;
    std::string problem;
};
