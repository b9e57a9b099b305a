/*
 * Polls the size and modification time of each recorded source and imports again those that
 * settled on a new version. Start builds the watched list from the import record, and Watch does
 * nothing until it has run. Each look first rereads a changed record, then passes every source
 * through ImportChanged, and reloads the studio once if anything was written.
 */
#include "app/KGL_LiveImport.h"

#include "common/KGL_File.h"
#include "import/KGL_ImportAgain.h"
#include "import/KGL_ImportTargets.h"
#include "studio/KGL_Studio.h"

#include <algorithm>
#include <cstdio>

void LiveImport::Start()
{
    started = true;
    // Stamped before the record is read, so a write that falls between the two shows as a change
    // at the next look.
    recordStamp = StampOf(ImportRecordPath());
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(ImportRecordPath(), bytes))
        bytes.clear();
    std::vector<Watched> sources;
    for (ImportEntry& entry : ImportEntries(std::string(bytes.begin(), bytes.end()))) {
        Watched source;
        source.entry = std::move(entry);
        const auto same = std::find_if(watched.begin(), watched.end(), [&](const Watched& w) {
            return w.entry.target == source.entry.target && w.entry.source == source.entry.source;
        });
        // A source already watched keeps its old stamp and its half-finished sighting; stamping it
        // afresh would take a change not yet imported for the starting version.
        if (same != watched.end())
            source = *same;
        else
            StampSource(source.entry.source, source.size, source.modified);
        sources.push_back(std::move(source));
    }
    watched = std::move(sources);
}

bool LiveImport::Watch(uint32_t now, Studio& studio)
{
    // The signed difference survives the clock's wrap: with nextLook at 0x10 and now at 0xFFFFFFF0
    // it is -32, so the look is not due yet.
    if (!started || static_cast<int32_t>(now - nextLook) < 0)
        return false;
    nextLook = now + kLookMilliseconds;
    if (!(StampOf(ImportRecordPath()) == recordStamp))
        Start();
    bool wrote = false;
    // The call stands left of the ||, otherwise the first import that wrote would keep the
    // remaining sources from being looked at.
    for (Watched& source : watched)
        wrote = ImportChanged(source, studio) || wrote;
    if (wrote)
        studio.Reload(false);
    return wrote;
}

// A source is imported once two looks running see the same new version of it: one still being
// written changes between them.
bool LiveImport::ImportChanged(Watched& source, Studio& studio)
{
    long long size = 0, modified = 0;
    // A source that cannot be stamped counts as unchanged. Either way the earlier sighting is
    // dropped, so a later change has to be seen twice again.
    if (!StampSource(source.entry.source, size, modified) || (size == source.size && modified == source.modified)) {
        source.seenSize = source.seenModified = -1;
        return false;
    }
    // A file growing from 100 bytes to 250 and then 400 is noted at the first two looks and
    // imported at the third, if that still finds 400 and the same time.
    if (size != source.seenSize || modified != source.seenModified) {
        source.seenSize = size;
        source.seenModified = modified;
        return false;
    }
    // Taken over before the import is tried, so a version that fails is reported once and not
    // tried again at every look.
    source.size = size;
    source.modified = modified;
    source.seenSize = source.seenModified = -1;
    ImportReport report;
    std::string problem;
    if (!ImportAgain(".", source.entry, report, problem)) {
        std::fprintf(stderr, "kaplo: %s changed and does not import; %s plays on as it was: %s\n",
                     source.entry.source.c_str(), source.entry.target.c_str(), problem.c_str());
        studio.Note("kaplo-import: " + problem);
        return false;
    }
    std::fprintf(stderr, "kaplo: %s changed; imported again into %s: %s\n", source.entry.source.c_str(),
                 report.written.c_str(), report.what.c_str());
    return true;
}
