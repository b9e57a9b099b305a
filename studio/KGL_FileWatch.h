#pragma once
// The studio's watch on the files the production was read from: a look a few times a second,
// and a change told once it has settled (the same files changed, with the same stamps, at two
// looks running), so a file still being written is not read half.
#include "common/KGL_File.h"

#include <cstdint>
#include <string>
#include <vector>

class FileWatch {
public:
    static constexpr uint32_t kLookMilliseconds = 250;

    // The changed files of `files` once their change has settled, else nothing; looks at most
    // every kLookMilliseconds of `nowMilliseconds` (a wrapping millisecond clock).
    std::vector<std::string> SettledChanges(const FileCache& files, uint32_t nowMilliseconds);

private:
    uint32_t nextLook = 0;
    std::vector<std::string> changes;  // changed files seen at the last look, waiting to settle
    std::vector<FileStamp> stamps;
};
