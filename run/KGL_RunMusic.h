#pragma once
// The run's choice of clock, handed to the engine as its MusicSource:
// - the sound card (platform's AudioPlayer) when sound is on and a device opens;
// - the wall clock when there is no device, sound is off or --no-sound;
// - the virtual clock of headless runs: at engine step k (from 1) the position is
//   min((k - 1) * B, L), B being 40 ms of decoded audio.
#include "common/KGL_MusicSource.h"
#include "platform/KGL_AudioPlayer.h"
#include "platform/KGL_MusicClock.h"

#include <cstdint>
#include <string>

// The position as a function of the engine step: exact and repeatable.
class VirtualMusicClock {
public:
    VirtualMusicClock() = default;
    virtual ~VirtualMusicClock() = default;

    bool Open(const char* path, uint32_t* length);
    void Open(const MusicFileInfo& music) { info = music; }
    // The engine step about to run, counting from 1 (the step the music starts on).
    void SetStep(uint64_t step) { currentStep = step; }
    void Play();           // the stream starts at the current step; again from 0 once ended
    uint32_t Position();
    void Stop() { playing = false; }

private:
    uint64_t Elapsed() const;

    MusicFileInfo info;
    uint64_t currentStep = 1;
    uint64_t startStep = 1;
    bool playing = false;
};

// A run's music: picks the sound card, the wall clock or the virtual clock,
// and falls back from the sound card to the wall clock when no device opens.
class SystemMusic {
public:
    enum class Mode { SoundCard, WallClock, Virtual };

    explicit SystemMusic(Mode mode);
    virtual ~SystemMusic() = default;

    // The engine's view of this object; valid as long as it lives.
    MusicSource Source() { return MusicSourceOf(*this); }
    // The engine step about to run (the virtual clock counts them; others ignore it).
    void SetStep(uint64_t step) { virtualClock.SetStep(step); }
    Mode Current() const { return mode; }

    bool Open(const char* path, uint32_t* length);
    void Play();
    // The position the engine reads: the one held for the step (HoldStepPosition), else what is heard.
    uint32_t Position();
    void Stop();
    // The line to say of the music last opened (MusicNote), once; "" after.
    const char* TakeNote();

    // What is heard (or the clock's run) now, whatever is held.
    uint32_t HeardPosition();
    // The engine step about to run stands at this position (the main loop's grid point for it):
    // the engine reads it until the next one is held, as a headless run's step reads its own.
    void HoldStepPosition(uint32_t position)
    {
        heldPosition = position;
        holding = true;
    }

    // Pausing, resuming and seeking the sound card or the wall clock (the virtual clock
    // follows the engine step and ignores them). Seeking is to a sample frame of the
    // stream, counted from 0 at the file's rate.
    void Pause();
    void Resume();
    void SeekToSample(uint64_t sample);
    bool Paused() const;
    // The audio offset of the sound card in milliseconds: positive shows the pictures
    // later than the sound is played, negative earlier. Settable at any time.
    void SetAudioOffset(int milliseconds) { player.SetOffsetMilliseconds(milliseconds); }
    int AudioOffset() const { return player.OffsetMilliseconds(); }
    // How low the sound card's ring of decoded music ran; not measured without the sound card.
    AudioPlayer::RingWatch RingWatch() const
    {
        return mode == Mode::SoundCard ? player.Watch() : AudioPlayer::RingWatch{};
    }
    // Where the sound goes, empty when it goes nowhere.
    std::string DeviceName() const { return mode == Mode::SoundCard ? player.DeviceName() : std::string(); }

private:
    Mode mode;
    bool holding = false;
    uint32_t heldPosition = 0;
    AudioPlayer player;
    WallMusicClock wallClock;
    VirtualMusicClock virtualClock;
    std::string note;
    std::string told;
};
