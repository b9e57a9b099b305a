#include "authoring/KGL_TimelineSave.h"

#include "engine/KGL_Production.h"
#include "platform/KGL_AtomicFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
constexpr const char* kUserTimelineName = "timeline.txt";

std::string WholePath(const std::string& path)
{
    std::error_code code;
    const fs::path whole = fs::weakly_canonical(fs::absolute(path, code), code);
    return code ? fs::absolute(path).lexically_normal().string() : whole.string();
}

bool IsInside(const std::string& path, const std::string& folder)
{
    const std::string whole = WholePath(path);
    const std::string within = WholePath(folder) + "/";
    return whole.compare(0, within.size(), within) == 0;
}
} // namespace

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

SaveTarget DefaultSaveTarget(const SaveSituation& situation)
{
    if (!situation.timelinePath.empty() && !situation.userFolder.empty() &&
        IsInside(situation.timelinePath, situation.userFolder))
        return {SavePathsFor(situation.timelinePath), true};
    if (!situation.timelinePath.empty())
        return {DefaultSavePaths(situation.timelinePath), false};
    if ((situation.productionWritable && !situation.productionGenerated) || situation.userFolder.empty())
        return {DefaultSavePaths(""), false};
    return {SavePathsFor(UserTimelinePath(situation.userFolder)), true};
}

std::string UserSaveFolder(const std::string& userDataFolder, const std::string& productionFolder)
{
    const std::string whole = WholePath(productionFolder);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : whole)
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    std::string name = fs::path(whole).filename().string();
    if (name.empty())
        name = "production";
    return (fs::path(userDataFolder) / (name + "-" + key)).string();
}

std::string UserTimelinePath(const std::string& userFolder)
{
    return (fs::path(userFolder) / kUserTimelineName).string();
}

std::string SavedTimelineIn(const std::string& userFolder)
{
    if (userFolder.empty())
        return "";
    const std::string text = UserTimelinePath(userFolder);
    std::error_code code;
    return fs::is_regular_file(text, code) ? text : "";
}

bool IsGeneratedProduction(const std::string& productionFolder)
{
    std::ifstream in(fs::path(productionFolder) / kGeneratedMarkerPath);
    std::string named;
    if (!in || !std::getline(in, named) || named.empty())
        return false;
    // A copy of the folder carries the marker too, naming the folder it was copied from.
    std::error_code code;
    return fs::equivalent(named, productionFolder, code) && !code;
}

bool FinishInterruptedSave(const TimelineSavePaths& paths, std::string& error)
{
    return FinishInterruptedWrite(paths.text, error);
}

bool TimelineSaver::Save(TimelineDoc& doc, const TimelineSavePaths& paths, std::string& error)
{
    const std::string text = doc.Text();
    const std::vector<uint8_t> marks = doc.MarksFile();
    const std::vector<uint8_t> textBytes(text.begin(), text.end());
    // The text first: the commit record lies beside it, where the next save of it looks.
    const FileReplacement files[] = {{paths.text, textBytes, !backedUp.contains(paths.text)},
                                     {paths.marks, marks, !backedUp.contains(paths.marks)}};
    if (!WriteFilesAtomically(files, error, commitHook))
        return false;
    backedUp.insert(paths.text);
    backedUp.insert(paths.marks);
    doc.MarkSaved();
    return true;
}
