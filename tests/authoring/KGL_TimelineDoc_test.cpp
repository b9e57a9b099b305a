// The studio's marks as an editable text timeline: an edit changes only the lines of the marks
// it changes, the marks are the compiler's, and undo and redo walk every edit back and forth.
#include "authoring/KGL_TimelineDoc.h"

#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"
#include "engine/KGL_MarksWriter.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Runs TimelineDoc against the real production timeline and against small texts and mark lists
// made for one rule each. The fixture compiles the production text separately, so the expected
// marks come from CompileTimeline and not from the document under test. A test edits the document,
// applies the same change by hand to a copy of the compiled marks, and compares the two, often
// along with the text line by line. Marks hold stored times while edits report written ones, so
// MarkPosition and WrittenPosition convert between them wherever both meet.
constexpr uint32_t kStep = 7056;

std::string ProductionTimeline()
{
    // Opened as binary so that line ends arrive unchanged, because the undo tests compare the text
    // byte for byte. A file that cannot be read gives an empty string, which SetUp rejects.
    std::ifstream in(SourcePath("tools/content/timeline.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LinesOf(const std::string& text)
{
    // The line breaks are dropped, and a final one adds no empty line. Whether the text ends in a
    // line break is therefore only seen by the tests that compare the whole text.
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int Event(const char* name)
{
    // An unknown name gives -1, a number Add refuses, so a misspelt event makes the edit fail
    // instead of placing some other mark.
    const EventInfo* row = FindEvent(std::string_view(name));
    return row ? row->number : -1;
}

// The index of the line that starts with `start`.
size_t LineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    // Looks only at the beginning of each line and takes the first match. Callers end the position
    // with a space, so that "1.1 " does not also find a line starting with "1.13".
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0)
            return i;
    ADD_FAILURE() << "no line starts with " << start;
    return 0;
}

// The indices of the marks a source line (1-based) places.
std::vector<int> MarksOfLine(const TimelineResult& compiled, size_t lineIndex)
{
    // The lines list runs parallel to the marks and holds line numbers counted from 1, while
    // lineIndex counts from 0 as LineStarting returns it. Index 0 therefore finds the marks whose
    // entry is 1. The result is in rising order, so its back is the line's last mark.
    std::vector<int> found;
    for (size_t i = 0; i < compiled.lines.size(); ++i)
        if (compiled.lines[i] == static_cast<int>(lineIndex) + 1)
            found.push_back(static_cast<int>(i));
    return found;
}

bool SameMarks(const std::vector<Mark>& a, const std::vector<Mark>& b)
{
    // Comes first so that the loop cannot read past the end of b. The order counts too: the same
    // marks in another order are not the same.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].event != b[i].event)
            return false;
    return true;
}

std::vector<Mark> Without(std::vector<Mark> marks, int index)
{
    // Works on its own copy, as the list is passed by value, so compiled.marks stays usable as the
    // reference. The index must be that of an existing mark.
    marks.erase(marks.begin() + index);
    return marks;
}

class TimelineDocTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on a production
    // text that compiled and a document that opened.
    void SetUp() override
    {
        original = ProductionTimeline();
        ASSERT_FALSE(original.empty());
        compiled = CompileTimeline(original);
        ASSERT_TRUE(compiled.Ok()) << compiled.error;
        std::string error;
        ASSERT_TRUE(doc.OpenText(original, error)) << error;
    }

    // The text as read and its marks as compiled; tests compare with these and leave them
    // unchanged, and only doc is edited.
    std::string original;
    TimelineResult compiled;
    TimelineDoc doc;
};

TEST_F(TimelineDocTest, AnAddedMarkIsOneNewLineInTimeOrderAndTheRestStaysAsWritten)
{
    // Step 38 is 38 * 40 ms = 1.520 s, the time the new line must show.
    const TimelineEdit edit = doc.Add(38 * kStep + 100, Event("white-flash"));  // rounded to step 38
    ASSERT_TRUE(edit.ok) << edit.error;
    const std::vector<std::string> before = LinesOf(original);
    std::vector<std::string> after = LinesOf(doc.Text());
    const size_t first = LineStarting(before, "1.1 ");
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after[first + 1], "00:01.520  white-flash");
    // Taking the new line out again must give back the old text, which proves that no other line
    // was touched.
    after.erase(after.begin() + static_cast<long>(first) + 1);
    EXPECT_EQ(after, before);  // comments, blank lines and every other line as they were

    std::vector<Mark> expected = compiled.marks;
    // The 1.1 line holds the first marks of the timeline, so the number of its marks is also the
    // index at which the new one belongs.
    const int placed = static_cast<int>(MarksOfLine(compiled, first).size());
    expected.insert(expected.begin() + placed, Mark{MarkPosition(38 * kStep), Event("white-flash")});
    EXPECT_EQ(edit.index, placed);
    EXPECT_EQ(edit.position, 38 * kStep);
    EXPECT_TRUE(SameMarks(doc.Marks(), expected));
    EXPECT_TRUE(doc.Modified());
}

