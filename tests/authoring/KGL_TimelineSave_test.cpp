// Saving the studio's edits: the text keeps its comments and layout, the marks file is what
// the compiler and kaplo-timeline make of the text, each file is replaced atomically with the
// version from before the run kept as .bak, and a save that cannot be made loses nothing.
#include "authoring/KGL_TimelineSave.h"
#include "platform/KGL_AtomicFile.h"

#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarksWriter.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStep = 7056;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string FreshDir(const std::string& name)
{
    const std::string dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

int Event(const char* name)
{
    return FindEvent(std::string_view(name))->number;
}

class TimelineSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = FreshDir("save");
        original = ReadText(SourcePath("tools/content/timeline.txt"));
        const TimelineResult compiled = CompileTimeline(original);
        ASSERT_TRUE(compiled.Ok());
        originalMarks = EncodeMarks(compiled.marks);
        paths = {dir + "/timeline.txt", dir + "/actions.bin"};
        WriteText(paths.text, original);
        ASSERT_TRUE(WriteMarks(paths.marks.c_str(), compiled.marks));
        std::string error;
        ASSERT_TRUE(doc.OpenText(original, error)) << error;
    }

    void Edit()
    {
        ASSERT_TRUE(doc.Add(300 * kStep, Event("white-flash")).ok);
        ASSERT_TRUE(doc.Move(7, 900 * kStep).ok);
        ASSERT_TRUE(doc.Delete(20).ok);
    }

    std::string dir;
    std::string original;
    std::vector<uint8_t> originalMarks;
    TimelineSavePaths paths;
    TimelineDoc doc;
    TimelineSaver saver;
};

TEST_F(TimelineSaveTest, TheSavedTextCompilesToTheSavedMarksHereAndInKaploTimeline)
{
    Edit();
    std::string error;
    ASSERT_TRUE(saver.Save(doc, paths, error)) << error;
    EXPECT_FALSE(doc.Modified());
    const std::string saved = ReadText(paths.text);
    EXPECT_EQ(saved, doc.Text());
    const std::vector<uint8_t> savedMarks = ReadBytes(paths.marks);
    EXPECT_EQ(savedMarks, doc.MarksFile());
    const TimelineResult compiled = CompileTimeline(saved);
    ASSERT_TRUE(compiled.Ok()) << compiled.error;
    EXPECT_EQ(EncodeMarks(compiled.marks), savedMarks);

    const std::string toolMarks = dir + "/tool.bin";
    const ProcessResult tool = RunProcess({BinPath("kaplo-timeline"), "compile", paths.text, toolMarks}, kProgramLimitMs);
    ASSERT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(ReadBytes(toolMarks), savedMarks);

    // The versions from before the edits are kept beside them.
    EXPECT_EQ(ReadText(paths.text + ".bak"), original);
    EXPECT_EQ(ReadBytes(paths.marks + ".bak"), originalMarks);
}

TEST_F(TimelineSaveTest, UndoneToTheStartTheSaveIsTheOriginalAndRedoneTheEdited)
{
    Edit();
    std::string error;
    ASSERT_TRUE(saver.Save(doc, paths, error)) << error;
    const std::vector<uint8_t> editedMarks = ReadBytes(paths.marks);
    const std::string editedText = ReadText(paths.text);
    while (doc.Undo()) {
    }
    ASSERT_TRUE(saver.Save(doc, paths, error)) << error;
    EXPECT_EQ(ReadBytes(paths.marks), originalMarks);
    EXPECT_EQ(ReadText(paths.text), original);  // comments and blank lines too
    while (doc.Redo()) {
    }
    ASSERT_TRUE(saver.Save(doc, paths, error)) << error;
    EXPECT_EQ(ReadBytes(paths.marks), editedMarks);
    EXPECT_EQ(ReadText(paths.text), editedText);
    // The .bak is the version from before the run, kept once, not the save before last.
    EXPECT_EQ(ReadText(paths.text + ".bak"), original);
    EXPECT_EQ(ReadBytes(paths.marks + ".bak"), originalMarks);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 4);
}

// A writer killed once its temporary file is complete, before the rename: the file it was
// replacing is still there, whole.
TEST_F(TimelineSaveTest, ASaveKilledBeforeItsRenameLeavesThePreviousFileWhole)
{
    Edit();
    const std::string text = doc.Text();
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        AtomicWriteOptions options;
        options.keepBackup = true;
        options.beforeRename = [] { raise(SIGKILL); };
        WriteFileAtomically(paths.text, bytes, error, options);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(ReadText(paths.text), original);
    // The next save goes through, over what the killed one left.
    std::string error;
    ASSERT_TRUE(saver.Save(doc, paths, error)) << error;
    EXPECT_EQ(ReadText(paths.text), text);
}

// Folders nobody can write into, root included: one under a regular file, and /proc.
TEST_F(TimelineSaveTest, ASaveThatCannotBeWrittenIsAnErrorAndTheEditsStay)
{
    Edit();
    const std::string text = doc.Text();
    const std::string notAFolder = dir + "/plain-file";
    WriteText(notAFolder, "x");
    const TimelineSavePaths refused[] = {
        {notAFolder + "/timeline.txt", dir + "/ok.bin"},
        {"/proc/kaplo-timeline.txt", dir + "/ok.bin"},
        {dir + "/ok.txt", notAFolder + "/actions.bin"},
    };
    for (const TimelineSavePaths& where : refused) {
        std::string error;
        EXPECT_FALSE(saver.Save(doc, where, error)) << where.text;
        EXPECT_EQ(error.rfind("cannot save ", 0), 0u) << error;
        EXPECT_TRUE(doc.Modified());
        EXPECT_EQ(doc.Text(), text);
        EXPECT_TRUE(doc.CanUndo());
    }
    EXPECT_EQ(ReadText(paths.text), original);
    std::string error;
    EXPECT_TRUE(saver.Save(doc, paths, error)) << error;
}

TEST(TimelineSavePaths, DefaultsAndSaveAs)
{
    const TimelineSavePaths fresh = DefaultSavePaths("");
    EXPECT_EQ(fresh.text, "timeline.txt");
    EXPECT_EQ(fresh.marks, "escena/actions.bin");
    EXPECT_EQ(DefaultSavePaths("/work/t.txt").text, "/work/t.txt");
    EXPECT_EQ(SavePathsFor("/a/b/show.txt").marks, "/a/b/show.bin");
    EXPECT_EQ(SavePathsFor("/a/b/show").marks, "/a/b/show.bin");
    EXPECT_EQ(SavePathsFor("/a/b/show.bin").marks, "/a/b/show.bin.bin");
}

} // namespace
