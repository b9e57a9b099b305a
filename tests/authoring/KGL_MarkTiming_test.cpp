// What the audience sees of the marks: the step each fires on, the peak and end of its effect,
// and the three things that do not happen as written (after the end, a shared step, a flash
// retriggered while its plane runs); and the editing of several marks at once.
#include "authoring/KGL_MarkEditor.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"

#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>


namespace {

// Checks two layers: TimeMarks, fed plain marks from tables of cases, and MarkEditor, driven
// through selections, shifts, the clipboard and snapping on a short text. Both take their flash
// lengths from TestEnvelope, so the expected steps can be worked out by hand. The editor tests
// start from Opened, which writes a scratch file, opens it and hands over those envelopes. Within
// an editor test the order of calls matters, since each edit works on the selection and the copied
// marks that earlier calls left. Positions are bytes of music: 7056 to a step, 176400 to a second,
// so 25 steps to a second.
constexpr uint32_t kStep = 7056;
constexpr uint32_t kSecond = 176400;
// These must equal the event table's numbers, because the editor tests write events by name and
// then compare the compiled marks, and look up their envelopes, by number.
constexpr int kWhite = 20, kBlack = 21, kSceneDrim = 2;

// A white flash: plane 0, 10 steps rising (its peak 9 after the one it fires on), 17 falling;
// a black one: plane 1, 5 and 25; everything else acts on its own step.
const EventEnvelope& TestEnvelope(int event)
{
    // Static, because the function returns a reference that callers may read after it has
    // returned.
    static const EventEnvelope white{kWhite, EventKind::Flash, 0, 10, 17, {}};
    static const EventEnvelope black{kBlack, EventKind::Flash, 1, 5, 25, {}};
    static const EventEnvelope act{};
    return event == kWhite ? white : event == kBlack ? black : act;
}

// Step n begins at byte (n - 1) * kStep, and a mark fires on the first step that begins above its
// time, which is time / kStep + 2 in whole numbers. Time 10 * kStep gives 12, as step 11 begins
// exactly there and not above it; one byte less gives 9 + 2 = 11. A mark whose step is taken moves
// to the next one and counts as late.
TEST(MarkTiming, EachMarkFiresOnTheFirstStepAboveItAndOneAStep)
{
    // An end of 0 sets no limit. Otherwise a mark is after the end when its own step begins at the
    // end or later: with the end at 10 * kStep, time 10 * kStep - 1 belongs to step 11, which
    // begins right there. In the last case the second mark is pushed to step 12, beyond the end,
    // but its own step 11 begins a byte before it, so it is only late.
    const struct {
        const char* what;
        std::vector<Mark> marks;
        uint32_t end;
        std::vector<uint32_t> fire;
        std::vector<int> late, afterEnd;
    } cases[] = {
        {"one step's position fires on the step after", {{10 * kStep, kSceneDrim}}, 0, {12}, {0}, {0}},
        {"a byte below fires on that step", {{10 * kStep - 1, kSceneDrim}}, 0, {11}, {0}, {0}},
        {"a mark at 0 fires on step 2", {{0, kSceneDrim}}, 0, {2}, {0}, {0}},
        {"three on one step: the steps after, in order",
         {{10 * kStep - 1, kSceneDrim}, {10 * kStep - 1, kWhite}, {10 * kStep - 1, kSceneDrim}},
         0,
         {11, 12, 13},
         {0, 1, 1},
         {0, 0, 0}},
        {"at the end and after it never fire", {{9 * kStep - 1, kSceneDrim}, {10 * kStep - 1, kSceneDrim}, {20 * kStep, kSceneDrim}},
         10 * kStep, {10, 11, 22}, {0, 0, 0}, {0, 1, 1}},
        {"pushed past the end by a shared step: late, its written time before the end",
         {{10 * kStep - 2, kSceneDrim}, {10 * kStep - 2, kSceneDrim}}, 10 * kStep + 1, {11, 12}, {0, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        const std::vector<MarkTiming> t = TimeMarks(c.marks, kStep, c.end, TestEnvelope);
        // Fatal on purpose: the loop below indexes the expected lists by the size of the result.
        ASSERT_EQ(t.size(), c.fire.size()) << c.what;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].fireStep, c.fire[i]) << c.what << " mark " << i;
            EXPECT_EQ(t[i].late, c.late[i] != 0) << c.what << " mark " << i;
            EXPECT_EQ(t[i].afterEnd, c.afterEnd[i] != 0) << c.what << " mark " << i;
        }
    }
}

