#pragma once
// The instruments of the production's synthesizer. Each renders one note by
// adding into a stereo float buffer (interleaved left, right) at a start frame;
// nothing is written outside the buffer.
#include "common/KGL_MusicFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct StereoBuffer {
    int sampleRate = kMusicRate;
    std::vector<float> samples;  // interleaved L, R
    size_t Frames() const { return samples.size() / 2; }
    // Adds (left, right) at frame; frames outside the buffer are dropped.
    void Add(size_t frame, float left, float right)
    {
        if (frame < Frames()) {
            samples[frame * 2] += left;
            samples[frame * 2 + 1] += right;
        }
    }
};

// Frequency of a MIDI note number (69 = A4 = 440 Hz).
float NoteFrequency(float note);

struct NoteEvent {
    size_t start = 0;     // frame
    size_t length = 0;    // frames the note is held
    float note = 60.0f;   // MIDI note number
    float velocity = 1.0f;
    float pan = 0.0f;     // -1 left .. 1 right
};

void RenderKick(StereoBuffer& out, size_t start, float velocity);
void RenderSnare(StereoBuffer& out, size_t start, float velocity, uint32_t seed);
void RenderHat(StereoBuffer& out, size_t start, float velocity, bool open, uint32_t seed);
void RenderCrash(StereoBuffer& out, size_t start, float velocity, uint32_t seed);
// A noise sweep rising over length frames.
void RenderRiser(StereoBuffer& out, size_t start, size_t length, float velocity, uint32_t seed);
// Resonant filtered saw plus a sine an octave down; cutoff opens with brightness 0..1.
void RenderBass(StereoBuffer& out, const NoteEvent& n, float brightness);
// Three detuned saws, slow attack and release, soft low-pass.
void RenderPad(StereoBuffer& out, const NoteEvent& n, float brightness);
// Pulse lead with vibrato and a plucked filter envelope.
void RenderLead(StereoBuffer& out, const NoteEvent& n);
// A soft bell: two sine partials with exponential decay.
void RenderBell(StereoBuffer& out, const NoteEvent& n);
