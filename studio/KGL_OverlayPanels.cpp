/*
 * Draws the studio's overlay with ImGui and turns the mouse into requests for the caller. Pointer
 * events arrive between draws and are measured against the strip and ticks as last drawn; they
 * only set state such as the drag, the released mark or the wheel's sum. The next draw paints the
 * readout, the strip and the marks panel from the view, then hands that state back as one input
 * and clears what should be reported once. The strip is laid out before the panel, whose height
 * depends on it. Places in time are shares of the strip's width, 0 at its left edge and 1 at its
 * right.
 */
#include "studio/KGL_OverlayPanels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr float kMargin = 8.0f;
// The overlay is laid out for a window this high and scaled to the one it is in.
constexpr float kDesignHeight = 600.0f;
constexpr float kSmallestScale = 0.5f, kLargestScale = 2.0f;
constexpr float kReadoutWidthShare = 0.6f;  // the readout wraps rather than cover more of the width

float OverlayScale()
{
    return OverlayFontScale(ImGui::GetIO().DisplaySize.y);
}

// The text goes through "%s" so that a percent sign in a message is not read as a format.
void WarmLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.4f, 1.0f), "%s", line.c_str());
}

// One colour per kind of event, in the order of the kinds.
constexpr ImU32 kPalette[] = {
    IM_COL32(255, 210, 60, 255),  IM_COL32(255, 255, 255, 255), IM_COL32(255, 140, 200, 255),
    IM_COL32(120, 200, 255, 255), IM_COL32(120, 255, 140, 255), IM_COL32(200, 140, 255, 255),
    IM_COL32(255, 150, 80, 255),  IM_COL32(255, 90, 90, 255),   IM_COL32(90, 220, 220, 255),
    IM_COL32(130, 130, 130, 255),
};
// Ties the palette's size to the grey's index: the grey must stay last, and a new kind needs its
// colour before it.
static_assert(sizeof kPalette / sizeof kPalette[0] == kOverlayGrey + 1, "a colour per kind, then the grey");
constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// Any index lands in the palette, negative ones too: with ten colours 12 gives 2 and -1 gives 9,
// the grey.
ImU32 PaletteColour(int index)
{
    return kPalette[((index % kPaletteSize) + kPaletteSize) % kPaletteSize];
}

// The marks panel's width: a share of the window, and at least a row's width (a time, a
// bar.beat.sixteenth, the longest event name and a peak's time), within half the window.
float PanelWidth()
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::CalcTextSize("0:00.000  000.0.0  picture-flash-1  peak 0:00.000 !").x +
                      2.0f * style.WindowPadding.x + 2.0f * style.FramePadding.x + style.ScrollbarSize;
    const float width = ImGui::GetIO().DisplaySize.x;
    // The half-window limit is applied last, so it wins over the row's width in a narrow window.
    // At 800 pixels the share is 272 and the limit 400.
    return std::min(std::max(width * 0.34f, row), width * 0.5f);
}

// The readout's width: a share of the window, and never under the marks panel.
float ReadoutWidth(const OverlayView& view)
{
    const float width = ImGui::GetIO().DisplaySize.x;
    const float share = width * kReadoutWidthShare;
    // With the panel shown, three margins are kept free: left of the readout, between the two, and
    // right of the panel. At 800 pixels and scale 1 a 400 pixel panel leaves 376, less than the
    // 480 of the share.
    return view.showPanel ? std::min(share, width - PanelWidth() - 3.0f * kMargin * OverlayScale()) : share;
}

// The box of the window being drawn, with the widest line laid out in it.
OverlayBox CurrentBox()
{
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    return {pos.x, pos.y, size.x, size.y, ImGui::GetCurrentWindow()->ContentSize.x + 2.0f * ImGui::GetStyle().WindowPadding.x};
}

