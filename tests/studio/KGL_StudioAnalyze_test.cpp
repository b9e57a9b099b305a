// `analyze` in the studio: the production's song's own tempo, meter and downbeat put into the
// timeline text as one undo step that says what changed; `undo` gives the text back byte for byte.
#include "platform/KGL_HeadlessGL.h"
#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioCommands.h"
#include "studio/KGL_StudioMusic.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/studio/KGL_InProcessStudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {
namespace fs = std::filesystem;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StudioAnalyze : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path production = fs::absolute(BuildPath("production"));
        ASSERT_TRUE(fs::exists(production / "escena")) << production;
        // A copy: `analyze` keeps the analysis beside the song, which the build's production must not hold.
        const fs::path data = TempPath("analyze-data");
        fs::remove_all(data);
        fs::copy(production, data, fs::copy_options::recursive);
        timeline = TempPath("analyze-timeline.txt");
        // The production's timeline with a tempo the song does not have and a comment to keep.
        original = "# the show\ntempo 100  # by ear\n\n1.1 scene-drim\n2.1 white-flash\n0:07.000 camera-1\n";
        std::ofstream(timeline, std::ios::binary) << original;
        StudioSetup setup;
        setup.timelinePath = timeline;
        ASSERT_TRUE(session.Open(data, setup));
        studio = &session.Get();
    }
    std::string Run(const std::string& line) { return session.Run(line); }
    std::string Text() const { return studio->Authoring().Editor().Doc().Text(); }

    std::string timeline, original;
    InProcessStudio session;
    Studio* studio = nullptr;
};

TEST_F(StudioAnalyze, AnalyzeSetsTheSongsTempoAndUndoGivesTheTextBackByteForByte)
{
    Run("seek 3");
    const std::string answer = Run("analyze");
    // The production's song is 120 beats a minute in 4/4 from its first sample.
    EXPECT_EQ(answer.rfind("ok analyze tempo 100 -> 120", 0), 0u) << answer;
    EXPECT_EQ(Text().rfind("# the show\ntempo 120\nmeter 4\ndownbeat 0:00.0", 0), 0u) << Text();
    EXPECT_NE(Text().find("\n\n1.1 scene-drim\n2.1 white-flash\n0:07.000 camera-1\n"), std::string::npos) << Text();
    EXPECT_EQ(studio->Tempo().BeatsPerMinute(), 120.0) << "the bars count by the analysed tempo";
    EXPECT_EQ(studio->Status().step, 76) << "the play head stays";
    EXPECT_EQ(Run("analyze"), "ok analyze nothing changed");
    EXPECT_EQ(Run("undo").rfind("ok undo", 0), 0u);
    EXPECT_EQ(Text(), original);
    ASSERT_EQ(Run("save " + timeline).rfind("ok saved", 0), 0u);
    EXPECT_EQ(ReadText(timeline), original);
    EXPECT_EQ(Run("redo").rfind("ok redo", 0), 0u);
    EXPECT_EQ(Text().rfind("# the show\ntempo 120\n", 0), 0u) << Text();
}

// The downbeat and the tempo nudged, set and tapped: each a rewrite of the header, one undo step.
TEST_F(StudioAnalyze, TheDownbeatAndTheTempoAreNudgedSetAndTappedAsUndoSteps)
{
    EXPECT_EQ(Run("downbeat +250"), "ok downbeat 0:00.250");
    EXPECT_EQ(Text(), "# the show\ntempo 100\nmeter 4\ndownbeat 0:00.250\n\n1.1 scene-drim\n2.1 white-flash\n0:07.000 camera-1\n");
    EXPECT_EQ(Run("downbeat -50"), "ok downbeat 0:00.200");
    EXPECT_EQ(Run("tempo +0.5"), "ok tempo 100.5");
    EXPECT_EQ(Run("tempo 128"), "ok tempo 128");
    EXPECT_EQ(Text().rfind("# the show\ntempo 128\nmeter 4\ndownbeat 0:00.200\n", 0), 0u) << Text();
    EXPECT_DOUBLE_EQ(studio->Tempo().SecondsOf({2, 1, 1}), 0.2 + 4 * 60.0 / 128.0) << "the bars count by it";
    EXPECT_EQ(Run("downbeat -1000").rfind("error", 0), 0u);
    EXPECT_EQ(Run("tempo 0").rfind("error", 0), 0u);
    EXPECT_EQ(Run("tempo tapped").rfind("error", 0), 0u) << "nothing tapped yet";
    for (const char* at : {"seek 10", "seek 10.48", "seek 10.96", "seek 11.44"}) {
        Run(at);
        Run("tap-tempo");
    }
    EXPECT_EQ(Run("tempo tapped"), "ok tempo 125");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Run("undo").rfind("ok undo", 0), 0u) << i;
    EXPECT_EQ(Text(), original);
}

} // namespace

namespace {

TEST(StudioGridTempo, TheRulerCountsByTheTimelineElseByTheAnalysedSong)
{
    BeatGrid grid;
    grid.beatsPerMinute = 120.0;
    grid.meter = 3;
    grid.downbeatSeconds = 1.25;
    grid.changes.push_back({5, 1, 60.0, 1.25 + 12 * 0.5});
    const TempoMap map = GridTempo(grid);
    EXPECT_DOUBLE_EQ(map.SecondsOf({1, 1, 1}), 1.25);
    EXPECT_DOUBLE_EQ(map.SecondsOf({5, 1, 1}), 7.25);
    EXPECT_DOUBLE_EQ(map.SecondsOf({5, 2, 1}), 8.25);
    EXPECT_FALSE(GridTempo(BeatGrid{}).Valid()) << "no beat, no grid";

    // A copy of the production's song: the analysis is kept beside the song it reads, and the
    // build's production must hold only its own files.
    const fs::path song = TempPath("grid-song.mp3");
    fs::remove(song);
    fs::copy_file(fs::absolute(BuildPath("production/escena/TRK-KAPLO.mp3")), song);
    // The working folder is no production's: the analysis goes among the user's cache, here the
    // test's own.
    const std::string cache = TempPath("grid-cache");
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    StudioGrid analysed;
    const TempoMap none(0.0, 4);
    EXPECT_FALSE(RulerTempo(none, analysed).Valid()) << "nothing analysed yet";
    analysed.Start(song.string());
    analysed.Wait();
    ASSERT_TRUE(analysed.Ready());
    ASSERT_EQ(analysed.Error(), "");
    EXPECT_EQ(RulerTempo(none, analysed).BeatsPerMinute(), 120.0) << "the song's own grid without a typed tempo";
    EXPECT_EQ(RulerTempo(TempoMap(93.0, 4), analysed).BeatsPerMinute(), 93.0) << "a typed tempo wins";
    EXPECT_FALSE(analysed.Analysis().onsets.empty());
    unsetenv("XDG_CACHE_HOME");
}

} // namespace
