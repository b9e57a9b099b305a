/*
 * Gives the engine's music one interface over three time sources: the sound card, a wall clock and
 * a virtual clock counted in engine steps. Open settles which one runs, since a sound card that
 * cannot play gives way to the wall clock, and the later calls go by that mode.
 */
#include "run/KGL_RunMusic.h"

#include "common/KGL_Messages.h"

bool VirtualMusicClock::Open(const char* path, uint32_t* length)
{
    return OpenMusicInfo(path, length, info);
}

uint64_t VirtualMusicClock::Elapsed() const
{
    // The guard keeps the unsigned difference from wrapping when the current step lies before the
    // start.
    const uint64_t steps = currentStep > startStep ? currentStep - startStep : 0;
    return steps * info.BytesPerStep();
}

void VirtualMusicClock::Play()
{
    // Play during playback changes nothing; after the end it starts again from the current step.
    // Music that could not be read never counts as ended.
    const bool ended = playing && info.readable && Elapsed() >= info.lengthBytes;
    if (!playing || ended) {
        startStep = currentStep;
        playing = true;
    }
}

uint32_t VirtualMusicClock::Position()
{
    return playing ? info.Capped(Elapsed()) : 0;
}

SystemMusic::SystemMusic(Mode chosen) : mode(chosen) {}

bool SystemMusic::Open(const char* path, uint32_t* length)
{
    const MusicFileInfo info = ReadMusicInfo(path);
    note = MusicNote(path, info);
    if (length)
        *length = static_cast<uint32_t>(info.lengthBytes);
    if (mode == Mode::Virtual) {
        virtualClock.Open(info);
        return info.readable;
    }
    if (mode == Mode::SoundCard) {
        // Music that cannot be read or loaded moves to the wall clock without this warning, which
        // is for a missing device alone.
        if (!info.readable || !player.Load(path)) {
            mode = Mode::WallClock;
        } else if (!player.OpenDevice()) {
            Warn("kaplo: no sound device (%s); the music is not heard and its time runs on the clock",
                 player.Error());
            player.Stop();
            mode = Mode::WallClock;
        } else {
            // The player's own length replaces the one from the file's info, set above.
            if (length)
                *length = static_cast<uint32_t>(player.LengthBytes());
            return true;
        }
    }
    wallClock.Open(info);
    return info.readable;
}

const char* SystemMusic::TakeNote()
{
    // The text moves to a member so that the returned pointer outlives this call; it holds until
    // the next one, which gives an empty text if no new note came.
    told = note;
    note.clear();
    return told.c_str();
}

void SystemMusic::Play()
{
    switch (mode) {
    case Mode::SoundCard: player.Play(); break;
    case Mode::WallClock: wallClock.Play(); break;
    case Mode::Virtual: virtualClock.Play(); break;
    }
}

uint32_t SystemMusic::Position()
{
    // While holding is set, the running source is not asked at all.
    return holding ? heldPosition : HeardPosition();
}

uint32_t SystemMusic::HeardPosition()
{
    switch (mode) {
    case Mode::SoundCard: return player.Position();
    case Mode::WallClock: return wallClock.Position();
    case Mode::Virtual: return virtualClock.Position();
    }
    return 0;
}

void SystemMusic::Pause()
{
    // Virtual time has no pause: it advances only as currentStep does.
    if (mode == Mode::SoundCard)
        player.Pause();
    else if (mode == Mode::WallClock)
        wallClock.Pause();
}

void SystemMusic::Resume()
{
    if (mode == Mode::SoundCard)
        player.Resume();
    else if (mode == Mode::WallClock)
        wallClock.Resume();
}

void SystemMusic::SeekToSample(uint64_t sample)
{
    if (mode == Mode::SoundCard)
        player.SeekToSample(sample);
    else if (mode == Mode::WallClock)
        wallClock.SeekToSample(sample);
}

bool SystemMusic::Paused() const
{
    if (mode == Mode::SoundCard)
        return player.Paused();
    return mode == Mode::WallClock && wallClock.Paused();
}

void SystemMusic::Stop()
{
    // All three are stopped whatever the mode, as Open may have changed it.
    player.Stop();
    wallClock.Stop();
    virtualClock.Stop();
}
