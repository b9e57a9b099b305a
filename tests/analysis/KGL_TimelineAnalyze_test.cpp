// kaplo-timeline's analyze and import-midi as a user runs them: on a rendered song encoded to MP3
// and on MIDI files, in a scratch folder; the analysis cache beside the song, read back instead
// of analysing the same file again; the text timeline's tempo and meter lines set in place.
#include "analysis/KGL_AnalysisCache.h"
#include "analysis/KGL_AnalysisText.h"
#include "analysis/KGL_MidiWriter.h"
#include "common/KGL_Crc32.h"
#include "common/KGL_Json.h"
#include "tests/analysis/KGL_SongFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tools/makers/KGL_Mp3Encode.h"

#include "common/KGL_File.h"
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a program started next reads it. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tempo of analyze's first line, "tempo BPM"; 0 when the text does not begin so.
double PrintedTempo(const std::string& out)
{
    double tempo = 0.0;
    return std::sscanf(out.c_str(), "tempo %lf\n", &tempo) == 1 ? tempo : 0.0;
}

// Runs the built program as a child process. The tests below expect status 0 for success, 1 for a
// song, MIDI file or timeline it refuses, and 2 for a faulty command line.
ProcessResult Timeline(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {BinPath("kaplo-timeline")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, kProgramLimitMs);
}

TEST(AnalysisCache, TheCrcIsZlibs)
{
    const std::string text = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9, so a wrong
    // polynomial, bit order or final inversion shows here.
    EXPECT_EQ(Crc32Of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0xCBF43926u);
    // The name is made of the song's size in decimal and its CRC in eight hex digits, padded with
    // zeros; the song's own name has no part in it. A path without a folder gets no leading slash.
    EXPECT_EQ(AnalysisCachePath("prod/escena/TRK-KAPLO.mp3", 3841252, 0x72960eda),
              "prod/escena/.analysis-3841252-72960eda.json");
    EXPECT_EQ(AnalysisCachePath("song.mp3", 7, 0xab), ".analysis-7-000000ab.json");
}

TEST(AnalysisCache, TheFileReadsBackWhatWasWritten)
{
    MusicAnalysis analysis;
    analysis.rate = 44100;
    analysis.channels = 2;
    analysis.durationSeconds = 12.5;
    analysis.grid.beatsPerMinute = 137.5;
    analysis.grid.meter = 3;
    analysis.grid.downbeatSeconds = 2.3456;
    analysis.grid.confidence = 0.875;
    analysis.grid.changes = {{9, 1, 128.25, 8.5}};
    analysis.grid.beats = {2.3456, 2.7819, 3.2182};
    analysis.onsets = {{2.3456, 1.0, 0.5}, {2.7819, 0.25, 0.0}};
    analysis.envelope.stepSeconds = 0.04;
    analysis.envelope.low = {0.5f, 0.25f};
    analysis.envelope.mid = {0.125f, 0.0f};
    analysis.envelope.high = {0.0625f, 0.0f};
    const std::string json = AnalysisToJson(analysis, 1000, 0xdeadbeef);
    MusicAnalysis read;
    std::string error;
    ASSERT_TRUE(AnalysisFromJson(json, 1000, 0xdeadbeef, read, error)) << error;
    // Writing the read analysis again and comparing the texts covers every member the JSON holds
    // in one step. What the writer left out would not show, so a few fields are also checked
    // directly.
    EXPECT_EQ(AnalysisToJson(read, 1000, 0xdeadbeef), json);
    EXPECT_EQ(read.grid.changes.size(), 1u);
    EXPECT_EQ(read.grid.changes[0].bar, 9);
    EXPECT_DOUBLE_EQ(read.grid.downbeatSeconds, 2.3456);
    // The size passed in must match the one stored. The two calls after it cover a text cut in
    // half and an object that has nothing but its format member.
    EXPECT_FALSE(AnalysisFromJson(json, 1001, 0xdeadbeef, read, error)) << "another file's analysis";
    EXPECT_FALSE(AnalysisFromJson(json.substr(0, json.size() / 2), 1000, 0xdeadbeef, read, error));
    EXPECT_FALSE(AnalysisFromJson("{\"format\":\"kaplo-analysis 1\"}", 1000, 0xdeadbeef, read, error));
}

