/*
 * Keeps the music's position in bytes of decoded sound, on three interchangeable transports, and
 * lets the engine read either the chosen transport or a virtual clock. Each transport holds a
 * fixed position while paused and works out a moving one while running. StudioMusic reads the
 * file's format once and hands it to both time sources. A replay switches the engine to the
 * virtual clock without touching the transport.
 */
#include "studio/KGL_StudioMusic.h"

#include "platform/KGL_AudioDecoder.h"
#include "studio/KGL_Metronome.h"

#include "common/KGL_Messages.h"

#include <algorithm>

namespace {
// The length of an unreadable file means nothing, so the position is then left uncapped.
uint64_t CapToLength(uint64_t bytes, const MusicFileInfo& info)
{
    return info.readable ? std::min(bytes, info.lengthBytes) : bytes;
}

// Rounds down to a frame boundary: with 4-byte frames, 10 becomes 8. A frame size of 0 skips the
// remainder, which would divide by zero.
uint64_t WholeFrames(uint64_t bytes, const MusicFileInfo& info)
{
    const uint64_t frame = static_cast<uint64_t>(MusicFrameBytes(info.channels));
    return frame ? bytes - bytes % frame : bytes;
}

class WallTransport : public MusicTransport {
public:
    // An empty clock falls back to the steady one; passing a clock lets the caller decide how time
    // moves.
    explicit WallTransport(std::function<uint64_t()> clock) : now(clock ? std::move(clock) : SteadyMicroseconds) {}

    void Open(const MusicFileInfo& music) override { info = music; }
    void Seek(uint64_t bytes) override
    {
        held = CapToLength(bytes, info);
        since = now();
    }
    void Pause() override
    {
        // Must come before paused is set, since Position then returns the old held value. Pausing
        // twice changes nothing.
        held = Position();
        paused = true;
    }
    void Resume() override
    {
        // Moving since while running would drop the time played since the last anchor.
        if (!paused)
            return;
        since = now();
        paused = false;
    }
    bool Paused() const override { return paused; }
    uint64_t Position() override
    {
        if (paused)
            return held;
        // Multiplying before dividing keeps fractions of a second: 500000 microseconds at 44100 Hz
        // give 22050 frames. Whole frames are then turned into bytes, so the result never splits a
        // frame that held did not.
        const uint64_t frames = (now() - since) * static_cast<uint64_t>(info.rate) / 1000000u;
        return CapToLength(held + frames * static_cast<uint64_t>(MusicFrameBytes(info.channels)), info);
    }
    TransportKind Kind() const override { return TransportKind::WallClock; }

private:
    std::function<uint64_t()> now;
    MusicFileInfo info;
    uint64_t held = 0;   // the position at `since`, or while paused
    uint64_t since = 0;
    bool paused = false;
};

class StepTransport : public MusicTransport {
public:
    void Open(const MusicFileInfo& music) override { info = music; }
    void Seek(uint64_t bytes) override
    {
        held = CapToLength(bytes, info);
        // The position counts from the step current at the seek: seeked at step 10, step 12 stands
        // two steps' bytes further on.
        anchorStep = currentStep;
    }
    void Pause() override
    {
        held = Position();
        anchorStep = currentStep;
        paused = true;
    }
    void Resume() override
    {
        anchorStep = currentStep;
        paused = false;
    }
    bool Paused() const override { return paused; }
    uint64_t Position() override
    {
        if (paused)
            return held;
        // A step number lower than the anchor counts as no progress; the unsigned subtraction
        // would otherwise wrap to a huge position.
        const uint64_t steps = currentStep > anchorStep ? currentStep - anchorStep : 0;
        return CapToLength(held + steps * info.BytesPerStep(), info);
    }
    void SetStep(uint64_t step) override { currentStep = step; }
    TransportKind Kind() const override { return TransportKind::Steps; }

private:
    MusicFileInfo info;
    uint64_t held = 0;
    uint64_t anchorStep = 0;
    uint64_t currentStep = 0;
    bool paused = false;
};

// Starts paused, with the device already open, so nothing advances until Resume. While paused,
// held is the position reported, whatever the player itself says.
class SoundTransport : public MusicTransport {
public:
    bool Load(const char* path, std::shared_ptr<const Metronome> metronome)
    {
        auto decoder = std::make_unique<Mp3Decoder>();
        if (!decoder->OpenFile(path))
            return false;
        // The metronome stream takes over the decoder, so the player reads the music and the
        // clicks as one stream.
        player.Load(std::make_unique<MetronomeStream>(std::move(decoder), std::move(metronome)));
        if (!player.OpenDevice()) {
            Warn("kaplo: no sound device (%s); the music is not heard and its time runs on the clock", player.Error());
            player.Stop();
            return false;
        }
        // Started and paused at once, to agree with the initial value of paused; Resume then only
        // has to seek and continue.
        player.Play();
        player.Pause();
        return true;
    }
    void Open(const MusicFileInfo& music) override { info = music; }
    void Seek(uint64_t bytes) override
    {
        held = CapToLength(WholeFrames(bytes, info), info);
        player.SeekToSample(held / static_cast<uint64_t>(MusicFrameBytes(info.channels)));
    }
    void Pause() override
    {
        held = Position();
        player.Pause();
        paused = true;
    }
    void Resume() override
    {
        // While running, held is out of date, and seeking to it would jump the music back.
        if (!paused)
            return;
        // Sends the player to the position reported during the pause, including one set by a Seek
        // meanwhile.
        player.SeekToSample(held / static_cast<uint64_t>(MusicFrameBytes(info.channels)));
        player.Resume();
        paused = false;
    }
    bool Paused() const override { return paused; }
    uint64_t Position() override { return paused ? held : CapToLength(player.Position(), info); }
    void SetAudioOffset(int milliseconds) override { player.SetOffsetMilliseconds(milliseconds); }
    TransportKind Kind() const override { return TransportKind::SoundCard; }
    AudioPlayer::RingWatch RingWatch() const override { return player.Watch(); }

private:
    AudioPlayer player;
    MusicFileInfo info;
    uint64_t held = 0;
    bool paused = true;
};
} // namespace