// The sections follow one another in a window that grows with its text, each after the first set
// off by a separator and left out when it has nothing to show.
void DrawReadout(const OverlayView& view, OverlayBox& box)
{
    const float scale = OverlayScale();
    const float readoutWidth = ReadoutWidth(view);
    ImGui::SetNextWindowPos(ImVec2(kMargin * scale, kMargin * scale));
    // The window sizes itself to its content, so these limits are what hold it to its width and to
    // three quarters of the height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(readoutWidth, ImGui::GetIO().DisplaySize.y * 0.75f));
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("readout", nullptr, flags)) {
        // Every line wraps at the readout's width, so nothing is cut off at 800x600.
        ImGui::PushTextWrapPos(readoutWidth - ImGui::GetStyle().WindowPadding.x - 2.0f);
        for (const std::string& line : view.readout)
            ImGui::TextWrapped("%s", line.c_str());
        if (!view.recordKeys.empty()) {
            ImGui::Separator();
            std::string keys = "record keys:";
            for (const std::string& key : view.recordKeys)
                keys += "   " + key;
            ImGui::TextWrapped("%s", keys.c_str());
        }
        if (!view.warnings.empty()) {
            ImGui::Separator();
            WarmLines(view.warnings);
        }
        ImGui::PopTextWrapPos();
        if (!view.legend.empty()) {
            ImGui::Separator();
            for (size_t i = 0; i < view.legend.size(); ++i) {
                // A blank entry is skipped but still counts, because the entry's index is also its
                // colour's index in the palette.
                if (view.legend[i].empty())
                    continue;
                ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColour(static_cast<int>(i))), "|");
                ImGui::SameLine();
                ImGui::TextUnformatted(view.legend[i].c_str());
                // Three entries share a row: the line is broken after indices 2, 5, 8 and so on.
                if (i + 1 < view.legend.size() && (i % 3) != 2)
                    ImGui::SameLine();
            }
        }
        // Wrapping was taken off for the legend's rows and is set again for the text that follows.
        ImGui::PushTextWrapPos(readoutWidth - ImGui::GetStyle().WindowPadding.x - 2.0f);
        if (!view.messages.empty()) {
            ImGui::Separator();
            WarmLines(view.messages);
        }
        if (view.showHistory) {
            ImGui::Separator();
            ImGui::TextUnformatted(view.history.empty() ? "no messages" : "messages so far:");
            WarmLines(view.history);
        }
        if (view.showHelp) {
            ImGui::Separator();
            for (const std::string& line : view.help)
                ImGui::TextUnformatted(line.c_str());
        }
        ImGui::PopTextWrapPos();
    }
    // Measured before End, while the readout is still ImGui's current window. End itself is called
    // whatever Begin returned, as ImGui requires.
    box = CurrentBox();
    ImGui::End();
}

constexpr float kStripHeight = 64.0f;
constexpr float kGrabPixels = 4.0f;      // a press this close to a mark's tick takes the mark ...
constexpr float kMarkLaneShare = 0.4f;   // ... in the strip's upper part (below it a press seeks)
constexpr int kPickerRows = 10;

// A column's colour: green while its bands are not known, else lows in red, mids in green and
// highs in blue, each as loud as its share.
ImU32 WaveColour(const OverlayWaveColumn& column)
{
    if (column.lows <= 0.0f && column.mids <= 0.0f && column.highs <= 0.0f)
        return IM_COL32(110, 170, 120, 170);
    // A share of 0 gives 60 and a share of 1 gives 255, so even a weak band leaves the column
    // visible against the dark strip.
    const auto channel = [](float share) { return static_cast<int>(60.0f + 195.0f * std::clamp(share, 0.0f, 1.0f)); };
    return IM_COL32(channel(column.lows), channel(column.mids), channel(column.highs), 190);
}

