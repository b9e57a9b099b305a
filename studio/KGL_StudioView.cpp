#include "studio/KGL_StudioView.h"

#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioCommands.h"
#include "studio/KGL_Waveform.h"
#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Production.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr int kUnnamedColour = kOverlayGrey;  // events without an action
constexpr double kWheelZoom = 0.8;            // one wheel notch away from the user shows this share
constexpr double kLabelSpanSeconds = 30.0;    // marks are named on a strip showing less than this
constexpr size_t kPickerShown = 60;

// The kinds the marks use, named at their colour's index.
std::vector<std::string> Legend(const std::vector<StudioMark>& marks)
{
    std::vector<std::string> legend;
    for (const StudioMark& mark : marks) {
        const EventInfo* info = FindEvent(mark.event);
        if (!info)
            continue;
        const size_t index = static_cast<size_t>(info->kind);
        if (legend.size() <= index)
            legend.resize(index + 1);
        legend[index] = EventKindName(info->kind);
    }
    return legend;
}

std::string SceneLabel(int scene, bool stunOnTop)
{
    if (scene < 0 || scene >= static_cast<int>(std::size(kCurrentSceneNames)))
        return "none";
    std::string label = kCurrentSceneNames[scene];
    if (scene == kSceneDay && stunOnTop)
        label += " + stun";
    return label;
}

std::string Printed(const char* format, double a, double b = 0.0, double c = 0.0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string MarkLabel(int event, uint32_t position, double bytesPerSecond)
{
    return EventLabel(event) + " at " + FormatMusicTime(position / bytesPerSecond);
}

std::string SnapLabel(const std::string& snap)
{
    return snap == "off" ? "steps" : snap == "onset" ? "onsets" : snap == "1" ? "1/1" : "1/" + snap;
}

// The authoring state: snapping, record mode, unsaved edits.
std::string EditingLine(const Studio& studio, const StudioStatus& s)
{
    std::string line = "snap " + SnapLabel(s.snap) + " (G)   " + (s.recording ? "RECORDING (R)" : "record off (R)");
    line += "   " + std::to_string(studio.Authoring().Editor().Doc().MarkCount()) + " marks";
    if (s.unsaved)
        line += "   * unsaved (Ctrl+S)";
    return line;
}

std::vector<std::string> Readout(Studio& studio, const StudioStatus& s)
{
    const double bytesPerSecond = s.bytesPerSecond > 0.0 ? s.bytesPerSecond : 1.0;
    const double seconds = s.position / bytesPerSecond;
    std::vector<std::string> lines;
    std::string head = FormatMusicTime(seconds);
    const std::string barBeat = FormatBarBeat(seconds, studio.Tempo());
    if (!barBeat.empty())
        head += "   bar " + barBeat;
    head += "   step " + std::to_string(s.step);
    head += s.ended ? "   at the end" : s.paused ? "   paused" : "   playing";
    lines.push_back(head);
    lines.push_back(Printed("%.1f steps/s   draw %.1f ms", s.stepsPerSecond, s.drawMilliseconds) +
                    Printed(" + overlay %.1f ms   last seek %.0f ms", s.overlayMilliseconds, s.lastSeekMilliseconds) +
                    "   " + studio.ClockName());
    lines.push_back("scene " + SceneLabel(s.scene, s.stunOnTop) + "   overlay plane " +
                    (s.overlayPlane >= 0 && s.overlayPlane < kOverlayPlanes ? std::to_string(s.overlayPlane) : "none"));
    lines.push_back("last " + (s.lastEvent >= 0 ? MarkLabel(s.lastEvent, s.lastEventPosition, bytesPerSecond)
                                                : std::string("-")));
    lines.push_back("next " + (s.nextEvent >= 0 ? MarkLabel(s.nextEvent, s.nextPosition, bytesPerSecond)
                                                : std::string("-")));
    lines.push_back("audio offset " + std::string(s.audioOffsetMilliseconds > 0 ? "+" : "") +
                    std::to_string(s.audioOffsetMilliseconds) + " ms   (- and = move it, F1 the keys)");
    if (s.looping)
        lines.push_back("loop " + FormatMusicTime(s.loopStart) + " - " + FormatMusicTime(s.loopEnd));
    if (studio.Authoring().Editing())
        lines.push_back(EditingLine(studio, s));
    return lines;
}
} // namespace

