// MIDI files read and turned into marks: a table of small files (formats 0 and 1, running status,
// a tempo change, other channels, notes between steps) and a table of damaged ones, each refused
// with the line that names its problem.
#include "analysis/KGL_MidiFile.h"
#include "analysis/KGL_MidiImport.h"
#include "analysis/KGL_MidiWriter.h"

#include "engine/KGL_EventTable.h"
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Ticks in a quarter note. At 125 beats a minute a beat lasts 60000 / 125 = 480 ms, so one tick is
// exactly 1 ms and the ticks in the cases read as milliseconds. OneTrack writes the same value by
// hand as 0x01, 0xE0.
constexpr int kDivision = 480;

MidiWriteTrack Track(std::vector<MidiWriteEvent> events)
{
    return {std::move(events)};
}

// The notes 36 on the beats 0, 1 and 2, channel 1, and a 38 on channel 2 at beat 1. At 125 beats a
// minute a beat is 480 ms, twelve steps.
std::vector<MidiWriteEvent> Notes(uint32_t at = 0)
{
    // The channel argument counts from 0 here, while ImportCase::channel counts from 1: the 38
    // written with 1 is the note the channel 2 row expects. `at` shifts the whole pattern by that
    // many ticks.
    return {MidiNoteOn(at, 0, 36, 100),          MidiNoteOff(at + 100, 0, 36),
            MidiNoteOn(at + 480, 0, 36, 100),    MidiNoteOn(at + 480, 1, 38, 90),
            MidiNoteOff(at + 580, 0, 36),        MidiNoteOff(at + 580, 1, 38),
            MidiNoteOn(at + 960, 0, 36, 100),    MidiNoteOff(at + 1000, 0, 36)};
}

// One row: `file` builds the bytes when the row runs, `map` pairs note numbers with events,
// `channel` is 1 to 16 or 0 for every channel, and `lines` is the exact timeline text expected, in
// order.
struct ImportCase {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    std::vector<NoteMapping> map;
    int channel;
    std::vector<std::string> lines;
};

// Looked up before main, where no assertion can run, so an unknown name becomes -1 and the import
// test stops on it before using any row.
const int kWhite = FindEvent("white-flash") ? FindEvent("white-flash")->number : -1;

std::vector<ImportCase> ImportCases()
{
    const std::string w = "white-flash";
    return {
        {"format 0, one track", [] {
             // The tempo must come ahead of the notes in the single track, so that it already
             // holds at tick 0.
             std::vector<MidiWriteEvent> events = {MidiTempo(0, 125.0)};
             for (MidiWriteEvent& e : Notes())
                 events.push_back(e);
             return WriteMidi({0, kDivision, {Track(events)}}, false);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w, "0:00.480 " + w, "0:00.960 " + w}},
        {"format 1, a conductor track", [] {
             // The tempo stands in a track without notes, so the expected times hold only if the
             // reader applies it to the notes of the other track.
             return WriteMidi({1, kDivision, {Track({MidiTempo(0, 125.0)}), Track(Notes())}}, false);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w, "0:00.480 " + w, "0:00.960 " + w}},
        {"running status", [] {
             // The last argument turns running status on: an event with the same status byte as
             // the one before leaves that byte out. The marks must equal those of the row above.
             return WriteMidi({1, kDivision, {Track({MidiTempo(0, 125.0)}), Track(Notes())}}, true);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w, "0:00.480 " + w, "0:00.960 " + w}},
        {"no tempo event: 120 a minute (500 ms lies halfway and goes to 520)", [] {
             // Without a tempo event a beat is 500 ms. Tick 480 falls at 500 / 40 = 12.5 steps,
             // and the half goes up to 13, which is 520 ms; tick 960 is 1000 ms, exactly 25 steps.
             return WriteMidi({1, kDivision, {Track(Notes())}}, true);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w, "0:00.520 " + w, "0:01.000 " + w}},
        {"a tempo change", [] {
             // From tick 480 a beat lasts 960 ms, so the note at tick 960 falls at 480 + 960 =
             // 1440 ms. Applying the new tempo to the whole song would give 1920.
             return WriteMidi({1, kDivision, {Track({MidiTempo(0, 125.0), MidiTempo(480, 62.5)}), Track(Notes())}}, true);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w, "0:00.480 " + w, "0:01.440 " + w}},
        {"other channels left out", [] {
             return WriteMidi({1, kDivision, {Track({MidiTempo(0, 125.0)}), Track(Notes())}}, true);
         }, {{36, kWhite}, {38, 600}}, 2, {"0:00.480 600"}},
        {"every channel, one line a step", [] {
             // Both notes at tick 480 share a step, so their events go on one line; a line for
             // each would fail the comparison.
             return WriteMidi({1, kDivision, {Track({MidiTempo(0, 125.0)}), Track(Notes())}}, true);
         }, {{36, kWhite}, {38, 600}}, 0, {"0:00.000 " + w, "0:00.480 " + w + " 600", "0:00.960 " + w}},
        {"the nearest step", [] {
             // At 125 beats a minute a tick is 1 ms: 19 ms rounds to 0, 21 ms to 40, 519 ms to 520.
             return WriteMidi({0, kDivision, {Track({MidiTempo(0, 125.0), MidiNoteOn(19, 0, 36, 1),
                                                      MidiNoteOn(21, 0, 40, 1), MidiNoteOn(519, 0, 36, 1)})}}, false);
         }, {{36, kWhite}, {40, 601}}, 0, {"0:00.000 " + w, "0:00.040 601", "0:00.520 " + w}},
        {"a note-on of velocity 0 is a note-off", [] {
             // Taken as a note-on, the second event would add a mark near 0:00.240.
             return WriteMidi({0, kDivision, {Track({MidiNoteOn(0, 0, 36, 100), MidiNoteOn(240, 0, 36, 0)})}}, true);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w}},
        {"SMPTE time, 25 frames of 40 ticks", [] {
             // A division with its top bit set counts ticks in seconds instead of beats: 0xE7 is
             // -25 as a signed byte, for 25 frames, and 0x28 is 40 ticks a frame. That makes 1000
             // ticks a second, whatever the tempo.
             MidiWriteSong song{0, 0xE728, {Track({MidiNoteOn(0, 0, 36, 1), MidiNoteOn(1000, 0, 36, 1)})}};
             return WriteMidi(song, false);
         }, {{36, kWhite}}, 0, {"0:00.000 " + w, "0:01.000 " + w}},
    };
}

