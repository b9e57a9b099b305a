/*
 * Arranges a song bar by bar from fixed chord and phrase tables, then mixes it to 16-bit stereo.
 * The section boundaries in the form decide which parts play in each bar. Drums and effects go
 * into one buffer and pitched parts into another, while every kick also leaves its strength in a
 * coarse table. The final mix reads that table to dip the pitched buffer, so composing has to
 * finish before mastering starts.
 */
#include "tools/makers/KGL_Song.h"

#include "tools/makers/KGL_SynthVoices.h"

#include <algorithm>
#include <cmath>

namespace {

// Chord roots and voicings of one four-bar cycle, A minor: Am F C G, and the
// breakdown's turn Dm Am F E.
struct Chord {
    // Notes are numbered in semitones with 60 as C, so 45 is an A and adding 12 raises a note by
    // an octave.
    float bass;
    float tones[3];
};
constexpr Chord kMain[4] = {{45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}}};
constexpr Chord kSad[4] = {{38, {57, 62, 65}}, {45, {57, 60, 64}}, {41, {57, 60, 65}}, {40, {56, 59, 64}}};

// Lead phrases in scale steps over two bars of eighths (-1 = rest), A minor pentatonic.
constexpr int kPhraseA[16] = {4, -1, 3, 4, 6, -1, 4, 3, 2, -1, 3, -1, 1, 2, -1, -1};
constexpr int kPhraseB[16] = {4, -1, 6, 7, 6, -1, 4, -1, 3, 4, 3, 2, 1, -1, 0, -1};
constexpr int kPhraseC[16] = {7, -1, 6, -1, 4, 6, 4, 3, 4, -1, -1, 3, 2, 3, 4, -1};
// Phrase steps index this table directly and must stay within 0..9; step 4 is note 67, a G.
constexpr float kPentatonic[10] = {57, 60, 62, 64, 67, 69, 72, 74, 76, 79};

class Arranger {
public:
    // Only a reference to the form is kept, so the form must outlive the arranger. The extra kick
    // block covers a partial last one: 600 frames need blocks 0 to 2.
    explicit Arranger(const SongForm& f) : form(f)
    {
        out.sampleRate = f.sampleRate;
        out.samples.assign(f.TotalFrames() * 2, 0.0f);
        kicks.assign(f.TotalFrames() / kDuckBlock + 1, 0.0f);
    }
    virtual ~Arranger() = default;

    void Compose();
    std::vector<int16_t> Master();

private:
    static constexpr size_t kDuckBlock = 256;

    size_t BarFrame(int bar) const { return form.FramesPerBar() * bar; }
    // Multiplying before dividing stops rounding from piling up: at 22050 frames per beat, three
    // sixteenths are 16537 frames, not 3 × 5512 = 16536.
    size_t Step(int sixteenths) const { return form.FramesPerBeat() * sixteenths / 4; }
    const Chord& ChordOf(int bar) const
    {
        const bool sad = bar >= form.breakdown && bar < form.finale;
        return sad ? kSad[bar % 4] : kMain[bar % 4];
    }

    void Kick(size_t frame, float v);
    void Drums(int bar, bool full, bool sparse);
    void Bass(int bar, int pattern);
    void Pads(int bar, float brightness, float velocity);
    void Lead(int bar, const int* phrase, int transpose);
    void Bells(int bar, float velocity);

    const SongForm& form;
    StereoBuffer out;
    StereoBuffer music;  // the part ducked under the kick
    std::vector<float> kicks;
};

// All kicks go through here, because one rendered directly would sound without ducking the music.
// A kick at frame 1000 marks block 3, and the stronger of two in one block wins.
void Arranger::Kick(size_t frame, float v)
{
    RenderKick(out, frame, v);
    const size_t block = frame / kDuckBlock;
    if (block < kicks.size())
        kicks[block] = std::max(kicks[block], v);
}