std::string EventLabel(int event)
{
    if (const EventInfo* info = FindEvent(event))
        return std::string(info->name) + " (" + std::to_string(event) + ")";
    return "event " + std::to_string(event);
}

int EventColour(int event)
{
    const EventInfo* info = FindEvent(event);
    return info ? static_cast<int>(info->kind) : kUnnamedColour;
}

namespace {
StripSpan SpanShown(const StudioViewState& state, double length)
{
    if (state.span.Length() <= 0.0 || state.span.end > length + 1e-9)
        return {0.0, length};
    return state.span;
}

float AlongSpan(double seconds, StripSpan span)
{
    return static_cast<float>((seconds - span.start) / span.Length());
}

// The marks panel: every mark as `marks` lists it, the play head's mark and the selected one lit.
void FillPanel(Studio& studio, const StudioStatus& s, StudioViewState& state, OverlayView& view)
{
    const MarkEditor& editor = studio.Authoring().Editor();
    const TimelineDoc& doc = editor.Doc();
    const int atHead = doc.MarkBefore(s.position + 1);
    view.panel.reserve(static_cast<size_t>(doc.MarkCount()));
    for (int i = 0; i < doc.MarkCount(); ++i) {
        std::string line = doc.ListLine(i, editor.Tempo());
        OverlayPanelRow row;
        row.text = line.substr(line.find(' ') + 1);
        row.colour = EventColour(doc.Marks()[static_cast<size_t>(i)].event);
        row.atHead = i == atHead;
        row.selected = i == editor.Selected();
        view.panel.push_back(std::move(row));
    }
    view.panelTitle = std::to_string(doc.MarkCount()) + " marks   snap " + SnapLabel(s.snap) + "   " +
                      (s.recording ? "RECORDING" : "record off") + (s.unsaved ? "   * unsaved" : "");
    for (const EventInfo* info : PickEvents(state.query)) {
        if (view.picker.size() >= kPickerShown)
            break;
        if (info->number == studio.Authoring().PickedEvent())
            view.picked = static_cast<int>(view.picker.size());
        view.picker.push_back(info->name);
    }
    view.pickedName = EventLabel(studio.Authoring().PickedEvent()) + "   (Insert)";
}
} // namespace

