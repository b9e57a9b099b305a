// The event actions over a small production: marks written with our marks writer fire against a
// music clock the test moves, and each row checks the selector, visibility, camera or property
// state the events leave.
#include "engine/KGL_DemoEngine.h"

#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2DWriter.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kW = 160;
constexpr int kH = 120;

// Every start writes a production into its own directory, enters it and builds a new engine whose
// music position comes from the test's clock. Nothing moves by itself: a test advances the engine
// with Step and then reads its public state. One test can start several productions in a row, as
// the table of events does.
class EventActionTest : public GLTest {
protected:
    // Sets the production up with `events` marked at steps 2, 3, ... (one a step).
    void Start(const std::vector<int>& events, const std::vector<std::string>& leaveOut = {},
               const std::function<void(const std::string&)>& alter = {})
    {
        std::vector<Mark> marks;
        // The order of the list is the order of firing: {3, 2} puts event 3 on step 2 and event 2
        // on step 3. Step 1 stays without a mark.
        for (size_t i = 0; i < events.size(); ++i)
            marks.push_back(Mark{MarkTimeForStep(int(i) + 2), events[i]});
        StartWithMarks(marks, leaveOut, alter);
    }

    // The order matters here. The files must be complete before the engine reads them, the
    // directory must be entered before the relative "escena/" paths are opened, and the music
    // source must be in place before StartMusic.
    void StartWithMarks(const std::vector<Mark>& marks, const std::vector<std::string>& leaveOut = {},
                        const std::function<void(const std::string&)>& alter = {}, uint32_t musicLength = 0)
    {
        UseFrame(kW, kH);
        // The running number keeps a later start in the same test from finding files that an
        // earlier one wrote or altered.
        const std::string dir = TempPath("events-" + std::to_string(++runs));
        WriteFixtureProduction(dir, marks, leaveOut);
        // Runs between writing and loading, so it can replace a fixture file before the engine
        // sees it.
        if (alter)
            alter(dir);
        // Assigning straight away would construct the new object before destroying the old one, so
        // the old one's clean-up would come after the new directory had been entered.
        inProduction.reset();
        inProduction = std::make_unique<WorkingDirectory>(dir);  // a loop restart reads the marks again
        ResetRand();
        clock = TestClock{};
        clock.length = musicLength;
        engine = std::make_unique<DemoEngine>();
        engine->music.UseSource(ClockSource(clock));
        engine->SetMotionBlur(0);
        engine->SetupProduction(kW, kH);
        engine->SetLoop(0);
        engine->StartMusic("escena/TRK-KAPLO.mp3", 0);
        engine->LoadScript("escena/actions.bin");
    }

    // One engine step as the main loop runs it; the clock stands at (step - 1) × 7,056.
    uint8_t Step(bool draw = false)
    {
        // Events come first, so what they set is updated and drawn in the same step. The clock
        // moves last, which lets all the calls of one step see the same music position.
        engine->ProcessEvents();
        const uint8_t ended = engine->CheckEnd();
        engine->Update();
        if (draw)
            engine->Draw();
        clock.Step();
        return ended;
    }

    void StepUntilAllFired()
    {
        // The bound of 100 steps ends the loop even if a mark never fires; the checks that follow
        // then report it.
        for (int i = 0; i < 100 && engine->timeline.NextMark() < engine->timeline.MarkCount(); ++i)
            Step();
        // One more step without a new mark, so the checks see the state that lasts and not just
        // that of the firing step.
        Step();
    }

    // Gives -1 when no object has the name, which matches neither of the render types the tests
    // expect.
    static int RenderType(const Scene3D& scene, const char* name)
    {
        for (const Object3D& object : scene.objects)
            if (std::strcmp(object.name, name) == 0)
                return object.renderType;
        return -1;
    }

    // Reads layer slots whether or not the data filled them, so a count of 5 also works for a
    // logo_h with three pieces.
    std::vector<int> Visible(Scene2D& scene, int count) const
    {
        std::vector<int> shown;
        for (int i = 0; i < count; ++i)
            shown.push_back(scene.Layer(i).visible);
        return shown;
    }

    void TearDown() override { inProduction.reset(); }

