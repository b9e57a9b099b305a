/*
 * Makes MP3 files from PCM with LAME: a tone is generated or passed in, encoded in memory, and
 * written out in one go. The encoder is set up, used and closed within one call, so no state
 * outlives it. Encode relies on settings made before it: the tag must be switched on and automatic
 * ID3 tags off, so that the output begins with the frame kept for the LAME tag.
 */
#include "tests/engine/KGL_MusicFixture.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdio>

namespace {
// Samples are interleaved, frame by frame. Channel 0 carries 440 Hz and channel 1 660 Hz, so
// swapped or mixed channels can be told apart; the peak of 8000 stays well inside 16 bits.
std::vector<int16_t> Tone(int rate, int channels, int frames)
{
    std::vector<int16_t> pcm;
    pcm.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm.push_back(static_cast<int16_t>(
                8000.0 * std::sin(2.0 * 3.14159265358979 * (440.0 + 220.0 * c) * i / rate)));
    return pcm;
}

// Replaces out with the complete MP3, or returns false with out in an unfinished state that must
// not be used.
bool Encode(lame_global_flags* lame, std::vector<int16_t>& pcm, int channels,
            std::vector<unsigned char>& out)
{
    const int frames = static_cast<int>(pcm.size()) / channels;
    // Sized for the worst case of the encode call plus extra room for the flush, which writes into
    // the same buffer behind it.
    out.resize(static_cast<size_t>(frames) * 5 / 4 + 7200 + 8192);
    // The interleaved call expects two channels, so mono goes through the planar one with the same
    // samples as left and right.
    int size = channels == 2
        ? lame_encode_buffer_interleaved(lame, pcm.data(), frames, out.data(), static_cast<int>(out.size()))
        : lame_encode_buffer(lame, pcm.data(), pcm.data(), frames, out.data(), static_cast<int>(out.size()));
    if (size < 0)
        return false;
    // The encoder holds back samples until it has full frames; without the flush the end of the
    // tone would be missing.
    const int flushed = lame_encode_flush(lame, out.data() + size, static_cast<int>(out.size()) - size);
    if (flushed < 0)
        return false;
    out.resize(static_cast<size_t>(size + flushed));
    // The LAME tag goes over the first frame, which the encoder left empty for it.
    unsigned char tag[2880];
    const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (tagSize == 0 || tagSize > out.size())
        return false;
    std::copy(tag, tag + tagSize, out.begin());
    return true;
}
} // namespace

// Returns the PCM only when the file was written, so an empty result signals failure for any
// frames above 0.
std::vector<int16_t> WriteTestMp3(const std::string& path, int rate, int channels, int frames)
{
    std::vector<int16_t> pcm = Tone(rate, channels, frames);
    return WriteMp3OfPcm(path, rate, channels, pcm) ? pcm : std::vector<int16_t>{};
}

bool WriteMp3OfPcm(const std::string& path, int rate, int channels, std::vector<int16_t> pcm)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_brate(lame, 128);
    lame_set_bWriteVbrTag(lame, 1);
    // An ID3 tag at the front would move the first frame, and Encode would then copy the LAME tag
    // over the wrong bytes.
    lame_set_write_id3tag_automatic(lame, 0);
    std::vector<unsigned char> mp3;
    // Encode runs only if the parameters were accepted, and the encoder is closed on either
    // outcome before the result is looked at.
    const bool ok = lame_init_params(lame) >= 0 && Encode(lame, pcm, channels, mp3);
    lame_close(lame);
    if (!ok)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(mp3.data(), 1, mp3.size(), f) == mp3.size();
    std::fclose(f);
    return written;
}
