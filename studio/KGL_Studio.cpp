/*
 * Ties the play head, the production, the marks, the loop and the editor into the operations the
 * studio's commands call. Times given by a command pass through the played marks' tempo map and
 * then become seeks of the head. A reload reads files through the shared cache, compiles the
 * timeline text, and builds the production again at the position it had. Calls that look at the
 * picture or the engine's state, such as Status and Screenshot, settle a waiting seek first.
 */
#include "studio/KGL_Studio.h"


#include "engine/KGL_DemoEngine.h"
#include "platform/KGL_FileStamp.h"
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_HeapUse.h"
#include "platform/KGL_Png.h"
#include "run/KGL_RunOptions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>


// Members are built in the order the header declares them, so a part handed to another, such as
// head and played to authoring, must be declared before it. The parts read the setup member, the
// studio's own copy.
Studio::Studio(const StudioSetup& chosen, StudioMusic& studioMusic, FrameTarget& target)
    : setup(chosen), music(studioMusic), frame(target), messages(files),
      production(setup.display, studioMusic, target, files),
      head(production, studioMusic, messages, !setup.display.showLoop, setup.trace),
      played(setup.timelinePath, setup.beatsPerMinute),
      authoring({setup.studio, setup.timelinePath, setup.beatsPerMinute}, head, studioMusic, files, played, messages),
      toggles(setup.overlay)
{
    // The studio lists the loaders' messages in its overlay; a plain run keeps its message boxes.
    if (setup.studio)
        ListenToMessages(&messages);
}

// The listener points into this object, so it is withdrawn before the messages are destroyed.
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

// Keeps the clamped value, so AudioOffset and the status report the offset the transport was
// given.
void Studio::SetAudioOffset(int milliseconds)
{
    audioOffset = std::clamp(milliseconds, -kMaximumAudioOffset, kMaximumAudioOffset);
    music.Transport().SetAudioOffset(audioOffset);
}

// The timeline text is compiled before the head starts, because its marks must be in the file
// cache when the production reads them.
void Studio::Start(bool playing)
{
    SetAudioOffset(setup.audioOffsetMilliseconds);
    CompileTimelineText();
    authoring.OpenEditor();
    production.KeepStartState();
    head.Start(playing, setup.startSeconds);
    if (!setup.openingNote.empty())
        messages.Stand(setup.openingNote);
}

