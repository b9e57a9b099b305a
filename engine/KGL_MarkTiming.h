#pragma once
// What a timeline will not do as written, and what the audience sees of its marks, found by the
// engine's own rules: the step each mark fires on (the first step whose position is above its
// own, at most one mark a step, in order), where its effect peaks and ends, marks at or after the
// music's end (they never fire), marks pushed off their own step by the ones before them, and
// flashes triggered while their plane still runs a cycle (the plane ignores them). The counts and
// the warning lines are made from the per-mark results.
#include "engine/KGL_Envelopes.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_Timeline.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The envelope of an event number (engine/KGL_Envelopes.h's EnvelopeOf, or a test's own).
using EnvelopeLookup = std::function<const EventEnvelope&(int event)>;

struct MarkTiming {
    uint32_t ownStep = 0;   // the step it fires on when alone
    uint32_t fireStep = 0;  // the step it fires on among the others
    uint32_t peakStep = 0;  // fireStep + the envelope's peak
    uint32_t endStep = 0;   // the first step with the plane idle again (fireStep for a one-step act)
    bool afterEnd = false;     // its written time lies at or after the music's end: it never fires
    bool late = false;         // fires after its own step: an earlier mark took that step
    bool ignored = false;      // a flash whose plane was still running: it does nothing
};

struct TimingCounts {
    int afterEnd = 0, late = 0, ignored = 0;
    bool Any() const { return afterEnd + late + ignored > 0; }
};

// The step a mark at `position` fires on when no other mark is in its way.
uint32_t OwnFiringStep(uint32_t position, uint32_t bytesPerStep);
// The step each mark fires on: its own step, and never the step of the mark before it.
std::vector<uint32_t> FiringSteps(std::span<const Mark> marks, uint32_t bytesPerStep);

// The timing of every mark, in the marks' order. `musicEndBytes` 0: the end is unknown and no
// mark lies after it. The planes' cycles follow the engine: only the current plane (the one the
// last flash chose, plane 0 at the start) runs a step of its cycle each step, so a plane left
// running when another flash fires keeps its cycle where it was; a cycle lasts the envelope's
// CycleSteps() (the updates the real plane takes from its trigger to idle).
std::vector<MarkTiming> TimeMarks(std::span<const Mark> marks, uint32_t bytesPerStep, uint64_t musicEndBytes,
                                  const EnvelopeLookup& envelopeOf = EnvelopeOf);
// Late and ignored are counted only for marks that fire (before the end).
TimingCounts CountWarnings(std::span<const MarkTiming> timings);

// "102 marks after the music's end" ("1 mark ..."); "" for none.
std::string AfterEndText(int marks);
// The warnings as lines for the author: "102 marks after the music's end", "3 marks fire later
// than written (they share a step)", "2 flashes retriggered before their plane's cycle ended";
// nothing for what does not happen.
std::vector<std::string> WarningLines(const TimingCounts& counts);

struct TimelineWarnings {
    int afterEnd = 0;                  // marks at or after the music's end
    std::vector<std::string> lines;    // one line a warning; the count of marks after the end first
};

// The warnings of a compiled timeline, mark by mark with its line ("line 2: camera-1 fires on step
// 27 (0:01.040), 1 after its own step 26, which it shares"); `musicEndBytes` 0 when the music's
// length is not known (then no mark counts as after the end).
TimelineWarnings CheckTimeline(const TimelineResult& compiled, uint64_t musicEndBytes);
