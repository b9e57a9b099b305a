/*
 * Decides where a timeline's text and marks are saved and writes the two together.
 * DefaultSaveTarget picks the pair of paths, and TimelineSaver::Save takes both contents from the
 * document, replaces the files in one atomic write and marks the document saved. The text's path
 * also leads FinishInterruptedSave to a save that was cut short.
 */
#include "authoring/KGL_TimelineSave.h"

#include "engine/KGL_Production.h"
#include "platform/KGL_AtomicFile.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr const char* kUserTimelineName = "timeline.txt";

// Resolves links and dot parts even where the end of the path does not exist yet; if that fails,
// the path is tidied by its text alone.
std::string WholePath(const std::string& path)
{
    std::error_code code;
    const fs::path whole = fs::weakly_canonical(fs::absolute(path, code), code);
    return code ? fs::absolute(path).lexically_normal().string() : whole.string();
}

bool IsInside(const std::string& path, const std::string& folder)
{
    const std::string whole = WholePath(path);
    // The added slash keeps "/user/ab/x" from counting as inside "/user/a".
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
    // Keeps the two files apart: "take.txt" gives "take.bin", but a text named "take.bin" gets its
    // marks in "take.bin.bin".
    if (marks.string() == textPath)
        marks += ".bin";
    return {textPath, marks.string()};
}

SaveTarget DefaultSaveTarget(const SaveSituation& situation)
{
    // Tested before the plain timeline case, which would otherwise send the marks to the
    // production's file.
    if (!situation.timelinePath.empty() && !situation.userFolder.empty() &&
        IsInside(situation.timelinePath, situation.userFolder))
        return {SavePathsFor(situation.timelinePath), true};
    if (!situation.timelinePath.empty())
        return {DefaultSavePaths(situation.timelinePath), false};
    const DerivedPlace place =
        ChooseDerivedPlace(".", {situation.productionWritable, situation.productionGenerated}, situation.userFolder);
    if (!place.inUserFolder)
        return {DefaultSavePaths(""), false};
    return {SavePathsFor(UserTimelinePath(place.folder)), true};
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
    // Recorded only after success, so a failed save leaves the backup still to be made by the next
    // one.
    backedUp.insert(paths.text);
    backedUp.insert(paths.marks);
    doc.MarkSaved();
    return true;
}