TEST_F(TimelineDocTest, AMarkAddedAtALinesTimeComesAfterItsMarksWhichStay)
{
    const size_t line = LineStarting(LinesOf(original), "13.1 ");
    const std::vector<int> marks = MarksOfLine(compiled, line);
    ASSERT_EQ(marks.size(), 3u);
    // The last of the line's three marks stands on the line's own time. Adding at that written
    // time gives two marks with equal stored times, and only their order in the list tells which
    // fires first.
    const uint32_t stored = compiled.marks[static_cast<size_t>(marks.back())].time;
    const TimelineEdit edit = doc.Add(WrittenPosition(stored), Event("black-flash"));
    ASSERT_TRUE(edit.ok) << edit.error;
    EXPECT_EQ(edit.index, marks.back() + 1);
    std::vector<Mark> expected = compiled.marks;
    expected.insert(expected.begin() + marks.back() + 1, Mark{stored, Event("black-flash")});
    EXPECT_TRUE(SameMarks(doc.Marks(), expected));
}

// A line places its events a step apart, ending on its time: taking one out must leave the
// others where they fired, whichever it was.
TEST_F(TimelineDocTest, DeletingOneEventOfALineLeavesItsOtherMarksWhereTheyWere)
{
    const std::vector<std::string> lines = LinesOf(original);
    const size_t line = LineStarting(lines, "13.1 ");
    const std::vector<int> marks = MarksOfLine(compiled, line);
    for (int slot = 0; slot < 3; ++slot) {
        std::string error;
        // Each slot starts from the original text again, so the indices in marks, taken from the
        // first compile, still hold.
        ASSERT_TRUE(doc.OpenText(original, error));
        const TimelineEdit edit = doc.Delete(marks[static_cast<size_t>(slot)]);
        ASSERT_TRUE(edit.ok) << edit.error;
        EXPECT_EQ(edit.position, WrittenPosition(compiled.marks[static_cast<size_t>(marks[static_cast<size_t>(slot)])].time));
        EXPECT_TRUE(SameMarks(doc.Marks(), Without(compiled.marks, marks[static_cast<size_t>(slot)]))) << "slot " << slot;
        const std::vector<std::string> after = LinesOf(doc.Text());
        // Only that line changed: the lines before and after it are the same.
        for (size_t i = 0; i < line; ++i)
            EXPECT_EQ(after[i], lines[i]);
        const size_t tail = lines.size() - line - 1;
        for (size_t i = 0; i < tail; ++i)
            EXPECT_EQ(after[after.size() - 1 - i], lines[lines.size() - 1 - i]);
    }
}