void DrawWave(ImDrawList* draw, const OverlayView& view, ImVec2 a, ImVec2 b)
{
    if (!view.wave)
        return;
    // One column for each pixel of width, and at least one, so the view is never asked for none.
    const int columns = std::max(1, static_cast<int>(b.x - a.x));
    const std::vector<OverlayWaveColumn> wave = view.wave(columns);
    const float middle = (a.y + b.y) * 0.5f, half = (b.y - a.y) * 0.5f;
    for (size_t c = 0; c < wave.size(); ++c) {
        const float x = a.x + static_cast<float>(c) + 0.5f;
        // Screen y grows downwards, so the highest sample gives the smaller y.
        const float top = middle - std::clamp(wave[c].high, -1.0f, 1.0f) * half;
        const float bottom = middle - std::clamp(wave[c].low, -1.0f, 1.0f) * half;
        // At least a pixel tall, so silence still shows as a line along the middle.
        draw->AddLine(ImVec2(x, top), ImVec2(x, std::max(bottom, top + 1.0f)), WaveColour(wave[c]));
    }
}

// The onsets as ticks from the strip's top, as long as they are strong.
void DrawOnsets(ImDrawList* draw, const OverlayView& view, ImVec2 a, ImVec2 b, float scale)
{
    const float width = b.x - a.x;
    for (const OverlayOnset& onset : view.onsets) {
        const float x = a.x + onset.at * width;
        const float length = (2.0f + 8.0f * std::clamp(onset.strength, 0.0f, 1.0f)) * scale;
        draw->AddLine(ImVec2(x, a.y), ImVec2(x, a.y + length), IM_COL32(255, 200, 90, 170));
    }
}

void DrawRuler(ImDrawList* draw, const OverlayView& view, ImVec2 a, ImVec2 b, float scale)
{
    if (!view.ruler)
        return;
    const float width = b.x - a.x;
    // The view is told the width in pixels and answers with the ticks to draw, each placed as a
    // share of that width.
    for (const OverlayRulerTick& tick : view.ruler(std::max(1, static_cast<int>(width)))) {
        const float x = a.x + tick.at * width;
        // Before scaling, a bar's tick is 9 pixels long, a sixteenth's 2 and any other 4.
        const float length = (tick.bar ? 9.0f : tick.sixteenth ? 2.0f : 4.0f) * scale;
        draw->AddLine(ImVec2(x, b.y - length), ImVec2(x, b.y), IM_COL32(200, 200, 200, tick.bar ? 200 : 110));
        if (!tick.label.empty())
            draw->AddText(ImVec2(x + 2.0f, b.y - ImGui::GetFontSize()), IM_COL32(200, 200, 200, 200),
                          tick.label.c_str());
    }
}
} // namespace

// A window 600 high gives 1 and one 1080 high gives 1.8; 300 and below stay at 0.5, 1200 and above
// at 2.
float OverlayFontScale(float windowHeight)
{
    return std::clamp(windowHeight / kDesignHeight, kSmallestScale, kLargestScale);
}

