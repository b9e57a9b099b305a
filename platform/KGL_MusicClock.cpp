/*
 * Reads a music file's format and decoded length, and turns elapsed microseconds into a byte
 * position in that music. While the clock runs, the position follows from startTime; while it is
 * paused, from pausedElapsed. Resuming and seeking rewrite startTime so that now() minus startTime
 * is the elapsed time again. The rate and channels taken in by Open set the units of every
 * position.
 */
#include "platform/KGL_MusicClock.h"

#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_AudioPosition.h"

#include "common/KGL_File.h"
#include "common/KGL_Number.h"

#include <algorithm>


uint32_t MusicFileInfo::Capped(uint64_t bytes) const
{
    // An unreadable file has length 0, and a cap would hold the position there; the count runs on
    // instead and wraps at 32 bits.
    if (readable)
        bytes = std::min(bytes, lengthBytes);
    return static_cast<uint32_t>(bytes);
}

bool OpenMusicInfo(const char* path, uint32_t* length, MusicFileInfo& info)
{
    info = ReadMusicInfo(path);
    if (length)
        *length = static_cast<uint32_t>(info.lengthBytes);
    return info.readable;
}

MusicFileInfo ReadMusicInfo(const char* path)
{
    MusicFileInfo info;
    Mp3Decoder decoder;
    if (!decoder.OpenFile(path)) {
        info.problem = decoder.Problem();
        return info;
    }
    info.readable = true;
    info.rate = decoder.Rate();
    info.channels = decoder.Channels();
    info.lengthBytes = decoder.LengthBytes();
    info.headerLengthBytes = decoder.HeaderLengthBytes();
    return info;
}

std::string MusicNote(const char* path, const MusicFileInfo& info)
{
    if (!info.readable) {
        // A FileRead with the Missing fault supplies the wording for a missing file, so that this
        // reason can be recognised and left out.
        FileRead missingFile;
        missingFile.fault = FileFault::Missing;
        const bool missing = info.problem.empty() || info.problem == missingFile.Why();
        return std::string(path) + ": the music cannot be read" + (missing ? "" : " (it " + info.problem + ")") +
               "; the timeline runs without an end";
    }
    if (info.headerLengthBytes <= info.lengthBytes)
        return "";
    const double perSecond = std::max(info.BytesPerSecond(), 1);
    return std::string(path) + ": the music ends at " + FormatMusicTime(double(info.lengthBytes) / perSecond) +
           ", before its header's " + FormatMusicTime(double(info.headerLengthBytes) / perSecond);
}

WallMusicClock::WallMusicClock(std::function<uint64_t()> clock)
    : now(clock ? std::move(clock) : SteadyMicroseconds)
{
}

bool WallMusicClock::Open(const char* path, uint32_t* length)
{
    return OpenMusicInfo(path, length, info);
}

uint64_t WallMusicClock::Elapsed()
{
    const uint64_t micros = paused ? pausedElapsed : now() - startTime;
    // Cut to whole frames before the bytes are counted, so a position never splits a frame: 1000
    // microseconds at 44100 Hz are 44 frames.
    const uint64_t frames = micros * static_cast<uint64_t>(info.rate) / 1000000u;
    return frames * static_cast<uint64_t>(MusicFrameBytes(info.channels));
}

uint64_t WallMusicClock::MicrosecondsOf(uint64_t sample) const
{
    const uint64_t rate = static_cast<uint64_t>(std::max(info.rate, 1));
    // Frame 1 at 44100 Hz gives 23 microseconds, which Elapsed turns back into frame 1; 22 would
    // give frame 0.
    return (sample * 1000000u + rate - 1) / rate;  // rounded up, so the frame is reached
}

void WallMusicClock::Play()
{
    if (paused) {
        Resume();
        return;
    }
    // Play on a clock still running changes nothing; an unreadable file has no end to restart
    // from.
    const bool ended = playing && info.readable && Elapsed() >= info.lengthBytes;
    if (!playing || ended) {
        startTime = now();
        playing = true;
    }
}

void WallMusicClock::Pause()
{
    if (!playing || paused)
        return;
    pausedElapsed = now() - startTime;
    paused = true;
}

void WallMusicClock::Resume()
{
    if (!paused)
        return;
    // Paused at 2 s and resumed when the clock shows 10 s, the start becomes 8 s.
    startTime = now() - pausedElapsed;
    paused = false;
}

void WallMusicClock::SeekToSample(uint64_t sample)
{
    if (info.readable)
        sample = std::min(sample, info.lengthBytes / static_cast<uint64_t>(std::max(MusicFrameBytes(info.channels), 1)));
    const uint64_t micros = MicrosecondsOf(sample);
    // A seek before Play leaves the clock paused at the target, so that Play resumes from there
    // and not from 0.
    if (!playing) {
        playing = true;
        paused = true;
    }
    if (paused)
        pausedElapsed = micros;
    else
        startTime = now() - micros;
}

uint32_t WallMusicClock::Position()
{
    return playing ? info.Capped(Elapsed()) : 0;
}
