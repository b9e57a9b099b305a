// kaplo-timeline: compiles a readable timeline into the marks file the player
// reads, prints a marks file back as times and event names, analyses a song's
// tempo and beats, and turns a MIDI file's notes into marks.
#include "analysis/KGL_AnalysisCache.h"
#include "analysis/KGL_AnalysisText.h"
#include "analysis/KGL_MidiImport.h"
#include "authoring/KGL_EventListing.h"
#include "common/KGL_File.h"
#include "common/KGL_Number.h"
#include "platform/KGL_DerivedPlace.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_MarkTiming.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_Timeline.h"
#include "run/KGL_RunSong.h"

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to stderr after a bad command line and to stdout for --help. The option names and
// argument orders here are matched by literal strings in main, Analyze and ImportMidi, so a change
// on one side needs the same change on the other.
constexpr const char* kUsage =
    "usage: kaplo-timeline compile TIMELINE.txt ACTIONS.bin [--music SONG.mp3]\n"
    "       kaplo-timeline decompile ACTIONS.bin [--bpm N]\n"
    "       kaplo-timeline analyze SONG [--json] [--write TIMELINE.txt]\n"
    "       kaplo-timeline import-midi SONG.mid --map NOTE=EVENT... [--channel C] [--into TIMELINE.txt]\n"
    "       kaplo-timeline events\n"
    "  compile      turn a readable timeline into the marks file kaplo plays; warns of marks at or after\n"
    "               the music's end, marks that share a step and flashes their plane ignores\n"
    "  --music S    (compile) the music the marks play with (default: the production's, beside ACTIONS.bin)\n"
    "  decompile    print a marks file back as times and event names\n"
    "  --bpm N      (decompile) start the text with its tempo line, so bar.beat times read against it\n"
    "  analyze      the song's tempo, first downbeat, meter, tempo changes and onsets, from its sound\n"
    "               (kept in .analysis-SIZE-CRC.json beside the song and read from there next time)\n"
    "  --json       (analyze) the whole analysis as JSON, with its beats and three-band envelope\n"
    "  --write T    (analyze) put the tempo, meter, downbeat and tempo change lines at the top of the text\n"
    "               timeline T in place of its own; its marks' lines stay as written\n"
    "  import-midi  each note-on of a mapped note becomes a mark of its event at the nearest engine step,\n"
    "               timed by the file's tempo map; printed as timeline lines\n"
    "  --map N=E    (import-midi) MIDI note number N fires event E (a name or a number); several may follow\n"
    "  --channel C  (import-midi) only the notes of channel C (1..16)\n"
    "  --into T     (import-midi) put the marks among the lines of the text timeline T, in time order\n"
    "  events       every event's name, number, kind and what it does over the steps after it fires\n"
    "  --help       this text\n";

// Hands back the exit code so that a caller can write return Usage(). Code 2 means the command
// line was wrong, while 1 is kept for work that failed, such as a file that cannot be read or
// written.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The music a marks file plays: the one named, else the production's music beside it.
std::string MusicOf(const char* outPath, const char* musicPath)
{
    // A named path is returned as given; whether it can be read only shows when Compile asks for
    // its length.
    if (musicPath)
        return musicPath;
    const std::string out = outPath;
    const size_t slash = out.rfind('/');
    const std::string production = kMusicPath;
    // The folder keeps its slash: "show/ACTIONS.bin" has its last slash at 4, so the first 5
    // characters, "show/", go before the music's bare file name. An output path without a slash
    // gives an empty folder, which means the current directory.
    return (slash == std::string::npos ? "" : out.substr(0, slash + 1)) + production.substr(production.rfind('/') + 1);
}

// The text is compiled in full before the output is opened for writing, so a timeline with an
// error leaves an existing marks file as it was. Warnings come after the write and do not change
// the exit code.
int Compile(const char* textPath, const char* outPath, const char* musicPath)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(textPath, bytes)) {
        std::fprintf(stderr, "kaplo-timeline: cannot read %s\n", textPath);
        return 1;
    }
    const TimelineResult result = CompileTimeline(std::string(bytes.begin(), bytes.end()));
    if (!result.Ok()) {
        std::fprintf(stderr, "%s: %s\n", textPath, result.error.c_str());
        return 1;
    }
    if (!WriteMarks(outPath, result.marks)) {
        std::fprintf(stderr, "kaplo-timeline: cannot write %s\n", outPath);
        return 1;
    }
    const std::string music = MusicOf(outPath, musicPath);
    const uint64_t musicEnd = SongLengthBytes(music);
    // A length of 0 is taken as music that could not be read. That is reported only when the user
    // named the music; the default may simply not be there yet, so its absence is passed over in
    // silence.
    if (musicEnd == 0 && musicPath)
        std::fprintf(stderr, "kaplo-timeline: cannot read the music %s; the marks are not checked against its end\n",
                     musicPath);
    // Runs even with musicEnd at 0, because the warnings about shared steps and ignored flashes do
    // not depend on the music.
    for (const std::string& warning : CheckTimeline(result, musicEnd).lines)
        std::fprintf(stderr, "%s: warning: %s\n", textPath, warning.c_str());
    return 0;
}

