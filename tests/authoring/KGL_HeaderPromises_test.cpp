// What the authoring headers promise, each checked where it could break: the selection an undo
// leaves, every record key, nothing placed at or after the music's end, the .bak of a run's
// first save, and the event range the document takes.
#include "authoring/KGL_MarkEditor.h"
#include "authoring/KGL_Snap.h"
#include "authoring/KGL_TimelineDoc.h"
#include "authoring/KGL_TimelineSave.h"

#include "engine/KGL_EventTable.h"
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

MarkEditor Opened(const std::string& text, uint32_t musicEnd = 0)
{
    MarkEditor editor;
    std::string error;
    EXPECT_TRUE(editor.Open({ScratchFile("promises.txt", text), 0.0, musicEnd}, {}, error)) << error;
    return editor;
}

int Event(const char* name)
{
    return FindEvent(std::string_view(name))->number;
}

// After an undo or a redo the selected mark is the last one at or before the position the play
// head returns to: the mark the edit was about when it is there, none when no mark lies that early.
TEST(MarkEditorPromises, UndoAndRedoSelectTheLastMarkAtOrBeforeWhereThePlayHeadReturns)
{
    MarkEditor editor = Opened("tempo 120\n0:01.000 scene-drim\n0:04.000 white-flash\n");
    ASSERT_TRUE(editor.Move(1, 8.0).Ok());  // white-flash: 4 s -> 8 s
    ASSERT_TRUE(editor.Add(2.0, "white-flash").Ok());
    ASSERT_TRUE(editor.Add(0.4, "white-flash").Ok());

    const struct {
        bool undo;
        uint32_t returnsTo;
        int selected;
        const char* what;
    } steps[] = {
        {true, 10 * kStep, -1, "the add at 0.4 s undone: no mark lies at or before it"},
        {true, 2 * kSecond, 0, "the add at 2 s undone: the mark at 1 s is the last before it"},
        {true, 4 * kSecond, 1, "the move undone: the mark is back at 4 s, and selected"},
        {false, 8 * kSecond, 1, "the move redone: the mark at 8 s"},
        {false, 2 * kSecond, 1, "the add at 2 s redone: that mark"},
        {false, 10 * kStep, 0, "the add at 0.4 s redone: that mark, now the first"},
    };
    for (const auto& step : steps) {
        editor.Select(-1);
        const MarkEditResult r = step.undo ? editor.Undo() : editor.Redo();
        ASSERT_TRUE(r.Ok()) << r.answer;
        EXPECT_EQ(r.seek, std::optional<uint32_t>(step.returnsTo)) << step.what;
        EXPECT_EQ(editor.Selected(), step.selected) << step.what;
    }
}

// Record mode's keys are 1 to 9, each tapping the event bound to it; no other key is bound, and
// an event outside the event numbers unbinds the key.
TEST(MarkEditorPromises, EveryRecordKeyFromOneToNineTapsItsOwnEvent)
{
    MarkEditor editor = Opened("tempo 120\n");
    const std::span<const EventInfo> table = EventTable();
    ASSERT_GE(table.size(), 9u);
    for (int key = 1; key <= 9; ++key)
        editor.BindRecordKey(key, table[static_cast<size_t>(key - 1)].number);
    for (int key = 1; key <= 9; ++key) {
        const EventInfo& row = table[static_cast<size_t>(key - 1)];
        EXPECT_EQ(editor.RecordKeyEvent(key), row.number) << key;
        const MarkEditResult r = editor.TapKey(key, static_cast<uint32_t>(key) * kSecond);
        ASSERT_TRUE(r.Ok()) << key << ": " << r.answer;
        const Mark& placed = editor.Doc().Marks()[static_cast<size_t>(editor.Selected())];
        EXPECT_EQ(placed.event, row.number) << key;
        EXPECT_EQ(WrittenPosition(placed.time), static_cast<uint32_t>(key) * kSecond) << key;
    }
    for (int key : {0, 10, -1}) {
        editor.BindRecordKey(key, 1);
        EXPECT_EQ(editor.RecordKeyEvent(key), -1) << key;
        EXPECT_EQ(editor.TapKey(key, kSecond).answer, "error no event on record key " + std::to_string(key));
    }
    editor.BindRecordKey(9, kEventCount - 1);
    EXPECT_EQ(editor.RecordKeyEvent(9), kEventCount - 1);
    editor.BindRecordKey(9, kEventCount);
    EXPECT_EQ(editor.RecordKeyEvent(9), -1);
    editor.BindRecordKey(9, -1);
    EXPECT_EQ(editor.RecordKeyEvent(9), -1);
}

