// The studio's parts on their own: the watch on the files (a change told once it has settled),
// the messages (the state shown and the history), the loop range, the reckoning of music times,
// the marks played with their tempo and what the overlay shows. Real files in a folder of the test's own.
#include "common/KGL_File.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_FileStamp.h"
#include "studio/KGL_FileWatch.h"
#include "studio/KGL_LoopRange.h"
#include "studio/KGL_MusicTimes.h"
#include "studio/KGL_OverlayToggles.h"
#include "studio/KGL_PlayedMarks.h"
#include "studio/KGL_StudioMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// Gives each test an empty folder of real files. Write puts a file there and Read fetches it
// through a FileCache, which is how the watch, the messages and the played marks come to know it.
// Tests change a file by writing the same name again and then drive the part under test by hand,
// with no waiting on a real clock.
class StudioParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at once out of each other's files. Tests of
        // one process share the name, so the folder is emptied before use.
        dir = fs::temp_directory_path() / ("kaplo-studio-parts-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir / name;
        // The stream is a temporary that closes at the end of this statement. It has to be closed
        // before the stamp is set, or a late flush would put the current time back.
        std::ofstream(path, std::ios::binary) << text;
        // A stamp of its own even within the file system's time resolution.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++writes));
        return path.string();
    }
    // Asks the cache rather than the disk, so it also returns entries that exist only in the
    // cache, such as the compiled marks under kScriptPath.
    std::vector<uint8_t> Read(FileCache& files, const std::string& path)
    {
        std::vector<uint8_t> bytes;
        files.Read(path, bytes);
        return bytes;
    }

    fs::path dir;
    // Grows with each Write, so the nth file of a test is stamped n seconds ahead: two writes in
    // the same instant still differ by a second. The framework builds a new fixture for each test,
    // so the count starts at 0 again.
    int writes = 0;
};
} // namespace

TEST_F(StudioParts, AChangeIsToldOnceItStayedTheSameForALook)
{
    FileCache files{StampOf};
    FileWatch watch;
    const std::string path = Write("a.bin", "one");
    // The watch is handed only the cache, so this read is what makes the path known before it
    // changes.
    Read(files, path);
    uint32_t now = 1000;
    EXPECT_TRUE(watch.SettledChanges(files, now).empty());  // nothing changed
    Write("a.bin", "two");
    now += FileWatch::kLookMilliseconds;
    EXPECT_TRUE(watch.SettledChanges(files, now).empty());  // first seen: may still be written
    Write("a.bin", "three");
    now += FileWatch::kLookMilliseconds;
    EXPECT_TRUE(watch.SettledChanges(files, now).empty());  // changed again since: not settled
    // Passes a later time without moving `now`. This early call must not count as a look: if it
    // did, the next one, a millisecond later, would be too soon as well and would report nothing.
    EXPECT_TRUE(watch.SettledChanges(files, now + FileWatch::kLookMilliseconds - 1).empty());  // too soon to look
    now += FileWatch::kLookMilliseconds;
    EXPECT_EQ(watch.SettledChanges(files, now), std::vector<std::string>{path});
    now += FileWatch::kLookMilliseconds;
    EXPECT_TRUE(watch.SettledChanges(files, now).empty());  // told once; the next look starts again
}

// Elapsed time has to be the unsigned difference of two clock values. With an interval of k
// milliseconds the second look is at k - 101, a smaller number than the first, so comparing the
// times directly would go wrong.
TEST_F(StudioParts, TheWatchLooksOnWhenTheMillisecondClockWraps)
{
    FileCache files{StampOf};
    FileWatch watch;
    const std::string path = Write("b.bin", "one");
    Read(files, path);
    uint32_t now = std::numeric_limits<uint32_t>::max() - 100;
    watch.SettledChanges(files, now);
    Write("b.bin", "two");
    now += FileWatch::kLookMilliseconds;  // wraps past 0
    EXPECT_TRUE(watch.SettledChanges(files, now).empty());
    now += FileWatch::kLookMilliseconds;
    EXPECT_EQ(watch.SettledChanges(files, now), std::vector<std::string>{path});
}

