// The authoring operations as the keys and control lines reach them: each answers its line and
// says where the play head goes; placements snap to the chosen grid; taps land where they were
// heard; a take is one undo step; a studio started from the marks file saves a new text.
#include "authoring/KGL_MarkEditor.h"

#include "engine/KGL_MarksWriter.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStep = 7056;
constexpr uint32_t kSecond = 176400;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The frame a placement shows is the step its mark fires on: the first whose position is above
// the mark's (a lone mark, no other in its way).
void ExpectShowsTheStepItFiresOn(const MarkEditResult& r, const MarkEditor& editor)
{
    ASSERT_TRUE(r.seek.has_value());
    ASSERT_GE(editor.Selected(), 0);
    const uint32_t time = editor.Doc().Marks()[static_cast<size_t>(editor.Selected())].time;
    EXPECT_GT(*r.seek, time);
    EXPECT_LE(*r.seek, time + kStep);
    EXPECT_EQ(*r.seek % kStep, 0u);
}

MarkEditor Opened(const std::string& text, double bpm = 0.0, uint32_t musicEnd = 0)
{
    MarkEditor editor;
    std::string error;
    EXPECT_TRUE(editor.Open({ScratchFile("editor.txt", text), bpm, musicEnd}, {}, error)) << error;
    return editor;
}

TEST(MarkEditor, CommandsAnswerTheirLineAndSayWhereThePlayHeadGoes)
{
    MarkEditor editor = Opened("# two marks\ntempo 120\n\n1.1 scene-drim\n3.1 white-flash  # the downbeat\n");
    EXPECT_EQ(editor.List(), (std::vector<std::string>{"0 0:00.000 1.1 scene-drim", "1 0:04.000 3.1 white-flash"}));

    EXPECT_EQ(editor.SetSnap("1").answer, "ok snap 1");
    MarkEditResult r = editor.Add(10.1, "white-flash");
    EXPECT_EQ(r.answer, "ok mark 2 0:10.000 6.1 white-flash");
    EXPECT_TRUE(r.marksChanged);
    ExpectShowsTheStepItFiresOn(r, editor);
    EXPECT_EQ(editor.Selected(), 2);

    EXPECT_EQ(editor.SetSnap("2").answer, "ok snap 2");
    r = editor.Move(1, 20.26);  // the nearest half beat, 20.25 s, on the step grid
    EXPECT_EQ(r.answer, "ok mark 2 0:20.240 11.1 white-flash");
    ExpectShowsTheStepItFiresOn(r, editor);

    r = editor.Delete(0);
    EXPECT_EQ(r.answer, "ok marks 2");
    EXPECT_EQ(r.seek, std::optional<uint32_t>(0u));

    r = editor.Undo();
    EXPECT_EQ(r.answer, "ok undo pos 0 marks 3");
    r = editor.Undo();
    EXPECT_EQ(r.answer, "ok undo pos " + std::to_string(4 * kSecond) + " marks 3");  // back where the mark was
    r = editor.Redo();
    EXPECT_EQ(r.answer, "ok redo pos " + std::to_string(506 * kStep) + " marks 3");
    EXPECT_TRUE(r.marksChanged);

    const std::pair<MarkEditResult, std::string> refused[] = {
        {editor.Add(1.0, "no-such-event"), "error unknown event 'no-such-event'"},
        {editor.SetSnap("3"), "error snap takes 1, 2, 4, onset or off"},
        {editor.Delete(3), "error no mark 3 (0..2)"},
        {editor.Move(-1, 1.0), "error no mark -1 (0..2)"},
        {editor.MoveBySteps(9, 1), "error no mark 9 (0..2)"},
    };
    for (const auto& [result, answer] : refused) {
        EXPECT_EQ(result.answer, answer);
        EXPECT_FALSE(result.marksChanged);
    }
    EXPECT_EQ(editor.Snap(), SnapGrid::HalfBeat);

    const std::string saved = TempPath("editor-saved.txt");
    r = editor.Save(saved);
    EXPECT_EQ(r.answer, "ok saved " + saved + " " + TempPath("editor-saved.bin"));
    const TimelineResult compiled = CompileTimeline(ReadText(saved));
    ASSERT_TRUE(compiled.Ok());
    EXPECT_EQ(EncodeMarks(compiled.marks), editor.MarksFile());
    EXPECT_EQ(ReadText(saved).rfind("# two marks\ntempo 120\n\n1.1 scene-drim\n", 0), 0u) << ReadText(saved);
    EXPECT_FALSE(editor.Modified());
}

