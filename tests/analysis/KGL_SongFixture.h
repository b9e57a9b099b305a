#pragma once
// Songs with known beats for the analysis tests: a MIDI file composed here (drums, bass and
// chords, bar 1 accented), rendered to audio by the fluidsynth program with the General MIDI
// sound font, in a scratch folder of the test's own that goes with it.
#include "analysis/KGL_MidiWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A folder under the system's temporary folder, removed with everything in it at the end of its scope.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    virtual ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string Path(const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

struct SongSpec {
    const char* name;
    double beatsPerMinute;
    int meter;
    double silenceSeconds;  // before bar 1
    int bars;
    int changeBar = 0;      // the bar (from 1) where the tempo changes, 0 for none
    double changeBeatsPerMinute = 0.0;
    int pickupBeats = 0;    // beats of snare and hi-hat before bar 1 (after the silence)
};

struct ComposedSong {
    std::vector<uint8_t> midi;
    std::vector<double> beats;  // every beat of every bar, seconds
    double downbeat = 0.0;
    double changeSeconds = 0.0;  // where the tempo changes, when it does
};

ComposedSong ComposeSong(const SongSpec& spec);

struct Pcm {
    std::vector<int16_t> samples;  // interleaved
    int rate = 0;
    int channels = 0;
};

// The path of the General MIDI sound font, empty when it is not installed.
std::string SoundFont();
// Renders the MIDI file to a WAV file with fluidsynth at 44.1 kHz; the reason when it cannot.
std::string RenderMidi(const std::string& midiPath, const std::string& wavPath);
// A 16-bit PCM WAV file's samples; false when it is not one.
bool ReadWav(const std::string& path, Pcm& pcm);

// The share of the true beats with a found beat within `tolerance` and of the found beats with a
// true one, combined as the F-measure.
double BeatFMeasure(const std::vector<double>& truth, const std::vector<double>& found, double tolerance);
