/*
 * Turns the studio's state into the OverlayView that the overlay draws: lines of text, messages,
 * help and the marks on the time strip. BuildOverlayView takes one status and derives the readout
 * and the strip from it, so that they agree with each other. Places on the strip are fractions of
 * the whole length. Colours and legend entries share one index, the number of the event's kind.
 */
#include "app/KGL_StudioView.h"

#include "app/KGL_Studio.h"
#include "app/KGL_StudioCommands.h"
#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Production.h"

#include <cstdio>

namespace {
constexpr int kUnnamedColour = kOverlayGrey;  // events without an action

// The kinds the marks use, named at their colour's index.
std::vector<std::string> Legend(const std::vector<StudioMark>& marks)
{
    std::vector<std::string> legend;
    for (const StudioMark& mark : marks) {
        const EventInfo* info = FindEvent(mark.event);
        if (!info)
            continue;
        const size_t index = static_cast<size_t>(info->kind);
        // The list grows to reach the kind's index and leaves gaps empty: if the only mark has
        // kind 3, entries 0 to 2 are empty strings. Repeated kinds write the same name again.
        if (legend.size() <= index)
            legend.resize(index + 1);
        legend[index] = EventKindName(info->kind);
    }
    return legend;
}

std::string SceneLabel(int scene, bool stunOnTop)
{
    // Also covers a negative scene, which would otherwise index before the table.
    if (scene < 0 || scene >= static_cast<int>(std::size(kCurrentSceneNames)))
        return "none";
    std::string label = kCurrentSceneNames[scene];
    if (scene == kSceneDay && stunOnTop)
        label += " + stun";
    return label;
}

std::string Printed(const char* format, double a, double b = 0.0, double c = 0.0)
{
    // Formats may use up to three values, all as doubles; unused ones are ignored. Text beyond 127
    // characters is cut.
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string MarkLabel(int event, uint32_t position, double bytesPerSecond)
{
    return EventLabel(event) + " at " + FormatMusicTime(position / bytesPerSecond);
}

std::vector<std::string> Readout(Studio& studio, const StudioStatus& s)
{
    // The fallback avoids a division by zero while no rate is known.
    const double bytesPerSecond = s.bytesPerSecond > 0.0 ? s.bytesPerSecond : 1.0;
    const double seconds = s.position / bytesPerSecond;
    std::vector<std::string> lines;
    std::string head = FormatMusicTime(seconds);
    const std::string barBeat = FormatBarBeat(seconds, studio.BeatsPerMinute(), studio.BeatsPerBar());
    if (!barBeat.empty())
        head += "   bar " + barBeat;
    head += "   step " + std::to_string(s.step);
    // The end is tested before the pause, so a player that is both reads "at the end".
    head += s.ended ? "   at the end" : s.paused ? "   paused" : "   playing";
    lines.push_back(head);
    lines.push_back(Printed("%.1f steps/s   draw %.1f ms   last seek %.0f ms", s.stepsPerSecond, s.drawMilliseconds,
                            s.lastSeekMilliseconds) +
                    "   " + studio.ClockName());
    lines.push_back("scene " + SceneLabel(s.scene, s.stunOnTop) + "   overlay plane " +
                    (s.overlayPlane >= 0 && s.overlayPlane < kOverlayPlanes ? std::to_string(s.overlayPlane) : "none"));
    // A negative event number means there is none, shown as a dash.
    lines.push_back("last " + (s.lastEvent >= 0 ? MarkLabel(s.lastEvent, s.lastEventPosition, bytesPerSecond)
                                                : std::string("-")));
    lines.push_back("next " + (s.nextEvent >= 0 ? MarkLabel(s.nextEvent, s.nextPosition, bytesPerSecond)
                                                : std::string("-")));
    // Negative numbers bring their own sign, so only positive ones get one added: "+15", "0",
    // "-15".
    lines.push_back("audio offset " + std::string(s.audioOffsetMilliseconds > 0 ? "+" : "") +
                    std::to_string(s.audioOffsetMilliseconds) + " ms   (- and = move it, F1 the keys)");
    if (s.looping)
        lines.push_back("loop " + FormatMusicTime(s.loopStart) + " - " + FormatMusicTime(s.loopEnd));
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

OverlayView BuildOverlayView(Studio& studio)
{
    const StudioStatus s = studio.Status();
    OverlayView view;
    view.readout = Readout(studio, s);
    view.messages = studio.CurrentMessages();
    view.showHistory = studio.HistoryShown();
    // The history is copied only while it is shown, which spares hidden frames the work.
    if (view.showHistory)
        view.history.assign(studio.History().begin(), studio.History().end());
    view.showHelp = studio.HelpShown();
    if (view.showHelp)
        view.help = HelpLines();
    // Mark and head positions are divided by the length in the same unit: a mark at 250 of 1000
    // lands at 0.25. An empty length counts as 1 to avoid dividing by zero.
    const double length = s.length > 0 ? static_cast<double>(s.length) : 1.0;
    const std::vector<StudioMark> marks = studio.Marks();
    for (const StudioMark& mark : marks)
        view.ticks.push_back({static_cast<float>(mark.position / length), EventColour(mark.event)});
    view.legend = Legend(marks);
    view.head = static_cast<float>(s.position / length);
    view.looping = s.looping;
    // The loop's ends are in seconds, unlike the positions above, so they need the length in
    // seconds: 30 of 120 gives 0.25.
    const double lengthSeconds = studio.LengthSeconds() > 0.0 ? studio.LengthSeconds() : 1.0;
    view.loopStart = static_cast<float>(s.loopStart / lengthSeconds);
    view.loopEnd = static_cast<float>(s.loopEnd / lengthSeconds);
    return view;
}