TEST(MidiImport, NotesBecomeMarksOnTheStepGrid)
{
    ASSERT_GE(kWhite, 0);
    for (const ImportCase& c : ImportCases()) {
        SCOPED_TRACE(c.name);
        MidiFile file;
        std::string error;
        ASSERT_TRUE(ReadMidi(c.file(), file, error)) << error;
        const MidiImport import = ImportMidiNotes(file, c.map, c.channel);
        EXPECT_EQ(import.lines, c.lines);
        // The lines are a timeline the compiler takes, each mark on a step.
        std::string text;
        for (const std::string& line : import.lines)
            text += line + "\n";
        // Compiling the lines ties the importer's text to the timeline's grammar, so a change to
        // either one that the other doesn't follow shows up here.
        const TimelineResult compiled = CompileTimeline(text);
        ASSERT_TRUE(compiled.Ok()) << compiled.error;
        for (const Mark& mark : compiled.marks)
            EXPECT_EQ(WrittenPosition(mark.time) % kMusicStepBytes, 0u);
    }
}

TEST(MidiImport, TheMarksGoAmongTheTimelinesLinesInTimeOrder)
{
    // Filled by hand: `times` holds the seconds of the line at the same index in `lines`, so the
    // two must stay the same length and order.
    MidiImport import;
    import.lines = {"0:00.500 white-flash", "0:02.000 7", "0:09.000 8"};
    import.times = {0.5, 2.0, 9.0};
    const std::string text = "# a comment\ntempo 120\n\n1.1 3\n0:02.000 4  # the second\n2.1 5\n";
    std::string merged, error;
    ASSERT_TRUE(MergeIntoTimeline(text, import, merged, error)) << error;
    // At tempo 120 and four beats a bar, 2.1 lies at 2 s, the same time as the written 0:02.000.
    // The imported mark at 2 s goes after both, 0.5 s goes between 1.1 and them, and 9 s goes at
    // the end. Comments, the blank line and spacing survive unchanged.
    EXPECT_EQ(merged, "# a comment\ntempo 120\n\n1.1 3\n0:00.500 white-flash\n0:02.000 4  # the second\n"
                      "2.1 5\n0:02.000 7\n0:09.000 8\n");
    // A timeline that doesn't compile is refused, since its lines have no times to merge by.
    EXPECT_FALSE(MergeIntoTimeline("1.1 nosuchevent\n", import, merged, error));
}

