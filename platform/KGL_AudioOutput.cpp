/*
 * Keeps one stream title for the whole process, which the SDL back end reads as it opens.
 */
#include "platform/KGL_AudioOutput.h"

namespace {
std::string& StreamTitle()
{
    static std::string title = kAudioApplicationName;
    return title;
}
} // namespace

void NameAudioStreams(const std::string& title)
{
    StreamTitle() = title.empty() ? std::string(kAudioApplicationName) : title;
}

const std::string& AudioStreamTitle()
{
    // Returned by reference, so a later NameAudioStreams changes the text a caller still holds.
    return StreamTitle();
}