// A flash keeps its plane busy for its rise and fall together, 10 + 17 = 27 steps for white. Fired
// on step 100, it occupies steps 100 to 126, so a second one on 126 is ignored and one on 127
// runs.
TEST(MarkTiming, AFlashWhosePlaneStillRunsIsIgnoredAndOnlyTheCurrentPlaneRuns)
{
    // Gives a mark that fires on exactly the step named: at(100) is 99 * kStep - 1, and step 100
    // begins one byte above that.
    auto at = [](uint32_t step, int event) { return Mark{(step - 1) * kStep - 1, event}; };
    // In the third case white has run only 3 of its 27 steps when black takes over on step 103.
    // Black needs 30 steps, up to 133, so by step 140 white is still unfinished, although 40 steps
    // have passed since it fired.
    const struct {
        const char* what;
        std::vector<Mark> marks;
        std::vector<int> ignored;
    } cases[] = {
        {"a white flash 26 steps after the last: still running", {at(100, kWhite), at(126, kWhite)}, {0, 1}},
        {"27 steps after: the plane is idle again", {at(100, kWhite), at(127, kWhite)}, {0, 0}},
        {"a black flash between holds the white plane where it was",
         {at(100, kWhite), at(103, kBlack), at(140, kWhite)},
         {0, 0, 1}},
        {"other events do not stop the current plane", {at(100, kWhite), at(110, kSceneDrim), at(127, kWhite)},
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::vector<MarkTiming> t = TimeMarks(c.marks, kStep, 0, TestEnvelope);
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i].ignored, c.ignored[i] != 0) << c.what << " mark " << i;
    }
    // The fire step is itself the first of the 10 rising steps, so the peak is 100 + 10 - 1 = 109.
    // The end is the first idle step, 100 + 27 = 127.
    const std::vector<MarkTiming> t = TimeMarks(std::vector<Mark>{at(100, kWhite)}, kStep, 0, TestEnvelope);
    EXPECT_EQ(t[0].peakStep, 109u);
    EXPECT_EQ(t[0].endStep, 127u);
}

TEST(MarkTiming, TheWarningsAreCountedInWords)
{
    // The counts go in the order after the end, late, ignored. A count of zero gives no line, and
    // a count of one changes the wording to the singular.
    EXPECT_EQ(WarningLines({102, 0, 0}), std::vector<std::string>{"102 marks after the music's end"});
    EXPECT_EQ(WarningLines({1, 1, 1}),
              (std::vector<std::string>{"1 mark after the music's end", "1 mark fires later than written (it shares a step)",
                                        "1 flash retriggered before the plane's cycle ended (ignored)"}));
    EXPECT_TRUE(WarningLines({}).empty());
}

// A failed open is reported with EXPECT, since the fatal ASSERT macros cannot be used in a
// function that returns a value. A musicEnd of 0 leaves the music without a limit for shifts and
// pastes.
MarkEditor Opened(const std::string& text, uint32_t musicEnd = 0)
{
    MarkEditor editor;
    std::string error;
    EXPECT_TRUE(editor.Open({ScratchFile("several.txt", text), 0.0, musicEnd}, {}, error)) << error;
    editor.SetEnvelopes(TestEnvelope);
    return editor;
}

// At 120 bpm in 4/4 a beat lasts half a second, so the four marks lie at 0, 2, 3 and 6 s.
const char* const kFour = "# four marks\ntempo 120\n1.1 scene-drim\n2.1 white-flash\n2.3 black-flash\n4.1 white-flash\n";

std::vector<uint32_t> Times(const MarkEditor& editor)
{
    // Marks are stored a byte before the time they were written for; WrittenPosition takes that
    // back, so the tests can compare whole steps and seconds.
    std::vector<uint32_t> times;
    for (const Mark& mark : editor.Doc().Marks())
        times.push_back(WrittenPosition(mark.time));
    return times;
}

