// Fuzz target: the music's reader (MP3 from the file's bytes, its length counted from the frames
// and held against the header's). A refused file says why in a few words; a read one has a rate
// and channel count the player takes, a length in whole sample frames, a header length only when
// it promised more than the frames hold, decodes to an end and rewinds to decode the same again.
#include "fuzz/KGL_FuzzTarget.h"

#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_MusicClock.h"

#include <cstdlib>
#include <vector>

namespace {
uint64_t DecodeAll(Mp3Decoder& decoder, uint64_t limit)
{
    std::vector<uint8_t> buffer(65536);
    uint64_t total = 0;
    for (size_t got; total <= limit && (got = decoder.Read(buffer.data(), buffer.size())) > 0;) {
        if (got > buffer.size() || got % size_t(decoder.FrameBytes()) != 0)
            std::abort();
        total += got;
    }
    return total;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Mp3Decoder decoder;
    if (!decoder.Open(std::vector<uint8_t>(data, data + size))) {
        if (decoder.Problem().empty() || decoder.Problem().find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    const uint64_t length = decoder.LengthBytes();
    if (decoder.Rate() < 8000 || decoder.Rate() > 48000 || decoder.Channels() < 1 || decoder.Channels() > 2 ||
        length == 0 || length % uint64_t(decoder.FrameBytes()) != 0 || !decoder.Problem().empty())
        std::abort();
    if (decoder.HeaderLengthBytes() != 0 && decoder.HeaderLengthBytes() <= length)
        std::abort();
    MusicFileInfo info;
    info.readable = true;
    info.rate = decoder.Rate();
    info.channels = decoder.Channels();
    info.lengthBytes = length;
    info.headerLengthBytes = decoder.HeaderLengthBytes();
    if (MusicNote("song.mp3", info).find('\n') != std::string::npos)
        std::abort();
    // The decoder may find frames past a damaged one that the count stopped at, and tiny frames
    // decode to many samples (the player's clock ends at the length all the same): what is asked
    // is that decoding comes to an end and decodes the same again after a rewind.
    constexpr uint64_t kEndless = uint64_t(1) << 28;
    const uint64_t first = DecodeAll(decoder, kEndless);
    if (first > kEndless || !decoder.Rewind() || DecodeAll(decoder, kEndless) != first)
        std::abort();
    return 0;
}
