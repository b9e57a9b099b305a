// kaplo-new as a maker runs it: the built production's choreography carried onto a song at
// another tempo (rendered here, its downbeat after a silence) lands on that song's bars, as a
// headless run's trace shows; the lines after the song's end are listed; a production kaplo-new
// made carries on again with --bpm and --downbeat; the studio saves into the new folder; analyze
// takes the song that is not an MP3 as kaplo plays it; and the
// folders and songs it cannot use are refused with one line.
#include "analysis/KGL_MidiWriter.h"
#include "engine/KGL_Timeline.h"
#include "tests/analysis/KGL_SongFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestWav.h"
#include "tools/makers/KGL_Mp3Encode.h"

#include "common/KGL_File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {
constexpr double kBeatsPerMinute = 96.0;  // the production's own song is at 120
constexpr double kSilence = 0.75;         // before the song's bar 1
constexpr double kBeatSeconds = 60.0 / kBeatsPerMinute;
// The song ends within bar 11: the production's lines up to bar 11 beat 1 play, those after are late.
constexpr double kSongSeconds = kSilence + 41.0 * kBeatSeconds;
// How far a mark may fire from its beat: the analysis's downbeat and tempo, and the 40 ms step.
constexpr double kToleranceSeconds = 0.07;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}


ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {BinPath(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, kProgramLimitMs);
}

std::string BuiltProduction()
{
    return BuildPath("production");
}

struct Fired {
    double seconds;
    int event;
    double spread = 0.0;  // expected: the line's earlier marks come up to this much before its time
};

// The marks a headless run's trace shows, in order.
std::vector<Fired> TracedMarks(const std::string& out)
{
    std::vector<Fired> fired;
    for (const std::string& line : OutputLines(out)) {
        unsigned step = 0, pos = 0;
        int event = 0;
        if (std::sscanf(line.c_str(), "step %u pos %u event %d", &step, &pos, &event) == 3)
            fired.push_back({pos / 176400.0, event});
    }
    return fired;
}

class NewProduction : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(SoundFont().empty()) << "the General MIDI sound font (fluid-soundfont-gm) is not installed";
        const ComposedSong song = ComposeSong({"new", kBeatsPerMinute, 4, kSilence, 12});
        downbeat = song.downbeat;
        WriteBytes(scratch.Path("song.mid"), song.midi);
        ASSERT_EQ(RenderMidi(scratch.Path("song.mid"), scratch.Path("rendered.wav")), "");
        Pcm pcm;
        ASSERT_TRUE(ReadWav(scratch.Path("rendered.wav"), pcm));
        ASSERT_EQ(pcm.channels, 2);
        ASSERT_EQ(pcm.rate, 44100);
        const size_t frames = size_t(std::llround(kSongSeconds * 44100.0));
        ASSERT_GE(pcm.samples.size() / 2, frames);
        WriteWav(Song(), std::vector<int16_t>(pcm.samples.begin(), pcm.samples.begin() + std::ptrdiff_t(frames * 2)));
    }
    std::string Song() const { return scratch.Path("song.wav"); }

    ScratchFolder scratch{"kaplo-new"};
    double downbeat = 0.0;
};
} // namespace

