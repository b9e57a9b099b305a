#pragma once
// The song a run plays: the production's own (escena/TRK-KAPLO.mp3), or the one --music gives.
// An MP3 is played as it is; any other song is turned into an MP3 once and kept for the next
// runs as .music-SIZE-STAMP.mp3 where platform/KGL_DerivedPlace keeps what can be made again:
// beside the production in escena/, or in the production's folder among the user's cache when
// the production's folder cannot be written or is the build's generated one (SIZE and STAMP
// those of the song, so a changed song is turned again). Every mode (play, studio, headless, export and its segments) reads the song
// through SongPath.
#include <string>

// What UseSong made of --music.
struct SongChoice {
    std::string path;     // the MP3 to play
    bool converted = false;  // turned into an MP3 just now
    bool kept = false;       // an MP3 turned before was found and used
};

// True when the file is named .mp3 or starts as an MP3 does (an ID3 tag or an MPEG audio frame):
// such a file is played as it is, and its faults are the MP3 decoder's to tell.
bool LooksLikeMp3(const std::string& path);
// The MP3 a song is kept as: in `folder`, named by the song's size and modification time.
std::string KeptMp3Path(const std::string& folder, const std::string& song);
// The MP3 to play for `song`: itself when it is one, else its kept MP3 in `folder` (made when
// missing), turned now when there is none yet; false with one line saying why.
bool Mp3OfSong(const std::string& song, const std::string& folder, SongChoice& choice, std::string& error);
// Makes `song` the run's song, converting it when it is not an MP3 (the working directory is the
// production's folder) and keeping the MP3 where that production's caches go; false with one
// line saying why. An empty song keeps the production's.
bool UseSong(const std::string& song, SongChoice& choice, std::string& error);
// The MP3 the run plays (relative to the production's folder when it is the production's own).
const char* SongPath();