// The grid's header lines take the place of the text's own, wherever those were; the marks' lines,
// the comments and the blank lines stay as written, and a text without a tempo gets them on top.
TEST(TimelineTempo, TheGridsLinesReplaceTheTextsOwn)
{
    BeatGrid grid;
    grid.beatsPerMinute = 128.004;
    grid.meter = 3;
    grid.downbeatSeconds = 1.2344;
    grid.changes.push_back({33, 1, 140.0, 63.5});
    // What the grid above turns into: 128.004 is rounded to two decimals and loses its zeros,
    // 1.2344 s keeps three, and the change at 63.5 s becomes bar 33, beat 1 with its time as a
    // comment.
    const std::string lines = "tempo 128\nmeter 3\ndownbeat 0:01.234\ntempo 140 at 33.1  # 1:03.500\n";
    struct Case {
        const char* text;
        std::string expected;
    } const cases[] = {
        {"# show\ntempo 100\nmeter 4\noffset 2s\ntempo 90 at 9.1\n\n1.1 white-flash  # one\n2.1 3\n",
         "# show\n" + lines + "\n1.1 white-flash  # one\n2.1 3\n"},
        {"# intro\n\n1.1 white-flash\n", "# intro\n\n" + lines + "1.1 white-flash\n"},
        {"", lines},
    };
    for (const Case& c : cases) {
        // In the first case the old tempo, meter, offset and tempo change all go, and the new
        // block stands where the first of them was. In the second it follows the opening comment
        // and blank line.
        const std::string set = SetTempoLines(c.text, grid);
        EXPECT_EQ(set, c.expected) << c.text;
        EXPECT_TRUE(CompileTimeline(set).Ok()) << set;
        // The second pass must recognise each line the first one wrote, the tempo change with its
        // comment included, or repeated runs would pile up header lines.
        EXPECT_EQ(SetTempoLines(set, grid), set) << "applied twice, the same text";
    }
}

TEST(TimelineTempo, TheTempoAndMeterLinesAreSetInPlaceOrPutOnTop)
{
    struct Case {
        const char* text;
        const char* expected;
    } const cases[] = {
        {"tempo 100\nmeter 3\n1.1 white-flash\n", "tempo 120.5\nmeter 4\n1.1 white-flash\n"},
        {"# intro\n\n1.1 white-flash  # the first\n2.1 3\n",
         "# intro\n\ntempo 120.5\nmeter 4\n1.1 white-flash  # the first\n2.1 3\n"},
        {"# tempo 90\ntempo 90  # old\n1.1 3\n", "# tempo 90\ntempo 120.5\nmeter 4\n1.1 3\n"},
        {"", "tempo 120.5\nmeter 4\n"},
    };
    // 120.499 is written as 120.5. A tempo inside a comment is no tempo line and stays, while a
    // comment behind a replaced tempo goes with it; a missing meter line is put right below the
    // tempo.
    for (const Case& c : cases)
        EXPECT_EQ(SetTempoAndMeter(c.text, 120.499, 4), c.expected) << c.text;
    EXPECT_EQ(FormatTempo(99.874), "99.87");
    EXPECT_EQ(FormatTempo(120.0), "120");
}

