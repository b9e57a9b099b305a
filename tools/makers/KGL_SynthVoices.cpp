/*
 * Renders each instrument one sample at a time and adds it into the caller's buffer, so
 * overlapping notes mix by summing and no voice clamps the total. Filters, oscillators and noise
 * generators are local to each call, so notes share only the buffer. Most voices run an oscillator
 * or seeded noise through a filter, scale it by an envelope and the velocity, and pass left and
 * right to Add, which drops frames past the end.
 */
#include "tools/makers/KGL_SynthVoices.h"

#include "tools/makers/KGL_AuthorRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Chamberlin state-variable filter, the cheap resonant low-pass of every voice.
class StateFilter {
public:
    virtual ~StateFilter() = default;
    // Changes the coefficients only; low and band survive, so a voice can retune its filter in
    // mid-note without a jump. The cutoff is capped at a fifth of the sample rate, which holds f
    // to about 1.18, because this filter runs away when f grows too large. More resonance means
    // less damping: 0.6 leaves q at 0.4.
    void Set(float cutoffHz, float resonance, int sampleRate)
    {
        f = 2.0f * std::sin(3.14159265f * std::min(cutoffHz, sampleRate * 0.2f) / sampleRate);
        q = 1.0f - resonance;
    }
    float LowPass(float in)
    {
        // low moves on the previous sample's band, high is taken from the new low, and band moves
        // last; another order is a different filter.
        low += f * band;
        const float high = in - low - q * band;
        band += f * high;
        return low;
    }
    float BandPass(float in)
    {
        // LowPass advances the state, so take just one kind of output per sample from a filter.
        LowPass(in);
        return band;
    }
    float HighPass(float in)
    {
        low += f * band;
        const float high = in - low - q * band;
        band += f * high;
        return high;
    }

private:
    float f = 0.1f;
    float q = 1.0f;
    float low = 0.0f;
    float band = 0.0f;
};

// Band-limited saw by the polynomial step correction.
class SawOsc {
public:
    virtual ~SawOsc() = default;
    explicit SawOsc(float phase0 = 0.0f) : phase(phase0) {}
    // increment is the pitch in cycles per sample and must stay below 1, since a single
    // subtraction wraps the phase.
    float Next(float increment)
    {
        phase += increment;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return 2.0f * phase - 1.0f - Blep(phase, increment);
    }
    float phase;

private:
    // Smooths the saw's jump within one sample on either side of the wrap and is zero elsewhere.
    // At t = 0 it gives -1, so Next returns -1 + 1 = 0; just below t = 1 it approaches 1, so Next
    // approaches 1 - 1 = 0 and the two sides meet.
    static float Blep(float t, float dt)
    {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0f;
        }
        if (t > 1.0f - dt) {
            t = (t - 1.0f) / dt;
            return t * t + t + t + 1.0f;
        }
        return 0.0f;
    }
};

// Equal-power pan: the squares of the two gains add up to 1, so the centre gives 0.707 to each
// side. pan must stay within -1..1, or one root is of a negative number.
float PanLeft(float pan) { return std::sqrt(0.5f * (1.0f - pan)); }
float PanRight(float pan) { return std::sqrt(0.5f * (1.0f + pan)); }

// Attack-hold-release envelope over a held note.
float HeldEnvelope(size_t i, size_t length, float attack, float release)
{
    // Times are in frames. The release multiplies the attack ramp instead of replacing it, so a
    // note let go during its attack fades without a jump. With length 100 and release 50, frame
    // 125 gets 1 - 25/50 = 0.5 of the attack level.
    const float t = static_cast<float>(i);
    float a = attack > 0.0f ? std::min(1.0f, t / attack) : 1.0f;
    if (i >= length)
        a *= std::max(0.0f, 1.0f - static_cast<float>(i - length) / release);
    return a;
}

} // namespace