TEST_F(TimelineDocTest, AMovedMarkLandsOnTheStepGridAndUndoRedoReturnToBothEnds)
{
    const size_t line = LineStarting(LinesOf(original), "12.3 ");  // "white-swell   # swells into ..."
    const int index = MarksOfLine(compiled, line).front();
    const uint32_t was = WrittenPosition(compiled.marks[static_cast<size_t>(index)].time);
    // 3000 bytes is less than half a step of 3528, so the target rounds up to step 562.
    const TimelineEdit edit = doc.Move(index, 562 * kStep - 3000);
    ASSERT_TRUE(edit.ok) << edit.error;
    EXPECT_EQ(edit.position, 562 * kStep);
    ASSERT_GE(edit.index, 0);
    EXPECT_EQ(WrittenPosition(doc.Marks()[static_cast<size_t>(edit.index)].time), 562 * kStep);
    EXPECT_EQ(doc.Marks()[static_cast<size_t>(edit.index)].event, Event("white-swell"));
    // The mark may change its place in the list when it moves. The expected list is built by
    // removing it at its old index and inserting it at the one the edit reports.
    std::vector<Mark> expected = Without(compiled.marks, index);
    expected.insert(expected.begin() + edit.index, Mark{MarkPosition(562 * kStep), Event("white-swell")});
    EXPECT_TRUE(SameMarks(doc.Marks(), expected));
    // Undo returns the position the mark came from and redo the one it went to, so the caller can
    // follow the change in either direction.
    EXPECT_EQ(doc.Undo(), std::optional<uint32_t>(was));
    EXPECT_EQ(doc.Text(), original);
    EXPECT_EQ(doc.Redo(), std::optional<uint32_t>(562 * kStep));
    EXPECT_TRUE(SameMarks(doc.Marks(), expected));
}

TEST_F(TimelineDocTest, UndoingEveryEditGivesTheOriginalBackByteForByteAndRedoTheEdited)
{
    const std::vector<uint8_t> originalMarks = EncodeMarks(compiled.marks);
    ASSERT_TRUE(doc.Add(100 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(doc.Move(3, 700 * kStep).ok);
    ASSERT_TRUE(doc.Delete(10).ok);
    ASSERT_TRUE(doc.Delete(0).ok);
    // The three taps between BeginTake and EndTake are joined into one undo step. With one add,
    // one move and two deletes before them, that makes five.
    doc.BeginTake();
    for (uint32_t tap : {1000u, 1013u, 1026u})
        ASSERT_TRUE(doc.Add(tap * kStep, Event("black-flash")).ok);
    doc.EndTake();
    const std::string edited = doc.Text();
    const std::vector<uint8_t> editedMarks = doc.MarksFile();
    // Guards the test itself: if the edits had cancelled out, the comparisons after undo and redo
    // would prove nothing.
    ASSERT_NE(editedMarks, originalMarks);

    int undone = 0;
    // The loop asks whether undo returned a position at all, not what it is, so a step at position
    // 0 does not end it early.
    while (doc.Undo())
        ++undone;
    EXPECT_EQ(undone, 5);  // the take is one step
    EXPECT_EQ(doc.Text(), original);
    EXPECT_EQ(doc.MarksFile(), originalMarks);
    EXPECT_FALSE(doc.Modified());
    while (doc.Redo()) {
    }
    EXPECT_EQ(doc.Text(), edited);
    EXPECT_EQ(doc.MarksFile(), editedMarks);
}

TEST_F(TimelineDocTest, ATakeIsOneUndoStepReturningToItsFirstTapAndANewEditEndsTheRedo)
{
    const int count = doc.MarkCount();
    doc.BeginTake();
    ASSERT_TRUE(doc.Add(500 * kStep, Event("white-flash")).ok);
    ASSERT_TRUE(doc.Add(510 * kStep, Event("black-flash")).ok);
    ASSERT_TRUE(doc.Add(520 * kStep, Event("white-flash")).ok);
    doc.EndTake();
    EXPECT_EQ(doc.MarkCount(), count + 3);
    // Undo goes back to where the take began, at its first tap, and redo to where it ended, at its
    // last.
    EXPECT_EQ(doc.Undo(), std::optional<uint32_t>(500 * kStep));
    EXPECT_EQ(doc.MarkCount(), count);
    EXPECT_EQ(doc.Redo(), std::optional<uint32_t>(520 * kStep));
    EXPECT_EQ(doc.MarkCount(), count + 3);
    ASSERT_TRUE(doc.Undo());
    // An edit made after an undo drops the undone take for good, since it was recorded on a text
    // that no longer exists.
    ASSERT_TRUE(doc.Add(530 * kStep, Event("white-flash")).ok);
    EXPECT_FALSE(doc.CanRedo());
    EXPECT_FALSE(doc.Redo());
}

TEST_F(TimelineDocTest, RefusedEditsSayWhyAndChangeNothing)
{
    // Covers both sides of each range: the mark count is one past the last index and kEventCount
    // one past the last event. All five run on the same document, so a refused edit that still
    // changed something would show in the checks below.
    const TimelineEdit edits[] = {
        doc.Delete(doc.MarkCount()),
        doc.Delete(-1),
        doc.Move(doc.MarkCount(), 0),
        doc.Add(0, kEventCount),
        doc.Add(0, -1),
    };
    for (const TimelineEdit& edit : edits) {
        EXPECT_FALSE(edit.ok);
        EXPECT_FALSE(edit.error.empty());
    }
    EXPECT_EQ(doc.Text(), original);
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.Modified());
}

TEST(TimelineDoc, AFullTimelineTakesNoMoreMarks)
{
    std::string text;
    // One mark a second, each written with its event number, so the times rise and the text fills
    // the timeline to its last place.
    for (int i = 0; i < kMarkCapacity; ++i)
        text += std::to_string(i) + "s 5\n";
    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenText(text, error)) << error;
    const TimelineEdit edit = doc.Add(0, 5);
    EXPECT_FALSE(edit.ok);
    EXPECT_NE(edit.error.find("640"), std::string::npos) << edit.error;
    // The refused add must leave the document usable: deleting one mark frees exactly the place
    // the next add needs.
    EXPECT_TRUE(doc.Delete(5).ok);
    EXPECT_TRUE(doc.Add(0, 5).ok);
}

