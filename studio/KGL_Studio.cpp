#include "studio/KGL_Studio.h"

#include "app/KGL_App.h"
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"
#include "export/KGL_ExportRun.h"
#include "run/KGL_MainLoop.h"
#include "common/KGL_GL.h"
#include "common/KGL_Number.h"
#include "common/KGL_Random.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_EventTable.h"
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
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

namespace {
constexpr uint32_t kWatchMilliseconds = 250;
constexpr size_t kHistoryKept = 200;
constexpr size_t kNotesKept = 4;
constexpr size_t kStepRateWindow = 26;  // the steps a second are counted over this many steps

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The engine is built afresh in its own storage, zeroed first as a static object is, so a
// rebuilt production starts from exactly the state the program's first one did.
void RenewEngine(DemoEngine& engine)
{
    engine.~DemoEngine();
    std::memset(static_cast<void*>(&engine), 0, sizeof(DemoEngine));
    new (&engine) DemoEngine();
}

// Keeps the GL state on the attribute stacks and the matrices in `state`, so every rebuild
// starts from it again whatever the frames since have left behind.
void SaveStartState(GLStartState& state)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glGetFloatv(GL_MODELVIEW_MATRIX, state.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, state.projection);
    glGetFloatv(GL_TEXTURE_MATRIX, state.texture);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    state.matrixMode = mode;
    state.saved = true;
}

