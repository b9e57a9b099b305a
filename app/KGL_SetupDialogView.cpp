/*
 * Shows the setup dialog in its own window with ImGui and returns how it ended. ShowSetupDialog
 * builds the layout, opens and styles the window and hands over to RunDialogWindow, which takes in
 * events, draws a frame and waits, over and over until a result is set. Drawing only reads the
 * dialog's state; a click comes back as a command id and is applied through SetupDialogProc after
 * the frame. All positions and sizes depend on dialogScale, which must be set before anything is
 * measured.
 */
#include "app/KGL_SetupDialogView.h"

#include "app/KGL_SetupDialog.h"
#include "common/KGL_GL.h"
#include "platform/KGL_DialogWindow.h"
#include "platform/KGL_Png.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Video.h"

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// The template's dialog units at 8-point text: 1.5 pixels across, 1.625 down,
// which shows the 420 x 165 picture at its real size in its 280 x 102 frame.
constexpr float kUnitX = 1.5f;
constexpr float kUnitY = 1.625f;
constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 165;
// Tried in this order; the first file that can be read is used.
constexpr const char* kPicturePaths[] = {"dialog.png", "escena/dialog.png"};
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Before scaling; StyleSetupDialog multiplies it by the screen's density.
constexpr float kFontPixels = 13.0f;
constexpr const char* kDialogTitle = "kaplo";

float dialogScale = 1.0f;  // the screen's density (StyleSetupDialog)

// Turns dialog units into window pixels. At scale 1 the "GO !" button's corner (24, 176) lands at
// (36, 286).
ImVec2 Pixels(int x, int y)
{
    return ImVec2(static_cast<float>(x) * kUnitX * dialogScale, static_cast<float>(y) * kUnitY * dialogScale);
}

// The picture at the top: our own 420 x 165 file when present; 0 draws the placeholder.
GLuint LoadDialogPicture()
{
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    for (const char* path : kPicturePaths) {
        if (!ReadPngRGB(path, rgb, width, height))
            continue;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // OpenGL's default minifying filter expects mipmaps; none are uploaded here, and without
        // this line the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The rows are packed without padding. A picture 421 wide has rows of 1263 bytes, no
        // multiple of 4, and would come out skewed with the default alignment.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return texture;
    }
    return 0;
}

void DrawPicture(const DialogControlLayout& c, GLuint picture)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 at = Pixels(c.x, c.y);
    // The size comes from the picture, not from the layout row: 102 units down would be 165.75
    // pixels and stretch it slightly.
    const DialogPictureSize drawn = DialogPicturePixels();
    ImVec2 end(at.x + drawn.width, at.y + drawn.height);
    if (picture) {
        // ImGui's OpenGL backend takes the texture's name itself as the image id, widened here to
        // pointer size.
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture)), at, end);
        return;
    }
    draw->AddRectFilled(at, end, IM_COL32(16, 16, 40, 255));
    draw->AddRect(at, end, IM_COL32(90, 90, 140, 255));
    const char* title = "KAPLO";
    ImVec2 size = ImGui::CalcTextSize(title);
    draw->AddText(ImVec2((at.x + end.x - size.x) / 2, (at.y + end.y - size.y) / 2), IM_COL32(200, 200, 255, 255),
                  title);
}

void DrawGroupBox(const DialogControlLayout& c)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 at = Pixels(c.x, c.y);
    ImVec2 end = Pixels(c.x + c.width, c.y + c.height);
    float textHeight = ImGui::GetTextLineHeight();
    ImVec2 captionSize = ImGui::CalcTextSize(c.caption);
    // The top line runs through the middle of the caption's text, in two pieces that leave a gap
    // for it.
    float lineY = at.y + textHeight / 2;
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Border);
    float captionStart = at.x + 6, captionEnd = captionStart + captionSize.x + 4;
    draw->AddLine(ImVec2(at.x, lineY), ImVec2(captionStart, lineY), colour);
    draw->AddLine(ImVec2(captionEnd, lineY), ImVec2(end.x, lineY), colour);
    draw->AddLine(ImVec2(at.x, lineY), ImVec2(at.x, end.y), colour);
    draw->AddLine(ImVec2(end.x, lineY), ImVec2(end.x, end.y), colour);
    draw->AddLine(ImVec2(at.x, end.y), ImVec2(end.x, end.y), colour);
    draw->AddText(ImVec2(captionStart + 2, at.y), ImGui::GetColorU32(ImGuiCol_Text), c.caption);
}

