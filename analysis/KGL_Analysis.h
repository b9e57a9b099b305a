#pragma once
// Music analysis: a song's tempo, first downbeat, meter, tempo map, onsets and three-band envelope, from its own sound.
// The tempo is a beat grid fitted to the onsets of the whole song (see KGL_BeatGrid.h); times
// are seconds of the music's own time, from its first sample.
#include "analysis/KGL_BandEnvelope.h"
#include "analysis/KGL_BeatGrid.h"
#include "analysis/KGL_Onsets.h"

#include <cstdint>
#include <string>
#include <vector>

struct MusicAnalysis {
    int rate = 0;
    int channels = 0;
    double durationSeconds = 0.0;
    BeatGrid grid;               // no tempo (0) when the song shows no beat
    std::vector<Onset> onsets;
    BandEnvelope envelope;
    // The byte position of the decoded 16-bit music at `seconds`, on a whole sample frame.
    uint64_t Position(double seconds) const;
};

// The length of the MP3 at path in bytes of its decoded 16-bit music (the positions marks are
// given in); 0 when it cannot be read.
uint64_t SongLengthBytes(const std::string& path);

// The analysis of interleaved 16-bit samples.
MusicAnalysis AnalyzePcm(const std::vector<int16_t>& interleaved, int rate, int channels);
// The analysis of an MP3 file's bytes (decoded through the platform's decoder); false with the
// reason when they hold no MP3 stream.
bool AnalyzeMp3(std::vector<uint8_t> fileBytes, MusicAnalysis& analysis, std::string& error);