// The marks go to stdout and the note on what was left out goes to stderr, so the output can be
// redirected into a text file without the note getting in. The clock comes from main: a default
// one, or the one made from --bpm.
int Decompile(const char* path, const TimelineClock& clock)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        std::fprintf(stderr, "kaplo-timeline: cannot read %s\n", path);
        return 1;
    }
    const MarksFileContents contents = ParseMarks(bytes);
    std::fputs(DecompileTimeline(contents.marks, clock).c_str(), stdout);
    // One non-zero count is enough to print all three. The exit code stays 0, since the marks that
    // could be read were printed.
    if (contents.trailingBytes || contents.recordsBeyondCapacity || contents.eventsOutOfRange)
        std::fprintf(stderr, "%s: %zu trailing bytes, %zu records beyond %d, %zu events outside %s left out\n", path,
                     contents.trailingBytes, contents.recordsBeyondCapacity, kMarkCapacity, contents.eventsOutOfRange,
                     EventRangeText().c_str());
    return 0;
}

// Where what is made from a song is kept: its folder, or where the one rule sends the files of the
// production whose escena/ it lies in.
DerivedPlace PlaceOfSongsFiles(const std::string& song)
{
    namespace fs = std::filesystem;
    // A bare file name such as "song.mp3" has an empty parent path, so "." stands in for it.
    const fs::path folder = fs::path(song).parent_path().empty() ? fs::path(".") : fs::path(song).parent_path();
    if (folder.filename() != kProductionFolder)
        return DerivedFolderOf(folder.string(), ".", Derived::Cache);
    // For "show/escena/song.mp3" the production is "show"; for "escena/song.mp3" the parent is
    // empty and becomes ".".
    const fs::path production = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
    DerivedPlace place = DerivedFolderOf(production.string(), kProductionFolder, Derived::Cache);
    // When the files do not go to the user's folder, they stay beside the song, under the folder
    // as the user's path spells it.
    if (!place.inUserFolder)
        place.folder = folder.string();
    return place;
}