void Arranger::Drums(int bar, bool full, bool sparse)
{
    const size_t b = BarFrame(bar);
    // Bars are 131 seeds apart and the offsets below reach only 44, so no two bars share a seed.
    const uint32_t seed = static_cast<uint32_t>(bar) * 131u;
    for (int beat = 0; beat < 4; ++beat) {
        const size_t at = b + Step(beat * 4);
        if (!sparse || beat == 0)
            Kick(at, sparse ? 0.55f : 1.0f);
        if (sparse)
            continue;
        if (beat == 1 || beat == 3)
            RenderSnare(out, at, 0.9f, seed + beat);
        RenderHat(out, b + Step(beat * 4 + 2), 0.9f, full && beat == 3, seed + 17 + beat);
        if (full) {
            RenderHat(out, at, 0.45f, false, seed + 29 + beat);
            RenderHat(out, b + Step(beat * 4 + 3), 0.35f, false, seed + 41 + beat);
        }
    }
    // An extra snare on the last sixteenth of every fourth bar leads into the next chord cycle.
    if (full && bar % 4 == 3)
        RenderSnare(out, b + Step(15), 0.5f, seed + 7);
}

void Arranger::Bass(int bar, int pattern)
{
    const Chord& c = ChordOf(bar);
    const size_t b = BarFrame(bar);
    if (pattern == 0) {  // whole notes
        RenderBass(music, {b, form.FramesPerBar() - Step(1), c.bass, 0.8f, 0.0f}, 0.1f);
        return;
    }
    const int stepLength = pattern == 1 ? 2 : 1;  // eighths or sixteenths
    for (int s = 0; s < 16; s += stepLength) {
        // Odd bars drop the later on-beat notes, leaving sixteenths 0, 2, 6, 10 and 14.
        if (pattern == 1 && s % 4 == 0 && s > 0 && bar % 2 == 1)
            continue;
        const bool octave = pattern == 2 && (s % 4 == 2);
        const float velocity = (s % 4 == 0) ? 1.0f : 0.75f;
        // Notes end a quarter of a sixteenth early, so repeated pitches stay separate.
        RenderBass(music, {b + Step(s), Step(stepLength) - Step(1) / 4, c.bass + (octave ? 12.0f : 0.0f), velocity, 0.0f},
                   pattern == 2 ? 0.8f : 0.45f);
    }
}

void Arranger::Pads(int bar, float brightness, float velocity)
{
    const Chord& c = ChordOf(bar);
    for (float tone : c.tones)
        RenderPad(music, {BarFrame(bar), form.FramesPerBar(), tone, velocity, 0.0f}, brightness);
}

// A phrase spans two bars, and the half is chosen by the absolute bar number, so a section must
// start on an even bar for its phrases to begin at their first note.
void Arranger::Lead(int bar, const int* phrase, int transpose)
{
    const int half = bar % 2;
    for (int e = 0; e < 8; ++e) {
        const int degree = phrase[half * 8 + e];
        if (degree < 0)
            continue;
        int length = 1;
        // A following rest lengthens the note to two eighths at most, without crossing the bar;
        // further rests stay silent.
        while (e + length < 8 && phrase[half * 8 + e + length] < 0 && length < 2)
            ++length;
        const float pan = (e % 2 == 0) ? -0.25f : 0.25f;
        RenderLead(music, {BarFrame(bar) + Step(e * 2), Step(length * 2) - Step(1) / 2, kPentatonic[degree] + transpose, 1.0f, pan});
    }
}

void Arranger::Bells(int bar, float velocity)
{
    const Chord& c = ChordOf(bar);
    const int order[4] = {0, 2, 1, 2};
    for (int beat = 0; beat < 4; ++beat) {
        const float note = c.tones[order[beat]] + 12.0f;
        const float pan = beat % 2 == 0 ? -0.5f : 0.5f;
        // Odd beats ring half a beat late, at sixteenths 0, 6, 8 and 14; over A minor the notes
        // are 69, 76, 72 and 76.
        RenderBell(music, {BarFrame(bar) + Step(beat * 4 + (beat % 2) * 2), 0, note, velocity, pan});
    }
}

