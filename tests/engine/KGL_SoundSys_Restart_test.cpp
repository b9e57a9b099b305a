// The engine's end test over the virtual clock: the production ends on the step the
// music reaches its length, or with the loop switch starts over from its first mark.
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_MarksWriter.h"
#include "run/KGL_RunMusic.h"
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {
namespace fs = std::filesystem;

// A data directory with 0.1 s of music (17640 bytes: steps 1-4 read 0, 7056, 14112, 17640)
// and three marks on events without an action.
class EngineMusicTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        dataDir = TempPath("restart-data");
        fs::create_directories(dataDir + "/escena");
        ASSERT_FALSE(WriteTestMp3(dataDir + "/escena/TRK-KAPLO.mp3", 44100, 2, 4410).empty());
        const std::vector<Mark> marks = {{0, 600}, {7056, 601}, {7056, 602}};
        ASSERT_TRUE(WriteMarks((dataDir + "/escena/actions.bin").c_str(), marks));
        startDir = fs::current_path();
        fs::current_path(dataDir);
        engine = std::make_unique<DemoEngine>();
        engine->music.UseSource(MusicSourceOf(clock));
    }
    void TearDown() override
    {
        engine.reset();
        fs::current_path(startDir);
    }
    void Start(uint8_t loop)
    {
        engine->SetLoop(loop);
        engine->StartMusic("escena/TRK-KAPLO.mp3", 0);
        engine->LoadScript("escena/actions.bin");
    }
    // One engine step's timeline and end test; the event the step fired (-1: none).
    int32_t Step(uint32_t step, uint8_t& ended)
    {
        clock.SetStep(step);
        engine->ProcessEvents();
        const int32_t fired = engine->timeline.LastFiredEvent();
        ended = engine->CheckEnd();
        return fired;
    }

    std::string dataDir;
    fs::path startDir;
    VirtualMusicClock clock;
    std::unique_ptr<DemoEngine> engine;
};
} // namespace

TEST_F(EngineMusicTest, EndsOnTheStepTheMusicReachesItsLength)
{
    Start(0);
    const std::vector<int32_t> fired = {-1, 600, 601, 602, -1};
    const std::vector<uint8_t> ends = {0, 0, 0, 1, 1};
    for (uint32_t step = 1; step <= 5; ++step) {
        uint8_t ended = 0;
        EXPECT_EQ(Step(step, ended), fired[step - 1]) << "step " << step;
        EXPECT_EQ(ended, ends[step - 1]) << "step " << step;
    }
    engine->StopMusic();
}

TEST_F(EngineMusicTest, LoopRestartReplaysTheTimelineFromItsFirstMark)
{
    Start(1);
    // The music ends on steps 4, 7 and 10; each time the timeline starts over.
    const std::vector<int32_t> fired = {-1, 600, 601, 602, 600, 601, 602, 600, 601, 602, 600};
    for (uint32_t step = 1; step <= fired.size(); ++step) {
        engine->currentScene = 2;
        engine->currentOverlay = 5;
        engine->stunOnTop = 1;
        engine->cameraChoice = 3;
        uint8_t ended = 1;
        EXPECT_EQ(Step(step, ended), fired[step - 1]) << "step " << step;
        EXPECT_EQ(ended, 0) << "step " << step;
        EXPECT_EQ(engine->music.restarted, 0) << "lowered by the engine's restart";
        const bool restartStep = step % 3 == 1 && step > 1;
        EXPECT_EQ(engine->currentScene, restartStep ? 0 : 2) << "step " << step;
        EXPECT_EQ(engine->currentOverlay, restartStep ? 0 : 5) << "step " << step;
        EXPECT_EQ(engine->stunOnTop, restartStep ? 0 : 1) << "step " << step;
        EXPECT_EQ(engine->cameraChoice, restartStep ? 0 : 3) << "step " << step;
        if (restartStep) {
            EXPECT_EQ(engine->timeline.NextMark(), 0) << "reloaded at step " << step;
            EXPECT_EQ(engine->timeline.MarkCount(), 3);
            EXPECT_EQ(engine->music.GetPosition(), 0u) << "the music plays again from its start";
        }
    }
    engine->StopMusic();
}
