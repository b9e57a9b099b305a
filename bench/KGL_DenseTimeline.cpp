/*
 * Pads the production's own marks with idle ones and writes the result as a timeline text.
 * WriteDenseTimeline reads the music and marks, has TakenSteps work out which steps are occupied,
 * and FreeStepsSpread picks the gaps for the new marks. The merged list is sorted, turned into
 * text and compiled again as a check before the file is written. Failures come back in `problem`
 * with `path` left empty.
 */
#include "bench/KGL_DenseTimeline.h"

#include "common/KGL_File.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_Timeline.h"
#include "platform/KGL_MusicClock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr double kBeatsPerMinute = 120.0;  // the generated music's tempo

// The highest event number the event table gives no action: its marks fire and change nothing.
int IdleEvent()
{
    for (int event = kEventCount - 1; event >= 0; --event)
        if (!FindEvent(event))
            return event;
    return -1;
}

// The steps (from 0) the marks fire on: marks that share a time fire a step apart.
std::set<uint64_t> TakenSteps(const std::vector<Mark>& marks, uint32_t bytesPerStep)
{
    // With 100 bytes a step, marks at 200, 200 and 250 all fall on step 2 and so take steps 2, 3
    // and 4.
    std::set<uint64_t> taken;
    for (const Mark& mark : marks) {
        uint64_t step = mark.time / bytesPerStep;
        while (taken.count(step))
            ++step;
        taken.insert(step);
    }
    return taken;
}

// `count` free steps spread evenly over `steps`, each the first free one at or after its even place.
std::vector<uint64_t> FreeStepsSpread(std::set<uint64_t> taken, uint64_t steps, size_t count)
{
    // `taken` is this function's own copy, so adding to it leaves the caller's set alone.
    std::vector<uint64_t> chosen;
    for (size_t i = 0; i < count; ++i) {
        // The half centres each place in its share: 4 marks over 100 steps aim at 12, 37, 62 and
        // 87.
        uint64_t step = static_cast<uint64_t>((static_cast<double>(i) + 0.5) * static_cast<double>(steps) /
                                              static_cast<double>(count));
        while (step < steps && taken.count(step))
            ++step;
        // Later places lie no earlier, so they would find no free step either; the result may then
        // be shorter than `count`.
        if (step >= steps)
            break;
        taken.insert(step);
        chosen.push_back(step);
    }
    return chosen;
}
} // namespace

DenseTimeline WriteDenseTimeline(const std::string& data, int count, const std::string& path)
{
    DenseTimeline result;
    const MusicFileInfo music = ReadMusicInfo((fs::path(data) / kMusicPath).c_str());
    std::vector<uint8_t> bytes;
    if (!music.readable || !ReadWholeFile((fs::path(data) / kScriptPath).c_str(), bytes)) {
        result.problem = "the production's music or marks cannot be read";
        return result;
    }
    std::vector<Mark> marks = ParseMarks(bytes).marks;
    result.ownMarks = static_cast<int>(marks.size());
    const uint32_t bytesPerStep = music.BytesPerStep();
    const int idle = IdleEvent();
    // Clamped before the cast, since a negative difference would become a huge size_t; own marks
    // are kept even when they exceed `count`.
    const size_t wanted = static_cast<size_t>(std::max(0, count - result.ownMarks));
    for (uint64_t step : FreeStepsSpread(TakenSteps(marks, bytesPerStep), music.lengthBytes / bytesPerStep, wanted))
        marks.push_back(Mark{static_cast<uint32_t>(step * bytesPerStep), idle});
    // Stable, so own marks that share a time keep their order.
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.time < b.time; });

    TimelineClock clock;
    clock.beatsPerMinute = kBeatsPerMinute;
    clock.tempoKnown = true;
    clock.sampleRate = music.rate;
    clock.channels = music.channels;
    const std::string text = "# the production's marks and idle marks on free steps, for the studio's benchmark\n" +
                             DecompileTimeline(marks, clock);
    const TimelineResult compiled = CompileTimeline(text);
    if (!compiled.Ok()) {
        result.problem = "the timeline does not compile: " + compiled.error;
        return result;
    }
    std::ofstream(path) << text;
    result.path = path;
    result.marks = static_cast<int>(compiled.marks.size());
    return result;
}