TEST_F(StudioParts, MessagesShowTheLastBuildThePassedOverTheTimelineAndTheNotesInThatOrder)
{
    FileCache files{StampOf};
    StudioMessages messages(files);
    const std::string path = Write("scene.k3d", "x");
    messages.BeginBuild();
    Read(files, path);
    // Only the text and its source are passed. The path in front of the finished message comes
    // from the cache given to the constructor, as the file read last within the build.
    messages.Heard("cannot read", "Scene");
    messages.Heard("cannot read", "Scene");  // once a build
    messages.EndBuild();
    const std::string loaded = path + ": Scene: cannot read";
    messages.PassOver("other.k3d", "other.k3d: bad (its last good version plays on)");
    messages.SetTimelineFaults({"timeline.txt: line 2: unknown event"});
    messages.Note("saved");
    EXPECT_EQ(messages.LastBuild(), std::vector<std::string>{loaded});
    EXPECT_EQ(messages.Current(), (std::vector<std::string>{loaded, "other.k3d: bad (its last good version plays on)",
                                                             "timeline.txt: line 2: unknown event", "saved"}));
    // Takes the same key as PassOver. The timeline's fault has no such call here and is still
    // shown after the next build.
    messages.ForgetPassedOver("other.k3d");
    messages.BeginBuild();  // a build clears the notes; the same message again is no new history
    Read(files, path);
    messages.Heard("cannot read", "Scene");
    messages.EndBuild();
    EXPECT_EQ(messages.Current(), (std::vector<std::string>{loaded, "timeline.txt: line 2: unknown event"}));
    // The history holds what was heard in a build and the notes. The passed-over file and the
    // timeline fault were shown as current state but never entered it.
    EXPECT_EQ(messages.History(), (std::deque<std::string>{loaded, "saved"}));
}

TEST_F(StudioParts, TheStateShowsTheLastFourNotesAndTheHistoryKeepsTheNewestTwoHundred)
{
    FileCache files{StampOf};
    StudioMessages messages(files);
    for (int i = 0; i < 205; ++i)
        messages.Note("note " + std::to_string(i));
    EXPECT_EQ(messages.Current(), (std::vector<std::string>{"note 201", "note 202", "note 203", "note 204"}));
    // Stops the test on a wrong size, since front() and back() of an empty deque are undefined.
    // Notes 0 to 204 are 205, so the oldest five, 0 to 4, have dropped out.
    ASSERT_EQ(messages.History().size(), 200u);
    EXPECT_EQ(messages.History().front(), "note 5");
    EXPECT_EQ(messages.History().back(), "note 204");
}

// The setters that can refuse answer with an empty string on success and otherwise with a message
// naming the start they compared against. An end equal to the start is refused too.
TEST(LoopRange, EndsAreSetFromThePlayHeadOrGivenAndTheEndMustComeAfterTheStart)
{
    LoopRange loop;
    EXPECT_FALSE(loop.Reached(100.0));
    EXPECT_EQ(loop.SetEnd(0.0), "the loop end must come after its start (0:00.000)");
    EXPECT_EQ(loop.SetEnd(4.0), "");  // no start set: from 0
    EXPECT_TRUE(loop.Looping());
    EXPECT_DOUBLE_EQ(loop.Start(), 0.0);
    EXPECT_FALSE(loop.Reached(3.99));
    EXPECT_TRUE(loop.Reached(4.0));
    loop.SetStart(2.0);  // before the end: loops on
    EXPECT_TRUE(loop.Looping());
    loop.SetStart(5.0);  // at or after the end: no longer loops
    EXPECT_FALSE(loop.Looping());
    // The start of 5 was kept although it ended the loop, so an end of 4, valid before, is now
    // refused.
    EXPECT_EQ(loop.SetEnd(4.0), "the loop end must come after its start (0:05.000)");
    EXPECT_EQ(loop.Set(8.0, 8.0), "the loop end must come after its start (0:08.000)");
    EXPECT_EQ(loop.Set(8.0, 9.5), "");
    EXPECT_DOUBLE_EQ(loop.Start(), 8.0);
    EXPECT_DOUBLE_EQ(loop.End(), 9.5);
    loop.Clear();
    EXPECT_FALSE(loop.Looping());
    EXPECT_EQ(loop.SetEnd(1.0), "");  // the start set before is gone: from 0 again
    EXPECT_DOUBLE_EQ(loop.Start(), 0.0);
}

