#include "studio/KGL_Studio.h"

#include "run/KGL_RunOptions.h"
#include "run/KGL_Trace.h"
#include "common/KGL_Number.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_Timeline.h"
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_HeapUse.h"
#include "platform/KGL_Png.h"

#include <algorithm>
#include <numeric>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {
constexpr size_t kStepRateWindow = 26;  // the steps a second are counted over this many steps

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

Studio::Studio(const StudioSetup& chosen, StudioMusic& studioMusic, FrameTarget& target)
    : setup(chosen), music(studioMusic), frame(target), messages(files),
      production(setup.display, studioMusic, target, files),
      played(setup.timelinePath, setup.beatsPerMinute)
{
    overlayShown = setup.overlay;
    // The studio lists the loaders' messages in its overlay; a plain run keeps its message boxes.
    if (setup.studio)
        ListenToMessages(&messages);
}

Studio::~Studio()
{
    if (setup.studio)
        ListenToMessages(nullptr);
}

void Studio::Note(const std::string& text)
{
    messages.Note(text);
}

std::vector<std::string> Studio::CurrentMessages() const
{
    return messages.Current();
}

void Studio::ShowHelp(bool on)
{
    helpShown = on;
    if (on)
        overlayShown = true;
}

void Studio::ShowHistory(bool on)
{
    historyShown = on;
    if (on)
        overlayShown = true;
}

void Studio::SetAudioOffset(int milliseconds)
{
    audioOffset = std::clamp(milliseconds, -kMaximumAudioOffset, kMaximumAudioOffset);
    music.Transport().SetAudioOffset(audioOffset);
}

void Studio::Start(bool playing)
{
    SetAudioOffset(setup.audioOffsetMilliseconds);
    CompileTimelineText();
    OpenEditor();
    production.KeepStartState();
    paused = !playing;
    if (setup.startSeconds > 0.0) {
        production.Renew();  // reads the music's length, which the clamp needs
        SeekTo(setup.startSeconds);
        Settle();
        return;
    }
    Rebuild(1);
    StartTransportAt(0);
}

bool Studio::KeepsOwnTime() const
{
    return music.Transport().Kind() != TransportKind::Steps;
}

uint32_t Studio::MusicPosition()
{
    const uint64_t position = music.Transport().Position();
    return static_cast<uint32_t>(std::min<uint64_t>(position, std::numeric_limits<uint32_t>::max()));
}

bool Studio::TakeGridRestart()
{
    const bool restart = gridRestart;
    gridRestart = false;
    return restart;
}

double Studio::CurrentSeconds() const
{
    const uint32_t position = pendingStep ? PositionOfStep(pendingStep) : PolledPosition();
    return static_cast<double>(position) / music.Info().BytesPerSecond();
}

uint32_t Studio::PolledPosition() const
{
    return production.Engine().timeline.LastPolledPosition();
}

void Studio::Rebuild(uint32_t targetStep)
{
    const auto start = std::chrono::steady_clock::now();
    messages.BeginBuild();
    step = targetStep;
    const bool atEnd = production.BuildAt(targetStep);
    ended = atEnd && !setup.display.showLoop;
    seekMilliseconds = MillisecondsSince(start);
    messages.EndBuild();
}

// The music goes on from musicBytes (the step clock from the drawn step's own position).
void Studio::StartTransportAt(uint64_t musicBytes)
{
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    transport.Seek(KeepsOwnTime() ? musicBytes : PolledPosition());
    if (paused || ended)
        transport.Pause();
    else
        transport.Resume();
    recentStepTimes.clear();
    gridRestart = true;
}

void Studio::SeekToStepNow(uint32_t target, uint64_t musicBytes)
{
    pendingStep = 0;
    music.Transport().Pause();
    Rebuild(target);
    StartTransportAt(musicBytes);
}

void Studio::AskSeek(uint32_t target, uint64_t musicBytes)
{
    pendingStep = target;
    pendingBytes = musicBytes;
}

void Studio::Settle()
{
    if (pendingStep)
        SeekToStepNow(pendingStep, pendingBytes);
}

void Studio::SeekTo(double seconds)
{
    seconds = std::clamp(seconds, 0.0, LatestSeconds());
    AskSeek(FirstDrawnStep(seconds), BytesOfSeconds(music.Info(), seconds));
}

void Studio::SeekBy(double seconds)
{
    const double stepsPerSecond = static_cast<double>(music.Info().BytesPerSecond()) / music.Info().BytesPerStep();
    int64_t target = static_cast<int64_t>(CurrentStep()) + std::llround(seconds * stepsPerSecond);
    target = std::min<int64_t>(target, FirstDrawnStep(LatestSeconds()));
    target = std::max<int64_t>(target, 1);
    AskSeek(static_cast<uint32_t>(target), static_cast<uint64_t>(target - 1) * music.Info().BytesPerStep());
}