void RestoreStartState(GLStartState& state)
{
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(state.texture);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(state.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(state.modelview);
    glMatrixMode(static_cast<GLenum>(state.matrixMode));
    SaveStartState(state);
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void AddUnique(std::vector<std::string>& list, const std::string& text)
{
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}
} // namespace

void TraceFiredMark(uint32_t step, uint32_t position, int event)
{
    const EventInfo* info = FindEvent(event);
    std::printf("step %u pos %u event %d%s%s\n", step, position, event, info ? " " : "", info ? info->name : "");
    std::fflush(stdout);
}

void TraceMusicRing(const AudioPlayer::RingWatch& watch)
{
    if (!watch.measured)
        return;
    std::printf("music ring low water %llu ms of %llu ms, ran dry %d times\n",
                static_cast<unsigned long long>(watch.lowWaterMilliseconds),
                static_cast<unsigned long long>(watch.capacityMilliseconds), watch.dry);
    std::fflush(stdout);
}

std::string StatusAnswer(const StudioStatus& s)
{
    std::string answer = "ok step " + std::to_string(s.step) + " pos " + std::to_string(s.position) + " paused " +
                         (s.paused ? "1" : "0");
    answer += " time " + Format("%.3f", s.bytesPerSecond > 0.0 ? s.position / s.bytesPerSecond : 0.0);
    answer += " ended " + std::string(s.ended ? "1" : "0");
    answer += " scene " + std::to_string(s.scene) + " overlay " + std::to_string(s.overlayPlane);
    answer += " event " + std::to_string(s.lastEvent);
    answer += " seek_ms " + Format("%.1f", s.lastSeekMilliseconds);
    answer += " draw_ms " + Format("%.2f", s.drawMilliseconds) + " overlay_ms " + Format("%.2f", s.overlayMilliseconds);
    answer += " reloads " + std::to_string(s.reloads) + " marks " + std::to_string(s.marks);
    answer += " audio_offset_ms " + std::to_string(s.audioOffsetMilliseconds);
    answer += " messages " + std::to_string(s.messages) + " textures " + std::to_string(s.textures);
    answer += " heap_kb " + std::to_string(s.heapKilobytes);
    if (!s.snap.empty())
        answer += " unsaved " + std::string(s.unsaved ? "1" : "0") + " record " + (s.recording ? "1" : "0") +
                  " selected " + std::to_string(s.selected) + " snap " + s.snap;
    if (s.looping)
        answer += " loop " + Format("%.3f", s.loopStart) + "-" + Format("%.3f", s.loopEnd);
    return answer;
}

Studio::Studio(const StudioSetup& chosen, StudioMusic& studioMusic, FrameTarget& target)
    : setup(chosen), music(studioMusic), frame(target)
{
    overlayShown = setup.overlay;
    beatsPerMinute = setup.beatsPerMinute;
    // The studio lists the loaders' messages in its overlay; a plain run keeps its message boxes.
    if (setup.studio)
        ListenToMessages(this);
}

Studio::~Studio()
{
    if (demoEngine.files == &files)
        demoEngine.files = nullptr;
    if (setup.studio)
        ListenToMessages(nullptr);
    if (startState.saved) {
        glPopClientAttrib();
        glPopAttrib();
    }
}

void Studio::Heard(const char* text, const char* caption)
{
    const std::string& path = files.LastPath();
    AddUnique(buildMessages, (path.empty() ? "" : path + ": ") + caption + ": " + text);
}

void Studio::Note(const std::string& text)
{
    notes.push_back(text);
    if (notes.size() > kNotesKept)
        notes.erase(notes.begin());
    history.push_back(text);
    while (history.size() > kHistoryKept)
        history.pop_front();
}

void Studio::Report(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    Note(text);
}

// The messages of the build just made become the state shown; the new ones join the history.
void Studio::SetCurrentMessages(std::vector<std::string> messages)
{
    for (const std::string& message : messages)
        if (std::find(loadMessages.begin(), loadMessages.end(), message) == loadMessages.end()) {
            history.push_back(message);
            while (history.size() > kHistoryKept)
                history.pop_front();
        }
    loadMessages = std::move(messages);
}

std::vector<std::string> Studio::CurrentMessages() const
{
    std::vector<std::string> shown = loadMessages;
    for (const auto& [path, message] : passedOver)
        shown.push_back(message);
    shown.insert(shown.end(), timelineMessages.begin(), timelineMessages.end());
    shown.insert(shown.end(), notes.begin(), notes.end());
    return shown;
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

// The --timeline text (read through the cache, so it is watched) becomes the marks the engine
// reads; a text that does not compile says why and the last good marks stay.
void Studio::CompileTimelineText()
{
    if (setup.timelinePath.empty())
        return;
    timelineMessages.clear();
    std::vector<uint8_t> text;
    if (!files.Read(setup.timelinePath, text)) {
        timelineMessages.push_back("kaplo: cannot read the timeline " + setup.timelinePath);
    } else {
        const TimelineResult result = CompileTimeline(std::string(text.begin(), text.end()));
        if (result.Ok() && result.marks.empty())
            timelineMessages.push_back(setup.timelinePath + ": the timeline has no marks" +
                                       (haveGoodMarks ? "; the last marks play on" : ""));
        // An empty text after a good one is most likely being written (truncated first).
        if (result.Ok() && !(result.marks.empty() && haveGoodMarks)) {
            goodMarks = EncodeMarks(result.marks);
            haveGoodMarks = true;
            if (setup.beatsPerMinute <= 0.0) {
                beatsPerMinute = result.clock.beatsPerMinute;
                beatsPerBar = result.clock.beatsPerBar;
            }
        } else if (!result.Ok()) {
            timelineMessages.push_back(setup.timelinePath + ": " + result.error);
        }
    }
    for (const std::string& message : timelineMessages)
        Report(message);
    if (haveGoodMarks)
        files.Override(kScriptPath, goodMarks);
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
    SaveStartState(startState);
    paused = !playing;
    if (setup.startSeconds > 0.0) {
        RenewProduction();  // reads the music's length, which the clamp needs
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

uint64_t Studio::BytesOfSeconds(double seconds) const
{
    const MusicFileInfo& info = music.Info();
    const uint64_t frames = static_cast<uint64_t>(std::floor(seconds * info.rate + 0.5));
    return frames * static_cast<uint64_t>(MusicFrameBytes(info.channels));
}

double Studio::LengthSeconds() const
{
    const MusicFileInfo& info = music.Info();
    return info.readable ? static_cast<double>(info.lengthBytes) / info.BytesPerSecond() : 0.0;
}

// The latest time a seek reaches: the music's end, or without a readable music the last
// step whose position a 32-bit position still holds.
double Studio::LatestSeconds() const
{
    if (LengthSeconds() > 0.0)
        return LengthSeconds();
    const double bytesPerStep = music.Info().BytesPerStep();
    const double steps = std::floor(std::numeric_limits<uint32_t>::max() / bytesPerStep) - 2.0;
    return steps * bytesPerStep / music.Info().BytesPerSecond();
}

uint32_t Studio::PositionOfStep(uint32_t s) const
{
    const MusicFileInfo& info = music.Info();
    uint64_t position = static_cast<uint64_t>(s - 1) * info.BytesPerStep();
    if (info.readable)
        position = std::min<uint64_t>(position, info.lengthBytes);
    return static_cast<uint32_t>(std::min<uint64_t>(position, std::numeric_limits<uint32_t>::max()));
}

double Studio::CurrentSeconds() const
{
    const uint32_t position = pendingStep ? PositionOfStep(pendingStep) : demoEngine.timeline.LastPolledPosition();
    return static_cast<double>(position) / music.Info().BytesPerSecond();
}

// A fresh engine on the GL state the first one started from; the textures of the one it
// replaces are freed.
void Studio::RenewProduction()
{
    RestoreStartState(startState);
    demoEngine.FreeTextures();
    ResetRand();
    RenewEngine(demoEngine);
    demoEngine.files = &files;  // every rebuild reads the production from memory
    music.BeginReplay();
    demoEngine.music.UseSource(music.Source());
    frame.Bind();
    StartProduction(demoEngine, setup.display);
}

void Studio::ReplaySteps(uint32_t targetStep)
{
    for (uint32_t s = 1; s < targetStep; ++s) {
        music.SetReplayStep(s);
        const bool atEnd = EngineStep(demoEngine, s, false);
        NoteFiredEvent();
        if (atEnd)
            break;  // the end comes before the target only for a target beyond the music
    }
}

// The overlay's "last event": the mark the step just run fired, if it fired one.
void Studio::NoteFiredEvent()
{
    if (demoEngine.timeline.LastFiredEvent() < 0)
        return;
    lastEvent = demoEngine.timeline.LastFiredEvent();
    lastEventPosition = demoEngine.timeline.LastPolledPosition();
}

void Studio::Rebuild(uint32_t targetStep)
{
    const auto start = std::chrono::steady_clock::now();
    buildMessages.clear();
    notes.clear();
    RenewProduction();
    lastEvent = -1;
    ReplaySteps(targetStep);
    music.SetReplayStep(targetStep);
    step = targetStep;
    const bool atEnd = EngineStep(demoEngine, step, false);
    music.EndReplay();
    NoteFiredEvent();
    DrawFrame();
    ended = atEnd && !setup.display.showLoop;
    seekMilliseconds = MillisecondsSince(start);
    SetCurrentMessages(buildMessages);
}

// The music goes on from musicBytes (the step clock from the drawn step's own position).
void Studio::StartTransportAt(uint64_t musicBytes)
{
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    transport.Seek(KeepsOwnTime() ? musicBytes : demoEngine.timeline.LastPolledPosition());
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
    AskSeek(FirstDrawnStep(seconds), BytesOfSeconds(seconds));
}

void Studio::SeekBy(double seconds)
{
    const double stepsPerSecond = static_cast<double>(music.Info().BytesPerSecond()) / music.Info().BytesPerStep();
    int64_t target = static_cast<int64_t>(CurrentStep()) + std::llround(seconds * stepsPerSecond);
    target = std::min<int64_t>(target, FirstDrawnStep(LatestSeconds()));
    target = std::max<int64_t>(target, 1);
    AskSeek(static_cast<uint32_t>(target), static_cast<uint64_t>(target - 1) * music.Info().BytesPerStep());
}

bool Studio::SecondsOf(const MusicTime& time, double& seconds, std::string& error) const
{
    if (time.form != TimeForm::BarBeat) {
        seconds = time.seconds;
        return true;
    }
    if (beatsPerMinute <= 0.0) {
        error = "bar.beat needs a tempo: --bpm N or a tempo line in the text timeline";
        return false;
    }
    if (time.beat > beatsPerBar) {
        error = "a bar has " + std::to_string(beatsPerBar) + " beats";
        return false;
    }
    const double beats = static_cast<double>(time.bar - 1) * beatsPerBar + (time.beat - 1);
    seconds = beats * 60.0 / beatsPerMinute;
    return true;
}

std::string Studio::Seek(const MusicTime& time)
{
    if (time.form == TimeForm::Forward || time.form == TimeForm::Back) {
        SeekBy(time.form == TimeForm::Back ? -time.seconds : time.seconds);
        return "";
    }
    double seconds = 0.0;
    std::string error;
    if (!SecondsOf(time, seconds, error))
        return error;
    SeekTo(seconds);
    return "";
}

std::string Studio::PositionAnswer() const
{
    const uint32_t s = CurrentStep();
    const uint32_t position = pendingStep ? PositionOfStep(s) : demoEngine.timeline.LastPolledPosition();
    return "ok step " + std::to_string(s) + " pos " + std::to_string(position) + " paused " +
           (Held() ? "1" : "0") + " time " + Format("%.3f", position / static_cast<double>(music.Info().BytesPerSecond()));
}

void Studio::DrawFrame()
{
    const auto start = std::chrono::steady_clock::now();
    frame.Bind();
    demoEngine.Draw();
    glFinish();
    drawMilliseconds = MillisecondsSince(start);
}

bool Studio::RunStep(uint32_t s)
{
    music.Transport().SetStep(s);
    const bool atEnd = EngineStep(demoEngine, s, false);
    NoteFiredEvent();
    if (setup.trace && demoEngine.timeline.LastFiredEvent() >= 0)
        TraceFiredMark(s, lastEventPosition, lastEvent);
    DrawFrame();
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
    if (looping && !paused && CurrentSeconds() >= loopEnd)
        SeekTo(loopStart);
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
    const Events& timeline = demoEngine.timeline;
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
    loopStart = CurrentSeconds();
    loopStartSet = true;
    if (looping && loopEnd <= loopStart)
        looping = false;
}

std::string Studio::SetLoopEnd()
{
    const double end = CurrentSeconds();
    const double start = loopStartSet ? loopStart : 0.0;
    if (end <= start)
        return "the loop end must come after its start (" + FormatMusicTime(start) + ")";
    loopStart = start;
    loopEnd = end;
    looping = true;
    return "";
}

std::string Studio::SetLoop(const MusicTime& startTime, const MusicTime& endTime)
{
    double start = 0.0, end = 0.0;
    std::string error;
    if (!SecondsOf(startTime, start, error) || !SecondsOf(endTime, end, error))
        return error;
    start = std::min(start, LatestSeconds());
    end = std::min(end, LatestSeconds());
    if (end <= start)
        return "the loop end must come after its start (" + FormatMusicTime(start) + ")";
    loopStart = start;
    loopEnd = end;
    loopStartSet = true;
    looping = true;
    return "";
}

void Studio::ClearLoop()
{
    looping = false;
    loopStartSet = false;
}

// Reads `paths` again (every file with `everything`) and builds the production at the same
// position; a file that is on disk but does not load (written half, damaged) is passed over
// for its last good version, its message kept until it changes again. "" or the first message
// of a failed load.
std::string Studio::RebuildKeepingGoodFiles(const std::vector<std::string>& paths, bool everything)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> good;
    for (const std::string& path : paths) {
        passedOver.erase(path);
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
    const std::vector<std::string> failed = loadMessages;
    bool keptAny = false;
    for (auto& [path, bytes] : good) {
        const std::string prefix = path + ": ";
        const auto broken =
            std::find_if(failed.begin(), failed.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
        if (broken != failed.end() && StampOf(path).present) {
            files.Keep(path, std::move(bytes));
            passedOver[path] = *broken + " (its last good version plays on)";
            keptAny = true;
        }
    }
    if (keptAny)
        SeekToStepNow(at, heard);
    if (!failed.empty())
        return failed.front();
    return timelineMessages.empty() ? "" : timelineMessages.front();
}

std::string Studio::Reload(bool everything)
{
    Settle();
    return RebuildKeepingGoodFiles(everything ? files.Paths() : files.Changed(), everything);
}

void Studio::WatchFiles(uint32_t now)
{
    if (!setup.studio || static_cast<int32_t>(now - nextWatch) < 0)
        return;
    nextWatch = now + kWatchMilliseconds;
    const std::vector<std::string> changed = files.Changed();
    std::vector<FileStamp> stamps;
    for (const std::string& path : changed)
        stamps.push_back(StampOf(path));
    // A file still being written changes from one look to the next: wait until it stays.
    const bool settled = !changed.empty() && changed == watchedChanges && stamps == watchedStamps;
    watchedChanges = changed;
    watchedStamps = stamps;
    if (!settled)
        return;
    watchedChanges.clear();
    watchedStamps.clear();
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
    const Events& timeline = demoEngine.timeline;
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
    s.drawMilliseconds = drawMilliseconds;
    if (!recentOverlayDraws.empty())
        s.overlayMilliseconds = std::accumulate(recentOverlayDraws.begin(), recentOverlayDraws.end(), 0.0) /
                                static_cast<double>(recentOverlayDraws.size());
    s.lastSeekMilliseconds = seekMilliseconds;
    s.scene = demoEngine.currentScene;
    s.overlayPlane = demoEngine.currentOverlay;
    s.stunOnTop = demoEngine.stunOnTop != 0;
    s.lastEvent = lastEvent;
    s.lastEventPosition = lastEventPosition;
    if (timeline.NextMark() < timeline.MarkCount()) {
        s.nextEvent = timeline.MarkEvent(timeline.NextMark());
        s.nextPosition = timeline.MarkTime(timeline.NextMark());
    }
    s.looping = looping;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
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
    s.textures = demoEngine.TextureCount();
    s.heapKilobytes = HeapBytesInUse() / 1024;
    return s;
}
