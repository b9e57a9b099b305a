/*
 * Collects the facts of the working folder and hands them to the authoring save rules, which
 * choose the place. SaveSituationHere builds the input for that choice, and OpenTimelineHere uses
 * it while deciding what to play. Both look up the user folder afresh on each call, so the answers
 * follow the process's current folder.
 */
#include "studio/KGL_SavePlace.h"

#include "engine/KGL_Production.h"
#include "platform/KGL_DerivedPlace.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {
std::string UserFolderHere()
{
    // With the error code the lookup does not throw; a failure gives "", which OpenTimelineHere
    // takes as no user folder to finish a save in.
    std::error_code code;
    const std::string here = fs::current_path(code).string();
    return code ? "" : UserProductionFolder(UserFolderFor(Derived::Work), here);
}
} // namespace

SaveSituation SaveSituationHere(const std::string& timelinePath)
{
    SaveSituation situation;
    situation.timelinePath = timelinePath;
    const ProductionFolderFacts facts = FactsOfProductionFolder(".", kProductionFolder);
    situation.productionWritable = facts.writable;
    situation.productionGenerated = facts.generated;
    situation.userFolder = UserFolderHere();
    return situation;
}

std::string SavedTimelineHere()
{
    return SavedTimelineIn(UserFolderHere());
}

OpenedTimeline OpenTimelineHere(const std::string& givenTimelinePath)
{
    OpenedTimeline opened{givenTimelinePath, ""};
    std::string error;
    // A save among the user's data that was cut short is completed before the file is looked for.
    const std::string userFolder = UserFolderHere();
    if (givenTimelinePath.empty() && !userFolder.empty())
        FinishInterruptedSave(SavePathsFor(UserTimelinePath(userFolder)), error);
    if (givenTimelinePath.empty())
        opened.timelinePath = SavedTimelineHere();
    if (givenTimelinePath.empty() && !opened.timelinePath.empty())
        opened.note = "playing the timeline saved in " + opened.timelinePath +
                      " (this production's folder cannot keep it); --timeline picks another";
    // The target depends on the timeline chosen above, so this comes after that choice. A save
    // that cannot be finished just adds to the note; the timeline still opens.
    const SaveTarget target = DefaultSaveTarget(SaveSituationHere(opened.timelinePath));
    if (!FinishInterruptedSave(target.paths, error))
        opened.note += (opened.note.empty() ? "" : "; ") + error;
    return opened;
}