// A press settles what the gesture is: taking a mark, toggling one, selecting a range or seeking.
// Moves then only update the pointer, and the release turns the gesture into a result that the
// next Draw reports. Positions are compared with the strip and ticks kept by the last draw, so
// before a first draw there are no ticks to take.
void StudioPanels::TakePointer(const OverlayPointer& event)
{
    using Kind = OverlayPointer::Kind;
    if (event.kind == Kind::Move) {
        pointerX = event.x;
        pointerY = event.y;
    }
    if (event.kind == Kind::Press) {
        const float x = event.x;
        const float y = event.y;
        // A press outside the strip leaves this false, and with it every branch below, up to the
        // release, does nothing.
        dragging = strip.Holds(x, y);
        const bool inMarkLane = y < strip.y + strip.height * kMarkLaneShare;
        dragX = x;
        // A press on a mark's tick takes the mark (with Shift it joins or leaves the selection);
        // elsewhere in the marks' lane it starts a selecting drag; below it, it seeks.
        draggedMark = -1;
        float nearest = kGrabPixels * OverlayScale();
        // The reach shrinks to each closer tick found, so the nearest mark wins; of two at the
        // same distance the later one in the list does. Ticks with a negative mark cannot be
        // taken.
        for (const DrawnTick& tick : drawnTicks)
            if (dragging && inMarkLane && tick.mark >= 0 && std::abs(tick.x - x) <= nearest) {
                nearest = std::abs(tick.x - x);
                draggedMark = tick.mark;
            }
        // The toggle is complete on the press. Ending the drag here keeps the release from also
        // moving the mark.
        if (draggedMark >= 0 && ImGui::GetIO().KeyShift) {
            toggledMark = draggedMark;
            draggedMark = -1;
            dragging = false;
        }
        selecting = dragging && inMarkLane && draggedMark < 0;
        selectStartX = x;
        pressedSinceDraw = dragging && draggedMark < 0 && !selecting;  // a click up again before the next draw still seeks
    } else if (event.kind == Kind::Move && dragging) {
        dragX = event.x;
    } else if (event.kind == Kind::Release) {
        // The mark and the pointer's place are kept apart from the drag, which is cleared below
        // before Draw gets to read them.
        if (dragging && draggedMark >= 0) {
            releasedMark = draggedMark;
            releasedX = event.x;
        }
        if (dragging && selecting) {
            // The same reach as for taking a mark, scaled with the window: at scale 1 a release 3
            // pixels from the press is a click, one 4 pixels away a selection.
            if (std::abs(event.x - selectStartX) < kGrabPixels * OverlayScale()) {
                pressedSinceDraw = true;  // a click in the lane, not a drag: it seeks
                dragX = event.x;
            } else {
                selectedFromX = selectStartX;
                selectedToX = event.x;
            }
        }
        // Cleared last, since the tests above still need to know what the gesture was.
        dragging = false;
        selecting = false;
        draggedMark = -1;
    } else if (event.kind == Kind::Wheel && strip.Holds(pointerX, pointerY)) {
        // Turns add up until the next draw, so several between two draws are not lost. The place
        // is that of the last move, which is the pointer position kept for this.
        wheel += event.wheel;
        wheelX = pointerX;
    }
}

