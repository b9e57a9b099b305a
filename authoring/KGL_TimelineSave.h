#pragma once
// Saving what the studio edited: the text timeline and the compiled marks file, as one
// transaction (platform/KGL_AtomicFile's write of several files): both are written to temporary
// files and flushed before either is renamed, a failure of either leaves both old files, and a
// save killed at any point leaves a pair the next save (or the studio's next start) completes,
// so the pair on disk is always both old or both new. A file given through a symbolic link is
// written where the link points. The first save of a run keeps each file it replaces as
// NAME.bak: the version from before the run's edits.
#include "authoring/KGL_TimelineDoc.h"
#include "platform/KGL_DerivedPlace.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

struct TimelineSavePaths {
    std::string text;   // the text timeline
    std::string marks;  // the marks file compiled from it
};

// Where a save goes by default: the --timeline file (a new timeline.txt in the production's
// folder when there is none) and the production's marks file. Paths as the production's loaders
// take them (relative to its folder) unless timelinePath is absolute.
TimelineSavePaths DefaultSavePaths(const std::string& timelinePath);
// `save PATH`: the text to PATH and its marks beside it, PATH's extension replaced by ".bin".
TimelineSavePaths SavePathsFor(const std::string& textPath);

// What decides where a save without a path goes.
struct SaveSituation {
    std::string timelinePath;          // the text timeline playing, "" for the production's marks file
    bool productionWritable = true;    // the production's folder and its escena/ take new files
    bool productionGenerated = false;  // the build's generated production, made again by the next build
    std::string userFolder;            // this production's folder among the user's data (UserProductionFolder)
};

struct SaveTarget {
    TimelineSavePaths paths;
    bool inUserFolder = false;  // the production cannot keep the save: the user's data folder does
};

// A save without a path: the --timeline file and the production's marks file; without a
// --timeline the production's timeline.txt, or, where the one rule for what is made beside a
// production (platform/KGL_DerivedPlace) sends the author's work to the user's folder,
// timeline.txt and timeline.bin there (a timeline reopened from there saves there again).
SaveTarget DefaultSaveTarget(const SaveSituation& situation);
// The text timeline a save puts in the user's folder (its marks beside it, as SavePathsFor says).
std::string UserTimelinePath(const std::string& userFolder);
// The timeline a save put in the user's folder, "" when there is none.
std::string SavedTimelineIn(const std::string& userFolder);

class TimelineSaver {
public:
    TimelineSaver() = default;
    virtual ~TimelineSaver() = default;

    // Writes the document's text and marks; on success the document is marked saved. On failure
    // the reason ("cannot save PATH: ..."), both old files as they were and the document as it
    // is, still unsaved.
    bool Save(TimelineDoc& doc, const TimelineSavePaths& paths, std::string& error);
    // Runs at each point of a save's commit (tests stop a save there).
    void SetCommitHook(std::function<void()> hook) { commitHook = std::move(hook); }

private:
    std::set<std::string> backedUp;  // files whose version from before this run is kept
    std::function<void()> commitHook;
};

// Completes a save of paths that was cut short (see above) and removes what killed saves left;
// false with the reason when what it left cannot be completed.
bool FinishInterruptedSave(const TimelineSavePaths& paths, std::string& error);