const char* MusicTransport::Name() const
{
    switch (Kind()) {
    case TransportKind::SoundCard: return "sound card";
    case TransportKind::WallClock: return "wall clock";
    // Leaves the switch for the return below, so every path returns a name.
    case TransportKind::Steps: break;
    }
    return "step clock";
}

std::unique_ptr<MusicTransport> MakeWallTransport(std::function<uint64_t()> now)
{
    return std::make_unique<WallTransport>(std::move(now));
}

std::unique_ptr<MusicTransport> MakeStepTransport()
{
    return std::make_unique<StepTransport>();
}

std::unique_ptr<MusicTransport> MakeSoundTransport(const char* path, std::shared_ptr<const Metronome> metronome)
{
    auto sound = std::make_unique<SoundTransport>();
    if (!sound->Load(path, std::move(metronome)))
        return nullptr;
    return sound;
}

StudioMusic::StudioMusic(std::unique_ptr<MusicTransport> chosen) : transport(std::move(chosen)) {}

bool StudioMusic::Open(const char* path, uint32_t* length)
{
    // Later calls answer from the kept info and leave the transport's position alone. An
    // unreadable file is remembered too, and is read again only after ForgetFile.
    if (!opened) {
        info = ReadMusicInfo(path);
        note = MusicNote(path, info);
        transport->Open(info);
        // BeginReplay may have run before the file was read and given the virtual clock an empty
        // format.
        virtualClock.Open(info);
        opened = true;
    }
    if (length)
        *length = static_cast<uint32_t>(info.lengthBytes);
    return info.readable;
}

const char* StudioMusic::TakeNote()
{
    // The returned pointer refers to told, so it holds until the next call, which gives an empty
    // string unless Open has made a new note.
    told = note;
    note.clear();
    return told.c_str();
}

void StudioMusic::BeginReplay()
{
    replaying = true;
    // A fresh clock, so that nothing from an earlier replay shifts the positions of this one.
    virtualClock = VirtualMusicClock();
    virtualClock.Open(info);
}

void StudioMusic::Play()
{
    if (replaying) {
        virtualClock.Play();
        return;
    }
    // Live, the engine asks again only when the stream ended with the loop switch on.
    transport->Seek(0);
}

// After EndReplay this is wherever the transport stood, so the caller must seek it to the rebuilt
// step.
uint32_t StudioMusic::Position()
{
    if (replaying)
        return virtualClock.Position();
    return static_cast<uint32_t>(transport->Position());
}
