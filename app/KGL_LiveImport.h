#pragma once
// The studio's watch on the sources the production was imported from (escena/imports.json):
// a source saved again is imported again once it has stayed as it is for one look, and the
// studio reloads what the import wrote. A source that does not import (a broken or half-written
// export of the 3D tool) leaves the target as it was, so the last good scene plays on, and its
// line goes to the studio's messages; the next save of the source is tried again.
#include "import/KGL_ImportRecord.h"
#include "platform/KGL_FileStamp.h"

#include <cstdint>
#include <string>
#include <vector>

class Studio;

class LiveImport {
public:
    static constexpr uint32_t kLookMilliseconds = 100;

    // Reads the record of the production in the working directory; the sources' stamps now are
    // the ones a change is told from. Read again when the record changes (an import made while
    // the studio runs), the sources already watched keeping theirs.
    void Start();
    // Looks at the sources at most every kLookMilliseconds of `nowMilliseconds` (a wrapping
    // millisecond clock) and imports again each one that changed and then stayed; true when an
    // import wrote its target (the studio has reloaded it).
    bool Watch(uint32_t nowMilliseconds, Studio& studio);
    size_t Sources() const { return watched.size(); }

private:
    struct Watched {
        ImportEntry entry;
        long long size = 0, modified = 0;   // the version imported (or tried) last
        long long seenSize = -1, seenModified = -1;  // what the last look saw, while it differed
    };
    bool ImportChanged(Watched& source, Studio& studio);

    bool started = false;
    uint32_t nextLook = 0;
    FileStamp recordStamp;
    std::vector<Watched> watched;
};