// Draws one control; returns the id of the command it sends this frame, or 0.
int DrawControl(const DialogControlLayout& c, const SetupDialog& dialog, GLuint picture)
{
    ImGui::SetCursorPos(Pixels(c.x, c.y));
    // Controls without an id get one made from their position, so that they differ: the two upper
    // group boxes become 113007 and 113143.
    ImGui::PushID(c.id ? c.id : c.y * 1000 + c.x);
    int command = 0;
    switch (c.kind) {
    case DialogControlLayout::DefaultButton:
    case DialogControlLayout::PushButton:
        if (ImGui::Button(c.caption, Pixels(c.width, c.height)))
            command = c.id;
        break;
    case DialogControlLayout::Radio:
        // The button only reports the click; its mark changes once the command has been handled.
        if (ImGui::RadioButton(c.caption, dialog.IsChecked(c.id)))
            command = c.id;
        break;
    case DialogControlLayout::CheckBox: {
        if (!SetupDialog::IsVisible(c.id))
            break;
        // ImGui flips this local copy, which is then dropped; the dialog's own mark is flipped by
        // the command, so it does not flip twice.
        bool mark = dialog.IsChecked(c.id);
        if (ImGui::Checkbox(c.caption, &mark))
            command = c.id;
        break;
    }
    case DialogControlLayout::GroupBox:
        DrawGroupBox(c);
        break;
    case DialogControlLayout::Picture:
        DrawPicture(c, picture);
        break;
    case DialogControlLayout::Notice:
        ImGui::TextUnformatted(c.caption);
        break;
    }
    ImGui::PopID();
    return command;
}

// Sends Enter as "GO !" and Escape or a close as "Back to Reality" (with the Help box up,
// Enter and Escape close the box). Given one window event's input at a time, so they act in order.
void HandleWindowInput(InputState& input, SetupDialog& dialog, DisplayOptions& options)
{
    // A close wins over any key in the same input, and the key is then left unread.
    if (input.closeRequested || input.closeAsked) {
        SetupDialogKey(dialog, options, DialogKey::Close);
        return;
    }
    if (TakeKeyPress(input, kKeyEnter))
        SetupDialogKey(dialog, options, DialogKey::Enter);
    else if (TakeKeyPress(input, kKeyEscape))
        SetupDialogKey(dialog, options, DialogKey::Escape);
}

// The Help box: modal, inside the dialog and in its font; returns kIdHelpOk when "OK" is pressed.
int DrawHelpBox(const SetupDialog& dialog)
{
    // The popup follows helpOpen: it is opened here when the flag is set and closed below when the
    // flag has been cleared, for instance by a key.
    if (dialog.helpOpen && !ImGui::IsPopupOpen(kHelpCaption))
        ImGui::OpenPopup(kHelpCaption);
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot of one half in both directions puts the box's centre, not its corner, in the
    // middle of the window.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // When this returns false the popup is not being drawn, and EndPopup must not be called.
    if (!ImGui::BeginPopupModal(kHelpCaption, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return 0;
    int command = 0;
    if (!dialog.helpOpen) {
        ImGui::CloseCurrentPopup();
    } else {
        ImGui::TextUnformatted(kHelpText);
        ImGui::Spacing();
        constexpr float kOkWidth = 80.0f;
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - kOkWidth) / 2);
        if (ImGui::Button("OK", ImVec2(kOkWidth, 0)))
            command = kIdHelpOk;
    }
    ImGui::EndPopup();
    return command;
}

void DrawDialogFrame(DialogWindow& window, const std::vector<DialogControlLayout>& layout, SetupDialog& dialog,
                     DisplayOptions& options, GLuint picture)
{
    window.BeginFrame();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // The ImGui window fills the whole dialog window, so layout positions count from the real
    // window's corner.
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("setup", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The command is kept until the frame is finished, so all controls are drawn from the same
    // state; its effect shows in the next frame. Help's "OK" is asked last and wins over a
    // control's command.
    int command = 0;
    for (const DialogControlLayout& control : layout)
        if (int sent = DrawControl(control, dialog, picture))
            command = sent;
    if (int sent = DrawHelpBox(dialog))
        command = sent;
    ImGui::End();
    window.EndFrame(0.1f, 0.1f, 0.12f);
    if (command)
        SetupDialogProc(dialog, options, DialogMessage::Command, static_cast<uint32_t>(command));
}

int RunDialogWindow(DialogWindow& window, const std::vector<DialogControlLayout>& layout, int screens,
                    DisplayOptions& options)
{
    SetupDialog dialog;
    dialog.screens = screens;
    // Must follow the line setting screens, the one field InitDialog keeps.
    SetupDialogProc(dialog, options, DialogMessage::InitDialog, 0);
    GLuint picture = LoadDialogPicture();
    bool helpTitled = false;
    while (dialog.result == kDialogOpen) {
        // Each event gets a fresh InputState, so Enter to close the Help box followed by Escape
        // acts in that order.
        for (InputState input; window.TakeEvent(input); input = InputState())
            HandleWindowInput(input, dialog, options);
        // A termination signal answers "Back to Reality".
        if (TerminationRequested())
            SetupDialogKey(dialog, options, DialogKey::Close);
        // A key or a close may have ended the dialog already; no further frame is drawn then.
        if (dialog.result != kDialogOpen)
            break;
        // The window's name tells window lists (and the tests) that the Help box is up.
        if (dialog.helpOpen != helpTitled) {
            helpTitled = dialog.helpOpen;
            window.SetTitle(helpTitled ? kHelpCaption : kDialogTitle);
        }
        DrawDialogFrame(window, layout, dialog, options, picture);
        window.WaitForEvent(50);
    }
    // Done before the caller closes the window, while the texture's OpenGL context still exists.
    if (picture)
        glDeleteTextures(1, &picture);
    return dialog.result;
}

// One caption per screen when there is more than one to choose from, none otherwise.
std::vector<std::string> ScreenCaptions()
{
    std::vector<std::string> captions;
    const std::vector<ScreenFacts> screens = ListScreens();
    // A caption's index is the screen's number, which also picks its button id and becomes
    // options.screen.
    if (screens.size() > 1)
        for (size_t i = 0; i < screens.size(); ++i)
            captions.push_back(ScreenCaption(static_cast<int>(i), screens[i].name, screens[i].width, screens[i].height));
    return captions;
}
} // namespace

