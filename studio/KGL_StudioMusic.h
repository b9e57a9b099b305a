#pragma once
// The studio's music: a stream that can pause, resume and jump to any sample, and
// the engine's MusicSource over it. While the studio rebuilds the production
// after a seek, the engine reads the virtual clock of headless runs (so the steps
// before the target see exactly the positions a headless run gives them); while
// it plays, it reads the transport: the sound card, the wall clock, or (headless
// studio) the engine step itself.
#include "platform/KGL_AudioPlayer.h"
#include "run/KGL_RunMusic.h"

#include <cstdint>
#include <functional>
#include <memory>

// What keeps the studio's time: a sound device or a steady clock runs on its own; the
// step clock only moves with the engine step (the loop steps it on the clock).
enum class TransportKind { SoundCard, WallClock, Steps };

// What is heard: paused or running from a position, in bytes of decoded music.
class MusicTransport {
public:
    virtual ~MusicTransport() = default;
    // Takes the music's format and length (already read).
    virtual void Open(const MusicFileInfo& info) = 0;
    // Jumps to a position (whole sample frames), keeping paused or running.
    virtual void Seek(uint64_t bytes) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool Paused() const = 0;
    // The audible position; the length at the end (never beyond it when the file was read).
    virtual uint64_t Position() = 0;
    // Positive: the position stands this many milliseconds behind what is heard (only the
    // sound card has anything to move; the clocks ignore it).
    virtual void SetAudioOffset(int) {}
    // The engine step about to run (the step clock follows it; the others ignore it).
    virtual void SetStep(uint64_t) {}
    virtual TransportKind Kind() const = 0;
    // How low the sound card's ring of decoded music ran (not measured for the clocks).
    virtual AudioPlayer::RingWatch RingWatch() const { return {}; }
    // "sound card", "wall clock" or "step clock", for the overlay.
    const char* Name() const;
};

// The position on a steady clock (no sound, or no device).
std::unique_ptr<MusicTransport> MakeWallTransport(std::function<uint64_t()> now = {});
// The position of the engine step: (step - 1) x 40 ms after the step the stream was
// seeked to stood at its position; the headless studio's clock.
std::unique_ptr<MusicTransport> MakeStepTransport();
// The sound card through an AudioPlayer; nullptr (reason on stderr) when the file or the
// device cannot be opened.
// `metronome` (when given) is mixed into what the card plays.
class Metronome;
std::unique_ptr<MusicTransport> MakeSoundTransport(const char* path, std::shared_ptr<const Metronome> metronome = nullptr);

// The engine's MusicSource in the studio.
class StudioMusic {
public:
    explicit StudioMusic(std::unique_ptr<MusicTransport> transport);
    virtual ~StudioMusic() = default;

    MusicSource Source() { return MusicSourceOf(*this); }
    // Reads the music's length once (the rebuilds after a seek ask again; the answer is kept).
    bool Open(const char* path, uint32_t* length);
    void Play();
    uint32_t Position();
    void Stop() {}
    // The line to say of the music file read by Open (MusicNote), once for each version of it.
    const char* TakeNote();

    // Rebuilding: positions come from the virtual clock, step by step from 1.
    void BeginReplay();
    void SetReplayStep(uint64_t step) { virtualClock.SetStep(step); }
    // Playing or paused: positions come from the transport.
    void EndReplay() { replaying = false; }
    bool Replaying() const { return replaying; }

    MusicTransport& Transport() { return *transport; }
    const MusicFileInfo& Info() const { return info; }
    // Forgets what Open read, so the next Open reads the file again.
    void ForgetFile() { opened = false; }

private:
    std::unique_ptr<MusicTransport> transport;
    VirtualMusicClock virtualClock;
    MusicFileInfo info;
    std::string note;
    std::string told;
    bool opened = false;
    bool replaying = false;
};