// Taps at known heard positions: on the step grid with snapping off, on the quarter beats with
// it; never past the music's end; the whole take undone at once.
TEST(MarkEditor, TapsLandWhereTheyWereHeardAndATakeIsOneUndo)
{
    MarkEditor editor = Opened("tempo 120\n1.1 scene-drim\n", 0.0, 10 * kSecond);
    editor.BeginTake();
    const struct {
        const char* snap;
        uint32_t heard;
        uint32_t placed;
    } taps[] = {
        {"off", kSecond + 2000, kSecond},                    // 1.011 s: step 25
        {"off", kSecond + 5000, kSecond + kStep},            // 1.028 s: step 26
        {"4", 2 * kSecond + 30000, 2 * kSecond + 3 * kStep}, // 2.17 s: quarter beat 2.125 s, 53.125 steps
        {"4", 9 * kSecond + 170000, 247 * kStep},            // 9.96 s: the 10 s beat is the end; 9.875 s
        {"off", 12 * kSecond, 249 * kStep},                  // heard past the end
    };
    for (const auto& tap : taps) {
        ASSERT_TRUE(editor.SetSnap(tap.snap).Ok());
        const MarkEditResult r = editor.Tap("white-flash", tap.heard);
        ASSERT_TRUE(r.Ok()) << r.answer;
        if (tap.placed != 249 * kStep)  // the last lands on the second to last's step: it fires a step later
            ExpectShowsTheStepItFiresOn(r, editor);
        EXPECT_EQ(WrittenPosition(editor.Doc().Marks()[static_cast<size_t>(editor.Selected())].time), tap.placed);
    }
    editor.EndTake();
    EXPECT_EQ(editor.Doc().MarkCount(), 6);
    EXPECT_TRUE(editor.Undo().Ok());
    EXPECT_EQ(editor.Doc().MarkCount(), 1);
    EXPECT_FALSE(editor.Modified());
}

TEST(MarkEditor, MoveKeysGoByStepsAndByTheGrid)
{
    MarkEditor editor = Opened("tempo 120\n0:00.960 white-flash\n", 125.0);  // --bpm 125: 0.48 s beats, 12 steps
    EXPECT_EQ(editor.BeatsPerMinute(), 125.0);
    EXPECT_EQ(editor.List(), std::vector<std::string>{"0 0:00.960 1.3 white-flash"});
    const struct {
        const char* snap;
        bool byGrid;
        int amount;
        uint32_t placed;
    } moves[] = {
        {"off", true, 1, 36 * kStep},   // snapping off: whole beats
        {"off", true, -2, 12 * kStep},
        {"off", false, -1, 11 * kStep},
        {"4", true, 1, 15 * kStep},     // from the nearest quarter (12 steps) one quarter on
        {"off", false, -20, 0},         // not before the start
    };
    for (const auto& move : moves) {
        ASSERT_TRUE(editor.SetSnap(move.snap).Ok());
        const MarkEditResult r = move.byGrid ? editor.MoveByGrid(0, move.amount) : editor.MoveBySteps(0, move.amount);
        ASSERT_TRUE(r.Ok()) << r.answer;
        EXPECT_EQ(WrittenPosition(editor.Doc().Marks()[0].time), move.placed);
    }
}