// The marks over the strip: each effect's shape (rising from where it fires to its peak and
// falling to its end) in its kind's colour, a tick each, the selected ones taller, names where
// the next tick leaves room; a mark being dragged is drawn at the pointer. A mark pushed off its
// step is joined to where it fires; a flash its running plane ignores is crossed out.
void StudioPanels::DrawStripMarks(const OverlayView& view, float left, float top, float width, float height)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Rebuilt at each draw, so that a press is tested against the ticks the user sees.
    drawnTicks.clear();
    const float labelRoom = ImGui::GetFontSize() * 0.5f;
    const float lane = height * kMarkLaneShare;
    // For a strip 64 high the lane is 25.6, and the shapes reach from 44.8 up to about 9 pixels
    // below the top.
    const float shapeBottom = top + height * 0.7f, shapeTop = top + lane * 0.35f;
    draw->AddRectFilled(ImVec2(left, top), ImVec2(left + width, top + lane), IM_COL32(0, 0, 0, 70));
    for (const OverlayTick& tick : view.ticks) {
        // No shape for an ignored mark, for an effect without a span, or for the mark being
        // dragged, whose shape would stay behind at the old place.
        if (tick.ignored || tick.endAt <= tick.firesAt || (tick.mark >= 0 && tick.mark == draggedMark))
            continue;
        const ImU32 colour = PaletteColour(tick.colour);
        // Keeps the kind's red, green and blue and swaps only the alpha, so the wave shows through
        // and a selected shape is denser.
        const ImU32 fill = (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(tick.selected ? 110 : 60) << IM_COL32_A_SHIFT);
        const ImVec2 rise(left + tick.firesAt * width, shapeBottom);
        const ImVec2 peak(left + tick.peakAt * width, shapeTop);
        const ImVec2 end(left + tick.endAt * width, shapeBottom);
        draw->AddTriangleFilled(rise, peak, end, fill);
        draw->AddLine(rise, peak, colour, 1.0f);
        draw->AddLine(peak, end, colour, 1.0f);
    }
    for (size_t i = 0; i < view.ticks.size(); ++i) {
        const OverlayTick& tick = view.ticks[i];
        // The test for a negative mark matters: while nothing is dragged draggedMark is -1, and a
        // tick without a mark would otherwise match it and jump to dragX.
        const float x = left + (tick.mark >= 0 && tick.mark == draggedMark ? (dragX - left) : tick.at * width);
        drawnTicks.push_back({x, tick.mark});
        const ImU32 colour = PaletteColour(tick.colour);
        draw->AddLine(ImVec2(x, top), ImVec2(x, top + height * (tick.selected ? 1.0f : 0.7f)), colour,
                      tick.selected ? 3.0f : 1.0f);
        if (tick.late) {
            const float fires = left + tick.firesAt * width;
            draw->AddLine(ImVec2(x, top + lane), ImVec2(fires, top + lane), IM_COL32(255, 150, 60, 255), 2.0f);
            draw->AddCircleFilled(ImVec2(fires, top + lane), 2.5f, IM_COL32(255, 150, 60, 255));
        }
        if (tick.ignored) {
            const float r = 3.0f;
            draw->AddLine(ImVec2(x - r, top + lane - r), ImVec2(x + r, top + lane + r), IM_COL32(255, 70, 70, 255), 2.0f);
            draw->AddLine(ImVec2(x - r, top + lane + r), ImVec2(x + r, top + lane - r), IM_COL32(255, 70, 70, 255), 2.0f);
        }
        // Room is measured to the next tick in the list, or to the strip's right edge for the last
        // one. With 60 pixels to the next tick, a name of 50 is drawn only if half the font's
        // height is under 10.
        const float next = i + 1 < view.ticks.size() ? left + view.ticks[i + 1].at * width : left + width;
        if (!tick.label.empty() && next - x > ImGui::CalcTextSize(tick.label.c_str()).x + labelRoom)
            draw->AddText(ImVec2(x + 2.0f, top), colour, tick.label.c_str());
    }
    // The two ends are ordered because the drag may run leftwards.
    if (selecting && dragging)
        draw->AddRectFilled(ImVec2(std::min(selectStartX, dragX), top), ImVec2(std::max(selectStartX, dragX), top + height),
                            IM_COL32(255, 255, 255, 40));
    if (!view.beyondEnd.empty()) {
        const ImVec2 size = ImGui::CalcTextSize(view.beyondEnd.c_str());
        draw->AddText(ImVec2(left + width - size.x - 4.0f, top + height - size.y), IM_COL32(170, 170, 170, 230),
                      view.beyondEnd.c_str());
    }
}

