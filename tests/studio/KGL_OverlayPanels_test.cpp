// The overlay's panels take the window's pointer events: a press on the strip seeks (also a
// click up again before the next draw), a press on a mark's tick drags the mark and its release
// moves it, the wheel over the strip zooms there; drawn with ImGui's own API, no window needed.
#include "studio/KGL_OverlayPanels.h"

#include <imgui.h>

#include <gtest/gtest.h>

namespace {
constexpr float kWidth = 800.0f, kHeight = 600.0f;

class OverlayPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(kWidth, kHeight);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);  // builds the font
        view.ticks.push_back({0.5f, 0, 3, false, "flash"});
        Draw();  // the strip and the ticks are where the panels last drew them
    }
    void TearDown() override { ImGui::DestroyContext(); }

    OverlayInput Draw()
    {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::GetIO().FontGlobalScale = OverlayFontScale(kHeight);
        ImGui::NewFrame();
        const OverlayInput input = panels.Draw(view);
        ImGui::Render();
        return input;
    }
    void Pointer(OverlayPointer::Kind kind, float x, float y, float wheel = 0.0f)
    {
        OverlayPointer pointer;
        pointer.kind = kind;
        pointer.x = x;
        pointer.y = y;
        pointer.wheel = wheel;
        panels.TakePointer(pointer);
    }
    float StripX(float at) const { return panels.Strip().x + at * panels.Strip().width; }
    float MarkLaneY() const { return panels.Strip().y + 2.0f; }
    float LowerY() const { return panels.Strip().y + panels.Strip().height - 2.0f; }

    OverlayView view;
    StudioPanels panels;
};
} // namespace

TEST_F(OverlayPanels, TheStripLiesAcrossTheBottomOfTheWindow)
{
    const StripArea& strip = panels.Strip();
    EXPECT_GT(strip.width, kWidth / 2);
    EXPECT_GT(strip.y, kHeight / 2);
    EXPECT_LE(strip.y + strip.height, kHeight);
}

TEST_F(OverlayPanels, APressOnTheStripSeeksWhereItIsAndADragFollowsThePointer)
{
    using Kind = OverlayPointer::Kind;
    Pointer(Kind::Press, StripX(0.25f), LowerY());
    OverlayInput input = Draw();
    EXPECT_NEAR(input.seekAt, 0.25f, 0.002f);
    Pointer(Kind::Move, StripX(0.75f), LowerY());
    input = Draw();
    EXPECT_NEAR(input.seekAt, 0.75f, 0.002f);  // still held: the seek follows
    Pointer(Kind::Release, StripX(0.75f), LowerY());
    input = Draw();
    EXPECT_LT(input.seekAt, 0.0f);
    EXPECT_EQ(input.movedMark, -1);
}

TEST_F(OverlayPanels, AClickUpAgainBeforeTheNextDrawStillSeeks)
{
    Pointer(OverlayPointer::Kind::Press, StripX(0.1f), LowerY());
    Pointer(OverlayPointer::Kind::Release, StripX(0.1f), LowerY());
    EXPECT_NEAR(Draw().seekAt, 0.1f, 0.002f);
    EXPECT_LT(Draw().seekAt, 0.0f);
}

TEST_F(OverlayPanels, APressAwayFromTheStripAsksNothing)
{
    Pointer(OverlayPointer::Kind::Press, StripX(0.5f), panels.Strip().y - 40.0f);
    Pointer(OverlayPointer::Kind::Move, StripX(0.6f), LowerY());
    const OverlayInput input = Draw();
    EXPECT_LT(input.seekAt, 0.0f);
    EXPECT_EQ(input.movedMark, -1);
}

TEST_F(OverlayPanels, AMarkTakenByItsTickMovesWhereItIsLetGoAndSeeksNothing)
{
    using Kind = OverlayPointer::Kind;
    Pointer(Kind::Press, StripX(0.5f) + 1.0f, MarkLaneY());
    Pointer(Kind::Move, StripX(0.6f), MarkLaneY());
    EXPECT_LT(Draw().seekAt, 0.0f);  // held, not let go: no seek, no move yet
    Pointer(Kind::Release, StripX(0.6f), MarkLaneY());
    const OverlayInput input = Draw();
    EXPECT_EQ(input.movedMark, 3);
    EXPECT_NEAR(input.movedTo, 0.6f, 0.002f);
    EXPECT_LT(input.seekAt, 0.0f);
    EXPECT_EQ(Draw().movedMark, -1);  // answered once
}

TEST_F(OverlayPanels, APressBelowTheMarkLaneOnATickSeeks)
{
    Pointer(OverlayPointer::Kind::Press, StripX(0.5f), LowerY());
    EXPECT_NEAR(Draw().seekAt, 0.5f, 0.002f);
}

TEST_F(OverlayPanels, TheWheelOverTheStripZoomsAtThePointerAndElsewhereNot)
{
    using Kind = OverlayPointer::Kind;
    Pointer(Kind::Move, StripX(0.4f), LowerY());
    Pointer(Kind::Wheel, 0.0f, 0.0f, 1.0f);
    Pointer(Kind::Wheel, 0.0f, 0.0f, 1.0f);
    OverlayInput input = Draw();
    EXPECT_FLOAT_EQ(input.wheel, 2.0f);
    EXPECT_NEAR(input.wheelAt, 0.4f, 0.002f);
    Pointer(Kind::Move, StripX(0.4f), 10.0f);
    Pointer(Kind::Wheel, 0.0f, 0.0f, -1.0f);
    input = Draw();
    EXPECT_FLOAT_EQ(input.wheel, 0.0f);
}