    // Declared before the engine and therefore destroyed after it, since the engine's music takes
    // its position from this clock.
    TestClock clock;
    std::unique_ptr<WorkingDirectory> inProduction;
    std::unique_ptr<DemoEngine> engine;
    int runs = 0;
};

// One row of the event table: the label shown when a check fails, the events in firing order, and
// the check run once they have all fired.
struct EventCase {
    const char* name;
    std::vector<int> events;
    std::function<void(DemoEngine&)> check;
};

int Camera(const Scene3D& scene)
{
    return scene.currentCamera;
}

TEST_F(EventActionTest, EachEventLeavesItsState)
{
    auto layers = [](Scene2D& scene, int count) {
        std::vector<int> shown;
        for (int i = 0; i < count; ++i)
            shown.push_back(scene.Layer(i).visible);
        return shown;
    };
    auto renderType = [](const Scene3D& scene, const char* name) { return RenderType(scene, name); };
    // Each row gets a new production, so nothing carries over between rows. Where a row has events
    // ahead of the one it is named after, they mostly move the state away from the expected value
    // first, so that a start value cannot pass for the event's work.
    const std::vector<EventCase> cases = {
        {"2 activates drim", {3, 2},
         [](DemoEngine& e) {
             // Scene 0 is also where a fresh engine stands, as the row of event 5 shows; event 3
             // goes first to leave it.
             EXPECT_EQ(e.currentScene, 0);
             EXPECT_EQ(e.drim.fogOn, 1);
         }},
        {"3 activates day", {3},
         [](DemoEngine& e) {
             EXPECT_EQ(e.currentScene, 2);
             EXPECT_EQ(e.day.fogOn, 1);
             EXPECT_EQ(e.day.lights[0].lightOn, 1);
             // The fog switch goes with the active scene: on for day, while sad stays off.
             EXPECT_EQ(e.sad.fogOn, 0);
         }},
        {"4 activates sad", {4},
         [](DemoEngine& e) {
             EXPECT_EQ(e.currentScene, 1);
             EXPECT_EQ(e.sad.fogOn, 1);
         }},
        {"7 flashes picture plane 2", {7}, [](DemoEngine& e) {
             // The flash outlasts the extra step of StepUntilAllFired, so the plane is still busy
             // here.
             EXPECT_EQ(e.currentOverlay, 2);
             EXPECT_FALSE(e.overlay[2].Idle());
         }},
        {"8 flashes picture plane 3", {8}, [](DemoEngine& e) { EXPECT_EQ(e.currentOverlay, 3); }},
        {"9 flashes picture plane 4", {9}, [](DemoEngine& e) { EXPECT_EQ(e.currentOverlay, 4); }},
        {"10 shows over layer 0 only", {12, 10},
         [&](DemoEngine& e) { EXPECT_EQ(layers(e.over, 3), (std::vector<int>{1, 0, 0})); }},
        {"11 shows over layer 1 only", {11},
         [&](DemoEngine& e) { EXPECT_EQ(layers(e.over, 3), (std::vector<int>{0, 1, 0})); }},
        {"12 shows over layer 2 only", {12},
         [&](DemoEngine& e) { EXPECT_EQ(layers(e.over, 3), (std::vector<int>{0, 0, 1})); }},
        {"14 picks camera 1 of drim", {14},
         [](DemoEngine& e) {
             EXPECT_EQ(e.cameraChoice, 1);
             EXPECT_EQ(Camera(e.drim), 1);
         }},
        {"13 in sad leaves drim and day alone", {14, 4, 15, 13},
         [](DemoEngine& e) {
             // Event 14 turns drim to camera 1, event 4 makes sad current, and 15 then 13 move the
             // choice to 2 and back to 0. Drim keeps its 1 because camera events 13 to 16 turn the
             // current scene.
             EXPECT_EQ(e.cameraChoice, 0);
             EXPECT_EQ(Camera(e.sad), 0);
             EXPECT_EQ(Camera(e.drim), 1);
             EXPECT_EQ(Camera(e.day), 0);
         }},
        {"16 in sad picks camera 3", {4, 16}, [](DemoEngine& e) { EXPECT_EQ(Camera(e.sad), 3); }},
        {"16 in day, which has two cameras, keeps its camera", {3, 15, 16},
         [](DemoEngine& e) {
             // The choice is recorded even when the scene cannot follow it: day has cameras 0 and
             // 1, so requests for 2 and 3 leave it at 0.
             EXPECT_EQ(e.cameraChoice, 3);
             EXPECT_EQ(Camera(e.day), 0);
         }},
        {"17 while day is current turns drim's camera", {3, 17},
         [](DemoEngine& e) {
             // Unlike 13 to 16, event 17 turns drim whichever scene is current, and does not make
             // drim current.
             EXPECT_EQ(e.cameraChoice, 4);
             EXPECT_EQ(Camera(e.drim), 4);
             EXPECT_EQ(Camera(e.day), 0);
             EXPECT_EQ(e.currentScene, 2);
         }},
        {"19 draws the first nine crystals as lines", {19},
         [&](DemoEngine& e) {
             // Type 2 is drawn as lines and 3 as solid. CCPA10 is the first crystal past the nine,
             // so it marks the edge of the range.
             EXPECT_EQ(renderType(e.drim, "CCPA1"), 2);
             EXPECT_EQ(renderType(e.drim, "CCPA10"), 3);
             EXPECT_EQ(renderType(e.drim, "CCPA22"), 3);
             EXPECT_EQ(renderType(e.drim, "floor"), 3) << "only the crystals change";
         }},
        {"18 draws every crystal solid again", {19, 18},
         [&](DemoEngine& e) {
             EXPECT_EQ(renderType(e.drim, "CCPA1"), 3);
             EXPECT_EQ(renderType(e.drim, "CCPA10"), 3);
         }},
        {"20 flashes white plane 0", {21, 20}, [](DemoEngine& e) { EXPECT_EQ(e.currentOverlay, 0); }},
        {"21 flashes black plane 1", {21}, [](DemoEngine& e) { EXPECT_EQ(e.currentOverlay, 1); }},
        {"22 flashes white plane 5", {22}, [](DemoEngine& e) { EXPECT_EQ(e.currentOverlay, 5); }},
        {"23 flashes black plane 6", {23},
         [](DemoEngine& e) {
             EXPECT_EQ(e.currentOverlay, 6);
             EXPECT_FALSE(e.overlay[6].Idle());
             EXPECT_TRUE(e.overlay[0].Idle());
         }},
        {"24 to 28 show the logo_h pieces", {24, 26, 28},
         [&](DemoEngine& e) { EXPECT_EQ(layers(e.logo_h, 5), (std::vector<int>{1, 0, 1, 0, 1})); }},
        {"24 twice leaves piece 0 shown", {24, 24},
         [&](DemoEngine& e) { EXPECT_EQ(layers(e.logo_h, 5), (std::vector<int>{1, 0, 0, 0, 0})); }},
        {"29 to 36 show the logo_d pieces", {29, 36, 33},
         [&](DemoEngine& e) {
             // The piece is the event number less 29: 29, 36 and 33 show pieces 0, 7 and 4. For
             // logo_h it is the number less 24.
             EXPECT_EQ(layers(e.logo_d, 8), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 1}));
             EXPECT_EQ(layers(e.logo_h, 5), (std::vector<int>{0, 0, 0, 0, 0}));
         }},
        {"37 lays stun on top at camera 0", {39, 37},
         [](DemoEngine& e) {
             // Event 39 left stun at camera 2, so the 0 below must come from event 37.
             EXPECT_EQ(e.stunOnTop, 1);
             EXPECT_EQ(Camera(e.stun), 0);
         }},
        {"38 to 40 turn stun's cameras", {38}, [](DemoEngine& e) { EXPECT_EQ(Camera(e.stun), 1); }},
        {"39 picks stun camera 2", {39}, [](DemoEngine& e) { EXPECT_EQ(Camera(e.stun), 2); }},
        {"40 picks stun camera 3", {40},
         [](DemoEngine& e) {
             EXPECT_EQ(Camera(e.stun), 3);
             // Turning stun's camera does not lay stun on top; that takes event 37.
             EXPECT_EQ(e.stunOnTop, 0);
         }},
        {"41 takes stun away", {37, 3, 41},
         [](DemoEngine& e) {
             EXPECT_EQ(e.stunOnTop, 0);
             // Taking stun away leaves the scene that event 3 chose.
             EXPECT_EQ(e.currentScene, 2);
         }},
        {"5 has no action and stays raised", {5},
         [](DemoEngine& e) {
             EXPECT_EQ(e.currentScene, 0);
             EXPECT_EQ(e.currentOverlay, 0);
             // An action lowers the flag of its event; with no action, nothing lowers this one.
             EXPECT_EQ(e.timeline.IsRaised(5), 1);
         }},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.events, {"escena/part.k2d"});
        StepUntilAllFired();
        for (int event : c.events)
            EXPECT_EQ(engine->timeline.IsRaised(event), event == 5 ? 1 : 0) << event;
        c.check(*engine);
    }
}