TEST(TimelineDoc, ATextThatDoesNotCompileIsRefusedWithTheCompilersReason)
{
    TimelineDoc doc;
    std::string error;
    // Bar 2 begins later than 0.5 s, so the second line goes back in time. The error must name
    // that line and not the first.
    EXPECT_FALSE(doc.OpenText("2.1 white-flash\n0.5s white-flash\n", error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// Marks with no text behind them (a marks file) become a text with a tempo line that compiles
// back to exactly the same marks, times between milliseconds included.
TEST(TimelineDoc, MarksWithoutATextBecomeATextOfExactlyThoseMarks)
{
    const TimelineResult production = CompileTimeline(ProductionTimeline());
    ASSERT_TRUE(production.Ok());
    const std::vector<std::vector<Mark>> cases = {
        production.marks,
        {{3, 5}, {3, 6}, {9999, 7}, {9999, 8}, {88199, 9}},  // off the millisecond grid (stored a byte early)
        {},
    };
    for (const std::vector<Mark>& marks : cases) {
        TimelineDoc doc;
        std::string error;
        ASSERT_TRUE(doc.OpenMarks(marks, 128.0, error)) << error;
        EXPECT_EQ(doc.MarksFile(), EncodeMarks(marks));
        EXPECT_EQ(doc.Text().rfind("tempo 128\n", 0), 0u) << doc.Text();
        EXPECT_EQ(doc.Clock().beatsPerMinute, 128.0);
        EXPECT_FALSE(doc.Modified());
    }
    TimelineDoc doc;
    std::string error;
    // A frame is 4 bytes, and neither 2 nor the byte after it is a multiple of 4. The next list
    // has valid times, 8000 and 4000, but in falling order.
    EXPECT_FALSE(doc.OpenMarks(std::vector<Mark>{{2, 5}}, 120.0, error));  // fires between two sample frames
    EXPECT_FALSE(doc.OpenMarks(std::vector<Mark>{{7999, 5}, {3999, 6}}, 120.0, error));
    EXPECT_FALSE(error.empty());
}

TEST(TimelineDoc, ListingAndTheMarkAtThePlayHead)
{
    // Finds the lowest event number without a name, so the listing must show the number itself in
    // place of a word.
    int unnamed = 0;
    while (FindEvent(unnamed))
        ++unnamed;
    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenText("tempo 120\n1.2 white-flash\n0:03.000 " + std::to_string(unnamed) + "\n", error)) << error;
    EXPECT_EQ(doc.ListLine(0, 120.0, 4), "0 0:00.500 1.2 white-flash");
    // At 120 bpm, 3 s is six beats after the start, which is the third beat of bar 2. Without a
    // tempo there are no bars to count, so the next line expects a dash, and an index past the
    // last mark gives an empty string.
    EXPECT_EQ(doc.ListLine(1, 120.0, 4), "1 0:03.000 2.3 " + std::to_string(unnamed));
    EXPECT_EQ(doc.ListLine(1, 0.0, 4), "1 0:03.000 - " + std::to_string(unnamed));
    EXPECT_EQ(doc.ListLine(2, 120.0, 4), "");
    // The mark at 0.5 s is written at byte 88200 and counts from that very byte on. One byte
    // earlier there is no mark yet, which gives -1.
    EXPECT_EQ(doc.MarkBefore(88199), -1);  // a mark fires on the step at its written time
    EXPECT_EQ(doc.MarkBefore(88200), 0);
    EXPECT_EQ(doc.MarkBefore(3 * 176400), 1);
}

TEST(TimelineDoc, EventWordsAreNamesOrNumbers)
{
    EXPECT_EQ(EventOfWord("white-flash"), Event("white-flash"));
    EXPECT_EQ(EventOfWord("0"), 0);
    EXPECT_EQ(EventOfWord("639"), 639);
    // Leading zeros are accepted and 639 is the highest number taken. Signs, trailing letters, an
    // empty word and numbers too large all give -1, as does a name the table lacks.
    EXPECT_EQ(EventOfWord("0012"), 12);  // as the compiler reads numbers
    for (const char* word : {"640", "-1", "", "flash-white", "12a", "1234567890"})
        EXPECT_EQ(EventOfWord(word), -1) << word;
}

} // namespace

namespace {

// A marks file an older compiler wrote (each time at its own position, so each mark fired a step
// after it) opens as a text whose marks fire on the very same steps.
TEST(TimelineDoc, MarksStoredAtTheirTimesOwnPositionOpenFiringOnTheSameSteps)
{
    // These times are whole frames themselves and not a byte before one. 176400 is 25 steps, so
    // the first mark there fires on 25 + 2 = 27 and the second, sharing the step, on 28; 352804
    // lies just above 50 steps and fires on 52.
    const std::vector<Mark> older = {{0, 2}, {176400, 20}, {176400, 21}, {352800 + 4, 22}};
    TimelineDoc doc;
    std::string error;
    ASSERT_TRUE(doc.OpenMarks(older, 120.0, error)) << error;
    EXPECT_EQ(FiringSteps(doc.Marks(), 7056), FiringSteps(older, 7056));
    EXPECT_EQ(FiringSteps(older, 7056), (std::vector<uint32_t>{2, 27, 28, 52}));
    // The text names the time at which the firing step begins: step 27 at 26 * 40 ms = 1.040 s,
    // step 52 at 51 * 40 ms = 2.040 s. Time 0 stays as it is, since a mark at 0 fires on step 2
    // anyway. Rewriting the times on opening does not count as an edit.
    EXPECT_EQ(doc.Text(), "tempo 120\n00:00.000  scene-drim\n00:01.040  white-flash\n00:01.040  black-flash\n00:02.040  white-swell\n");
    EXPECT_FALSE(doc.Modified());
}

} // namespace
