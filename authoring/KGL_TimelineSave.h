#pragma once
// Saving what the studio edited: the text timeline and the compiled marks file, each written
// atomically (a temporary file in the same folder, flushed to the disk, then renamed over the
// old one), so a save cut short leaves the previous file whole. The first save of a run keeps
// the file it replaces as NAME.bak: the version from before the run's edits.
#include "authoring/KGL_TimelineDoc.h"

#include <cstdint>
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

class TimelineSaver {
public:
    TimelineSaver() = default;
    virtual ~TimelineSaver() = default;

    // Writes the document's text and marks; on success the document is marked saved. On failure
    // the reason ("cannot save PATH: ...") and the document stays as it is, still unsaved.
    bool Save(TimelineDoc& doc, const TimelineSavePaths& paths, std::string& error);

private:
    std::set<std::string> backedUp;  // files whose version from before this run is kept
};