// Gives each test its own MP3 of a composed song, made by way of MIDI and WAV files in the scratch
// folder. The bytes stay in mp3, because the name of the cache file is worked out from them.
class AnalyzeCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so a missing sound font is
        // reported once, with its reason, and not as a string of later failures.
        ASSERT_FALSE(SoundFont().empty()) << "the General MIDI sound font (fluid-soundfont-gm) is not installed";
        // Twelve bars of 4/4 at 120 BPM last 24 s. With no silence and no pickup, bar 1 starts at
        // 0, which is what the tests expect of the downbeat.
        const ComposedSong song = ComposeSong({"command", 120.0, 4, 0.0, 12});
        WriteFile(scratch.Path("song.mid"), song.midi);
        ASSERT_EQ(RenderMidi(scratch.Path("song.mid"), scratch.Path("song.wav")), "");
        Pcm pcm;
        ASSERT_TRUE(ReadWav(scratch.Path("song.wav"), pcm));
        // EncodeMp3 is given the samples and the rate but no channel count, so the layout is
        // checked here first.
        ASSERT_EQ(pcm.channels, 2);
        mp3 = EncodeMp3(pcm.samples, pcm.rate, 192);
        ASSERT_FALSE(mp3.empty());
        WriteFile(Song(), mp3);
    }
    std::string Song() const { return scratch.Path("song.mp3"); }
    std::string Cache() const { return AnalysisCachePath(Song(), mp3.size(), Crc32Of(mp3)); }

    ScratchFolder scratch{"analyze-command"};
    std::vector<uint8_t> mp3;
};

