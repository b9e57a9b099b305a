#pragma once
// Where the studio's saves go for the production in the working folder (authoring's
// DefaultSaveTarget decides, from the facts platform/KGL_DerivedPlace gathers here): the
// production's own folder when it can keep them, else this production's folder among the user's
// data, which the studio opens again the next time it opens the production.
#include "authoring/KGL_TimelineSave.h"

#include <string>

// The facts for a save without a path while `timelinePath` ("" for none) plays.
SaveSituation SaveSituationHere(const std::string& timelinePath);
// The timeline a save put among the user's data for the production here, "" when there is none.
std::string SavedTimelineHere();
// The studio opens: the text timeline to play ("" for the production's marks) and what to tell
// the author about it ("" for nothing); a save of it that was cut short is completed first.
struct OpenedTimeline {
    std::string timelinePath;
    std::string note;
};
OpenedTimeline OpenTimelineHere(const std::string& givenTimelinePath);
