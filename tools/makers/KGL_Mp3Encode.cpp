/*
 * Compresses stereo PCM chunk by chunk, flushes what the encoder still holds, then overwrites the
 * start of the stream with the finished tag. The tag describes the whole stream, so it is fetched
 * only after the flush. A scoped owner releases the encoder handle on each early return, and a
 * reported failure yields an empty result, not a partial stream.
 */
#include "tools/makers/KGL_Mp3Encode.h"

#include <algorithm>
#include <cstring>
#include <lame/lame.h>

namespace {

class LameEncoder {
public:
    LameEncoder() : flags(lame_init()) {}
    virtual ~LameEncoder()
    {
        if (flags)
            lame_close(flags);
    }
    // A copy would hold the same handle and close it a second time.
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    bool Configure(int sampleRate, int kbps)
    {
        if (!flags)
            return false;
        lame_set_in_samplerate(flags, sampleRate);
        lame_set_out_samplerate(flags, sampleRate);
        lame_set_num_channels(flags, 2);
        lame_set_mode(flags, JOINT_STEREO);
        lame_set_VBR(flags, vbr_off);
        lame_set_brate(flags, kbps);
        lame_set_quality(flags, 5);
        lame_set_bWriteVbrTag(flags, 1);
        // An automatic ID3 tag could sit at the front of the stream, exactly where the tag frame
        // is written at the end.
        lame_set_write_id3tag_automatic(flags, 0);
        return lame_init_params(flags) >= 0;
    }

    lame_global_flags* flags;
};

} // namespace

std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& interleaved, int sampleRate, int kbps)
{
    LameEncoder encoder;
    if (!encoder.Configure(sampleRate, kbps))
        return {};

    std::vector<uint8_t> out;
    const size_t frames = interleaved.size() / 2;
    const size_t chunk = 8192;
    // LAME's worst case for one chunk is 1.25 bytes per frame plus 7200, here 10240 + 7200 = 17440
    // bytes.
    std::vector<uint8_t> buffer(chunk * 5 / 4 + 7200);
    for (size_t at = 0; at < frames; at += chunk) {
        const int n = static_cast<int>(std::min(chunk, frames - at));
        std::vector<short> pcm(interleaved.begin() + at * 2, interleaved.begin() + (at + n) * 2);
        // n counts samples per channel, so pcm holds twice as many shorts.
        const int written = lame_encode_buffer_interleaved(encoder.flags, pcm.data(), n, buffer.data(), static_cast<int>(buffer.size()));
        if (written < 0)
            return {};
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    }
    const int tail = lame_encode_flush(encoder.flags, buffer.data(), static_cast<int>(buffer.size()));
    if (tail < 0)
        return {};
    out.insert(out.end(), buffer.begin(), buffer.begin() + tail);

    // The LAME tag (encoder delay and padding) replaces the placeholder first frame.
    std::vector<uint8_t> tag(4096);
    const size_t tagSize = lame_get_lametag_frame(encoder.flags, tag.data(), tag.size());
    if (tagSize == 0 || tagSize > out.size())
        return {};
    std::memcpy(out.data(), tag.data(), tagSize);
    return out;
}
