// The loop restart puts the picture scenes back as the production starts:
// logo layers hidden, over's layers with their blending, over's layer 0 keeping
// its visibility. Nothing is drawn here; only the layer flags are looked at.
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

// Loads every layer with opacity 0.25 and flags that the restart must change or leave alone, so
// the final checks tell reset slots from untouched ones. The test then plays a very short looping
// stream on a virtual clock: each step sets the clock first, then runs ProcessEvents and CheckEnd.
// The three scenes are checked slot by slot once the music has started over.
void Scramble(Scene2D& scene)
{
    for (int slot = 0; slot < sceneLayers; ++slot) {
        scene.SetOpacity(0.25f, slot);
        Layer2D& layer = scene.Layer(slot);
        layer.visible = 1;
        layer.additive = 0;
        layer.unlit = 0;
    }
}
} // namespace

TEST(DemoEnginePictures, LoopRestartResetsLogoAndOverLayers)
{
    // 0.1 s of music: with the loop switch the stream restarts on step 4.
    const std::string dataDir = TempPath("pictures-restart");
    fs::create_directories(dataDir + "/escena");
    ASSERT_FALSE(WriteTestMp3(dataDir + "/escena/TRK-KAPLO.mp3", 44100, 2, 4410).empty());
    ASSERT_TRUE(WriteMarks((dataDir + "/escena/actions.bin").c_str(), std::vector<Mark>{{0, 600}}));
    const fs::path startDir = fs::current_path();
    // The music and script are opened by relative path, so the data directory must be current. Use
    // only EXPECT from here on, because a failing ASSERT would return before the old directory is
    // restored.
    fs::current_path(dataDir);
    // Declared before the engine so that it outlives the engine that reads it.
    VirtualMusicClock clock;
    auto engine = std::make_unique<DemoEngine>();
    engine->music.UseSource(MusicSourceOf(clock));
    engine->SetLoop(1);
    engine->StartMusic("escena/TRK-KAPLO.mp3", 0);
    engine->LoadScript("escena/actions.bin");

    for (Scene2D* scene : {&engine->logo_h, &engine->logo_d, &engine->over})
        Scramble(*scene);
    for (uint32_t step = 1; step <= 3; ++step) {
        clock.SetStep(step);
        engine->ProcessEvents();
        EXPECT_EQ(engine->CheckEnd(), 0);
    }
    EXPECT_EQ(engine->logo_h.Layer(0).visible, 1) << "nothing changes before the restart";
    // 4410 frames of 4 bytes make 17640 bytes. At 7056 bytes a step, step 3 stands at 14112 and
    // step 4 would reach 21168, past the end.
    clock.SetStep(4);
    engine->ProcessEvents();
    EXPECT_EQ(engine->CheckEnd(), 0);

    for (int slot = 0; slot < sceneLayers; ++slot) {
        SCOPED_TRACE(slot);
        const Layer2D& h = engine->logo_h.Layer(slot);
        const Layer2D& d = engine->logo_d.Layer(slot);
        // The reset covers slots 0 to 4 here and 0 to 7 in logo_d; higher slots still hold the
        // scrambled values.
        if (slot <= 4) {
            EXPECT_FLOAT_EQ(h.opacity, 0.8f);
            EXPECT_EQ(h.visible, 0);
            EXPECT_EQ(h.additive, 0);
            EXPECT_EQ(h.unlit, 1);
        } else {
            EXPECT_FLOAT_EQ(h.opacity, 0.25f);
            EXPECT_EQ(h.visible, 1);
        }
        if (slot <= 7) {
            EXPECT_FLOAT_EQ(d.opacity, 1.0f);
            EXPECT_EQ(d.visible, 0);
            EXPECT_EQ(d.additive, 1);
            EXPECT_EQ(d.unlit, 1);
        } else {
            EXPECT_EQ(d.visible, 1);
        }
    }
    const Layer2D* over[3] = {&engine->over.Layer(0), &engine->over.Layer(1), &engine->over.Layer(2)};
    for (const Layer2D* layer : over) {
        EXPECT_FLOAT_EQ(layer->opacity, 1.0f);
        EXPECT_EQ(layer->additive, 1);
        EXPECT_EQ(layer->unlit, 0) << "over's layers keep their lighting switch";
    }
    EXPECT_EQ(over[0]->visible, 1) << "layer 0 keeps its visibility";
    EXPECT_EQ(over[1]->visible, 0);
    EXPECT_EQ(over[2]->visible, 0);
    // Layer 3 lies beyond the three that the reset touches.
    EXPECT_FLOAT_EQ(engine->over.Layer(3).opacity, 0.25f);

    engine->StopMusic();
    engine.reset();
    fs::current_path(startDir);
}