// Relies on main having checked that argv[2] exists. The analysis goes to stdout and all messages
// to stderr, so --json output can be piped.
int Analyze(int argc, char** argv)
{
    const char* song = argv[2];
    bool json = false;
    const char* timeline = nullptr;
    for (int i = 3; i < argc; ++i) {
        // An option that needs a value is matched only if another word follows, so a trailing
        // --write ends in the usage text.
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
            timeline = argv[++i];
        else
            return Usage();
    }
    // A song that is not an MP3 is analysed as the MP3 kaplo plays it as. Both are kept beside the
    // song, or among the user's cache when its folder (a production's escena/: that production)
    // cannot keep them.
    SongChoice mp3;
    std::string error;
    const DerivedPlace place = PlaceOfSongsFiles(song);
    // Must come before the analysis, which reads mp3.path and not the song as named.
    if (!Mp3OfSong(song, place.folder, mp3, error)) {
        std::fprintf(stderr, "kaplo-timeline: %s\n", error.c_str());
        return 1;
    }
    if (mp3.converted)
        std::fprintf(stderr, "kaplo-timeline: %s turned into an MP3, kept as %s\n", song, mp3.path.c_str());
    SongAnalysis result;
    // The last argument is empty unless the files belong in the user's folder.
    if (!AnalyzeSong(mp3.path, result, error, place.inUserFolder ? place.folder : "")) {
        std::fprintf(stderr, "kaplo-timeline: %s\n", error.c_str());
        return 1;
    }
    // Failing to keep the result is only a warning; the analysis itself is still printed and used.
    if (!result.warning.empty())
        std::fprintf(stderr, "kaplo-timeline: the analysis is not kept: %s\n", result.warning.c_str());
    // The strings are temporaries that live until the end of this statement, so their c_str()
    // pointers are valid for the whole fputs call.
    std::fputs(json ? AnalysisToJson(result.analysis, result.size, result.crc).c_str() : AnalysisText(result.analysis).c_str(), stdout);
    if (!timeline)
        return 0;
    // Checked after printing, so a song without a beat still shows its analysis, but the timeline
    // is not touched and the exit code is 1.
    if (result.analysis.grid.beatsPerMinute <= 0.0) {
        std::fprintf(stderr, "kaplo-timeline: %s shows no beat; %s is left as it is\n", song, timeline);
        return 1;
    }
    if (!WriteTempoLines(timeline, result.analysis.grid, error)) {
        std::fprintf(stderr, "kaplo-timeline: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// All options are parsed before the MIDI file is opened, so a mistyped mapping is reported first,
// with exit code 2.
int ImportMidi(int argc, char** argv)
{
    const char* song = argv[2];
    std::vector<NoteMapping> map;
    // 0 stands for no --channel given, which is why a typed 0 is refused below.
    int64_t channel = 0;
    const char* timeline = nullptr;
    std::string error;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--map") == 0 && i + 1 < argc) {
            // Takes words until one starts with "--", and leaves i on the last one taken. With
            // "--map 36=A 38=B --into T", i goes from 3 to 5, and the outer loop's ++i then lands
            // on --into at 6. A repeated --map adds to the same list.
            for (; i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0; ++i) {
                NoteMapping mapping;
                if (!ParseNoteMapping(argv[i + 1], mapping, error)) {
                    std::fprintf(stderr, "kaplo-timeline: --map %s\n", error.c_str());
                    return 2;
                }
                map.push_back(mapping);
            }
        } else if (std::strcmp(argv[i], "--channel") == 0 && i + 1 < argc) {
            // i moves on before the parse, so the message below quotes the value and not the
            // option.
            if (!ParseWhole(argv[++i], 16, channel) || channel == 0) {
                std::fprintf(stderr, "kaplo-timeline: --channel needs a channel 1..16, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--into") == 0 && i + 1 < argc) {
            timeline = argv[++i];
        } else {
            return Usage();
        }
    }
    // Also catches a --map followed directly by another option, which adds no mapping.
    if (map.empty())
        return Usage();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(song, bytes)) {
        std::fprintf(stderr, "kaplo-timeline: cannot read %s\n", song);
        return 1;
    }
    MidiFile file;
    if (!ReadMidi(bytes, file, error)) {
        std::fprintf(stderr, "kaplo-timeline: %s: %s\n", song, error.c_str());
        return 1;
    }
    const MidiImport import = ImportMidiNotes(file, map, int(channel));
    // Without --into no file is changed; the lines are only printed.
    if (!timeline) {
        for (const std::string& line : import.lines)
            std::printf("%s\n", line.c_str());
        return 0;
    }
    if (!ImportIntoTimelineFile(timeline, import, error)) {
        std::fprintf(stderr, "kaplo-timeline: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu notes on %zu steps into %s\n", import.notes, import.lines.size(), timeline);
    return 0;
}

} // namespace

// Most commands are matched by an exact argument count, so an extra word falls through to the
// usage text. Only analyze and import-midi accept a longer list, which they parse themselves.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "events") == 0) {
        for (const std::string& line : EventListing())
            std::printf("%s\n", line.c_str());
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "analyze") == 0)
        return Analyze(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "import-midi") == 0)
        return ImportMidi(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "compile") == 0)
        return Compile(argv[2], argv[3], nullptr);
    // --music is recognised only after both file names.
    if (argc == 6 && std::strcmp(argv[1], "compile") == 0 && std::strcmp(argv[4], "--music") == 0)
        return Compile(argv[2], argv[3], argv[5]);
    if (argc == 3 && std::strcmp(argv[1], "decompile") == 0)
        return Decompile(argv[2], TimelineClock());
    if (argc == 5 && std::strcmp(argv[1], "decompile") == 0 && std::strcmp(argv[3], "--bpm") == 0) {
        // The tempo goes through the timeline's own directive, so it is read as a timeline reads it.
        const TimelineResult tempo = CompileTimeline(std::string("tempo ") + argv[4] + "\n");
        if (!tempo.Ok()) {
            std::fprintf(stderr, "kaplo-timeline: --bpm needs one positive number, not '%s'\n", argv[4]);
            return 2;
        }
        return Decompile(argv[2], tempo.clock);
    }
    return Usage();
}
