/*
 * Has ffmpeg write the MP3 to a temporary file and commits that to the target only after ffmpeg
 * ended with status 0. When ffmpeg cannot start or ends otherwise, the temporary is removed and
 * error says why. An interrupt noted during the wait sends ffmpeg SIGTERM.
 */
#include "platform/KGL_SongConvert.h"

#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_Export.h"
#include "platform/KGL_Spawn.h"

#include <cstdio>
#include <vector>

bool ConvertSongToMp3(const std::string& source, const std::string& target, std::string& error)
{
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty()) {
        error = std::string("cannot turn ") + source + " into an MP3: " + FfmpegMissingText();
        return false;
    }
    const std::string temporary = CreateTemporaryFor(target, error);
    if (temporary.empty())
        return false;
    // -write_xing keeps the LAME tag, whose delay and padding make the decoded length exact.
    const std::vector<std::string> args = {ffmpeg,     "-nostdin", "-v",    "error",     "-y",         "-i",
                                           source,     "-vn",      "-sn",   "-map_metadata", "-1",    "-ar",
                                           "44100",    "-ac",      "2",     "-c:a",      "libmp3lame", "-q:a",
                                           "2",        "-write_xing", "1",  "-f",        "mp3",        temporary};
    const int messages = MakeCaptureFile();
    SpawnFiles files;
    files.err = messages;
    std::string spawnError;
    const pid_t child = SpawnProgram(args, files, false, spawnError);
    if (child < 0) {
        CloseCaptureFile(messages);
        std::remove(temporary.c_str());
        error = "cannot start " + ffmpeg + ": " + spawnError;
        return false;
    }
    const int status = WaitProgramStoppingOnInterrupt(child);
    // Read before the capture file is closed, because its contents go with its last descriptor.
    const std::string said = LastCapturedLine(messages);
    CloseCaptureFile(messages);
    // A failure reads like "ffmpeg cannot turn a.ogg into an MP3 (status 1)", followed by ffmpeg's
    // last message if it left one.
    if (status != 0) {
        std::remove(temporary.c_str());
        error = "ffmpeg cannot turn " + source + " into an MP3 (" + DescribeEnd(status) + ")" +
                (said.empty() ? "" : ": " + said);
        return false;
    }
    return CommitTemporary(temporary, target, error);
}