// Returns 1 for "GO !", 0 for "Back to Reality" and -1 when no window could be opened. The options
// are changed in place. The captions stay in a local of their own because the layout points into
// them.
int ShowSetupDialog(DisplayOptions& options)
{
    const std::vector<std::string> captions = ScreenCaptions();
    const std::vector<DialogControlLayout> layout = SetupDialogLayout(captions);
    const int screens = static_cast<int>(captions.size());
    // Set ahead of StyleSetupDialog, because the window's size in pixels is needed to open it.
    dialogScale = ScreenDensity(options.screen);
    ImVec2 size = Pixels(kSetupDialogWidth, SetupDialogHeight(screens));
    DialogWindow window;
    // Adding one half rounds to the nearest pixel: on one screen at scale 1 the size is 441 by
    // 352.625, opened as 441 by 353.
    if (!window.Open(kDialogTitle, static_cast<int>(size.x + 0.5f), static_cast<int>(size.y + 0.5f), options.screen))
        return -1;
    StyleSetupDialog(dialogScale);
    // An empty caption list stands for a single screen, so the dialog is told 1 and not 0.
    int result = RunDialogWindow(window, layout, screens > 1 ? screens : 1, options);
    window.Close();
    return result;
}

// The picture's size at the current scale, so it changes when dialogScale does.
DialogPictureSize DialogPicturePixels()
{
    return {kPictureWidth * dialogScale, kPictureHeight * dialogScale};
}

// Must run with an ImGui context current, once for each context: ScaleAllSizes multiplies the
// sizes it finds, and a second call would scale the untouched ones again.
void StyleSetupDialog(float scale)
{
    dialogScale = scale;
    ImGui::StyleColorsClassic();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.WindowBorderSize = 1;
    style.FramePadding = ImVec2(2, 1);
    // Comes after the sizes above, so that they are scaled too.
    style.ScaleAllSizes(scale);
    // The chosen radio button and the check marks stand out plainly from their boxes.
    style.Colors[ImGuiCol_FrameBg] = ImVec4(0.16f, 0.16f, 0.22f, 1.0f);
    style.Colors[ImGuiCol_FrameBgHovered] = ImVec4(0.24f, 0.24f, 0.34f, 1.0f);
    style.Colors[ImGuiCol_FrameBgActive] = ImVec4(0.30f, 0.30f, 0.42f, 1.0f);
    style.Colors[ImGuiCol_CheckMark] = ImVec4(1.0f, 0.86f, 0.30f, 1.0f);
    ImGuiIO& io = ImGui::GetIO();
    // With both names null ImGui leaves no settings or log file in the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Without the font file the dialog keeps ImGui's own font.
    if (std::FILE* font = std::fopen(kFontPath, "rb")) {
        // The file is opened only to learn that it is there; ImGui reads it by path itself and may
        // assert when it is missing.
        std::fclose(font);
        io.Fonts->AddFontFromFileTTF(kFontPath, kFontPixels * scale);
    }
}

// Tells how many dialog units a radio button or check box really needs, to compare with its width
// in the layout. It measures with the first loaded font and gives 0 when there is none.
float ControlWidthUnits(const DialogControlLayout& control)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    if (!font)
        return 0.0f;
    const float caption = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, control.caption).x;
    // The mark is a square as high as a framed line: the font's height plus the padding above and
    // below.
    const float mark = font->FontSize + style.FramePadding.y * 2;
    // Font and style are already scaled, so dividing by the scale as well gives units that hold at
    // any density. At scale 1, a mark of 15, spacing of 4 and a caption of 50 pixels make 69 / 1.5
    // = 46 units.
    return (mark + style.ItemInnerSpacing.x + caption) / (kUnitX * dialogScale);
}