TEST(MusicTimes, StepsSecondsAndBytesOfTheMusicPlaying)
{
    MusicFileInfo info;  // 44.1 kHz stereo: 176400 bytes a second, 7056 a step
    info.readable = true;
    info.lengthBytes = 176400 * 10;
    EXPECT_EQ(BytesOfSeconds(info, 1.0), 176400u);
    // 0.00001 s is 1.764 bytes, or 0.44 of a 4-byte frame, and rounds to 0. The next case is 2.646
    // bytes, or 0.66 of a frame, and rounds up to one whole frame. Rounding to bytes instead would
    // give 3 and split a frame.
    EXPECT_EQ(BytesOfSeconds(info, 0.00001), 0u);   // whole frames, the nearest
    EXPECT_EQ(BytesOfSeconds(info, 0.000015), 4u);
    EXPECT_DOUBLE_EQ(LengthSeconds(info), 10.0);
    EXPECT_DOUBLE_EQ(LatestSeconds(info), 10.0);
    EXPECT_EQ(PositionOfStep(info, 1), 0u);
    EXPECT_EQ(PositionOfStep(info, 26), 25u * 7056u);
    // Step 1000 would start at 999 * 7056 = 7048944 bytes, past the 1764000 the music has, so it
    // is held at the end.
    EXPECT_EQ(PositionOfStep(info, 1000), 176400u * 10);  // no later than the music's end
    // The length in bytes stays set, so the zero length below shows that the flag alone decides.
    info.readable = false;  // no music: as far as a 32-bit position goes
    EXPECT_DOUBLE_EQ(LengthSeconds(info), 0.0);
    const double latest = LatestSeconds(info);
    EXPECT_LE(BytesOfSeconds(info, latest) + 2 * 7056u, std::numeric_limits<uint32_t>::max());
    // Together with the line above, this puts the latest time between two and four steps short of
    // the 32-bit limit. The sum must be wider than 32 bits, or it would wrap and could never
    // exceed that limit.
    EXPECT_GT(BytesOfSeconds(info, latest) + 4 * 7056u, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(PositionOfStep(info, 1000), 999u * 7056u);
}

// A compile leaves its marks in the cache under kScriptPath, where the test reads them back. A
// failed one must leave those bytes alone and replace the list of faults rather than add to it.
TEST_F(StudioParts, ATimelineThatDoesNotCompileLeavesTheLastGoodMarksPlaying)
{
    FileCache files{StampOf};
    StudioMessages messages(files);
    const std::string path = Write("timeline.txt", "tempo 100\nmeter 3\n1.1 scene-drim\n");
    PlayedMarks played(path, 0.0);
    played.CompileText(files, messages);
    EXPECT_TRUE(messages.TimelineFaults().empty());
    EXPECT_DOUBLE_EQ(played.BeatsPerMinute(), 100.0);
    EXPECT_EQ(played.BeatsPerBar(), 3);
    const std::vector<uint8_t> good = Read(files, kScriptPath);
    EXPECT_FALSE(good.empty());

    Write("timeline.txt", "tempo 100\n1.1 no-such-event\n");
    // Makes the cache let go of the text it read earlier, so that the compile meets the new file.
    files.ForgetChanged();
    played.CompileText(files, messages);
    ASSERT_EQ(messages.TimelineFaults().size(), 1u);
    EXPECT_EQ(messages.TimelineFaults()[0].rfind(path + ": ", 0), 0u) << messages.TimelineFaults()[0];
    EXPECT_EQ(Read(files, kScriptPath), good);

    Write("timeline.txt", "");  // most likely being written: the good marks play on
    files.ForgetChanged();
    played.CompileText(files, messages);
    EXPECT_EQ(messages.TimelineFaults(), std::vector<std::string>{path + ": the timeline has no marks; the last marks play on"});
    EXPECT_EQ(Read(files, kScriptPath), good);

    // Edited marks go into the cache as given: these eight bytes were never compiled from a
    // timeline.
    played.KeepEdited({1, 2, 3, 4, 5, 6, 7, 8}, files);
    EXPECT_EQ(Read(files, kScriptPath), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(StudioParts, BarBeatTimesTakeTheTempoOfTheOptionOverTheTimelines)
{
    FileCache files{StampOf};
    StudioMessages messages(files);
    const std::string path = Write("timeline.txt", "tempo 100\n1.1 scene-drim\n");
    // A tempo above 0 here wins over the file's. Bar 3 beat 2 is 2 * 4 + 1 = 9 beats in, which is
    // 4.5 s at 120 but would be 5.4 s at the file's 100. The file names no meter, so a bar has 4
    // beats.
    PlayedMarks fixed(path, 120.0);
    fixed.CompileText(files, messages);
    MusicTime time;
    time.form = TimeForm::BarBeat;
    time.bar = 3;
    time.beat = 2;
    double seconds = 0.0;
    std::string error;
    ASSERT_TRUE(fixed.SecondsOf(time, seconds, error)) << error;
    EXPECT_DOUBLE_EQ(seconds, 4.5);  // 9 beats of 0.5 s
    time.beat = 5;
    EXPECT_FALSE(fixed.SecondsOf(time, seconds, error));
    EXPECT_EQ(error, "a bar has 4 beats");

    PlayedMarks none("", 0.0);
    // Back to a beat that exists in the bar, so the missing tempo is the only reason left to
    // refuse.
    time.beat = 1;
    EXPECT_FALSE(none.SecondsOf(time, seconds, error));
    EXPECT_EQ(error, "bar.beat needs a tempo: --bpm N or a tempo line in the text timeline");
    time.form = TimeForm::Seconds;
    time.seconds = 7.25;
    EXPECT_TRUE(none.SecondsOf(time, seconds, error));
    EXPECT_DOUBLE_EQ(seconds, 7.25);
}

TEST(OverlayToggles, ShowingAPartShowsTheOverlayAndHidingOneLeavesIt)
{
    using Show = void (OverlayToggles::*)(bool);
    using Shown = bool (OverlayToggles::*)() const;
    // Pairs each setter with its getter, so one loop holds all three parts to the same rule. Each
    // round starts from new toggles with the overlay hidden, so no part profits from one shown
    // before.
    const std::pair<Show, Shown> parts[] = {{&OverlayToggles::ShowHelp, &OverlayToggles::Help},
                                            {&OverlayToggles::ShowHistory, &OverlayToggles::History},
                                            {&OverlayToggles::ShowPanel, &OverlayToggles::Panel}};
    for (const auto& [show, shown] : parts) {
        OverlayToggles toggles(false);
        (toggles.*show)(false);
        EXPECT_FALSE(toggles.Overlay());
        (toggles.*show)(true);
        EXPECT_TRUE((toggles.*shown)());
        EXPECT_TRUE(toggles.Overlay());
        (toggles.*show)(false);
        EXPECT_FALSE((toggles.*shown)());
        EXPECT_TRUE(toggles.Overlay());
        toggles.ShowOverlay(false);
        EXPECT_FALSE(toggles.Overlay());
    }
}

// The mean is over the draws noted so far until there are 26: after 1 and 3 it is 4 / 2. Before
// the first draw it is 0, not a division by zero. The 26 draws of 5 push out both early values;
// had the 3 remained, the mean would be 133 / 27, about 4.93.
TEST(OverlayToggles, TheDrawCostIsTheMeanOfTheLastTwentySixDraws)
{
    OverlayToggles toggles(true);
    EXPECT_DOUBLE_EQ(toggles.DrawMilliseconds(), 0.0);
    toggles.NoteDraw(1.0);
    toggles.NoteDraw(3.0);
    EXPECT_DOUBLE_EQ(toggles.DrawMilliseconds(), 2.0);
    for (int i = 0; i < 26; ++i)
        toggles.NoteDraw(5.0);
    EXPECT_DOUBLE_EQ(toggles.DrawMilliseconds(), 5.0);
}