TEST_F(NewProduction, TheChoreographyLandsOnTheNewSongsBarsAndTheLinesAfterItsEndAreListed)
{
    const std::string show = scratch.Path("show");
    auto names = [](const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> production = names(BuiltProduction() + "/escena");
    const ProcessResult made = RunProgram("kaplo-new", {show, "--music", Song(), "--from", BuiltProduction()});
    ASSERT_EQ(made.status, 0) << made.err << made.out;
    EXPECT_EQ(names(BuiltProduction() + "/escena"), production) << "the production copied was written to";
    EXPECT_NE(made.out.find(Song() + " turned into an MP3: " + show + "/escena/TRK-KAPLO.mp3"), std::string::npos)
        << made.out;
    for (const char* file : {"timeline.txt", "escena/actions.bin", "escena/TRK-KAPLO.mp3", "escena/day.k3d", "dialog.png"})
        EXPECT_TRUE(fs::exists(show + "/" + file)) << file;
    for (const auto& entry : fs::directory_iterator(BuiltProduction() + "/escena"))
        if (entry.path().filename().string()[0] == '.') {
            EXPECT_FALSE(fs::exists(show + "/escena/" + entry.path().filename().string()))
                << "copied what one machine keeps: " << entry.path();
        }

    // The production's own choreography, in its bars at 120 beats a minute from 0.
    const TimelineResult source = CompileTimeline(ReadText(SourcePath("tools/content/timeline.txt")));
    ASSERT_TRUE(source.Ok()) << source.error;
    std::vector<Fired> expected;
    size_t lateLines = 0;
    for (size_t first = 0; first < source.marks.size();) {
        size_t last = first;
        while (last + 1 < source.marks.size() && source.lines[last + 1] == source.lines[first])
            ++last;
        const double lineSeconds = (source.marks[last].time + 1.0) / 176400.0;
        const double carried = downbeat + lineSeconds * 2.0 * kBeatSeconds;  // the same beat on the new song
        if (carried >= kSongSeconds)
            ++lateLines;
        // The events of a line fire a step apart, the last on the line's beat.
        for (size_t i = first; i <= last && carried < kSongSeconds; ++i)
            expected.push_back({carried, source.marks[i].event, double(last - first) * 0.04});
        first = last + 1;
    }
    ASSERT_GE(expected.size(), 10u);
    ASSERT_GT(lateLines, 10u);

    // The lines listed as late are the ones after the song's end, each once.
    size_t listed = 0;
    for (const std::string& line : OutputLines(made.out))
        listed += line.rfind("after the song's end", 0) == 0 ? 1 : 0;
    EXPECT_EQ(listed, lateLines) << made.out;
    EXPECT_NE(made.out.find("never fires: 12.3  white-swell"), std::string::npos) << made.out;

    const ProcessResult run = RunProgram("kaplo", {"--headless", "--data", show, "--resolution", "32x24", "--trace"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Fired> fired = TracedMarks(run.out);
    ASSERT_EQ(fired.size(), expected.size()) << run.out;
    for (size_t i = 0; i < fired.size(); ++i) {
        SCOPED_TRACE("mark " + std::to_string(i));
        EXPECT_EQ(fired[i].event, expected[i].event);
        EXPECT_GE(fired[i].seconds, expected[i].seconds - expected[i].spread - kToleranceSeconds);
        EXPECT_LE(fired[i].seconds, expected[i].seconds + kToleranceSeconds);
    }
}

TEST_F(NewProduction, AProductionItMadeCarriesOnWithTheTempoGivenAndTheStudioSavesIntoIt)
{
    const std::string first = scratch.Path("first");
    ASSERT_EQ(RunProgram("kaplo-new", {first, "--music", Song(), "--from", BuiltProduction()}).status, 0);
    // An MP3 goes in as it is.
    Pcm pcm;
    ASSERT_TRUE(ReadWav(Song(), pcm));
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm.samples, pcm.rate, 128);
    WriteBytes(scratch.Path("song.mp3"), mp3);
    const std::string second = scratch.Path("second");
    const ProcessResult made =
        RunProgram("kaplo-new", {second, "--music", scratch.Path("song.mp3"), "--from", first, "--bpm", "150", "--downbeat", "0.2"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out.find("turned into an MP3"), std::string::npos) << made.out;
    std::vector<uint8_t> copied;
    ASSERT_TRUE(ReadWholeFile((second + "/escena/TRK-KAPLO.mp3").c_str(), copied));
    EXPECT_TRUE(copied == mp3);
    const std::string text = ReadText(second + "/timeline.txt");
    EXPECT_NE(text.find("\ntempo 150\nmeter 4\ndownbeat 0.2s\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3.1  over-layer-1\n"), std::string::npos) << text;
    const TimelineResult compiled = CompileTimeline(text);
    ASSERT_TRUE(compiled.Ok()) << compiled.error;
    EXPECT_EQ(compiled.marks.size(), CompileTimeline(ReadText(first + "/timeline.txt")).marks.size());

    // The studio opens the folder's timeline and saves into it.
    std::ofstream(scratch.Path("commands")) << "pause\nmark add 1.0 white-flash\nsave\nquit\n";
    const ProcessResult studio = RunProgram("kaplo", {"--headless", "--studio", "--control", scratch.Path("commands"), "--data",
                                               second, "--resolution", "32x24"});
    ASSERT_EQ(studio.status, 0) << studio.err;
    EXPECT_NE(studio.out.find("ok saved " + second + "/timeline.txt"), std::string::npos) << studio.out;
    const std::string saved = ReadText(second + "/timeline.txt");
    EXPECT_NE(saved.find("00:01.000  white-flash"), std::string::npos) << saved;
    EXPECT_EQ(CompileTimeline(saved).marks.size(), compiled.marks.size() + 1);
}

TEST_F(NewProduction, FoldersAndSongsItCannotUseAreRefusedWithOneLine)
{
    const std::string full = scratch.Path("full");
    fs::create_directories(full);
    std::ofstream(full + "/mine.txt") << "keep me\n";
    // A song of silence shows no beat to count bars in.
    WriteBytes(scratch.Path("silence.mp3"), EncodeMp3(std::vector<int16_t>(2 * 44100 * 3, 0), 44100, 128));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"not empty", {full, "--music", Song(), "--from", BuiltProduction()}, 1, "is not empty"},
        {"no song", {scratch.Path("a"), "--music", scratch.Path("none.wav"), "--from", BuiltProduction()}, 1, "no such file"},
        {"no beat", {scratch.Path("b"), "--music", scratch.Path("silence.mp3"), "--from", BuiltProduction()}, 1,
         "shows no beat"},
        {"no production", {scratch.Path("c"), "--from", scratch.Path("nowhere")}, 1, "--data"},
        {"bad tempo", {scratch.Path("d"), "--bpm", "fast"}, 2, "--bpm wants"},
        {"no folder", {"--bpm", "120"}, 2, "no folder given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunProgram("kaplo-new", c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    EXPECT_EQ(ReadText(full + "/mine.txt"), "keep me\n");
}

TEST_F(NewProduction, AnalyzeTakesASongThatIsNotAnMp3AsKaploPlaysIt)
{
    const ProcessResult first = RunProgram("kaplo-timeline", {"analyze", Song()});
    ASSERT_EQ(first.status, 0) << first.err;
    double tempo = 0.0;
    ASSERT_EQ(std::sscanf(first.out.c_str(), "tempo %lf", &tempo), 1) << first.out;
    EXPECT_NEAR(tempo, kBeatsPerMinute, 0.1);
    EXPECT_NE(first.err.find(Song() + " turned into an MP3, kept as "), std::string::npos) << first.err;
    const ProcessResult again = RunProgram("kaplo-timeline", {"analyze", Song()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.err, "");
}
