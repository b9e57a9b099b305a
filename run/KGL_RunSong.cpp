/*
 * Decides which MP3 the run plays and holds its path in one string, which starts as the
 * production's own song. UseSong picks the folder for kept files and passes the song to Mp3OfSong,
 * which takes an MP3 as it is, finds one converted earlier, or converts the song now. Only a
 * success replaces the held path, so a chosen song must go through UseSong before SongPath is
 * asked for it.
 */
#include "run/KGL_RunSong.h"

#include "engine/KGL_Production.h"
#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_DerivedPlace.h"
#include "platform/KGL_FileStamp.h"
#include "platform/KGL_SongConvert.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
std::string runSong = kMusicPath;

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}
} // namespace

bool LooksLikeMp3(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".mp3")
        return true;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[3] = {};
    // A file that cannot be opened or has fewer than three bytes counts as no MP3.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return false;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        return true;
    // An MPEG audio frame: eleven sync bits, a layer (not the reserved 00) and a version (not 01).
    const bool sync = head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    // With a second byte of 0xFB the version is 3 and the layer 1, so the file passes; 0xE0 gives
    // layer 0 and fails.
    const int version = (head[1] >> 3) & 3;
    const int layer = (head[1] >> 1) & 3;
    return sync && version != 1 && layer != 0;
}

// A song of 1000 bytes with stamp 255 is kept as .music-1000-ff.mp3: the size in decimal, the time
// in hexadecimal.
std::string KeptMp3Path(const std::string& folder, const std::string& song)
{
    const FileStamp stamp = StampOf(song);
    return (fs::path(folder) / (".music-" + std::to_string(stamp.size) + "-" + Hex(uint64_t(stamp.modifiedNanoseconds)) +
                                ".mp3"))
        .string();
}

bool Mp3OfSong(const std::string& song, const std::string& folder, SongChoice& choice, std::string& error)
{
    choice = SongChoice();
    std::error_code failed;
    if (!fs::is_regular_file(song, failed)) {
        error = song + ": no such file";
        return false;
    }
    if (LooksLikeMp3(song)) {
        choice.path = song;
        return true;
    }
    fs::create_directories(folder, failed);
    if (failed || !CanCreateFilesIn(folder)) {
        error = song + " is not an MP3, and " + folder + " cannot keep it turned into one";
        return false;
    }
    // Set before the conversion is tried, so the path counts only when the function returns true.
    choice.path = KeptMp3Path(folder, song);
    if (fs::is_regular_file(choice.path, failed)) {
        choice.kept = true;
        return true;
    }
    if (!ConvertSongToMp3(song, choice.path, error))
        return false;
    choice.converted = true;
    return true;
}

bool UseSong(const std::string& song, SongChoice& choice, std::string& error)
{
    choice = SongChoice();
    if (song.empty()) {
        runSong = kMusicPath;
        choice.path = runSong;
        return true;
    }
    const DerivedPlace place = DerivedFolderOf(".", kProductionFolder, Derived::Cache);
    if (!Mp3OfSong(song, place.inUserFolder ? place.folder : kProductionFolder, choice, error)) {
        error = "--music " + error;
        return false;
    }
    runSong = choice.path;
    return true;
}

const char* SongPath()
{
    // The pointer leads into the held string, so do not keep it across a later UseSong.
    return runSong.c_str();
}
