#pragma once
// The production's music: its tempo and form, and the synthesizer that renders
// it to 16-bit stereo PCM. The timeline text counts bars and beats at this tempo.
#include "common/KGL_MusicFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SongForm {
    int sampleRate = kMusicRate;
    int beatsPerMinute = 120;
    int beatsPerBar = 4;
    int bars = 80;
    // First bar (0-based) of each section; each runs to the next.
    int intro = 0;      // drim: pads and bells, no drums
    int beat = 12;      // drim: the beat enters
    int day = 28;       // day: driving bass and lead
    int breakdown = 48; // sad: pads and bells, a soft kick
    int finale = 60;    // drim again: everything
    int outro = 76;     // the slow fade

    size_t FramesPerBeat() const { return static_cast<size_t>(sampleRate) * 60 / beatsPerMinute; }
    size_t FramesPerBar() const { return FramesPerBeat() * beatsPerBar; }
    size_t TotalFrames() const { return FramesPerBar() * bars; }
};

// Renders the whole piece: interleaved stereo 16-bit samples, TotalFrames() frames.
std::vector<int16_t> RenderSong(const SongForm& form);
