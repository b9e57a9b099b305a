/*
 * Plays the soundtrack through the callbacks of a MusicSource, keeping only the started flag, the
 * stream length and the restart mark; the position reads 0 before PlayStream and after Stop.
 */
#include "engine/KGL_SoundSys.h"

#include "common/KGL_Messages.h"

void SoundSys::PlayStream(const char* path)
{
    restarted = 0;
    kind = kStreamKind;
    if (!source.open || !source.play || !source.position)
        return;
    streamLength = 0;
    streamEnds = source.open(source.context, path, &streamLength);
    // A source with a note callback speaks for itself, even when open failed; the built-in warning
    // is for sources without one.
    if (source.note) {
        if (const char* note = source.note(source.context); note && *note)
            Warn("%s", note);
    } else if (!streamEnds) {
        Warn("%s: the music cannot be read; the timeline runs without an end", path);
    }
    source.play(source.context);
    playing = true;
}

uint32_t SoundSys::GetPosition()
{
    return playing ? source.position(source.context) : 0;
}

uint8_t SoundSys::CheckEnd()
{
    const uint32_t position = GetPosition();
    if (!playing || !streamEnds || position != streamLength)
        return 0;
    if (!loopMusic)
        return 1;
    restarted = 1;
    source.play(source.context);
    return 0;
}

void SoundSys::Stop()
{
    if (playing && source.stop)
        source.stop(source.context);
    playing = false;
}
