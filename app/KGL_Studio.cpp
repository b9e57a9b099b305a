/*
 * Plays the production step by step and, for a seek, a reload or a loop, builds it again from
 * nothing and replays it up to the step wanted. Start() compiles the timeline text, saves the GL
 * state and builds step 1; Tick() then runs one step at a time through RunStep(), which moves the
 * engine and draws into the kept frame. Seeks go through SeekToStep(): the transport pauses,
 * Rebuild() renews the global demoEngine and replays undrawn steps, and StartTransportAt() sets
 * the music going again. The engine, the GL attribute stacks and the message sink are shared by
 * the whole process, so the destructor gives back what the studio took. Execute() maps control
 * commands onto the same operations.
 */
#include "app/KGL_Studio.h"

#include "app/KGL_App.h"
#include "app/KGL_CommandLine.h"
#include "app/KGL_ExportRun.h"
#include "app/KGL_MainLoop.h"
#include "common/KGL_GL.h"
#include "common/KGL_Messages.h"
#include "common/KGL_Random.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_Timeline.h"
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_Png.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
constexpr uint32_t kWatchMilliseconds = 250;
constexpr size_t kMessagesKept = 12;

Studio* messageStudio = nullptr;  // where the loaders' messages go while a studio runs

// The sink is a plain function with no object handed to it, so it finds the studio through
// messageStudio and drops the text when none is set.
void StudioMessageSink(const char* text, const char* caption)
{
    if (messageStudio)
        messageStudio->AddMessage(std::string(caption) + ": " + text);
}

// The steady clock does not jump when the system time is changed, so a measured span cannot come
// out negative.
double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The engine is built afresh in its own storage, zeroed first as a static object is, so a
// rebuilt production starts from exactly the state the program's first one did.
void RenewEngine(DemoEngine& engine)
{
    // The order matters: the destructor must see the old members before the bytes are cleared, and
    // the constructor comes last so its initial values are not wiped. The object keeps its
    // address, so references to the engine stay good, but whatever was set on it from outside,
    // such as `files`, has to be set again.
    engine.~DemoEngine();
    std::memset(static_cast<void*>(&engine), 0, sizeof(DemoEngine));
    new (&engine) DemoEngine();
}

// glPushAttrib() saves the matrix mode but not the matrices themselves, so these are kept by hand.
// The values hold only after SaveStartState() has run.
struct SavedMatrices {
    GLfloat modelview[16], projection[16], texture[16];
    GLint mode = GL_MODELVIEW;
};
SavedMatrices savedMatrices;

// The GL state the production first started from, kept on the attribute stacks so every
// rebuild starts from it again whatever the frames since have left behind.
void SaveStartState()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glGetFloatv(GL_MODELVIEW_MATRIX, savedMatrices.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, savedMatrices.projection);
    glGetFloatv(GL_TEXTURE_MATRIX, savedMatrices.texture);
    glGetIntegerv(GL_MATRIX_MODE, &savedMatrices.mode);
}

