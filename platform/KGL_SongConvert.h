#pragma once
// A song in any format ffmpeg reads turned into an MP3 the player decodes to exactly the song's
// length: 44.1 kHz stereo through libmp3lame, with the LAME tag that tells the decoder the
// encoder's delay and padding. The MP3 is written whole or not at all (platform/KGL_AtomicFile).
#include <string>

// Converts `source` into `target`; false with one line saying why (ffmpeg missing, the source
// unreadable to it, the folder unwritable). ffmpeg is started with an argument vector.
bool ConvertSongToMp3(const std::string& source, const std::string& target, std::string& error);