// Lays out the title, the event search with its picker, and the list of marks, writing what was
// typed or clicked into `input`. The rows' index is the index in the view's panel list.
void StudioPanels::DrawPanel(const OverlayView& view, OverlayInput& input)
{
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const float scale = OverlayScale();
    const float width = PanelWidth();
    // The panel ends a margin above the strip, so the strip's place must already be set for this
    // draw; in a very low window it still keeps 60 pixels.
    const float bottom = strip.y - kMargin * scale;
    ImGui::SetNextWindowPos(ImVec2(screen.x - width - kMargin * scale, kMargin * scale));
    ImGui::SetNextWindowSize(ImVec2(width, std::max(bottom - kMargin * scale, 60.0f)));
    ImGui::SetNextWindowBgAlpha(0.7f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("marks", nullptr, flags)) {
        ImGui::TextWrapped("%s", view.panelTitle.c_str());
        ImGui::Separator();
        ImGui::TextWrapped("insert: %s", view.pickedName.c_str());
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::InputTextWithHint("##search", "search events", query, sizeof query)) {
            input.queryChanged = true;
        }
        // The text is handed over at every draw the panel is open, while queryChanged marks only
        // the draws in which it was edited.
        input.query = query;
        const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
        if (ImGui::BeginChild("picker", ImVec2(0, rowHeight * kPickerRows), true)) {
            for (size_t i = 0; i < view.picker.size(); ++i)
                if (ImGui::Selectable(view.picker[i].c_str(), static_cast<int>(i) == view.picked))
                    input.pickedRow = static_cast<int>(i);
        }
        ImGui::EndChild();
        ImGui::Separator();
        // Holds the rows' overhang until the panel itself is measured; zeroed first so that it is
        // 0 if the rows are not drawn.
        panelBox.contentWidth = 0.0f;
        if (ImGui::BeginChild("rows")) {
            int headRow = -1;
            for (size_t i = 0; i < view.panel.size(); ++i)
                if (view.panel[i].atHead)
                    headRow = static_cast<int>(i);
            // Scrolls only when the play head reaches another row, so that the user can scroll
            // freely in between. Row 10 puts row 6 at the top, leaving four rows of context above
            // the head; the first rows stop at 0.
            if (headRow != lastHeadRow && headRow >= 0)
                ImGui::SetScrollY(std::max(0.0f, (static_cast<float>(headRow) - 4.0f) * rowHeight));
            lastHeadRow = headRow;
            // Only the rows in sight are laid out, which keeps a long list cheap. It relies on the
            // rows all having the height given here, so a row must stay one line.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(view.panel.size()), rowHeight);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const OverlayPanelRow& row = view.panel[static_cast<size_t>(i)];
                    // Two rows may have the same text, and ImGui would then take them for one
                    // item; the index keeps them apart.
                    ImGui::PushID(i);
                    if (row.atHead)
                        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 90, 90, 255));
                    else if (row.greyed)
                        ImGui::PushStyleColor(ImGuiCol_Text, PaletteColour(kOverlayGrey));
                    else
                        ImGui::PushStyleColor(ImGuiCol_Text, PaletteColour(row.colour));
                    if (ImGui::Selectable(row.text.c_str(), row.selected)) {
                        input.clickedRow = i;
                        input.clickAdds = ImGui::GetIO().KeyShift;
                    }
                    if (!row.warning.empty() && ImGui::IsItemHovered())
                        ImGui::SetTooltip("%s", row.warning.c_str());
                    ImGui::PopStyleColor();
                    ImGui::PopID();
                }
            }
        }
        const float rowsRoom = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
        // Must be read before EndChild, while the rows are the current window. Rows narrower than
        // their room give 0.
        panelBox.contentWidth = std::max(0.0f, ImGui::GetCurrentWindow()->ContentSize.x - rowsRoom);
        ImGui::EndChild();
    }
    const float rowsOverhang = panelBox.contentWidth;  // the rows' widest line past their own width
    panelBox = CurrentBox();
    // The child's rows do not widen the panel's own content, so their overhang is added here: a
    // panel 272 wide with rows 30 too long reports 302.
    panelBox.contentWidth = std::max(panelBox.contentWidth, panelBox.width + rowsOverhang);
    ImGui::End();
}