TEST(MidiImport, MappingsNameAnEventOrItsNumber)
{
    NoteMapping mapping;
    std::string error;
    EXPECT_TRUE(ParseNoteMapping("36=white-flash", mapping, error));
    EXPECT_EQ(mapping.note, 36);
    EXPECT_EQ(mapping.event, kWhite);
    // The highest note and the highest event number accepted; the refused list below has the next
    // value of each, 128 and 640.
    EXPECT_TRUE(ParseNoteMapping("127=639", mapping, error));
    EXPECT_EQ(mapping.event, 639);
    for (const char* bad : {"36", "128=3", "36=640", "36=no-such-event", "=3", "x=3"})
        EXPECT_FALSE(ParseNoteMapping(bad, mapping, error)) << bad;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    // Taking ints lets character literals and values such as 0xFF share one braced list without
    // narrowing errors.
    std::vector<uint8_t> out;
    for (const int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// A format-0 file of one track whose body is `body`.
std::vector<uint8_t> OneTrack(const std::vector<uint8_t>& body, int format = 0, int tracks = 1)
{
    // The header chunk fills bytes 0 to 13, the track's tag 14 to 17 and its length 18 to 21.
    // `format` and `tracks` change only what the header claims: one track chunk follows whatever
    // they say, which is how the rows with a mismatch are made.
    std::vector<uint8_t> out = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, 0x01, 0xE0,
                                      'M', 'T', 'r', 'k'});
    const auto n = static_cast<uint32_t>(body.size());
    // MIDI lengths are big-endian, so the highest byte goes first: a body of 8 bytes gives 0, 0,
    // 0, 8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// `problem` is a part of the expected message, not all of it, so the wording around it may change.
struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;
};

TEST(MidiImport, DamagedFilesAreRefusedWithTheirProblem)
{
    // A delta time of 0 and the end-of-track event, the smallest body a track can have; the rows
    // using it are damaged only in their header.
    const std::vector<uint8_t> end = Bytes({0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> whole = OneTrack(Bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
    std::vector<uint8_t> longTrack = whole;
    // Byte 21 is the lowest of the four length bytes, so the length goes from 8 to 64 while the
    // body keeps its 8 bytes.
    longTrack[21] = 0x40;  // the track's length says more than the file holds
    const DamagedCase cases[] = {
        {"empty", {}, "no MThd header"},
        {"another kind of file", Bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0}), "no MThd header"},
        {"a header cut short", Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}), "the header is cut short"},
        {"format 2", OneTrack(end, 2), "format 2"},
        {"format 0 with two tracks", OneTrack(end, 0, 2), "format 0 with 2 tracks"},
        {"a track missing", OneTrack(end, 1, 2), "track 2 of 2 is missing"},
        {"a track longer than the file", longTrack, "says 64 bytes but 8 remain"},
        {"a data byte first", OneTrack(Bytes({0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})), "no status before it"},
        {"a delta time of five bytes", OneTrack(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00})),
         "longer than four bytes"},
        {"no end of track", OneTrack(Bytes({0x00, 0x90, 0x3C, 0x40})), "without its end-of-track event"},
        {"an event cut by the track's end", OneTrack(Bytes({0x00, 0x90, 0x3C})), "ends inside an event"},
        {"a data byte above 127", OneTrack(Bytes({0x00, 0x90, 0x3C, 0xC0, 0x00, 0xFF, 0x2F, 0x00})),
         "data byte 0xC0 above 127"},
        {"a tempo of two bytes", OneTrack(Bytes({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00})),
         "a tempo event of 2 bytes"},
        {"a tempo of zero", OneTrack(Bytes({0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 0x00, 0xFF, 0x2F, 0x00})),
         "a tempo of 0 microseconds"},
        {"a real-time status", OneTrack(Bytes({0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00})), "status byte 0xF8"},
        {"a meta event past the end", OneTrack(Bytes({0x00, 0xFF, 0x01, 0x7F, 'a', 'b'})), "runs past the track's end"},
        {"no time division", Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0}), "a time division of 0"},
    };
    MidiFile file;
    std::string error;
    // The undamaged file must be read first: otherwise a mistake in OneTrack could make rows fail
    // to read for a reason other than their damage.
    ASSERT_TRUE(ReadMidi(whole, file, error)) << error;
    ASSERT_EQ(file.notes.size(), 1u);
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a row can't pass on the message left by the one before.
        error.clear();
        EXPECT_FALSE(ReadMidi(c.bytes, file, error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        // The message must stay on one line, without a newline even at its end.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(MidiImport, AChunkOfAnotherKindIsPassedOver)
{
    std::vector<uint8_t> bytes = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                        'X', 'f', 'I', 'h', 0, 0, 0, 2, 7, 7});
    const std::vector<uint8_t> track = OneTrack(Bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
    // Skipping 14 bytes drops the second header and appends only the track chunk. The file then
    // claims one track and holds two chunks after its header, so the unknown one must be stepped
    // over by its length of 2 and not counted as the track.
    bytes.insert(bytes.end(), track.begin() + 14, track.end());
    MidiFile file;
    std::string error;
    ASSERT_TRUE(ReadMidi(bytes, file, error)) << error;
    EXPECT_EQ(file.notes.size(), 1u);
}

} // namespace