TEST(OverlayFontScale, FollowsTheWindowsHeightWithinHalfAndDouble)
{
    EXPECT_FLOAT_EQ(OverlayFontScale(600.0f), 1.0f);
    EXPECT_FLOAT_EQ(OverlayFontScale(900.0f), 1.5f);
    EXPECT_FLOAT_EQ(OverlayFontScale(100.0f), 0.5f);
    EXPECT_FLOAT_EQ(OverlayFontScale(4000.0f), 2.0f);
}

// At 800x600 and above the readout and the marks panel sit side by side without overlapping and
// nothing in them is cut off: the readout's long lines wrap, the panel is as wide as a row.
TEST(OverlayFit, TheReadoutAndThePanelFitFrom800x600Up)
{
    for (const ImVec2 size : {ImVec2(800.0f, 600.0f), ImVec2(1024.0f, 768.0f), ImVec2(1920.0f, 1080.0f)}) {
        SCOPED_TRACE(size.x);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        io.FontGlobalScale = OverlayFontScale(size.y);
        OverlayView view;
        view.readout = {"1:23.456   bar 42.3   step 2087   paused",
                        "25.0 steps/s   draw 12.3 ms + overlay 4.5 ms   last seek 123 ms   the sound card",
                        "snap 1/1 (G)   record off (R)   snap by the peak (P)   640 marks, 12 selected   * unsaved (Ctrl+S)"};
        view.recordKeys = {"1 white-flash", "2 black-flash", "3 scene-drim", "4 picture-flash-1", "5 camera-2"};
        view.warnings = {"102 marks after the music's end", "3 marks fire later than written (they share a step)"};
        view.showPanel = true;
        view.panelTitle = "640 marks   snap 1/1 by the peak   RECORDING   12 selected   * unsaved";
        view.pickedName = "picture-flash-1 (7)   (Insert)";
        for (int i = 0; i < 40; ++i) {
            OverlayPanelRow row;
            row.text = "1:23.456  142.4.4  picture-flash-1  peak 1:24.456 !";
            view.panel.push_back(row);
        }
        StudioPanels panels;
        for (int frame = 0; frame < 3; ++frame) {  // sizes settle over the first frames
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            panels.Draw(view);
            ImGui::Render();
        }
        const OverlayBox& readout = panels.Readout();
        const OverlayBox& panel = panels.Panel();
        EXPECT_GT(panel.width, 0.0f);
        EXPECT_LE(readout.x + readout.width, panel.x) << "the readout runs under the panel";
        EXPECT_LE(panel.x + panel.width, size.x);
        EXPECT_LE(readout.contentWidth, readout.width + 0.5f) << "a readout line is cut off";
        EXPECT_LE(panel.contentWidth, panel.width + 0.5f) << "a panel line is cut off";
        ImGui::DestroyContext();
    }
}

// In the marks' lane a drag away from any tick selects the marks under it (a click there still
// seeks), and a press on a tick with Shift held toggles the mark in the selection, dragging nothing.
TEST_F(OverlayPanels, ADragOverTheMarksLaneSelectsAndAShiftClickOnATickTogglesIt)
{
    using Kind = OverlayPointer::Kind;
    Pointer(Kind::Press, StripX(0.2f), MarkLaneY());
    Pointer(Kind::Move, StripX(0.7f), MarkLaneY());
    OverlayInput input = Draw();
    EXPECT_LT(input.seekAt, 0.0f);  // held: neither a seek nor a selection yet
    EXPECT_LT(input.selectFrom, 0.0f);
    Pointer(Kind::Release, StripX(0.7f), MarkLaneY());
    input = Draw();
    EXPECT_NEAR(input.selectFrom, 0.2f, 0.002f);
    EXPECT_NEAR(input.selectTo, 0.7f, 0.002f);
    EXPECT_LT(input.seekAt, 0.0f);
    EXPECT_LT(Draw().selectFrom, 0.0f);  // answered once

    Pointer(Kind::Press, StripX(0.3f), MarkLaneY());
    Pointer(Kind::Release, StripX(0.3f), MarkLaneY());
    input = Draw();
    EXPECT_NEAR(input.seekAt, 0.3f, 0.002f);  // a click in the lane seeks
    EXPECT_LT(input.selectFrom, 0.0f);

    ImGui::GetIO().KeyShift = true;
    Pointer(Kind::Press, StripX(0.5f) + 1.0f, MarkLaneY());
    Pointer(Kind::Move, StripX(0.6f), MarkLaneY());
    Pointer(Kind::Release, StripX(0.6f), MarkLaneY());
    ImGui::GetIO().KeyShift = false;
    input = Draw();
    EXPECT_EQ(input.toggledMark, 3);
    EXPECT_EQ(input.movedMark, -1);
    EXPECT_LT(input.seekAt, 0.0f);
}
