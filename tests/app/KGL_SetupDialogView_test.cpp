// The setup dialog as drawn: every button and box, measured in the dialog's own font,
// stays inside its group and clear of its border and of its neighbours; the chosen
// radio button stands out plainly from its box.
#include "app/KGL_SetupDialog.h"
#include "app/KGL_SetupDialogView.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
constexpr float kBorderClearance = 3.0f;  // dialog units between a control and its group's border

class DialogLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        StyleSetupDialog();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);  // builds the font
        ASSERT_FALSE(ImGui::GetIO().Fonts->Fonts.empty());
    }
    void TearDown() override { ImGui::DestroyContext(); }
};

bool Inside(const DialogControlLayout& c, const DialogControlLayout& group)
{
    return c.x >= group.x && c.x < group.x + group.width && c.y >= group.y && c.y < group.y + group.height;
}

// Relative luminance of an sRGB colour, and the contrast ratio of two.
double Luminance(const ImVec4& c)
{
    auto channel = [](float v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.x) + 0.7152 * channel(c.y) + 0.0722 * channel(c.z);
}

double Contrast(const ImVec4& a, const ImVec4& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many radio buttons lie inside a group; each one fits, measured in the dialog's font.
int RadiosFittingTheirGroups(const std::vector<DialogControlLayout>& layout)
{
    int inGroups = 0;
    for (const DialogControlLayout& group : layout) {
        if (group.kind != DialogControlLayout::GroupBox)
            continue;
        for (size_t i = 0; i < layout.size(); ++i) {
            const DialogControlLayout& c = layout[i];
            if (c.kind != DialogControlLayout::Radio || !Inside(c, group))
                continue;
            ++inGroups;
            const float right = c.x + ControlWidthUnits(c);
            EXPECT_GE(c.x - group.x, kBorderClearance) << c.caption;
            EXPECT_LE(right, group.x + group.width - kBorderClearance) << c.caption;
            EXPECT_LE(c.y + c.height, group.y + group.height - kBorderClearance) << c.caption;
            EXPECT_GE(c.y - group.y, 10) << c.caption << " runs into the group's caption";
            for (size_t j = 0; j < layout.size(); ++j) {
                const DialogControlLayout& other = layout[j];
                if (j == i || other.kind != DialogControlLayout::Radio || other.y != c.y || other.x <= c.x)
                    continue;
                EXPECT_LT(right, other.x) << c.caption << " runs into " << other.caption;
            }
        }
    }
    return inGroups;
}
} // namespace

TEST_F(DialogLook, EveryChoiceFitsInsideItsGroupClearOfTheBorderAndItsNeighbours)
{
    const std::vector<DialogControlLayout> layout(kSetupDialogLayout, kSetupDialogLayout + kSetupDialogControlCount);
    EXPECT_EQ(RadiosFittingTheirGroups(layout), 9);  // six resolutions and three depths, each inside a group
}

// The screens' buttons fit their group too, with the widest caption a screen can have: a
// two-digit number, a name as long as is shown in full and a 4K size.
TEST_F(DialogLook, EveryScreensButtonFitsInsideTheScreenGroup)
{
    for (int screens : {2, 3, 12}) {
        SCOPED_TRACE(screens);
        std::vector<std::string> captions;
        for (int i = 0; i < screens; ++i)
            captions.push_back(ScreenCaption(i + 50, "WWWWWWWWWWWWWWWWWWWWWWWWW", 38400, 21600));
        EXPECT_EQ(RadiosFittingTheirGroups(SetupDialogLayout(captions)), 9 + screens);
    }
}

TEST_F(DialogLook, CheckBoxesStayInsideTheDialog)
{
    for (int i = 0; i < kSetupDialogControlCount; ++i) {
        const DialogControlLayout& c = kSetupDialogLayout[i];
        if (c.kind == DialogControlLayout::CheckBox && SetupDialog::IsVisible(c.id)) {
            EXPECT_LE(c.x + ControlWidthUnits(c), kSetupDialogWidth - kBorderClearance) << c.caption;
        }
    }
}

TEST_F(DialogLook, TheChosenMarkStandsOutFromItsBox)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec4 mark = style.Colors[ImGuiCol_CheckMark];
    EXPECT_GE(mark.w, 0.99f);  // drawn solid, not blended away
    for (ImGuiCol box : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
        EXPECT_GE(style.Colors[box].w, 0.99f) << box;
        EXPECT_GE(Contrast(mark, style.Colors[box]), 4.5) << box;
    }
}

// On a screen twice as dense the dialog draws everything twice as large, so each control
// measures the same in dialog units and the layout above holds there too.
TEST(DialogDensity, TwiceTheDensityKeepsEveryControlsWidthInDialogUnits)
{
    const DialogControlLayout* frame = nullptr;
    for (int i = 0; i < kSetupDialogControlCount; ++i)
        if (kSetupDialogLayout[i].kind == DialogControlLayout::Picture)
            frame = &kSetupDialogLayout[i];
    ASSERT_NE(frame, nullptr);
    std::vector<float> plain, dense;
    for (float scale : {1.0f, 2.0f}) {
        ImGui::CreateContext();
        StyleSetupDialog(scale);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ASSERT_FALSE(ImGui::GetIO().Fonts->Fonts.empty());
        EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 13.0f * scale);
        for (int i = 0; i < kSetupDialogControlCount; ++i)
            if (kSetupDialogLayout[i].kind == DialogControlLayout::Radio)
                (scale == 1.0f ? plain : dense).push_back(ControlWidthUnits(kSetupDialogLayout[i]));
        // The picture fills its frame at either density: 1.5 pixels a dialog unit across, 1.625 down.
        EXPECT_NEAR(DialogPicturePixels().width, frame->width * 1.5f * scale, scale) << "density " << scale;
        EXPECT_NEAR(DialogPicturePixels().height, frame->height * 1.625f * scale, scale) << "density " << scale;
        ImGui::DestroyContext();
    }
    ASSERT_EQ(plain.size(), dense.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR(dense[i], plain[i], 1.0f) << "control " << i;
}