// Flags are looked at only on a step that fired a mark; then every raised one is handled.
TEST_F(EventActionTest, AStepWithoutAFiredMarkRunsNoActionEvenWithARaisedFlag)
{
    StartWithMarks({{MarkTimeForStep(2), 24}, {MarkTimeForStep(8), 3}}, {"escena/part.k2d"});
    // Polling just past the first mark consumes it, so step 2 below finds nothing to fire and the
    // flag of event 24 stays raised.
    ASSERT_EQ(engine->timeline.Poll(MarkTimeForStep(2) + 1), 1);  // raised behind the engine's back
    ASSERT_EQ(engine->timeline.IsRaised(24), 1);
    for (int step = 1; step <= 7; ++step)
        Step();
    EXPECT_EQ(engine->logo_h.Layer(0).visible, 0);
    EXPECT_EQ(engine->timeline.IsRaised(24), 1);
    Step();  // step 8 fires the mark of event 3
    EXPECT_EQ(engine->currentScene, 2);
    EXPECT_EQ(engine->logo_h.Layer(0).visible, 1);
    EXPECT_EQ(engine->timeline.IsRaised(24), 0);
}

TEST_F(EventActionTest, Event21DuringPlaneOnesFlashOnlySwitchesThePlane)
{
    Start({21, 20, 21}, {"escena/part.k2d"});
    Step();
    Step();  // step 2: plane 1 triggered and one update
    const float risen = engine->overlay[1].Alpha();
    EXPECT_GT(risen, 0.0f);
    Step();  // step 3: plane 0 is live; plane 1 waits mid-flash
    EXPECT_EQ(engine->currentOverlay, 0);
    // Update is left out on purpose: without it, a restart of the flash is the one thing that
    // could change the alpha.
    engine->ProcessEvents();  // step 4: event 21 again
    EXPECT_EQ(engine->currentOverlay, 1);
    EXPECT_FLOAT_EQ(engine->overlay[1].Alpha(), risen) << "the running flash is not restarted";
    EXPECT_FALSE(engine->overlay[1].Idle());
}

