#include "authoring/KGL_TimelineSave.h"

#include "engine/KGL_Production.h"
#include "platform/KGL_AtomicFile.h"

#include <filesystem>

namespace fs = std::filesystem;

TimelineSavePaths DefaultSavePaths(const std::string& timelinePath)
{
    return {timelinePath.empty() ? std::string("timeline.txt") : timelinePath, kScriptPath};
}

TimelineSavePaths SavePathsFor(const std::string& textPath)
{
    fs::path marks(textPath);
    marks.replace_extension(".bin");
    if (marks.string() == textPath)
        marks += ".bin";
    return {textPath, marks.string()};
}

bool TimelineSaver::Save(TimelineDoc& doc, const TimelineSavePaths& paths, std::string& error)
{
    const std::string text = doc.Text();
    const std::vector<uint8_t> marks = doc.MarksFile();
    const std::vector<uint8_t> textBytes(text.begin(), text.end());
    const std::pair<const std::string&, const std::vector<uint8_t>&> files[] = {{paths.text, textBytes},
                                                                              {paths.marks, marks}};
    for (const auto& [path, bytes] : files) {
        AtomicWriteOptions options;
        options.keepBackup = !backedUp.contains(path);
        if (!WriteFileAtomically(path, bytes, error, options))
            return false;
        backedUp.insert(path);
    }
    doc.MarkSaved();
    return true;
}