void RestoreStartState()
{
    // The pops mirror the pushes of SaveStartState(), and each call needs one saved level on both
    // stacks, so Start() saves before its first rebuild.
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(savedMatrices.texture);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(savedMatrices.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(savedMatrices.modelview);
    // The loads above change the matrix mode, so the saved mode can only be put back after them.
    glMatrixMode(static_cast<GLenum>(savedMatrices.mode));
    // Popping used up the saved level, so it is pushed again at once. The stacks stay one level
    // deep however many rebuilds follow, and the destructor pops that one level.
    SaveStartState();
}

// --trace in the studio: "step S pos P event E" and the event's name from the event table.
void TraceNamed(uint32_t step, uint32_t position, int event)
{
    // An event the table does not know gives null; the line then ends after its number.
    const EventInfo* info = FindEvent(event);
    std::printf("step %u pos %u event %d%s%s\n", step, position, event, info ? " " : "", info ? info->name : "");
    // Flushed line by line, so a program reading the output through a pipe sees each event when it
    // fires.
    std::fflush(stdout);
}

// `format` must hold exactly one conversion for a double; text beyond 63 characters is cut off.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

std::string FormatMusicTime(double seconds)
{
    // Rounding once to whole milliseconds, before splitting, lets the carry run through: 59.9996 s
    // becomes 60000 ms and reads "1:00.000", not "0:60.000". Negative times show as zero.
    const int64_t millis = static_cast<int64_t>(std::floor(std::max(0.0, seconds) * 1000.0 + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(millis / 60000),
                  static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
    return text;
}

std::string FormatBarBeat(double seconds, double beatsPerMinute, int beatsPerBar)
{
    if (beatsPerMinute <= 0.0 || beatsPerBar <= 0)
        return "";
    // The small addition keeps a beat whose product falls just under a whole number from counting
    // as the one before. At 120 beats a minute and 4 to the bar, 2.5 s is beat 5 from zero, so bar
    // 5 / 4 + 1 = 2 and beat 5 % 4 + 1 = 2: "2.2".
    const int64_t beat = static_cast<int64_t>(std::floor(seconds * beatsPerMinute / 60.0 + 1e-9));
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(beat / beatsPerBar + 1),
                  static_cast<long long>(beat % beatsPerBar + 1));
    return text;
}

std::string StatusAnswer(const StudioStatus& s)
{
    std::string answer = "ok step " + std::to_string(s.step) + " pos " + std::to_string(s.position) + " paused " +
                         (s.paused ? "1" : "0");
    answer += " time " + Format("%.3f", s.position / static_cast<double>(s.bytesPerSecond));
    answer += " ended " + std::string(s.ended ? "1" : "0");
    answer += " scene " + std::to_string(s.scene) + " overlay " + std::to_string(s.overlayPlane);
    answer += " event " + std::to_string(s.lastEvent);
    answer += " seek_ms " + Format("%.1f", s.lastSeekMilliseconds);
    answer += " reloads " + std::to_string(s.reloads) + " marks " + std::to_string(s.marks);
    answer += " audio_offset_ms " + std::to_string(s.audioOffsetMilliseconds);
    // The loop pair is left out when no loop runs, so a reader should look values up by name and
    // not count on this one being there.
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
    if (setup.studio) {
        messageStudio = this;
        SetMessageSink(StudioMessageSink);
    }
}

Studio::~Studio()
{
    // The engine outlives the studio, so its pointer to this cache is cleared, but only if it
    // still points here.
    if (demoEngine.files == &files)
        demoEngine.files = nullptr;
    // A studio made later may have taken over the messages; then its sink is left in place.
    if (messageStudio == this) {
        messageStudio = nullptr;
        SetMessageSink(nullptr);
    }
    // Removes the one level SaveStartState() keeps pushed, so the GL context must still be current
    // here.
    if (glStateSaved) {
        glPopClientAttrib();
        glPopAttrib();
    }
}

void Studio::AddMessage(const std::string& text)
{
    messages.push_back(text);
    while (messages.size() > kMessagesKept)
        messages.pop_front();
}

void Studio::Report(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    AddMessage(text);
}

// The --timeline text (read through the cache, so it is watched) becomes the marks the engine
// reads; a text that does not compile says why and the last good marks stay.
void Studio::CompileTimelineText()
{
    if (setup.timelinePath.empty())
        return;
    std::vector<uint8_t> text;
    if (!files.Read(setup.timelinePath, text)) {
        Report("kaplo: cannot read the timeline " + setup.timelinePath);
    } else {
        const TimelineResult result = CompileTimeline(std::string(text.begin(), text.end()));
        if (result.Ok()) {
            goodMarks = EncodeMarks(result.marks);
            haveGoodMarks = true;
            // A tempo given in the setup wins over the text's. The beats per bar then stay as they
            // were too, since both come from the same clock.
            if (setup.beatsPerMinute <= 0.0) {
                beatsPerMinute = result.clock.beatsPerMinute;
                beatsPerBar = result.clock.beatsPerBar;
            }
        } else {
            Report(setup.timelinePath + ": " + result.error);
        }
    }
    // Runs after a failed read or compile as well, with the last good marks. Before any text has
    // compiled nothing is overridden.
    if (haveGoodMarks)
        files.Override(kScriptPath, goodMarks);
}

void Studio::AdjustAudioOffset(int milliseconds)
{
    // The amount is added to the present offset, which starts at zero, so Start() gets the setup's
    // value itself. The clamp holds the sum, not the single change.
    audioOffset = std::clamp(audioOffset + milliseconds, -kMaximumAudioOffset, kMaximumAudioOffset);
    music.Transport().SetAudioOffset(audioOffset);
}

void Studio::Start(bool playing)
{
    AdjustAudioOffset(setup.audioOffsetMilliseconds);
    CompileTimelineText();
    SaveStartState();
    glStateSaved = true;
    // Set before the transport starts, because StartTransportAt() reads it to choose between
    // pausing and resuming.
    paused = !playing;
    Rebuild(1);
    StartTransportAt(0);
}

uint64_t Studio::BytesOfSeconds(double seconds) const
{
    const MusicFileInfo& info = music.Info();
    // Rounds to a whole sample frame before turning to bytes, so the music never starts in the
    // middle of a frame. At a rate of 44100, 0.5 s is frame 22050.
    const uint64_t frames = static_cast<uint64_t>(std::floor(seconds * info.rate + 0.5));
    return frames * static_cast<uint64_t>(MusicFrameBytes(info.channels));
}

double Studio::LengthSeconds() const
{
    // Zero stands for an unknown length; SeekTo() and SeekBy() then set no upper limit.
    const MusicFileInfo& info = music.Info();
    return info.readable ? static_cast<double>(info.lengthBytes) / info.BytesPerSecond() : 0.0;
}

double Studio::CurrentSeconds() const
{
    // The time of the picture, taken from the position the engine was last handed, not from where
    // the transport is now.
    return static_cast<double>(demoEngine.timeline.LastPolledPosition()) / music.Info().BytesPerSecond();
}

// A fresh engine on the GL state the first one started from; the textures of the one it
// replaces are freed.
void Studio::RenewProduction()
{
    RestoreStartState();
    // Must come before RenewEngine(), which wipes the engine's record of its textures.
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
    // Stops one short: Rebuild() runs the target step itself and draws it. With a target of 1
    // nothing is replayed.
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
    // A step without a mark leaves the earlier event standing, so the overlay goes on showing the
    // last one fired.
    if (demoEngine.timeline.LastFiredEvent() < 0)
        return;
    lastEvent = demoEngine.timeline.LastFiredEvent();
    lastEventPosition = demoEngine.timeline.LastPolledPosition();
}

void Studio::Rebuild(uint32_t targetStep)
{
    const auto start = std::chrono::steady_clock::now();
    RenewProduction();
    // Forgotten before the replay, or a seek back to before the first mark would still show an
    // event from later on.
    lastEvent = -1;
    ReplaySteps(targetStep);
    // The target step also runs on the replay clock, so its position does not depend on the live
    // transport. EndReplay() follows only after it.
    music.SetReplayStep(targetStep);
    step = targetStep;
    const bool atEnd = EngineStep(demoEngine, step, false);
    music.EndReplay();
    NoteFiredEvent();
    DrawFrame();
    ended = atEnd && !setup.display.showLoop;
    seekMilliseconds = MillisecondsSince(start);
}

// The music goes on from musicBytes (the step clock from the drawn step's own position).
void Studio::StartTransportAt(uint64_t musicBytes)
{
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    // The step clock takes the drawn step's position; other transports go to the exact byte asked
    // for.
    const bool followsSteps = std::strcmp(transport.Name(), "step clock") == 0;
    transport.Seek(followsSteps ? demoEngine.timeline.LastPolledPosition() : musicBytes);
    if (paused || ended)
        transport.Pause();
    else
        transport.Resume();
    // Times from before the jump would stretch the span and make the step rate in Status() too
    // low.
    recentStepTimes.clear();
}

void Studio::SeekToStep(uint32_t target, uint64_t musicBytes)
{
    // Paused first so the music does not run on while the rebuild takes its time.
    music.Transport().Pause();
    Rebuild(target);
    StartTransportAt(musicBytes);
}

void Studio::SeekTo(double seconds)
{
    if (LengthSeconds() > 0.0)
        seconds = std::min(seconds, LengthSeconds());
    seconds = std::max(seconds, 0.0);
    // The picture can only land on a whole step, while the music starts at the time asked for.
    SeekToStep(FirstDrawnStep(seconds), BytesOfSeconds(seconds));
}

void Studio::SeekBy(double seconds)
{
    // Signed 64-bit, since going back may pass zero: from step 3, 25 steps back is -22, which the
    // limit below turns into step 1 instead of a huge unsigned number.
    int64_t target = static_cast<int64_t>(step) + StepsIn(seconds);
    if (LengthSeconds() > 0.0)
        target = std::min<int64_t>(target, FirstDrawnStep(LengthSeconds()));
    target = std::max<int64_t>(target, 1);
    SeekToStep(static_cast<uint32_t>(target), StepPosition(static_cast<uint32_t>(target), music.Info().BytesPerStep()));
}

void Studio::DrawFrame()
{
    const auto start = std::chrono::steady_clock::now();
    frame.Bind();
    demoEngine.Draw();
    // Waits for GL to finish, so the measured time covers the drawing and not just the handing
    // over of commands.
    glFinish();
    drawMilliseconds = MillisecondsSince(start);
}

bool Studio::RunStep(uint32_t s)
{
    // The transport learns the step before the engine runs it, because the engine polls its music
    // position during the step.
    music.Transport().SetStep(s);
    const bool atEnd = EngineStep(demoEngine, s, false);
    NoteFiredEvent();
    if (setup.trace && demoEngine.timeline.LastFiredEvent() >= 0)
        TraceNamed(s, lastEventPosition, lastEvent);
    DrawFrame();
    return atEnd;
}

void Studio::AfterStep(bool atEnd)
{
    // With showLoop set the end of the music does not stop the studio, and stepping goes on.
    if (atEnd && !setup.display.showLoop) {
        ended = true;
        paused = true;
        music.Transport().Pause();
    }
}

bool Studio::LiveStep()
{
    const bool atEnd = RunStep(++step);
    AfterStep(atEnd);
    // The pause test keeps a step that has just ended the music from being sent back to the loop
    // start. SeekTo() draws the start of the loop over the frame just made.
    if (looping && !paused && CurrentSeconds() >= loopEnd)
        SeekTo(loopStart);
    return true;
}

bool Studio::Tick(uint32_t now)
{
    if (paused || ended) {
        // Kept up to date while standing still, so going on does not find a long gap and count it
        // as steps overdue.
        lastStepTime = now;
        return false;
    }
    if (!TakeStepIfDue(lastStepTime, now))
        return false;
    LiveStep();
    recentStepTimes.push_back(now);
    // 26 times enclose 25 gaps, about one second at 40 ms a step.
    while (recentStepTimes.size() > 26)
        recentStepTimes.pop_front();
    return true;
}

void Studio::Pause()
{
    if (paused)
        return;
    paused = true;
    music.Transport().Pause();
}

void Studio::Play()
{
    // Playing from the end starts over. `paused` must be cleared before the seek, since
    // StartTransportAt() leaves the transport paused otherwise.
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
}

void Studio::TogglePause()
{
    if (paused || ended)
        Play();
    else
        Pause();
}

void Studio::StepOnce()
{
    if (ended)
        return;
    MusicTransport& transport = music.Transport();
    transport.SetStep(step);
    // Moves the halted music on by one step's worth of bytes, so that sound and picture keep their
    // distance when playing resumes.
    transport.Seek(transport.Position() + music.Info().BytesPerStep());
    const bool atEnd = RunStep(++step);
    AfterStep(atEnd);
}

std::vector<StudioMark> Studio::Marks() const
{
    std::vector<StudioMark> marks;
    const Events& timeline = demoEngine.timeline;
    // Read from the engine's own timeline, so the list matches the marks now playing, text
    // timeline or not.
    for (int i = 0; i < timeline.MarkCount(); ++i)
        marks.push_back({timeline.MarkTime(i), timeline.MarkEvent(i)});
    return marks;
}

void Studio::SeekToMark(int direction)
{
    const double bytesPerSecond = music.Info().BytesPerSecond();
    const double now = CurrentSeconds();
    // Going back with no earlier mark falls to the beginning; going forward, -1 means none found,
    // and the studio then stays where it is.
    double best = direction < 0 ? 0.0 : -1.0;
    for (const StudioMark& mark : Marks()) {
        // A mark fires on the first step handed a position beyond its time.
        const double at = mark.position / bytesPerSecond + 1e-6;
        if (direction < 0 && at < now - kStepSeconds / 2 && at > best)
            best = at;
        if (direction > 0 && at > now + 1e-6 && (best < 0.0 || at < best))
            best = at;
    }
    if (best >= 0.0)
        SeekTo(best);
}

void Studio::SetLoopStart()
{
    loopStart = CurrentSeconds();
    loopStartSet = true;
    // A start moved to or past the end would leave an empty range, so looping stops until a new
    // end is set.
    if (looping && loopEnd <= loopStart)
        looping = false;
}

void Studio::SetLoopEnd()
{
    const double end = CurrentSeconds();
    // Without a chosen start the loop runs from the beginning of the music. An end not after the
    // start changes nothing and only leaves a message.
    const double start = loopStartSet ? loopStart : 0.0;
    if (end <= start) {
        AddMessage("The loop end must come after its start (" + FormatMusicTime(start) + ")");
        return;
    }
    loopStart = start;
    loopEnd = end;
    looping = true;
}

void Studio::ClearLoop()
{
    looping = false;
    // loopStart keeps its old value, but with this flag off the next SetLoopEnd() ignores it and
    // begins at zero.
    loopStartSet = false;
}

void Studio::Reload(bool everything)
{
    // Without `everything` the cache keeps what it has; WatchFiles() has by then already dropped
    // the files that changed.
    if (everything) {
        files.Clear();
        music.ForgetFile();
    }
    CompileTimelineText();
    ++reloads;
    // Taken before SeekToStep() touches the transport, so the music goes on from where it was
    // heard while the picture returns to the same step.
    const uint64_t heard = music.Transport().Position();
    SeekToStep(step, heard);
}

void Studio::WatchFiles(uint32_t now)
{
    // The signed difference survives the millisecond counter wrapping: with nextWatch at
    // 0xFFFFFFF0 and now at 5 it is 21, so the look is due.
    if (!setup.studio || static_cast<int32_t>(now - nextWatch) < 0)
        return;
    nextWatch = now + kWatchMilliseconds;
    const std::vector<std::string> changed = files.ForgetChanged();
    if (changed.empty())
        return;
    for (const std::string& path : changed)
        std::fprintf(stderr, "kaplo: %s changed; reloading\n", path.c_str());
    Reload(false);
}

bool Studio::Screenshot(const std::string& path, std::string& error)
{
    std::vector<uint8_t> rgb;
    // Reads the kept frame, so the picture has no overlay on it, and binds it first in case
    // another target was left bound.
    frame.Bind();
    frame.ReadRGB(rgb);
    if (!WritePngRGB(path.c_str(), rgb.data(), frame.Width(), frame.Height())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

StudioStatus Studio::Status() const
{
    StudioStatus s;
    const Events& timeline = demoEngine.timeline;
    s.step = step;
    s.position = timeline.LastPolledPosition();
    s.length = static_cast<uint32_t>(music.Info().lengthBytes);
    s.bytesPerSecond = music.Info().BytesPerSecond();
    s.paused = paused || ended;
    s.ended = ended;
    // A rate needs two times at least. 26 times from 0 to 1000 ms give 25 / 1.0 = 25 steps a
    // second; a zero span gives 0 instead of a division by zero.
    if (recentStepTimes.size() >= 2) {
        const double span = (recentStepTimes.back() - recentStepTimes.front()) / 1000.0;
        s.stepsPerSecond = span > 0.0 ? static_cast<double>(recentStepTimes.size() - 1) / span : 0.0;
    }
    s.drawMilliseconds = drawMilliseconds;
    s.lastSeekMilliseconds = seekMilliseconds;
    s.scene = demoEngine.currentScene;
    s.overlayPlane = demoEngine.currentOverlay;
    s.stunOnTop = demoEngine.stunOnTop != 0;
    s.lastEvent = lastEvent;
    s.lastEventPosition = lastEventPosition;
    // Once every mark has fired the next event keeps its default of -1.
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
    return s;
}

std::string Studio::Execute(const ControlCommand& command)
{
    // A command that failed to parse is answered before its verb is looked at.
    if (!command.error.empty())
        return ErrorAnswer(command.error);
    std::string error;
    switch (command.verb) {
    case ControlVerb::None:
        return ErrorAnswer("empty command");
    case ControlVerb::Pause:
        Pause();
        break;
    case ControlVerb::Play:
        Play();
        break;
    case ControlVerb::Step:
        // StepOnce() itself checks only for the end, so a playing studio is turned away here.
        if (!paused && !ended)
            return ErrorAnswer("step needs a paused player");
        StepOnce();
        break;
    case ControlVerb::Seek:
        if (!SeekingAllowed())
            return ErrorAnswer("seek needs --studio");
        SeekTo(command.seconds);
        break;
    case ControlVerb::Reload:
        if (!SeekingAllowed())
            return ErrorAnswer("reload needs --studio");
        Reload(true);
        break;
    case ControlVerb::Overlay:
        overlayShown = command.on;
        break;
    case ControlVerb::Status:
        return StatusAnswer(Status());
    case ControlVerb::Screenshot:
        if (!Screenshot(command.path, error))
            return ErrorAnswer(error);
        break;
    case ControlVerb::Quit:
        // Only raises a flag; the caller finds it through QuitRequested() and still gets its "ok".
        quitRequested = true;
        break;
    }
    return "ok";
}