TEST(MarkSelection, EditsOfSeveralMarksAreEachOneUndoStep)
{
    MarkEditor editor = Opened(kFour);
    const std::vector<uint32_t> before = Times(editor);
    ASSERT_TRUE(editor.SelectIndices(1, 2));
    // The shifts below take these two marks from 2 and 3 s to at most 4.88 and 5.88 s. They never
    // pass the last mark at 6 s, so their indices stay 1 and 2 throughout.
    EXPECT_EQ(editor.Selection(), (std::vector<int>{1, 2}));

    MarkEditResult r = editor.ShiftSelection(1, ShiftUnit::Bars);  // 2 s at 120 bpm in 4/4
    ASSERT_TRUE(r.Ok()) << r.answer;
    EXPECT_EQ(r.answer, "ok shifted 2 marks 4");
    std::vector<uint32_t> shifted = Times(editor);
    EXPECT_EQ(shifted[0], before[0]);
    EXPECT_EQ(shifted[1], before[1] + 2 * kSecond);
    EXPECT_EQ(shifted[2], before[2] + 2 * kSecond);
    EXPECT_EQ(editor.Selection(), (std::vector<int>{1, 2}));  // the moved marks stay selected
    ASSERT_TRUE(editor.ShiftSelection(-3, ShiftUnit::Steps).Ok());
    EXPECT_EQ(Times(editor)[1], before[1] + 2 * kSecond - 3 * kStep);
    ASSERT_TRUE(editor.ShiftSelection(2, ShiftUnit::Beats).Ok());  // a beat is 12.5 steps: two are 25
    EXPECT_EQ(Times(editor)[1], before[1] + 2 * kSecond - 3 * kStep + kSecond);

    // Copying changes no text and therefore adds no undo step, which is why it is missing from the
    // count of seven below.
    ASSERT_TRUE(editor.CopySelection().Ok());
    // The first copied mark goes to the given position, rounded to a step, and the second keeps
    // its distance from it. The pasted marks become the selection.
    r = editor.Paste(10 * kSecond + 100);  // onto the step grid
    ASSERT_TRUE(r.Ok()) << r.answer;
    EXPECT_EQ(editor.Doc().MarkCount(), 6);
    ASSERT_EQ(editor.Selection().size(), 2u);
    const Mark first = editor.Doc().Marks()[static_cast<size_t>(editor.Selection()[0])];
    const Mark second = editor.Doc().Marks()[static_cast<size_t>(editor.Selection()[1])];
    EXPECT_EQ(WrittenPosition(first.time), 10 * kSecond);
    EXPECT_EQ(first.event, kWhite);
    EXPECT_EQ(WrittenPosition(second.time), 10 * kSecond + kSecond);  // 2.3 was a second after 2.1
    EXPECT_EQ(second.event, kBlack);

    // Cuts the two marks just pasted, as they are the ones selected, and leaves the original four.
    ASSERT_TRUE(editor.CutSelection().Ok());
    EXPECT_EQ(editor.Doc().MarkCount(), 4);
    ASSERT_TRUE(editor.SelectIndices(0, 3));
    // Deleting must not replace what the cut stored, or the paste below would bring back four
    // marks instead of two.
    ASSERT_TRUE(editor.DeleteSelection().Ok());
    EXPECT_EQ(editor.Doc().MarkCount(), 0);
    r = editor.Paste(20 * kSecond);  // the cut marks
    ASSERT_TRUE(r.Ok()) << r.answer;
    EXPECT_EQ(editor.Doc().MarkCount(), 2);

    // shift, shift, shift, paste, cut, delete, paste: seven steps back to the text as it was.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(editor.Undo().Ok()) << i;
    EXPECT_FALSE(editor.Undo().Ok());
    EXPECT_EQ(Times(editor), before);
    EXPECT_EQ(editor.Doc().Text(), kFour);
    EXPECT_FALSE(editor.Modified());
}

TEST(MarkSelection, ShiftsAndPastesThatLeaveTheMusicAreRefusedAndChangeNothing)
{
    MarkEditor editor = Opened(kFour, 8 * kSecond);
    // Selects the marks at 0 and 2 s. One beat back would put the first at -0.5 s; three bars
    // forward would put the second at 2 + 6 = 8 s, exactly the end, which is already refused.
    ASSERT_TRUE(editor.SelectIndices(0, 1));
    EXPECT_EQ(editor.ShiftSelection(-1, ShiftUnit::Beats).answer, "error the shift takes mark 0 before the start");
    EXPECT_EQ(editor.ShiftSelection(3, ShiftUnit::Bars).answer, "error the shift takes mark 1 past the music's end");
    EXPECT_EQ(editor.Paste(0).answer, "error nothing copied (copy or cut a selection first)");
    ASSERT_TRUE(editor.CopySelection().Ok());
    // The copied marks are 2 s apart, so the first would fit at 7 s but the second would land on 9
    // s. The paste is refused as a whole.
    EXPECT_EQ(editor.Paste(7 * kSecond).answer, "error the pasted marks would reach past the music's end");
    EXPECT_FALSE(editor.Modified());
    // An index of -1 clears the selection.
    editor.Select(-1);
    EXPECT_EQ(editor.DeleteSelection().answer, "error no mark selected");
}

