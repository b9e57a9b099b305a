#include "studio/KGL_FileWatch.h"
#include "platform/KGL_FileStamp.h"

std::vector<std::string> FileWatch::SettledChanges(const FileCache& files, uint32_t now)
{
    if (static_cast<int32_t>(now - nextLook) < 0)
        return {};
    nextLook = now + kLookMilliseconds;
    std::vector<std::string> changed = files.Changed();
    std::vector<FileStamp> stampsNow;
    for (const std::string& path : changed)
        stampsNow.push_back(StampOf(path));
    // A file still being written changes from one look to the next: wait until it stays.
    const bool settled = !changed.empty() && changed == changes && stampsNow == stamps;
    changes = changed;
    stamps = stampsNow;
    if (!settled)
        return {};
    changes.clear();
    stamps.clear();
    return changed;
}