OverlayView BuildOverlayView(Studio& studio, StudioViewState& state)
{
    const StudioStatus s = studio.Status();
    OverlayView view;
    view.readout = Readout(studio, s);
    view.messages = studio.CurrentMessages();
    view.showHistory = studio.HistoryShown();
    if (view.showHistory)
        view.history.assign(studio.History().begin(), studio.History().end());
    view.showHelp = studio.HelpShown();
    if (view.showHelp)
        view.help = HelpLines();
    const double bytesPerSecond = s.bytesPerSecond > 0.0 ? s.bytesPerSecond : 1.0;
    const double length = studio.LengthSeconds() > 0.0 ? studio.LengthSeconds() : 1.0;
    const StripSpan span = SpanShown(state, length);
    const bool named = span.Length() < kLabelSpanSeconds;
    const std::vector<StudioMark> marks = studio.Marks();
    const int selected = studio.Authoring().Editing() ? studio.Authoring().Editor().Selected() : -1;
    for (size_t i = 0; i < marks.size(); ++i) {
        const double seconds = marks[i].position / bytesPerSecond;
        if (seconds < span.start || seconds > span.end)
            continue;
        OverlayTick tick{AlongSpan(seconds, span), EventColour(marks[i].event), studio.Authoring().Editing() ? static_cast<int>(i) : -1,
                         static_cast<int>(i) == selected, ""};
        if (named)
            if (const EventInfo* info = FindEvent(marks[i].event))
                tick.label = info->name;
        view.ticks.push_back(std::move(tick));
    }
    view.legend = Legend(marks);
    view.head = AlongSpan(s.position / bytesPerSecond, span);
    view.looping = s.looping;
    view.loopStart = std::clamp(AlongSpan(s.loopStart, span), 0.0f, 1.0f);
    view.loopEnd = std::clamp(AlongSpan(s.loopEnd, span), 0.0f, 1.0f);
    if (state.peaks && !state.peaks->Empty())
        view.wave = [peaks = state.peaks, span](int columns) {
            std::vector<OverlayWaveColumn> wave;
            for (const PeakColumn& column : peaks->Columns(span.start, span.end, columns))
                wave.push_back({column.low, column.high});
            return wave;
        };
    const TempoMap rulerTempo = RulerTempo(studio.Tempo(), studio.Grid());
    if (rulerTempo.Valid())
        view.ruler = [span, tempo = rulerTempo](int columns) {
            std::vector<OverlayRulerTick> ruler;
            for (const RulerTick& tick : RulerTicks(span, tempo, columns))
                ruler.push_back({AlongSpan(tick.seconds, span), tick.bar, tick.sixteenth, tick.label});
            return ruler;
        };
    if (studio.Grid().Ready())
        for (const Onset& onset : studio.Grid().Analysis().onsets)
            if (onset.seconds >= span.start && onset.seconds <= span.end)
                view.onsets.push_back({AlongSpan(onset.seconds, span), static_cast<float>(onset.strength)});
    if (span.Length() < length - 1e-6)
        view.stripLabel = FormatMusicTime(span.start) + " - " + FormatMusicTime(span.end) + "   (wheel: zoom)";
    view.showPanel = studio.PanelShown() && studio.Authoring().Editing();
    if (view.showPanel)
        FillPanel(studio, s, state, view);
    return view;
}

void ApplyOverlayInput(Studio& studio, StudioViewState& state, const OverlayInput& input)
{
    const double length = studio.LengthSeconds() > 0.0 ? studio.LengthSeconds() : 1.0;
    const StripSpan span = SpanShown(state, length);
    char number[32];
    if (input.queryChanged)
        state.query = input.query;
    if (input.wheel != 0.0f) {
        const double pointer = span.start + input.wheelAt * span.Length();
        state.span = ZoomAround(span, pointer, std::pow(kWheelZoom, input.wheel), length);
    }
    if (input.seekAt >= 0.0f) {
        // A drag seeks again once it moved a step.
        const double seconds = span.start + input.seekAt * span.Length();
        if (FirstDrawnStep(seconds) != FirstDrawnStep(studio.CurrentSeconds())) {
            std::snprintf(number, sizeof number, "%.3f", seconds);
            RunCommandLine(studio, std::string("seek ") + number);
        }
    }
    if (input.movedMark >= 0) {
        std::snprintf(number, sizeof number, "%.3f", span.start + input.movedTo * span.Length());
        const std::string answer =
            RunCommandLine(studio, "mark move " + std::to_string(input.movedMark) + " " + number);
        if (answer.rfind("error", 0) == 0)
            studio.Note(answer.substr(6));
    }
    if (input.clickedRow >= 0)
        RunCommandLine(studio, "mark select " + std::to_string(input.clickedRow));
    if (input.pickedRow >= 0) {
        const std::vector<const EventInfo*> found = PickEvents(state.query);
        if (static_cast<size_t>(input.pickedRow) < found.size())
            RunCommandLine(studio, "pick " + std::to_string(found[static_cast<size_t>(input.pickedRow)]->number));
    }
    studio.Settle();
}