// `marks` says of each mark what it will not do as written.
TEST(MarkSelection, TheListingSaysWhichMarksFireLateAreIgnoredOrLieAfterTheEnd)
{
    // Both events of the first line lie at 0, where the first takes step 2 and pushes the flash to
    // step 3. That flash runs until step 30, so the one at 0.5 s, due on step 14, is ignored. Bar
    // 3 begins at 4 s, exactly the end.
    MarkEditor editor = Opened("tempo 120\n1.1 scene-drim white-flash\n1.2 white-flash\n3.1 black-flash\n", 4 * kSecond);
    EXPECT_EQ(editor.List(), (std::vector<std::string>{"0 0:00.000 1.1 scene-drim",
                                                       "1 0:00.000 1.1 white-flash (fires on step 3)",
                                                       "2 0:00.500 1.2 white-flash (ignored: its plane is running)",
                                                       "3 0:04.000 3.1 black-flash (after the music's end)"}));
}

TEST(MarkSelection, ShiftClickAndADragOverTheStripChooseTheMarks)
{
    MarkEditor editor = Opened(kFour);
    editor.Select(0);
    editor.ToggleSelected(3);
    EXPECT_EQ(editor.Selection(), (std::vector<int>{0, 3}));
    // Toggling a selected mark takes it out, and Selected then has to name a mark that is still in
    // the selection.
    editor.ToggleSelected(0);
    EXPECT_EQ(editor.Selection(), (std::vector<int>{3}));
    EXPECT_EQ(editor.Selected(), 3);
    // The two ends may come in either order, as a drag can run backwards, and marks lying exactly
    // on them are included. The result is the number of marks chosen.
    EXPECT_EQ(editor.SelectBetween(3 * kSecond, 2 * kSecond), 2);  // 2.1 at 2 s, 2.3 at 3 s
    EXPECT_EQ(editor.Selection(), (std::vector<int>{1, 2}));
    // The last valid index is 3, so a range reaching 4 is refused.
    EXPECT_FALSE(editor.SelectIndices(2, 4));
}

// With snapping by the peak, the flash's peak lands on the grid point and the mark the rise
// (9 steps here) before it; an event acting on its own step lands on the point itself.
TEST(MarkSelection, PlacingByThePeakPutsThePeakOnTheGridPoint)
{
    MarkEditor editor = Opened(kFour);
    ASSERT_TRUE(editor.SetSnap("1").Ok());
    EXPECT_EQ(editor.SetSnapPeak("on").answer, "ok snap peak on");
    // The nearest beat to 10.1 s is 10 s, step position 250, so the mark is written at 250 - 9 =
    // 241. It then fires on step 242 and peaks on 251.
    MarkEditResult r = editor.Add(10.1, "white-flash");
    ASSERT_TRUE(r.Ok());
    const Mark placed = editor.Doc().Marks()[static_cast<size_t>(editor.Selected())];
    EXPECT_EQ(WrittenPosition(placed.time), 10 * kSecond - 9 * kStep);
    const MarkTiming timing = editor.Timings()[static_cast<size_t>(editor.Selected())];
    EXPECT_EQ(timing.peakStep, timing.fireStep + 9);
    EXPECT_EQ(timing.peakStep, 10 * 25 + 1u);  // the step of 10 s: the peak on the beat
    // A move snaps by the peak too: 12.2 s is nearest to the beat at 12 s, and the mark goes 9
    // steps before it.
    r = editor.Move(editor.Selected(), 12.2);
    EXPECT_EQ(WrittenPosition(editor.Doc().Marks()[static_cast<size_t>(editor.Selected())].time), 12 * kSecond - 9 * kStep);
    r = editor.Tap("scene-drim", 14 * kSecond + 5000);
    EXPECT_EQ(WrittenPosition(editor.Doc().Marks()[static_cast<size_t>(editor.Selected())].time), 14 * kSecond);
    EXPECT_EQ(editor.SetSnapPeak("off").answer, "ok snap peak off");
    EXPECT_EQ(editor.SetSnapPeak("maybe").answer, "error snap peak takes on, off or toggle");
}

} // namespace