// Without --timeline the marks file is the source: the first save writes a new timeline.txt
// (with a tempo line) beside the production and the marks file in its place.
TEST(MarkEditor, StartedFromTheMarksFileSavesANewTextBesideTheProduction)
{
    const std::string production = TempPath("editor-production");
    fs::remove_all(production);
    fs::create_directories(production + "/escena");
    const std::vector<Mark> marks = {{0, 2}, {MarkPosition(kSecond), 20}, {MarkPosition(kSecond + 4), 20}};
    const std::vector<uint8_t> file = EncodeMarks(marks);
    MarkEditor editor;
    std::string error;
    ASSERT_TRUE(editor.Open({"", 0.0, 0}, file, error)) << error;
    ASSERT_TRUE(editor.Add(3.0, "black-flash").Ok());
    const fs::path previous = fs::current_path();
    fs::current_path(production);
    const MarkEditResult r = editor.Save();
    fs::current_path(previous);
    EXPECT_EQ(r.answer, "ok saved timeline.txt escena/actions.bin");
    const std::string text = ReadText(production + "/timeline.txt");
    EXPECT_EQ(text.rfind("tempo 120\n", 0), 0u) << text;
    const TimelineResult compiled = CompileTimeline(text);
    ASSERT_TRUE(compiled.Ok()) << compiled.error;
    EXPECT_EQ(EncodeMarks(compiled.marks), editor.MarksFile());
    const std::string bin = ReadText(production + "/escena/actions.bin");
    EXPECT_EQ(std::vector<uint8_t>(bin.begin(), bin.end()), editor.MarksFile());
    ASSERT_TRUE(editor.Undo().Ok());
    EXPECT_EQ(editor.MarksFile(), file);
}

TEST(MarkEditor, AMissingOrBrokenTimelineIsRefusedWithTheReason)
{
    MarkEditor editor;
    std::string error;
    EXPECT_FALSE(editor.Open({TempPath("no-such.txt"), 0.0, 0}, {}, error));
    EXPECT_NE(error.find("no-such.txt: cannot read the timeline"), std::string::npos) << error;
    EXPECT_FALSE(editor.Open({ScratchFile("broken.txt", "1.1 nothing\n"), 0.0, 0}, {}, error));
    EXPECT_NE(error.find("broken.txt: line 1: unknown event name 'nothing'"), std::string::npos) << error;
}

} // namespace

namespace {

std::vector<std::string> Names(const std::vector<const EventInfo*>& rows)
{
    std::vector<std::string> names;
    for (const EventInfo* row : rows)
        names.push_back(row->name);
    return names;
}

TEST(EventPicker, NamesHoldingEveryWordWithThoseStartingWithItFirst)
{
    EXPECT_EQ(PickEvents("").size(), EventTable().size());
    const std::vector<std::string> flashes = Names(PickEvents("FLASH"));
    ASSERT_FALSE(flashes.empty());
    for (const std::string& name : flashes)
        EXPECT_NE(name.find("flash"), std::string::npos) << name;
    const std::vector<std::string> white = Names(PickEvents("white"));
    ASSERT_GE(white.size(), 2u);
    EXPECT_EQ(white.front().rfind("white", 0), 0u);
    const std::vector<std::string> both = Names(PickEvents("flash white"));
    EXPECT_NE(std::find(both.begin(), both.end(), "white-flash"), both.end());
    for (const std::string& name : both)
        EXPECT_NE(name.find("white"), std::string::npos) << name;
    EXPECT_TRUE(PickEvents("no-event-is-called-this").empty());
}

TEST(MarkEditor, RecordKeysTapTheirEvents)
{
    MarkEditor editor = Opened("tempo 120\n");
    editor.BindRecordKey(1, FindEvent(std::string_view("white-flash"))->number);
    editor.BindRecordKey(10, 5);  // no such key
    EXPECT_EQ(editor.RecordKeyEvent(10), -1);
    EXPECT_EQ(editor.TapKey(2, kSecond).answer, "error no event on record key 2");
    const MarkEditResult r = editor.TapKey(1, kSecond);
    EXPECT_EQ(r.answer, "ok mark 0 0:01.000 1.3 white-flash");
}

} // namespace