std::string Studio::Seek(const MusicTime& time)
{
    // Relative times skip the tempo map and its errors: two seconds back becomes SeekBy(-2).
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

void Studio::LiveStep()
{
    head.LiveStep();
    // Tested after the step, so the step that reaches the loop's end is still played before the
    // jump. A head that is paused by then does not jump.
    if (!head.Paused() && loop.Reached(CurrentSeconds()))
        SeekTo(loop.Start());
}

void Studio::Pause()
{
    authoring.PlayTakenMarks();
    head.Pause();
}

void Studio::Play()
{
    head.Play();
}

void Studio::TogglePause()
{
    // Held also covers a stop at the music's end, so toggling there asks to play.
    if (Held())
        Play();
    else
        Pause();
}

// Reads the marks from the engine's timeline, so the list shows what the built production plays,
// not what the editor holds.
std::vector<StudioMark> Studio::Marks() const
{
    std::vector<StudioMark> marks;
    const Events& timeline = production.Engine().timeline;
    for (int i = 0; i < timeline.MarkCount(); ++i)
        marks.push_back({timeline.MarkTime(i), timeline.MarkEvent(i)});
    return marks;
}

std::vector<MarkTiming> Studio::MarkTimings() const
{
    std::vector<Mark> marks;
    for (const StudioMark& mark : Marks())
        marks.push_back({mark.position, mark.event});
    // An unreadable music file has no usable length; 0 is passed as the end instead.
    const uint32_t end = music.Info().readable ? static_cast<uint32_t>(music.Info().lengthBytes) : 0;
    return TimeMarks(marks, music.Info().BytesPerStep(), end);
}

// Finds the nearest firing step strictly before or after the current one, so repeated calls move
// on instead of staying on the same mark. Marks that fire on one step count as one stop.
bool Studio::SeekToMark(int direction)
{
    // A mark fires on the first step handed a position beyond its time.
    const uint64_t bytesPerStep = music.Info().BytesPerStep();
    const uint32_t now = CurrentStep();
    uint32_t best = 0;
    for (const StudioMark& mark : Marks()) {
        // Step n is handed position (n - 1) * bytesPerStep. With 7056 bytes a step, a mark at 7056
        // gives 1 + 2 = 3: step 2 is handed exactly 7056, which is not beyond it, and step 3 is
        // handed 14112.
        const uint64_t firing = mark.position / bytesPerStep + 2;
        // A step number too large for 32 bits would wrap to a small one in the cast and pass for
        // an early mark.
        if (firing > std::numeric_limits<uint32_t>::max())
            continue;
        const uint32_t at = static_cast<uint32_t>(firing);
        if (direction < 0 && at < now && at > best)
            best = at;
        if (direction > 0 && at > now && (best == 0 || at < best))
            best = at;
    }
    // Firing steps start at 2, so 0 can stand for no mark found. A mark past the last step a seek
    // may draw is refused as well.
    if (best == 0 || best > FirstDrawnStep(LatestSeconds()))
        return false;
    // Multiplies in 64 bits, and gives the target step the music position that belongs to it.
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
    // Both times are worked out before the loop is touched, so an error in either leaves the old
    // loop running.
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
    // The good bytes are copied out before the cache forgets them below. Forgetting the
    // passed-over state lets each file be judged afresh.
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
    // The text is read through the cache, so it is compiled after the changed files are dropped
    // and before the production is built from its marks.
    CompileTimelineText();
    authoring.ReconcileEditor();
    ++reloads;
    // Step and music position are noted once, before the first build, so the second build below
    // returns to the same place.
    const uint64_t heard = music.Transport().Position();
    const uint32_t at = CurrentStep();
    head.SeekToStepNow(at, heard);
    // A copy, because the second build may replace the messages of this one.
    const std::vector<std::string> failed = messages.LastBuild();
    bool keptAny = false;
    for (auto& [path, bytes] : good) {
        const std::string prefix = path + ": ";
        const auto broken =
            std::find_if(failed.begin(), failed.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
        // Loader messages are matched by the leading "path: ". A file gone from disk is not
        // restored here, so its failure stands.
        if (broken != failed.end() && StampOf(path).present) {
            files.Keep(path, std::move(bytes));
            messages.PassOver(path, *broken + " (its last good version plays on)");
            keptAny = true;
        }
    }
    // The first build ran without the restored files, so the production is built again from their
    // last good bytes.
    if (keptAny)
        head.SeekToStepNow(at, heard);
    // Reports the first build's failure even when a good version was put back, so the caller still
    // learns that the file is broken.
    if (!failed.empty())
        return failed.front();
    return messages.TimelineFaults().empty() ? "" : messages.TimelineFaults().front();
}

std::string Studio::Reload(bool everything)
{
    // A waiting seek is done first; the position kept across the reload is then the one asked for
    // last.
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
    // The list above starts the reload and names the files; Reload asks the cache itself which
    // files changed.
    Reload(false);
}

bool Studio::Screenshot(const std::string& path, std::string& written, std::string& error)
{
    // Settling first makes the frame and the step in the file name belong to the seek asked for
    // last.
    Settle();
    written = path;
    if (written.empty()) {
        char name[48];
        // Step 123 gives kaplo-000123.png. The name depends on the step alone, so two unnamed
        // shots of one step share a path.
        std::snprintf(name, sizeof name, "kaplo-%06u.png", head.ShownStep());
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
    // Done before anything is read, so that the step, the scene and the next mark describe one
    // state. It may build the production, which is why this method is not const.
    Settle();
    StudioStatus s;
    const Events& timeline = production.Engine().timeline;
    s.step = head.ShownStep();
    s.position = timeline.LastPolledPosition();
    s.length = static_cast<uint32_t>(music.Info().lengthBytes);
    s.bytesPerSecond = music.Info().BytesPerSecond();
    s.paused = head.Held();
    s.ended = head.Ended();
    s.stepsPerSecond = head.StepsPerSecond();
    s.drawMilliseconds = production.DrawMilliseconds();
    s.overlayMilliseconds = toggles.DrawMilliseconds();
    s.lastSeekMilliseconds = head.SeekMilliseconds();
    const DemoEngine& engine = production.Engine();
    s.scene = engine.currentScene;
    s.overlayPlane = engine.currentOverlay;
    s.stunOnTop = engine.stunOnTop != 0;
    // The order of this array fixes which entry of s.scenes belongs to which scene.
    const Scene3D* slots[] = {&engine.drim, &engine.day, &engine.sad, &engine.stun};
    for (int i = 0; i < 4; ++i)
        s.scenes[i] = {slots[i]->objectCount, slots[i]->cameraCount, slots[i]->lightCount};
    s.lastEvent = production.LastEvent();
    s.lastEventPosition = production.LastEventPosition();
    // After the last mark there is no next one, and the next event and position keep their
    // defaults.
    if (timeline.NextMark() < timeline.MarkCount()) {
        s.nextEvent = timeline.MarkEvent(timeline.NextMark());
        s.nextPosition = timeline.MarkTime(timeline.NextMark());
    }
    s.looping = loop.Looping();
    s.loopStart = loop.Start();
    s.loopEnd = loop.End();
    s.overlayShown = toggles.Overlay();
    s.reloads = reloads;
    s.marks = timeline.MarkCount();
    s.audioOffsetMilliseconds = audioOffset;
    s.messages = static_cast<int>(CurrentMessages().size());
    const MarkAuthoring& marks = authoring;
    s.unsaved = marks.Unsaved();
    s.recording = marks.Recording();
    // The editor is asked for its state only while it is editing; otherwise -1, an empty grid name
    // and a selection of 0 stand in.
    s.selected = marks.Editing() ? marks.Editor().Selected() : -1;
    s.snap = marks.Editing() ? SnapGridName(marks.Editor().Snap()) : "";
    s.snapPeak = marks.Editing() && marks.Editor().SnapPeak();
    s.selection = marks.Editing() ? static_cast<int>(marks.Editor().Selection().size()) : 0;
    // Reckoned anew from the marks on each call, so the counts follow a reload without being
    // stored.
    const TimingCounts counts = CountWarnings(MarkTimings());
    s.marksAfterEnd = counts.afterEnd;
    s.marksLate = counts.late;
    s.flashesIgnored = counts.ignored;
    return s;
}

StudioStatus Studio::StatusWithHoldings()
{
    StudioStatus s = Status();
    s.textures = production.Engine().TextureCount();
    s.heapKilobytes = HeapBytesInUse() / 1024;
    return s;
}