// Call once a frame, between ImGui's NewFrame and Render. The gesture state is read after the
// windows are drawn, so a held press is measured against the strip of this very frame.
OverlayInput StudioPanels::Draw(const OverlayView& view)
{
    OverlayInput input;
    DrawReadout(view, readoutBox);
    panelBox = OverlayBox{};
    DrawStrip(view);
    if (view.showPanel)
        DrawPanel(view, input);
    // A held seek is reported at every draw, which makes dragging scrub; a click already released
    // is reported once through pressedSinceDraw. Dragging a mark or a selection does not seek.
    const bool pressed = ((dragging && !selecting) || pressedSinceDraw) && draggedMark < 0;
    pressedSinceDraw = false;
    // Clamped because a drag goes on when the pointer leaves the strip: past the left edge it
    // seeks to 0, past the right to 1.
    if (pressed)
        input.seekAt = std::clamp((dragX - strip.x) / strip.width, 0.0f, 1.0f);
    if (toggledMark >= 0) {
        input.toggledMark = toggledMark;
        toggledMark = -1;
    }
    // A negative start means no selection is waiting. A real one began inside the strip, whose
    // left edge lies a margin in from the window's, so it cannot be negative.
    if (selectedFromX >= 0.0f) {
        input.selectFrom = std::clamp((std::min(selectedFromX, selectedToX) - strip.x) / strip.width, 0.0f, 1.0f);
        input.selectTo = std::clamp((std::max(selectedFromX, selectedToX) - strip.x) / strip.width, 0.0f, 1.0f);
        selectedFromX = selectedToX = -1.0f;
    }
    // Reported once on release; during the drag the mark is only drawn elsewhere and the view's
    // marks stay as they are.
    if (releasedMark >= 0) {
        input.movedMark = releasedMark;
        input.movedTo = std::clamp((releasedX - strip.x) / strip.width, 0.0f, 1.0f);
        releasedMark = -1;
    }
    if (wheel != 0.0f) {
        input.wheel = wheel;
        input.wheelAt = std::clamp((wheelX - strip.x) / strip.width, 0.0f, 1.0f);
        wheel = 0.0f;
    }
    return input;
}

// The strip across the bottom, drawn; where it lies on the window is kept for the mouse.
void StudioPanels::DrawStrip(const OverlayView& view)
{
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const float scale = OverlayScale();
    const float margin = kMargin * scale;
    const float height = kStripHeight * scale;
    const ImVec2 origin(margin, screen.y - height - margin);
    // Never under 16 pixels wide, which also keeps Draw from dividing by zero or a negative width.
    const ImVec2 size(std::max(screen.x - 2 * margin, 16.0f), height);
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    // Without padding the cursor starts at the window's corner, so the drawing and the area kept
    // for the mouse coincide. It is popped after End, below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Kept even if Begin returns false, because the panel's height and the pointer's shares are
    // worked out from it.
    strip = StripArea{origin.x, origin.y, size.x, size.y};
    if (ImGui::Begin("strip", nullptr, flags)) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const ImVec2 b(a.x + size.x, a.y + size.y);
        // Its result is not used: presses on the strip come in through TakePointer.
        ImGui::InvisibleButton("timeline", size);
        draw->AddRectFilled(a, b, IM_COL32(0, 0, 0, 150), 3.0f);
        // Ticks, shapes and loop ends may lie outside the shown range, and the clip cuts them at
        // the strip's edges. What is drawn later covers what came before, so the play head stays
        // on top of the marks.
        draw->PushClipRect(a, b, true);
        DrawWave(draw, view, a, b);
        if (view.looping)
            draw->AddRectFilled(ImVec2(a.x + view.loopStart * size.x, a.y), ImVec2(a.x + view.loopEnd * size.x, b.y),
                                IM_COL32(80, 120, 255, 90));
        DrawRuler(draw, view, a, b, scale);
        DrawOnsets(draw, view, a, b, scale);
        DrawStripMarks(view, a.x, a.y, size.x, size.y);
        // A head outside the shown range is left out rather than held at an edge, where it would
        // show a false time.
        if (view.head >= 0.0f && view.head <= 1.0f) {
            const float head = a.x + view.head * size.x;
            draw->AddRectFilled(ImVec2(head - 1.5f, a.y), ImVec2(head + 1.5f, b.y), IM_COL32(255, 60, 60, 255));
        }
        if (!view.stripLabel.empty())
            draw->AddText(ImVec2(a.x + 4.0f, (a.y + b.y - ImGui::GetFontSize()) * 0.5f), IM_COL32(220, 220, 220, 160),
                          view.stripLabel.c_str());
        draw->PopClipRect();
    }
    ImGui::End();
    ImGui::PopStyleVar();
}