// A production made for other data: logo_h holds three pieces and day two cameras.
TEST_F(EventActionTest, EventsNamingLayersOrCamerasTheDataLacksChangeNothing)
{
    auto threePieces = [](const std::string& dir) {
        std::vector<uint8_t> pixels(64 * 64 * 3, 200);
        std::vector<K2DRecord> records;
        for (uint8_t slot = 0; slot < 3; ++slot)
            records.push_back(K2DRecord{slot, "piece", EncodeJpeg(pixels.data(), 64, 64, 3, 90), 0});
        // A failing ASSERT leaves just this lambda; the test itself carries on with the set-up.
        ASSERT_TRUE(SaveK2D((dir + "/escena/logo_h.k2d").c_str(), records));
    };
    // Events 27 and 28 ask for pieces 3 and 4, which are missing, and 25 for piece 1, which
    // exists. Event 3 then makes day current, and 16 and 15 ask it for cameras 3 and 2.
    Start({27, 28, 25, 3, 16, 15}, {"escena/part.k2d"}, threePieces);
    StepUntilAllFired();
    EXPECT_EQ(Visible(engine->logo_h, 5), (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(Camera(engine->day), 0);
    // The last request, event 15, is remembered although day did not turn.
    EXPECT_EQ(engine->cameraChoice, 2);
    // A drawn step shows that the missing pieces cause no GL error either.
    Step(true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// "Show Loop": at the end of the music the production starts over from its first mark. The
// restart puts back the selectors, the logo and over layers' looks and drim's ambience, and
// nothing else.
TEST_F(EventActionTest, LoopRestartTouchesOnlyWhatItResets)
{
    // These fire on steps 2 to 9 and between them change both what the restart resets and what it
    // must leave alone.
    const std::vector<int> events = {11, 19, 3, 14, 24, 29, 37, 21};
    std::vector<Mark> marks;
    for (size_t i = 0; i < events.size(); ++i)
        marks.push_back(Mark{MarkTimeForStep(int(i) + 2), events[i]});
    const int endStep = 13;
    // Step 13 stands at 12 x 7056 = 84672, exactly the length given, so it is the first step to
    // find the music over.
    StartWithMarks(marks, {"escena/part.k2d"}, {}, uint32_t(endStep - 1) * 7056u);
    engine->SetLoop(1);
    for (int step = 1; step < endStep; ++step)
        ASSERT_EQ(Step(), 0);
    ASSERT_EQ(engine->timeline.NextMark(), int(events.size()));
    ASSERT_EQ(engine->currentScene, 2);
    // Activating day turned drim's fog off, so the 1 expected after the restart is the restart's
    // own work.
    ASSERT_EQ(engine->drim.fogOn, 0);

    EXPECT_EQ(Step(), 0) << "the restart step does not end the production";
    EXPECT_EQ(engine->music.restarted, 0);
    EXPECT_EQ(engine->timeline.NextMark(), 0);
    // The marks are read again in place of the old ones; appended, they would number 16.
    EXPECT_EQ(engine->timeline.MarkCount(), int(events.size()));
    EXPECT_EQ(engine->currentScene, 0);
    EXPECT_EQ(engine->currentOverlay, 0);
    EXPECT_EQ(engine->cameraChoice, 0);
    EXPECT_EQ(engine->stunOnTop, 0);
    EXPECT_EQ(Visible(engine->logo_h, 5), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Visible(engine->logo_d, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    // Event 11 had hidden layer 0, and the restart does not bring it back; layer 1, which that
    // event showed, is hidden.
    EXPECT_EQ(Visible(engine->over, 3), (std::vector<int>{0, 0, 0})) << "over's layer 0 keeps its visibility";
    EXPECT_EQ(engine->drim.fogOn, 1);
    // Left as the events made them:
    EXPECT_EQ(Camera(engine->day), 1);
    EXPECT_EQ(Camera(engine->stun), 0);
    EXPECT_EQ(RenderType(engine->drim, "CCPA1"), 2);
    // Event 21's flash is still under way: the restart selects plane 0 without ending the flash of
    // plane 1.
    EXPECT_FALSE(engine->overlay[1].Idle());

    Step();  // the marks fire again from the first
    // One step is enough: the restart step serves as step 1 of the new round, so this is step 2,
    // where event 11 is marked.
    EXPECT_EQ(Visible(engine->over, 3), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(engine->timeline.NextMark(), 1);
}

// Mean absolute difference per byte, on a scale of 0 to 255: {10, 20} against {13, 20} gives 3 / 2
// = 1.5. The first frame must not be empty, as its size is the divisor, and both should be equally
// long, since bytes beyond the shorter one add nothing to the sum.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Drawn: event 37 then event 3 lays stun over day; event 41 takes it away again.
TEST_F(EventActionTest, StunIsDrawnOverDayBetween37And41)
{
    Start({37, 3, 41}, {"escena/part.k2d"});
    Step(true);
    Step(true);  // step 2: stun on top, but drim is current
    EXPECT_EQ(engine->stunOnTop, 1);
    Step(true);  // step 3: day with stun on top
    const std::vector<uint8_t> withStun = Frame();
    EXPECT_TRUE(glIsEnabled(GL_FOG)) << "fog is on again after stun";
    Step(true);  // step 4: stun removed
    const std::vector<uint8_t> dayAlone = Frame();
    Step(true);
    const std::vector<uint8_t> dayAgain = Frame();
    EXPECT_EQ(engine->currentScene, 2);
    // The two frames of day alone are the control: they stay within 0.5 of each other, so a
    // difference above 1.0 comes from stun and not from day's own movement.
    EXPECT_GT(MeanDifference(dayAlone, withStun), 1.0);
    EXPECT_LT(MeanDifference(dayAlone, dayAgain), 0.5);
}

} // namespace