float NoteFrequency(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

void RenderKick(StereoBuffer& out, size_t start, float velocity)
{
    const int rate = out.sampleRate;
    const size_t length = static_cast<size_t>(rate * 0.45f);
    float phase = 0.0f;
    for (size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rate;
        // The pitch drops from 158 Hz toward 48 Hz; because it changes, the phase is accumulated
        // rather than computed from t.
        const float freq = 48.0f + 110.0f * std::exp(-t * 28.0f);
        phase += freq / rate;
        const float body = std::sin(kTwoPi * phase) * std::exp(-t * 7.0f);
        const float click = (i < 40) ? (1.0f - i / 40.0f) * 0.4f : 0.0f;
        const float s = std::tanh((body + click) * 1.6f) * 0.9f * velocity;
        out.Add(start + i, s, s);
    }
}

void RenderSnare(StereoBuffer& out, size_t start, float velocity, uint32_t seed)
{
    const int rate = out.sampleRate;
    const size_t length = static_cast<size_t>(rate * 0.25f);
    AuthorRandom rng(seed);
    StateFilter bandL, bandR;
    bandL.Set(3200.0f, 0.3f, rate);
    bandR.Set(3600.0f, 0.3f, rate);
    float phase = 0.0f;
    for (size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rate;
        phase += (180.0f + 60.0f * std::exp(-t * 40.0f)) / rate;
        const float tone = std::sin(kTwoPi * phase) * std::exp(-t * 30.0f) * 0.5f;
        const float envelope = std::exp(-t * 16.0f);
        // Left and right take successive draws from one generator, so their noise differs while
        // the tone stays central.
        const float nl = bandL.BandPass(rng.Range(-1.0f, 1.0f)) * envelope;
        const float nr = bandR.BandPass(rng.Range(-1.0f, 1.0f)) * envelope;
        out.Add(start + i, (tone + nl * 1.4f) * 0.5f * velocity, (tone + nr * 1.4f) * 0.5f * velocity);
    }
}

void RenderHat(StereoBuffer& out, size_t start, float velocity, bool open, uint32_t seed)
{
    const int rate = out.sampleRate;
    // decay and length go together: the closed hat is down to about 1 percent at its cut, the open
    // one to about 3 percent.
    const float decay = open ? 9.0f : 55.0f;
    const size_t length = static_cast<size_t>(rate * (open ? 0.4f : 0.08f));
    AuthorRandom rng(seed);
    StateFilter high;
    high.Set(8000.0f, 0.2f, rate);
    for (size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float s = high.HighPass(rng.Range(-1.0f, 1.0f)) * std::exp(-t * decay) * 0.22f * velocity;
        out.Add(start + i, s * 0.8f, s);
    }
}

void RenderCrash(StereoBuffer& out, size_t start, float velocity, uint32_t seed)
{
    const int rate = out.sampleRate;
    const size_t length = static_cast<size_t>(rate * 2.2f);
    AuthorRandom rng(seed);
    StateFilter highL, highR;
    highL.Set(5000.0f, 0.1f, rate);
    highR.Set(5500.0f, 0.1f, rate);
    for (size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float e = std::exp(-t * 2.2f) * 0.25f * velocity;
        out.Add(start + i, highL.HighPass(rng.Range(-1.0f, 1.0f)) * e, highR.HighPass(rng.Range(-1.0f, 1.0f)) * e);
    }
}

void RenderRiser(StereoBuffer& out, size_t start, size_t length, float velocity, uint32_t seed)
{
    const int rate = out.sampleRate;
    AuthorRandom rng(seed);
    StateFilter l, r;
    for (size_t i = 0; i < length; ++i) {
        const float p = static_cast<float>(i) / length;
        // Retuned every 64 frames to spare the sine in Set; frame 0 qualifies, so the filters are
        // set before their first sample. Halfway, p * p is 0.25 and the left cutoff 300 + 1750 =
        // 2050 Hz.
        if (i % 64 == 0) {
            l.Set(300.0f + 7000.0f * p * p, 0.6f, rate);
            r.Set(320.0f + 7200.0f * p * p, 0.6f, rate);
        }
        const float e = p * p * 0.18f * velocity;
        out.Add(start + i, l.BandPass(rng.Range(-1.0f, 1.0f)) * e, r.BandPass(rng.Range(-1.0f, 1.0f)) * e);
    }
}

void RenderBass(StereoBuffer& out, const NoteEvent& n, float brightness)
{
    const int rate = out.sampleRate;
    const float freq = NoteFrequency(n.note);
    const size_t release = static_cast<size_t>(rate * 0.03f);
    SawOsc saw;
    float sub = 0.0f;
    StateFilter filter;
    for (size_t i = 0; i < n.length + release; ++i) {
        const float t = static_cast<float>(i) / rate;
        // The cutoff falls from its opening value toward 120 Hz; brightness 0.5 opens at 120 + 400
        // + 1200 = 1720 Hz.
        if (i % 16 == 0)
            filter.Set(120.0f + (400.0f + 2400.0f * brightness) * std::exp(-t * 9.0f), 0.55f, rate);
        sub += freq * 0.5f / rate;
        if (sub >= 1.0f)
            sub -= 1.0f;
        const float raw = saw.Next(freq / rate) * 0.6f + std::sin(kTwoPi * sub) * 0.7f;
        const float env = HeldEnvelope(i, n.length, rate * 0.004f, static_cast<float>(release));
        const float s = filter.LowPass(raw) * env * 0.42f * n.velocity;
        out.Add(n.start + i, s, s);
    }
}

void RenderPad(StereoBuffer& out, const NoteEvent& n, float brightness)
{
    const int rate = out.sampleRate;
    const float freq = NoteFrequency(n.note);
    const size_t release = static_cast<size_t>(rate * 1.2f);
    // The outer saws lie about 10 cents below and above the note. Their different start phases
    // keep the three from wrapping together at the first sample.
    const float detune[3] = {0.994f, 1.0f, 1.0061f};
    const float pans[3] = {-0.7f, 0.0f, 0.7f};
    SawOsc oscs[3] = {SawOsc(0.1f), SawOsc(0.45f), SawOsc(0.8f)};
    StateFilter left, right;
    left.Set(500.0f + 2200.0f * brightness, 0.25f, rate);
    right.Set(520.0f + 2300.0f * brightness, 0.25f, rate);
    for (size_t i = 0; i < n.length + release; ++i) {
        const float env = HeldEnvelope(i, n.length, rate * 0.6f, static_cast<float>(release)) * 0.075f * n.velocity;
        float l = 0.0f, r = 0.0f;
        for (int v = 0; v < 3; ++v) {
            const float s = oscs[v].Next(freq * detune[v] / rate);
            l += s * PanLeft(pans[v]);
            r += s * PanRight(pans[v]);
        }
        out.Add(n.start + i, left.LowPass(l) * env, right.LowPass(r) * env);
    }
}

void RenderLead(StereoBuffer& out, const NoteEvent& n)
{
    const int rate = out.sampleRate;
    const float freq = NoteFrequency(n.note);
    const size_t release = static_cast<size_t>(rate * 0.15f);
    float phase = 0.0f;
    StateFilter filter;
    SawOsc saw(0.3f);
    for (size_t i = 0; i < n.length + release; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float vibrato = 1.0f + 0.004f * std::sin(kTwoPi * 5.5f * t) * std::min(1.0f, t * 3.0f);
        phase += freq * vibrato / rate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        // The saw runs 0.3 percent sharp of the pulse, so at 440 Hz the two beat about 1.3 times a
        // second.
        const float pulse = (phase < 0.35f ? 1.0f : -1.0f) * 0.5f + saw.Next(freq * vibrato * 1.003f / rate) * 0.5f;
        if (i % 16 == 0)
            filter.Set(900.0f + 3800.0f * std::exp(-t * 6.0f), 0.35f, rate);
        const float env = HeldEnvelope(i, n.length, rate * 0.008f, static_cast<float>(release)) * 0.13f * n.velocity;
        const float s = filter.LowPass(pulse) * env;
        out.Add(n.start + i, s * PanLeft(n.pan), s * PanRight(n.pan));
    }
}

void RenderBell(StereoBuffer& out, const NoteEvent& n)
{
    const int rate = out.sampleRate;
    const float freq = NoteFrequency(n.note);
    // The bell ignores n.length and rings for 2 s whatever the note holds.
    const size_t length = static_cast<size_t>(rate * 2.0f);
    for (size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rate;
        // The pitch is constant, so the phase comes straight from t. The partial at 2.76 times the
        // note is no harmonic and dies faster, leaving the plain sine.
        const float s = (std::sin(kTwoPi * freq * t) * std::exp(-t * 2.5f) +
                         0.35f * std::sin(kTwoPi * freq * 2.76f * t) * std::exp(-t * 6.0f)) *
                        0.12f * n.velocity;
        out.Add(n.start + i, s * PanLeft(n.pan), s * PanRight(n.pan));
    }
}