std::string Studio::Seek(const MusicTime& time)
{
    if (time.form == TimeForm::Forward || time.form == TimeForm::Back) {
        SeekBy(time.form == TimeForm::Back ? -time.seconds : time.seconds);
        return "";
    }
    double seconds = 0.0;
    std::string error;
    if (!played.SecondsOf(time, seconds, error))
        return error;
    SeekTo(seconds);
    return "";
}

std::string Studio::PositionAnswer() const
{
    const uint32_t s = CurrentStep();
    const uint32_t position = pendingStep ? PositionOfStep(s) : PolledPosition();
    return "ok step " + std::to_string(s) + " pos " + std::to_string(position) + " paused " +
           (Held() ? "1" : "0") + " time " + Format("%.3f", position / static_cast<double>(music.Info().BytesPerSecond()));
}

bool Studio::RunStep(uint32_t s)
{
    music.Transport().SetStep(s);
    const bool atEnd = production.Step(s);
    if (setup.trace && production.StepFiredMark())
        TraceFiredMark(s, production.LastEventPosition(), production.LastEvent());
    production.Draw();
    return atEnd;
}

void Studio::AfterStep(bool atEnd)
{
    if (atEnd && !setup.display.showLoop) {
        ended = true;
        paused = true;
        music.Transport().Pause();
    }
}

void Studio::LiveStep()
{
    Settle();
    const bool atEnd = RunStep(++step);
    AfterStep(atEnd);
    recentStepTimes.push_back(SteadySeconds());
    while (recentStepTimes.size() > kStepRateWindow)
        recentStepTimes.pop_front();
    if (!paused && loop.Reached(CurrentSeconds()))
        SeekTo(loop.Start());
}

void Studio::NoteOverlayDraw(double milliseconds)
{
    recentOverlayDraws.push_back(milliseconds);
    while (recentOverlayDraws.size() > kStepRateWindow)
        recentOverlayDraws.pop_front();
}

void Studio::Pause()
{
    PlayTakenMarks();
    if (paused)
        return;
    paused = true;
    music.Transport().Pause();
}

void Studio::Play()
{
    Settle();
    if (ended) {
        ended = false;
        paused = false;
        SeekTo(0.0);
        return;
    }
    if (!paused)
        return;
    paused = false;
    music.Transport().Resume();
    recentStepTimes.clear();
    gridRestart = true;
}

void Studio::TogglePause()
{
    if (Held())
        Play();
    else
        Pause();
}

void Studio::StepOnce()
{
    Settle();
    if (ended)
        return;
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    transport.Seek(transport.Position() + music.Info().BytesPerStep());
    const bool atEnd = RunStep(++step);
    AfterStep(atEnd);
}

std::vector<StudioMark> Studio::Marks() const
{
    std::vector<StudioMark> marks;
    const Events& timeline = production.Engine().timeline;
    for (int i = 0; i < timeline.MarkCount(); ++i)
        marks.push_back({timeline.MarkTime(i), timeline.MarkEvent(i)});
    return marks;
}

bool Studio::SeekToMark(int direction)
{
    // A mark fires on the first step handed a position beyond its time.
    const uint64_t bytesPerStep = music.Info().BytesPerStep();
    const uint32_t now = CurrentStep();
    uint32_t best = 0;
    for (const StudioMark& mark : Marks()) {
        const uint64_t firing = mark.position / bytesPerStep + 2;
        if (firing > std::numeric_limits<uint32_t>::max())
            continue;
        const uint32_t at = static_cast<uint32_t>(firing);
        if (direction < 0 && at < now && at > best)
            best = at;
        if (direction > 0 && at > now && (best == 0 || at < best))
            best = at;
    }
    if (best == 0 || best > FirstDrawnStep(LatestSeconds()))
        return false;
    AskSeek(best, static_cast<uint64_t>(best - 1) * bytesPerStep);
    return true;
}

void Studio::SetLoopStart()
{
    loop.SetStart(CurrentSeconds());
}

std::string Studio::SetLoopEnd()
{
    return loop.SetEnd(CurrentSeconds());
}

std::string Studio::SetLoop(const MusicTime& startTime, const MusicTime& endTime)
{
    double start = 0.0, end = 0.0;
    std::string error;
    if (!played.SecondsOf(startTime, start, error) || !played.SecondsOf(endTime, end, error))
        return error;
    return loop.Set(std::min(start, LatestSeconds()), std::min(end, LatestSeconds()));
}

void Studio::ClearLoop()
{
    loop.Clear();
}

