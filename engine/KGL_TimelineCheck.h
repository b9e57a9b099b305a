#pragma once
// What a compiled timeline will not do as written, found by running the engine's own rules over
// its marks: marks at or after the music's end never fire; marks that share a step fire on the
// steps after it, one a step; a flash triggered while its plane still runs is ignored by the plane.
#include "engine/KGL_Timeline.h"

#include <cstdint>
#include <string>
#include <vector>

// The step each mark fires on: the first step whose position is above the mark's, and never the
// step of the mark before it (one mark a step).
std::vector<uint32_t> FiringSteps(const std::vector<Mark>& marks, uint32_t bytesPerStep);

struct TimelineWarnings {
    int afterEnd = 0;                  // marks at or after the music's end
    std::vector<std::string> lines;    // one line a warning; the count of marks after the end first
};

// The warnings of a compiled timeline; `musicEndBytes` 0 when the music's length is not known
// (then no mark counts as after the end).
TimelineWarnings CheckTimeline(const TimelineResult& compiled, uint64_t musicEndBytes);
// "102 marks after the music's end" ("1 mark ..."); "" for none.
std::string AfterEndText(int marks);
