/*
 * Composes songs whose beat times are known from their own ticks, turns them into audio and scores
 * found beats against them. ComposeSong returns the MIDI bytes with the times they stand for; once
 * the caller has written the bytes to a file, RenderMidi makes a WAV of it and ReadWav loads the
 * samples. BeatFMeasure compares two lists of beat times. The steps share no state, only files,
 * which a ScratchFolder can hold.
 */
#include "tests/analysis/KGL_SongFixture.h"

#include "tests/support/KGL_TestProcess.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kDivision = 480;
constexpr int kDrums = 9;
constexpr int kBass = 0;
constexpr int kChords = 1;

// A MIDI tempo event stores whole microseconds per quarter note, so the truth uses the rounded
// value too: 140 BPM gives 428571.43, kept as 428571.
uint32_t MicrosPerQuarter(double bpm)
{
    return static_cast<uint32_t>(std::lround(60000000.0 / bpm));
}

// Adds a note (its on and off) to the track.
void Note(MidiWriteTrack& track, uint32_t tick, uint32_t length, int channel, int note, int velocity)
{
    track.events.push_back(MidiNoteOn(tick, channel, note, velocity));
    // The end is pushed right behind the start, ahead of notes that may begin earlier; ComposeSong
    // sorts by tick before it writes.
    track.events.push_back(MidiNoteOff(tick + length, channel, note));
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& name)
{
    // The process id keeps test programs running side by side apart. Within one program two live
    // folders need different names, or the second would empty the first.
    folder = fs::temp_directory_path() / ("kaplo-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
}

ScratchFolder::~ScratchFolder()
{
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

ComposedSong ComposeSong(const SongSpec& spec)
{
    ComposedSong song;
    const uint32_t beat = kDivision;
    const uint32_t bar = beat * uint32_t(spec.meter);
    const double secondsPerTick = MicrosPerQuarter(spec.beatsPerMinute) / 1e6 / kDivision;
    const auto lead = static_cast<uint32_t>(std::lround(spec.silenceSeconds / secondsPerTick));
    const uint32_t silence = lead + beat * uint32_t(spec.pickupBeats);  // bar 1's tick
    MidiWriteTrack conductor, music;
    conductor.events.push_back(MidiTempo(0, spec.beatsPerMinute));
    conductor.events.push_back(MidiTimeSignature(0, spec.meter));
    // Without a change the tick lies beyond the song, so seconds() stays on the first tempo. In
    // 4/4 with no silence a change at bar 3 falls on tick 1920 * 2 = 3840.
    const uint32_t changeTick = spec.changeBar > 0 ? silence + bar * uint32_t(spec.changeBar - 1) : UINT32_MAX;
    if (spec.changeBar > 0)
        conductor.events.push_back(MidiTempo(changeTick, spec.changeBeatsPerMinute));
    music.events.push_back(MidiProgram(0, kBass, 33));
    music.events.push_back(MidiProgram(0, kChords, 0));
    for (int k = 0; k < spec.pickupBeats; ++k) {
        Note(music, lead + beat * uint32_t(k), beat / 2, kDrums, 38, 70);
        Note(music, lead + beat * uint32_t(k), beat / 4, kDrums, 42, 60);
    }
    const int roots[] = {36, 41, 43, 38};
    for (int b = 0; b < spec.bars; ++b) {
        const uint32_t start = silence + bar * uint32_t(b);
        const int root = roots[b % 4];
        Note(music, start, bar - 10, kChords, root + 24, 70);
        Note(music, start, bar - 10, kChords, root + 28, 70);
        Note(music, start, bar - 10, kChords, root + 31, 70);
        if (b % 4 == 0)
            Note(music, start, beat, kDrums, 49, 100);
        for (int k = 0; k < spec.meter; ++k) {
            const uint32_t t = start + beat * uint32_t(k);
            if (k == 0) {
                Note(music, t, beat / 2, kDrums, 36, 127);
                Note(music, t, beat - 10, kBass, root, 120);
            } else if (spec.meter == 4 && k == 2) {
                Note(music, t, beat / 2, kDrums, 36, 80);
                Note(music, t, beat - 10, kBass, root + 7, 80);
            } else {
                Note(music, t, beat / 2, kDrums, 38, 90);
            }
            Note(music, t, beat / 4, kDrums, 42, 60);
            Note(music, t + beat / 2, beat / 4, kDrums, 42, 45);
        }
    }
    // The pointers let the sort change the tracks themselves. It is stable, so a tempo change on
    // tick 0 stays behind the starting tempo it replaces.
    for (MidiWriteTrack* track : {&conductor, &music})
        std::stable_sort(track->events.begin(), track->events.end(),
                         [](const MidiWriteEvent& a, const MidiWriteEvent& b) { return a.tick < b.tick; });
    song.midi = WriteMidi({1, kDivision, {conductor, music}}, true);

    // The truth, from the ticks and the tempo map as a player reads them.
    const double afterPerTick =
        spec.changeBar > 0 ? MicrosPerQuarter(spec.changeBeatsPerMinute) / 1e6 / kDivision : secondsPerTick;
    // The subtraction is unsigned and only reached past the change. With 120 BPM turning to 60 at
    // tick 3840, tick 4320 is 3840 / 960 + 480 / 480 = 5 s.
    auto seconds = [&](uint32_t tick) {
        if (tick <= changeTick)
            return tick * secondsPerTick;
        return changeTick * secondsPerTick + (tick - changeTick) * afterPerTick;
    };
    // Pickup beats go in first, so the list ascends, as the binary search in BeatFMeasure needs.
    for (uint32_t k = 0; k < uint32_t(spec.pickupBeats); ++k)
        song.beats.push_back(seconds(lead + k * beat));
    for (uint32_t k = 0; k < uint32_t(spec.bars * spec.meter); ++k)
        song.beats.push_back(seconds(silence + k * beat));
    song.downbeat = seconds(silence);
    if (spec.changeBar > 0)
        song.changeSeconds = seconds(changeTick);
    return song;
}

std::string SoundFont()
{
    const char* path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    return fs::exists(path) ? path : "";
}

std::string RenderMidi(const std::string& midiPath, const std::string& wavPath)
{
    const ProcessResult run =
        RunProcess({"fluidsynth", "-ni", "-q", "-F", wavPath, "-r", "44100", SoundFont(), midiPath}, kProgramLimitMs);
    if (run.timedOut)
        return "fluidsynth did not finish";
    if (run.status != 0 || !fs::exists(wavPath))
        return "fluidsynth failed (status " + std::to_string(run.status) + "): " + run.err;
    return "";
}

bool ReadWav(const std::string& path, Pcm& pcm)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return uint32_t(bytes[at] | (bytes[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
        return false;
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
        // Cut to the bytes left in the file, so a chunk that claims more is not read past the end;
        // the loop's condition keeps the subtraction from wrapping.
        const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            // Format tag 1 is plain PCM. The data chunk counts only after a format chunk that
            // passed this check.
            format = u16(at + 8) == 1 && u16(at + 22) == 16;
            pcm.channels = int(u16(at + 10));
            pcm.rate = int(u32(at + 12));
        } else if (id == "data" && format) {
            pcm.samples.resize(size / 2);
            for (size_t i = 0; i < pcm.samples.size(); ++i)
                pcm.samples[i] = static_cast<int16_t>(u16(at + 8 + 2 * i));
            return pcm.channels > 0 && pcm.rate > 0;
        }
        // Chunks start on even offsets: one of 5 bytes takes 8 + 5 + 1.
        at += 8 + size + (size & 1);
    }
    return false;
}

double BeatFMeasure(const std::vector<double>& truth, const std::vector<double>& found, double tolerance)
{
    // Counts the times in `from` that have one in `in` within the tolerance; `in` must ascend. The
    // first entry not below t - tolerance decides, since later ones are further right.
    auto matched = [&](const std::vector<double>& from, const std::vector<double>& in) {
        size_t count = 0;
        for (const double t : from) {
            const auto near = std::lower_bound(in.begin(), in.end(), t - tolerance);
            if (near != in.end() && *near <= t + tolerance)
                ++count;
        }
        return double(count);
    };
    if (truth.empty() || found.empty())
        return 0.0;
    // For truth {1, 2, 3, 4}, found {1, 2, 2.5} and tolerance 0.07, recall is 2/4, precision 2/3
    // and the result 4/7, about 0.57.
    const double recall = matched(truth, found) / double(truth.size());
    const double precision = matched(found, truth) / double(found.size());
    return recall + precision > 0 ? 2.0 * recall * precision / (recall + precision) : 0.0;
}