// Reads `paths` again (every file with `everything`) and builds the production at the same
// position; a file that is on disk but does not load (written half, damaged) is passed over
// for its last good version, its message kept until it changes again. "" or the first message
// of a failed load.
std::string Studio::RebuildKeepingGoodFiles(const std::vector<std::string>& paths, bool everything)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> good;
    for (const std::string& path : paths) {
        messages.ForgetPassedOver(path);
        std::vector<uint8_t> bytes;
        if (files.Cached(path, bytes))
            good.emplace_back(path, std::move(bytes));
    }
    if (everything) {
        music.ForgetFile();
        files.Clear();
    } else {
        files.ForgetChanged();
    }
    CompileTimelineText();
    ReconcileEditor();
    ++reloads;
    const uint64_t heard = music.Transport().Position();
    const uint32_t at = CurrentStep();
    SeekToStepNow(at, heard);
    const std::vector<std::string> failed = messages.LastBuild();
    bool keptAny = false;
    for (auto& [path, bytes] : good) {
        const std::string prefix = path + ": ";
        const auto broken =
            std::find_if(failed.begin(), failed.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
        if (broken != failed.end() && StampOf(path).present) {
            files.Keep(path, std::move(bytes));
            messages.PassOver(path, *broken + " (its last good version plays on)");
            keptAny = true;
        }
    }
    if (keptAny)
        SeekToStepNow(at, heard);
    if (!failed.empty())
        return failed.front();
    return messages.TimelineFaults().empty() ? "" : messages.TimelineFaults().front();
}

std::string Studio::Reload(bool everything)
{
    Settle();
    return RebuildKeepingGoodFiles(everything ? files.Paths() : files.Changed(), everything);
}

void Studio::WatchFiles(uint32_t now)
{
    if (!setup.studio)
        return;
    const std::vector<std::string> changed = watch.SettledChanges(files, now);
    if (changed.empty())
        return;
    for (const std::string& path : changed)
        std::fprintf(stderr, "kaplo: %s changed; reloading\n", path.c_str());
    Reload(false);
}

bool Studio::Screenshot(const std::string& path, std::string& written, std::string& error)
{
    Settle();
    written = path;
    if (written.empty()) {
        char name[48];
        std::snprintf(name, sizeof name, "kaplo-%06u.png", step);
        written = (std::filesystem::path(setup.screenshotDirectory) / name).string();
    }
    std::vector<uint8_t> rgb;
    frame.Bind();
    frame.ReadRGB(rgb);
    if (!WritePngRGB(written.c_str(), rgb.data(), frame.Width(), frame.Height())) {
        error = "cannot write " + Quoted(written);
        return false;
    }
    return true;
}

StudioStatus Studio::Status()
{
    Settle();
    StudioStatus s;
    const Events& timeline = production.Engine().timeline;
    s.step = step;
    s.position = timeline.LastPolledPosition();
    s.length = static_cast<uint32_t>(music.Info().lengthBytes);
    s.bytesPerSecond = music.Info().BytesPerSecond();
    s.paused = paused || ended;
    s.ended = ended;
    if (recentStepTimes.size() >= 2) {
        const double span = recentStepTimes.back() - recentStepTimes.front();
        s.stepsPerSecond = span > 0.0 ? static_cast<double>(recentStepTimes.size() - 1) / span : 0.0;
    }
    s.drawMilliseconds = production.DrawMilliseconds();
    if (!recentOverlayDraws.empty())
        s.overlayMilliseconds = std::accumulate(recentOverlayDraws.begin(), recentOverlayDraws.end(), 0.0) /
                                static_cast<double>(recentOverlayDraws.size());
    s.lastSeekMilliseconds = seekMilliseconds;
    const DemoEngine& engine = production.Engine();
    s.scene = engine.currentScene;
    s.overlayPlane = engine.currentOverlay;
    s.stunOnTop = engine.stunOnTop != 0;
    s.lastEvent = production.LastEvent();
    s.lastEventPosition = production.LastEventPosition();
    if (timeline.NextMark() < timeline.MarkCount()) {
        s.nextEvent = timeline.MarkEvent(timeline.NextMark());
        s.nextPosition = timeline.MarkTime(timeline.NextMark());
    }
    s.looping = loop.Looping();
    s.loopStart = loop.Start();
    s.loopEnd = loop.End();
    s.overlayShown = overlayShown;
    s.reloads = reloads;
    s.marks = timeline.MarkCount();
    s.audioOffsetMilliseconds = audioOffset;
    s.messages = static_cast<int>(CurrentMessages().size());
    s.unsaved = Unsaved();
    s.recording = recording;
    s.selected = editing ? editor.Selected() : -1;
    s.snap = editing ? SnapGridName(editor.Snap()) : "";
    return s;
}

StudioStatus Studio::StatusWithHoldings()
{
    StudioStatus s = Status();
    s.textures = production.Engine().TextureCount();
    s.heapKilobytes = HeapBytesInUse() / 1024;
    return s;
}
