/*
 * Turns the studio's state into what the overlay draws, and the overlay's input back into command
 * lines. Building takes a status snapshot, moves a zoomed strip after the play head, fixes the
 * span shown, then places marks, loop and onsets as fractions of it; waveform and ruler are handed
 * over as functions that work out their columns when called. Applying input goes the other way,
 * from fractions to seconds and on into commands. Both share the view state, which carries the
 * zoom and the search text between frames.
 */
#include "studio/KGL_StudioView.h"

#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"
#include "engine/KGL_Production.h"
#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioCommands.h"
#include "studio/KGL_Waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr int kUnnamedColour = kOverlayGrey;  // events without an action
constexpr double kWheelZoom = 0.8;            // one wheel notch away from the user shows this share
constexpr double kLabelSpanSeconds = 30.0;    // marks are named on a strip showing less than this
// The picker lists no more events than this; a narrower search reaches the others.
constexpr size_t kPickerShown = 60;

// The kinds the marks use, named at their colour's index.
std::vector<std::string> Legend(const std::vector<StudioMark>& marks)
{
    std::vector<std::string> legend;
    for (const StudioMark& mark : marks) {
        const EventInfo* info = FindEvent(mark.event);
        if (!info)
            continue;
        // The kind is the index, so kinds that no mark uses stay as empty strings between the used
        // ones: marks of kinds 0 and 3 alone give four entries, with 1 and 2 empty.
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

// Takes formats with one to three doubles: snprintf ignores the arguments a shorter format leaves
// over. Text beyond 127 characters is cut.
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
    line += s.snapPeak ? "   snap by the peak (P)" : "";
    line += "   " + std::to_string(studio.Authoring().Editor().Doc().MarkCount()) + " marks";
    if (s.selection > 1)
        line += ", " + std::to_string(s.selection) + " selected";
    if (s.unsaved)
        line += "   * unsaved (Ctrl+S)";
    return line;
}

std::vector<std::string> Readout(Studio& studio, const StudioStatus& s)
{
    // Without a known rate the divisor is 1, which keeps every time below finite.
    const double bytesPerSecond = s.bytesPerSecond > 0.0 ? s.bytesPerSecond : 1.0;
    const double seconds = s.position / bytesPerSecond;
    std::vector<std::string> lines;
    std::string head = FormatMusicTime(seconds);
    const std::string barBeat = FormatBarBeat(seconds, studio.Tempo());
    if (!barBeat.empty())
        head += "   bar " + barBeat;
    head += "   step " + std::to_string(s.step);
    // The end is tested first, so a studio both ended and paused reads "at the end".
    head += s.ended ? "   at the end" : s.paused ? "   paused" : "   playing";
    lines.push_back(head);
    // Four values are shown and Printed takes three at most, hence the two calls.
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

// The same index Legend files the kind's name under, so a tick's colour and its legend entry
// agree. Events missing from the table get grey.
int EventColour(int event)
{
    const EventInfo* info = FindEvent(event);
    return info ? static_cast<int>(info->kind) : kUnnamedColour;
}

namespace {
// A stored span that is empty, or that reaches past the music, counts as no zoom: 10-20 s on music
// of 15 s shows 0-15 s. The small tolerance keeps a span ending at the music's end from being
// dropped over rounding.
StripSpan SpanShown(const StudioViewState& state, double length)
{
    if (state.span.Length() <= 0.0 || state.span.end > length + 1e-9)
        return {0.0, length};
    return state.span;
}

// 0 is the strip's left edge and 1 its right: on a span of 10-30 s, second 15 lies at 0.25. Times
// outside the span give values below 0 or above 1, not clamped here. The span must not be empty;
// SpanShown sees to that as long as the length is above 0.
float AlongSpan(double seconds, StripSpan span)
{
    return static_cast<float>((seconds - span.start) / span.Length());
}

// A panel row: "m:ss.mmm  bar.beat.sixteenth  name", the peak's time when the effect peaks after
// the step it fires on, and "!" when it will not do as written (said in full by `warning`).
std::string PanelRowText(const Mark& mark, const MarkTiming& timing, const MarkEditor& editor, double bytesPerSecond,
                         std::string& warning)
{
    // Positions are in bytes of music, so dividing by the byte rate gives seconds.
    const double seconds = WrittenPosition(mark.time) / bytesPerSecond;
    const std::string barBeat = FormatBarBeat(seconds, editor.Tempo(), true);
    const EventInfo* info = FindEvent(mark.event);
    std::string text = FormatMusicTime(seconds) + "  " + (barBeat.empty() ? "-" : barBeat) + "  " +
                       (info ? info->name : std::to_string(mark.event));
    // Returns before the other checks: for a mark that never fires, its peak, lateness and plane
    // mean nothing.
    if (timing.afterEnd) {
        warning = "after the music's end: it never fires";
        return text + "  after the end";
    }
    // The peak is left out when it falls on the firing step, and for an ignored flash.
    if (timing.peakStep > timing.fireStep && !timing.ignored)
        text += "  peak " + FormatMusicTime(StepTime(timing.peakStep));
    if (timing.late)
        warning = "fires on step " + std::to_string(timing.fireStep) + " (" + FormatMusicTime(StepTime(timing.fireStep)) +
                  "), later than written: it shares a step";
    // A mark can be both late and ignored; the two reasons are then joined with "; ". This relies
    // on the caller passing `warning` in empty.
    if (timing.ignored)
        warning += std::string(warning.empty() ? "" : "; ") + "ignored: its plane is still running the flash before it";
    return warning.empty() ? text : text + " !";
}

// The marks panel: every mark as `marks` lists it, the play head's mark and the selected ones lit.
void FillPanel(Studio& studio, const StudioStatus& s, StudioViewState& state, OverlayView& view)
{
    const MarkEditor& editor = studio.Authoring().Editor();
    const TimelineDoc& doc = editor.Doc();
    // Timings are read by mark index below, so they have to come from the same marks as `doc`,
    // with no edit between the two.
    const std::vector<MarkTiming> timings = editor.Timings();
    const double bytesPerSecond = doc.Clock().BytesPerSecond();
    const int atHead = doc.MarkBefore(s.position + 1);
    view.panel.reserve(static_cast<size_t>(doc.MarkCount()));
    for (int i = 0; i < doc.MarkCount(); ++i) {
        const Mark& mark = doc.Marks()[static_cast<size_t>(i)];
        const MarkTiming& timing = timings[static_cast<size_t>(i)];
        OverlayPanelRow row;
        row.text = PanelRowText(mark, timing, editor, bytesPerSecond, row.warning);
        row.colour = EventColour(mark.event);
        row.atHead = i == atHead;
        row.selected = editor.IsSelected(i);
        // A mark after the end is greyed; late and ignored ones are flagged as warned. The row's
        // text and its warning come from the same timing.
        row.greyed = timing.afterEnd;
        row.warned = timing.late || timing.ignored;
        view.panel.push_back(std::move(row));
    }
    view.panelTitle = std::to_string(doc.MarkCount()) + " marks   snap " + SnapLabel(s.snap) +
                      (s.snapPeak ? " by the peak" : "") + "   " + (s.recording ? "RECORDING" : "record off") +
                      (s.selection > 1 ? "   " + std::to_string(s.selection) + " selected" : "") +
                      (s.unsaved ? "   * unsaved" : "");
    for (const EventInfo* info : PickEvents(state.query)) {
        if (view.picker.size() >= kPickerShown)
            break;
        // The picker's size before the push is the index this event is about to get. When the
        // picked event is filtered out by the search or lies past the limit, no row is marked, but
        // `pickedName` below still names it.
        if (info->number == studio.Authoring().PickedEvent())
            view.picked = static_cast<int>(view.picker.size());
        view.picker.push_back(info->name);
    }
    view.pickedName = EventLabel(studio.Authoring().PickedEvent()) + "   (Insert)";
}

// In record mode, the keys 1-9 and the events they place.
std::vector<std::string> RecordKeys(const Studio& studio)
{
    std::vector<std::string> keys;
    for (int key = 1; key <= 9; ++key) {
        // A negative event means the key places nothing and gets no entry; an event missing from
        // the table is listed by its number.
        const int event = studio.Authoring().Editor().RecordKeyEvent(key);
        if (const EventInfo* info = event >= 0 ? FindEvent(event) : nullptr)
            keys.push_back(std::to_string(key) + " " + info->name);
        else if (event >= 0)
            keys.push_back(std::to_string(key) + " event " + std::to_string(event));
    }
    return keys;
}

// A zoomed strip follows the play head: when a jump or the playing takes it out of the span,
// the span moves to hold it (a quarter in from the left).
void FollowPlayHead(StudioViewState& state, double headSeconds, double length)
{
    // The same test as in SpanShown: when the whole music is on show, there is nothing to move.
    if (state.span.Length() <= 0.0 || state.span.end > length + 1e-9)
        return;
    state.span = FollowHead(state.span, headSeconds, length);
}
} // namespace

OverlayView BuildOverlayView(Studio& studio, StudioViewState& state)
{
    // Readout, ticks and panel all use this one snapshot, so they agree on position and selection
    // within a frame.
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
    // An unknown length becomes one second, so the span is never empty and AlongSpan can divide by
    // it.
    const double length = studio.LengthSeconds() > 0.0 ? studio.LengthSeconds() : 1.0;
    // Has to come before SpanShown, because it may move `state.span`; the other way round, the
    // strip would lag a frame behind a jump.
    FollowPlayHead(state, s.position / bytesPerSecond, length);
    const StripSpan span = SpanShown(state, length);
    const bool named = span.Length() < kLabelSpanSeconds;
    // `marks` and `timings` are walked with one index, so entry i of each must describe the same
    // mark.
    const std::vector<StudioMark> marks = studio.Marks();
    const std::vector<MarkTiming> timings = studio.MarkTimings();
    const bool editing = studio.Authoring().Editing();
    const MarkEditor& editor = studio.Authoring().Editor();
    for (size_t i = 0; i < marks.size(); ++i) {
        const double seconds = WrittenPosition(marks[i].position) / bytesPerSecond;
        const MarkTiming& timing = timings[i];
        const double ends = StepTime(timing.endStep);
        // A mark is kept while any part of its effect is in view. On a span of 10-20 s, a mark
        // written at 9 s whose effect ends at 11 s stays, at -0.1 with its end at 0.1.
        if (timing.afterEnd || ends < span.start || seconds > span.end)
            continue;
        const int index = static_cast<int>(i);
        // Outside editing the tick carries index -1, the value ApplyOverlayInput takes as no mark.
        OverlayTick tick{AlongSpan(seconds, span), EventColour(marks[i].event), editing ? index : -1,
                         editing && editor.IsSelected(index), ""};
        tick.firesAt = AlongSpan(StepTime(timing.fireStep), span);
        tick.peakAt = AlongSpan(StepTime(timing.peakStep), span);
        tick.endAt = AlongSpan(ends, span);
        tick.late = timing.late;
        tick.ignored = timing.ignored;
        if (named)
            if (const EventInfo* info = FindEvent(marks[i].event))
                tick.label = info->name;
        view.ticks.push_back(std::move(tick));
    }
    const TimingCounts counts = CountWarnings(timings);
    view.warnings = WarningLines(counts);
    view.beyondEnd = counts.afterEnd > 0 ? AfterEndText(counts.afterEnd) + " >" : "";
    if (editing && s.recording)
        view.recordKeys = RecordKeys(studio);
    view.legend = Legend(marks);
    view.head = AlongSpan(s.position / bytesPerSecond, span);
    view.looping = s.looping;
    // A loop partly out of view is cut at the strip's edge: on a span of 10-20 s, a loop of 5-15 s
    // runs from 0 to 0.5. One wholly outside shrinks to no width at one edge.
    view.loopStart = std::clamp(AlongSpan(s.loopStart, span), 0.0f, 1.0f);
    view.loopEnd = std::clamp(AlongSpan(s.loopEnd, span), 0.0f, 1.0f);
    if (state.peaks && !state.peaks->Empty()) {
        // `bands` points into the grid's analysis and the function below also keeps the pointer to
        // the peaks, so both must stay in place for as long as the view may call it. The span is
        // copied.
        const BandEnvelope* bands = studio.Grid().Ready() ? &studio.Grid().Analysis().envelope : nullptr;
        view.wave = [peaks = state.peaks, span, bands](int columns) {
            std::vector<OverlayWaveColumn> wave;
            // At least one column is assumed, to avoid dividing by zero.
            const double width = span.Length() / std::max(columns, 1);
            for (const PeakColumn& column : peaks->Columns(span.start, span.end, columns)) {
                // The number of columns pushed so far is this column's index. On a span of 10-20 s
                // in 500 columns each is 0.02 s wide, so with 100 pushed the next starts at 12 s.
                const double from = span.start + width * static_cast<double>(wave.size());
                const BandShares shares = bands ? BandSharesBetween(*bands, from, from + width) : BandShares{};
                wave.push_back({column.low, column.high, shares.low, shares.mid, shares.high});
            }
            return wave;
        };
    }
    const TempoMap rulerTempo = RulerTempo(studio.Tempo(), studio.Grid());
    // Span and tempo are copied into the function, so the ruler holds no reference to the studio.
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
    // The range is written only when less than the whole music shows; the tolerance absorbs
    // rounding in the zoom.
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
    // Fixed before the wheel changes `state.span`, so every fraction in this input is measured on
    // one span, even when a zoom arrives with a press.
    const StripSpan span = SpanShown(state, length);
    char number[32];
    if (input.queryChanged)
        state.query = input.query;
    if (input.wheel != 0.0f) {
        const double pointer = span.start + input.wheelAt * span.Length();
        // Each notch multiplies the length: one away from the user asks for 0.8 of it, two for
        // 0.64, one back for 1.25.
        state.span = ZoomAround(span, pointer, std::pow(kWheelZoom, input.wheel), length);
    }
    if (input.seekAt >= 0.0f) {
        // A drag seeks again once it moved a step.
        const double seconds = span.start + input.seekAt * span.Length();
        // Steps are compared, not seconds, so holding the pointer still does not send a seek every
        // frame.
        if (FirstDrawnStep(seconds) != FirstDrawnStep(studio.CurrentSeconds())) {
            std::snprintf(number, sizeof number, "%.3f", seconds);
            RunCommandLine(studio, std::string("seek ") + number);
        }
    }
    if (input.movedMark >= 0) {
        std::snprintf(number, sizeof number, "%.3f", span.start + input.movedTo * span.Length());
        const std::string answer =
            RunCommandLine(studio, "mark move " + std::to_string(input.movedMark) + " " + number);
        // A refused move is shown as a note, without the leading "error" and the character after
        // it.
        if (answer.rfind("error", 0) == 0)
            studio.Note(answer.substr(6));
    }
    if (input.clickedRow >= 0)
        RunCommandLine(studio, (input.clickAdds ? "mark select add " : "mark select ") + std::to_string(input.clickedRow));
    if (input.toggledMark >= 0)
        RunCommandLine(studio, "mark select add " + std::to_string(input.toggledMark));
    if (input.selectFrom >= 0.0f && studio.Authoring().Editing()) {
        // The marks between the two ends of the drag, as a range of indices (the marks lie in time order).
        const double from = span.start + input.selectFrom * span.Length();
        // The ends have to come in order: with `selectFrom` past `selectTo` no mark lies between
        // them, and the selection is cleared.
        const double to = span.start + input.selectTo * span.Length();
        const std::vector<StudioMark> marks = studio.Marks();
        const double bytesPerSecond = studio.Status().bytesPerSecond;
        int first = -1, last = -1;
        for (size_t i = 0; i < marks.size(); ++i) {
            const double seconds = WrittenPosition(marks[i].position) / bytesPerSecond;
            if (seconds >= from && seconds <= to) {
                // `first` keeps the first hit and `last` moves on with each one, so hits at 3, 4
                // and 5 give "mark select 3..5". With no hit `first` stays -1.
                first = first < 0 ? static_cast<int>(i) : first;
                last = static_cast<int>(i);
            }
        }
        RunCommandLine(studio, first < 0 ? std::string("mark select none")
                                         : "mark select " + std::to_string(first) + ".." + std::to_string(last));
    }
    if (input.pickedRow >= 0) {
        // The row counts into the search the panel was filled from, so the same query is run
        // again. The bounds check covers a list that has become shorter.
        const std::vector<const EventInfo*> found = PickEvents(state.query);
        if (static_cast<size_t>(input.pickedRow) < found.size())
            RunCommandLine(studio, "pick " + std::to_string(found[static_cast<size_t>(input.pickedRow)]->number));
    }
    // Runs once, after the commands above, and also when the input asked for nothing.
    studio.Settle();
}