// The section tests assume boundaries in the order beat, day, breakdown, finale, outro.
void Arranger::Compose()
{
    music.sampleRate = form.sampleRate;
    // Master reads both buffers with one index, so their sizes must match.
    music.samples.assign(out.samples.size(), 0.0f);
    for (int bar = 0; bar < form.bars; ++bar) {
        const bool intro = bar < form.beat;
        const bool beat = bar >= form.beat && bar < form.day;
        const bool day = bar >= form.day && bar < form.breakdown;
        const bool sad = bar >= form.breakdown && bar < form.finale;
        const bool finale = bar >= form.finale && bar < form.outro;
        const bool outro = bar >= form.outro;

        // The pads swell from 0.35 of their intro level at bar 0 to the full level from bar 6.
        const float introRamp = intro ? std::min(1.0f, 0.35f + bar / 8.0f) : 1.0f;
        Pads(bar, intro ? 0.15f + bar * 0.03f : (sad ? 0.25f : 0.5f), (day || finale) ? 0.8f : (intro ? 1.7f : 1.2f) * introRamp);
        if (intro && bar >= 4)
            Bells(bar, 0.6f + 0.03f * (bar - 4));
        if (sad)
            Bells(bar, 0.9f);
        if (beat)
            Drums(bar, bar >= form.beat + 8, false);
        if (day || finale)
            Drums(bar, true, false);
        if (sad && bar >= form.breakdown + 4)
            Drums(bar, false, true);
        if (beat)
            Bass(bar, 1);
        if (day || finale)
            Bass(bar, 2);
        if (sad && bar >= form.breakdown + 8)
            Bass(bar, 0);
        if (outro && bar == form.outro)
            Bass(bar, 0);
        // The phrase changes every four bars and so plays twice in a row; as the first four bars
        // have no lead, phrase B is heard first.
        if (day && bar >= form.day + 4)
            Lead(bar, ((bar - form.day) / 4) % 2 == 0 ? kPhraseA : kPhraseB, 0);
        // The comparison counts as 0 or 1, lifting the lead an octave from the finale's ninth bar.
        if (finale)
            Lead(bar, ((bar - form.finale) / 4) % 2 == 0 ? kPhraseC : kPhraseB, 12 * ((bar - form.finale) >= 8));
        const int sections[5] = {form.beat, form.day, form.breakdown, form.finale, form.outro};
        for (int s : sections) {
            if (bar == s && s != form.breakdown)
                RenderCrash(out, BarFrame(bar), 1.0f, 900u + bar);
            // Starts two bars ahead and lasts two bars, so the riser ends as the new section's
            // crash hits.
            if (bar == s - 2 && s != form.breakdown && s != form.outro)
                RenderRiser(out, BarFrame(bar), form.FramesPerBar() * 2, 1.0f, 700u + bar);
        }
        // The day and finale openings are left out because the loop above already gave them a
        // crash.
        if ((day || finale) && bar % 8 == 0 && bar != form.day && bar != form.finale)
            RenderCrash(out, BarFrame(bar), 0.6f, 950u + bar);
    }
}

std::vector<int16_t> Arranger::Master()
{
    // The pads, bass and lead breathe under the kick (side-chain ducking), then a
    // soft clip; the last bars fade out to silence.
    const size_t frames = out.Frames();
    const size_t fadeStart = BarFrame(form.outro);
    std::vector<int16_t> pcm(frames * 2);
    float duck = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        // A full kick pulls the gain straight down to 0.45; the dip then halves about every 4620
        // frames. Taking the maximum lets a new kick deepen the dip but not cut it short.
        duck = std::max(duck * 0.99985f, kicks[i / kDuckBlock] * 0.55f);
        const float gain = 1.0f - duck;
        float fade = 1.0f;
        if (i >= fadeStart)
            fade = 1.0f - static_cast<float>(i - fadeStart) / static_cast<float>(frames - fadeStart);
        for (int ch = 0; ch < 2; ++ch) {
            const float mixed = (out.samples[i * 2 + ch] + music.samples[i * 2 + ch] * gain) * fade;
            // The curve stays within ±0.89 however loud the mix gets, so the conversion to 16 bits
            // cannot overflow.
            const float clipped = std::tanh(mixed * 1.1f) * 0.89f;
            pcm[i * 2 + ch] = static_cast<int16_t>(std::lrint(clipped * 32767.0f));
        }
    }
    return pcm;
}

} // namespace

std::vector<int16_t> RenderSong(const SongForm& form)
{
    Arranger arranger(form);
    arranger.Compose();
    return arranger.Master();
}