// With the music's length known, no grid and no time puts a mark at or after the end: the last
// grid point before it is taken, on the step grid, so a step still fires it.
TEST(SnapPromises, NothingLandsAtOrAfterTheMusicsEnd)
{
    const TimelineClock clock;
    // Beats at 120 bpm are 12.5 steps long: a beat just before an end on a step rounds onto the end.
    const uint32_t ends[] = {10 * kSecond, 10 * kSecond + 1, 10 * kSecond + kStep / 2, kStep,
                             kStep + 4,    4 * kSecond,      13 * kStep,               63 * kStep};
    for (const uint32_t end : ends) {
        for (const SnapGrid grid : {SnapGrid::Off, SnapGrid::Beat, SnapGrid::HalfBeat, SnapGrid::QuarterBeat}) {
            for (double seconds = -0.5; seconds < static_cast<double>(end) / kSecond + 3.0; seconds += 0.01) {
                const uint32_t placed = PlaceOnGrid(seconds, grid, 120.0, end, clock);
                ASSERT_LT(placed, end) << seconds << " s, grid " << SnapGridName(grid) << ", end " << end;
                ASSERT_EQ(placed % kStep, 0u) << seconds << " s, grid " << SnapGridName(grid) << ", end " << end;
            }
        }
    }
    const struct {
        double seconds;
        SnapGrid grid;
        uint32_t end;
        uint32_t placed;
    } cases[] = {
        {10.0, SnapGrid::Off, 10 * kSecond, 249 * kStep},   // the end on a step: the step before it
        {9.99, SnapGrid::Off, 10 * kSecond, 249 * kStep},
        {10.0, SnapGrid::Beat, 10 * kSecond, 238 * kStep},  // the end on a beat: the beat before, 9.5 s
        {9.9, SnapGrid::HalfBeat, 10 * kSecond, 244 * kStep},  // 9.75 s, 243.75 steps
        {30.0, SnapGrid::QuarterBeat, 10 * kSecond, 247 * kStep},  // 9.875 s
        {10.0, SnapGrid::Off, 10 * kSecond + 1, 250 * kStep},  // one byte past a step: that step
        {1.0, SnapGrid::Beat, kStep, 0},
        {0.5, SnapGrid::Beat, 13 * kStep, 12 * kStep},  // the beat at 12.5 steps would round onto the end
        {2.5, SnapGrid::HalfBeat, 63 * kStep, 62 * kStep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnGrid(c.seconds, c.grid, 120.0, c.end, clock), c.placed) << c.seconds << " s, end " << c.end;
    // The editor places through the same rule, by the keys too.
    MarkEditor editor = Opened("tempo 120\n0:09.000 white-flash\n", 10 * kSecond);
    // (24 steps after the flash at 9 s, whose plane still runs: the answer says it will be ignored.)
    EXPECT_EQ(editor.Add(10.0, "white-flash").answer,
              "ok mark 1 0:09.960 5.4 white-flash; ignored: its plane is still running the flash before it");
    EXPECT_EQ(editor.MoveBySteps(0, 100).answer,
              "ok mark 1 0:09.960 5.4 white-flash; fires on step 251, later than written: it shares a step; ignored: "
              "its plane is still running the flash before it");
    ASSERT_TRUE(editor.SetSnap("1").Ok());
    EXPECT_EQ(editor.MoveByGrid(0, 4).answer, "ok mark 0 0:09.520 5.4 white-flash");
}

// Only the first save of a run keeps the file it replaces as NAME.bak: later saves of the run
// leave that .bak alone, and the next run's first save keeps what the last run saved.
TEST(TimelineSavePromises, OnlyTheFirstSaveOfARunKeepsTheFileItReplacesAsBak)
{
    const std::string dir = TempPath("bak-promise");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TimelineSavePaths paths{dir + "/timeline.txt", dir + "/actions.bin"};
    const std::string before = "tempo 120\n1.1 scene-drim\n";
    std::ofstream(paths.text, std::ios::binary) << before;
    std::ofstream(paths.marks, std::ios::binary) << "not marks";

    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenText(before, error)) << error;
    TimelineSaver run;
    ASSERT_TRUE(doc.Add(100 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(run.Save(doc, paths, error)) << error;
    const std::string first = ReadText(paths.text);
    const std::string firstMarks = ReadText(paths.marks);
    EXPECT_EQ(ReadText(paths.text + ".bak"), before);
    EXPECT_EQ(ReadText(paths.marks + ".bak"), "not marks");

    ASSERT_TRUE(doc.Add(200 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(run.Save(doc, paths, error)) << error;
    EXPECT_NE(ReadText(paths.text), first);
    EXPECT_EQ(ReadText(paths.text + ".bak"), before) << "a later save of the run replaced the .bak";
    EXPECT_EQ(ReadText(paths.marks + ".bak"), "not marks");

    const std::string second = ReadText(paths.text);
    const std::string secondMarks = ReadText(paths.marks);
    TimelineSaver nextRun;
    ASSERT_TRUE(doc.Add(300 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(nextRun.Save(doc, paths, error)) << error;
    EXPECT_EQ(ReadText(paths.text + ".bak"), second);
    EXPECT_EQ(ReadText(paths.marks + ".bak"), secondMarks);
    EXPECT_NE(secondMarks, firstMarks);
}

// A save of a run to a path not saved before keeps that path's old file, whatever was saved elsewhere.
TEST(TimelineSavePromises, TheFirstSaveToEachPathKeepsItsOwnBak)
{
    const std::string dir = TempPath("bak-paths");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TimelineSavePaths home = SavePathsFor(dir + "/home.txt");
    const TimelineSavePaths other = SavePathsFor(dir + "/other.txt");
    EXPECT_EQ(other.marks, dir + "/other.bin");
    std::ofstream(other.text, std::ios::binary) << "tempo 90\n";
    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenText("tempo 120\n1.1 scene-drim\n", error)) << error;
    TimelineSaver run;
    ASSERT_TRUE(run.Save(doc, home, error)) << error;
    EXPECT_FALSE(fs::exists(home.text + ".bak"));  // nothing was replaced
    ASSERT_TRUE(run.Save(doc, other, error)) << error;
    EXPECT_EQ(ReadText(other.text + ".bak"), "tempo 90\n");
    ASSERT_TRUE(doc.Add(50 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(run.Save(doc, home, error)) << error;
    EXPECT_FALSE(fs::exists(home.text + ".bak")) << "the run's second save of home kept a .bak";
}

// The document takes the event numbers 0..kEventCount - 1, and says so in the words it refuses with.
TEST(TimelineDocPromises, EventsOutsideTheEventNumbersAreRefusedWithTheRange)
{
    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenText("tempo 120\n", error)) << error;
    EXPECT_TRUE(doc.Add(kStep, kEventCount - 1).ok);
    for (const int event : {kEventCount, -1, 100000}) {
        const TimelineEdit edit = doc.Add(kStep, event);
        EXPECT_FALSE(edit.ok);
        EXPECT_EQ(edit.error, "event " + std::to_string(event) + " outside 0..639");
    }
    EXPECT_EQ(doc.MarkCount(), 1);
    EXPECT_EQ(EventOfWord(std::to_string(kEventCount - 1)), kEventCount - 1);
    EXPECT_EQ(EventOfWord(std::to_string(kEventCount)), -1);
}

// An undo ends the take it falls in: taps after it are an undo step of their own, and the
// edits before the take stay where they were.
TEST(TimelineDocPromises, AnUndoInsideATakeEndsItSoLaterTapsNeverJoinAnOlderStep)
{
    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenText("tempo 120\n", error)) << error;
    ASSERT_TRUE(doc.Add(10 * kStep, Event("white-flash")).ok);
    doc.BeginTake();
    ASSERT_TRUE(doc.Add(20 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(doc.Add(30 * kStep, Event("white-flash")).ok);
    EXPECT_EQ(doc.Undo(), std::optional<uint32_t>(20 * kStep));  // the take so far, at once
    EXPECT_FALSE(doc.InTake());
    ASSERT_TRUE(doc.Add(40 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(doc.Add(50 * kStep, Event("white-flash")).ok);
    EXPECT_EQ(doc.MarkCount(), 3);
    EXPECT_EQ(doc.Undo(), std::optional<uint32_t>(50 * kStep));
    EXPECT_EQ(doc.Undo(), std::optional<uint32_t>(40 * kStep));
    ASSERT_EQ(doc.MarkCount(), 1);
    EXPECT_EQ(WrittenPosition(doc.Marks()[0].time), 10 * kStep);
}

// Select takes a mark's index, and anything else is no selection.
TEST(MarkEditorPromises, SelectingOutsideTheMarksSelectsNone)
{
    MarkEditor editor = Opened("tempo 120\n0:01.000 scene-drim\n0:04.000 white-flash\n");
    for (const auto& [index, selected] : std::vector<std::pair<int, int>>{{1, 1}, {2, -1}, {0, 0}, {-2, -1}, {99, -1}}) {
        editor.Select(index);
        EXPECT_EQ(editor.Selected(), selected) << index;
    }
}

// The picker lists the names that begin with the query first, each group in the table's order.
TEST(MarkEditorPromises, PickedEventsBeginningWithTheQueryComeFirstThenInTheTablesOrder)
{
    for (const std::string query : {"camera", "white", "e", "CAMERA", ""}) {
        const std::vector<const EventInfo*> picked = PickEvents(query);
        std::string lower = query;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::vector<const EventInfo*> starting, holding;
        for (const EventInfo& row : EventTable()) {
            const std::string name = row.name;
            if (name.find(lower) == std::string::npos)
                continue;
            (name.rfind(lower, 0) == 0 ? starting : holding).push_back(&row);
        }
        starting.insert(starting.end(), holding.begin(), holding.end());
        EXPECT_EQ(picked, starting) << query;
    }
    EXPECT_EQ(PickEvents("").size(), EventTable().size());
    // "camera" begins some names and lies inside others that come earlier in the table.
    std::vector<std::string> camera;
    for (const EventInfo* row : PickEvents("camera"))
        camera.push_back(row->name);
    EXPECT_EQ(camera, (std::vector<std::string>{"camera-0", "camera-1", "camera-2", "camera-3", "stun-camera-1",
                                                "stun-camera-2", "stun-camera-3", "drim-camera-4"}));
}

// A timeline file that cannot be read or compiled is refused with "PATH: reason".
TEST(TimelineDocPromises, ATimelineFileIsRefusedWithItsPathBeforeTheReason)
{
    std::vector<Mark> marks;
    std::string error;
    const std::string missing = TempPath("no-such-timeline.txt");
    fs::remove(missing);
    EXPECT_FALSE(CompileTimelineFile(missing, marks, error));
    EXPECT_EQ(error, missing + ": cannot read the timeline");
    const std::string broken = ScratchFile("broken-timeline.txt", "tempo 120\n1.1 no-such-event\n");
    EXPECT_FALSE(CompileTimelineFile(broken, marks, error));
    EXPECT_EQ(error, broken + ": line 2: unknown event name 'no-such-event'");
    const std::string good = ScratchFile("good-timeline.txt", "tempo 120\n2.1 white-flash\n");
    ASSERT_TRUE(CompileTimelineFile(good, marks, error)) << error;
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].time, MarkPosition(2 * kSecond));  // stored to fire on the step at 2 s
    EXPECT_EQ(PlaceOnGrid(-3.0, SnapGrid::Beat, 120.0, 0, TimelineClock()), 0u);  // before 0: on 0
}

} // namespace