TEST_F(AnalyzeCommand, PrintsTheTempoAndKeepsTheAnalysisBesideTheSong)
{
    const ProcessResult first = Timeline({"analyze", Song()});
    ASSERT_EQ(first.status, 0) << first.err;
    const double tempo = PrintedTempo(first.out);
    EXPECT_NEAR(tempo, 120.0, 0.1) << first.out;
    // The leading line break ties the match to the start of a line. The digits given leave one
    // open, so the downbeat must lie within the first 10 ms, and the onset below within the first
    // 100 ms.
    EXPECT_NE(first.out.find("\nmeter 4\ndownbeat 0:00.00"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\nonset 0:00.0"), std::string::npos) << first.out;
    ASSERT_TRUE(std::filesystem::exists(Cache()));

    // The same file is not analysed again: what the cache says is what is printed.
    std::string cached = ReadText(Cache());
    const std::string tempoMember = "\"tempo\":" + FormatTempo(tempo) + ",";
    const size_t at = cached.find(tempoMember);
    ASSERT_NE(at, std::string::npos);
    // 77.5 is far from the song's 120 BPM, so seeing it printed shows that the tempo came from the
    // cache file and not from a new analysis.
    cached.replace(at, tempoMember.size(), "\"tempo\":77.5,");
    WriteFile(Cache(), cached);
    const ProcessResult again = Timeline({"analyze", Song()});
    ASSERT_EQ(again.status, 0) << again.err;
    // rfind from position 0 can only match at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(again.out.rfind("tempo 77.5\n", 0), 0u) << again.out;

    const ProcessResult json = Timeline({"analyze", Song(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(json.out, value, error)) << error;
    EXPECT_EQ(value.Number("tempo", 0.0), 77.5);
    ASSERT_NE(value.Find("envelope"), nullptr);
    EXPECT_FALSE(value.Find("envelope")->Find("low")->items.empty());

    // A damaged cache file is analysed anew and written over.
    WriteFile(Cache(), std::string("{\"format\":"));
    const ProcessResult fresh = Timeline({"analyze", Song()});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    // Exactly the first tempo again, not just a close one: the same bytes must give the same
    // analysis. The next check shows that the 77.5 planted earlier is gone from the file.
    EXPECT_EQ(PrintedTempo(fresh.out), tempo) << fresh.out;
    EXPECT_NE(ReadText(Cache()).find(tempoMember), std::string::npos);
}

TEST_F(AnalyzeCommand, WritesTheTempoAndMeterLinesOfATimeline)
{
    const std::string timeline = scratch.Path("timeline.txt");
    WriteFile(timeline, "# the show\ntempo 100\n1.1 white-flash\n2.1 3  # kept\n");
    const ProcessResult run = Timeline({"analyze", Song(), "--write", timeline});
    ASSERT_EQ(run.status, 0) << run.err;
    const double tempo = PrintedTempo(run.out);
    EXPECT_NEAR(tempo, 120.0, 0.1) << run.out;
    const size_t downbeat = run.out.find("\ndownbeat ");
    ASSERT_NE(downbeat, std::string::npos) << run.out;
    // Takes the line with its own line break. If the breaks stand at 17 and 35, that is 18
    // characters from 18 on: 17 of text and the break.
    const std::string downbeatLine = run.out.substr(downbeat + 1, run.out.find('\n', downbeat + 1) - downbeat);
    EXPECT_EQ(ReadText(timeline),
              "# the show\ntempo " + FormatTempo(tempo) + "\nmeter 4\n" + downbeatLine + "1.1 white-flash\n2.1 3  # kept\n");

    // An event name the timeline does not know makes the command fail, and the file must then be
    // left exactly as it was.
    WriteFile(timeline, "1.1 no-such-event\n");
    const ProcessResult refused = Timeline({"analyze", Song(), "--write", timeline});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(ReadText(timeline), "1.1 no-such-event\n");
}

TEST(AnalyzeCommandFaults, ASongThatIsNoMp3IsRefusedInOneLine)
{
    ScratchFolder scratch("analyze-faults");
    WriteFile(scratch.Path("noise.mp3"), std::string(5000, 'x'));
    const ProcessResult run = Timeline({"analyze", scratch.Path("noise.mp3")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no MP3 stream"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Timeline({"analyze", scratch.Path("missing.mp3")}).status, 1);
    // The same file without the option gives 1, so the 2 shows that the command line is judged
    // before the song.
    EXPECT_EQ(Timeline({"analyze", scratch.Path("noise.mp3"), "--bogus"}).status, 2);
}

TEST(ImportMidiCommand, PrintsTheMarksOrPutsThemIntoATimeline)
{
    ScratchFolder scratch("import-midi");
    // At 125 BPM a quarter lasts 480 ms, so with 480 ticks to the quarter a tick is 1 ms. The note
    // on channel 0 would add a white-flash at 0.480 if the channel filter let it through.
    MidiWriteTrack track{{MidiTempo(0, 125.0), MidiNoteOn(0, 9, 36, 100), MidiNoteOn(480, 9, 38, 100),
                          MidiNoteOn(480, 0, 36, 100), MidiNoteOn(960, 9, 36, 100)}};
    WriteFile(scratch.Path("drums.mid"), WriteMidi({0, 480, {track}}, true));
    // Channels count from 1 on the command line and from 0 in the events, so 10 selects the notes
    // on 9. An event may be given by number: 15 is printed as camera-2.
    const ProcessResult printed =
        Timeline({"import-midi", scratch.Path("drums.mid"), "--map", "36=white-flash", "38=15", "--channel", "10"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, "0:00.000 white-flash\n0:00.480 camera-2\n0:00.960 white-flash\n");

    const std::string timeline = scratch.Path("timeline.txt");
    WriteFile(timeline, "tempo 125\n1.2 scene-day\n");
    // Note 38 is not mapped here and leaves no mark. The others are placed by time among the lines
    // already there: 1.2 is at 0.480 s, between the two.
    const ProcessResult into = Timeline({"import-midi", scratch.Path("drums.mid"), "--map", "36=white-flash",
                                         "--channel", "10", "--into", timeline});
    ASSERT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(ReadText(timeline), "tempo 125\n0:00.000 white-flash\n1.2 scene-day\n0:00.960 white-flash\n");

    std::vector<uint8_t> damaged = WriteMidi({0, 480, {track}}, true);
    // The file now ends before the track's stated length is reached. The error must name the file
    // and the track, counted from 1.
    damaged.resize(damaged.size() - 3);
    WriteFile(scratch.Path("cut.mid"), damaged);
    const ProcessResult refused = Timeline({"import-midi", scratch.Path("cut.mid"), "--map", "36=white-flash"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cut.mid: track 1"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(Timeline({"import-midi", scratch.Path("drums.mid"), "--map", "36=nothing"}).status, 2);
    // MIDI has 16 channels, so 17 is a faulty option, with status 2 and not the 1 of a damaged
    // file.
    EXPECT_EQ(Timeline({"import-midi", scratch.Path("drums.mid"), "--map", "36=3", "--channel", "17"}).status, 2);
}

} // namespace
