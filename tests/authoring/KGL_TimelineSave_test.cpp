// Saving the studio's edits: the text keeps its comments and layout, the marks file is what
// the compiler and kaplo-timeline make of the text, the pair is replaced as one transaction with
// the version from before the run kept as .bak, a save that cannot be made loses nothing, and
// a save killed at any point leaves a pair that agrees once the next save or start completes it.
#include "authoring/KGL_TimelineSave.h"
#include "platform/KGL_AtomicFile.h"

#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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

// The files of a folder, the kept .bak versions included.
std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The second of the two writes fails while the first went through: every old file stays, and
// the document keeps its edits, its undo steps and its unsaved mark.
TEST_F(TimelineSaveTest, TheMarksFailingAfterTheTextLeavesBothOldFilesAndTheEditsUnsaved)
{
    Edit();
    const std::string notAFolder = dir + "/plain-file";
    WriteText(notAFolder, "x");
    const std::string edited = doc.Text();
    std::string error;
    EXPECT_FALSE(saver.Save(doc, {paths.text, notAFolder + "/actions.bin"}, error));
    EXPECT_EQ(error.rfind("cannot save " + notAFolder + "/actions.bin", 0), 0u) << error;
    EXPECT_EQ(ReadText(paths.text), original);
    EXPECT_FALSE(fs::exists(paths.text + ".bak"));
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"timeline.txt", "actions.bin", "plain-file"}));
    EXPECT_TRUE(doc.Modified());
    EXPECT_EQ(doc.Text(), edited);
    ASSERT_TRUE(doc.Undo().has_value());
    EXPECT_TRUE(doc.Modified());  // two edits are left, none of them on disk
}

// A small file system that fills up: made in a user and mount namespace of a child, so no root
// is needed. The text takes its last free page; the marks then find none.
TEST_F(TimelineSaveTest, AFullDiskUnderTheMarksLeavesBothOldFilesAndTheEditsUnsaved)
{
    Edit();
    const std::string small = dir + "/small";
    fs::create_directories(small);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 all held, 77 no namespace here, else the first check that failed.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("kaplo-small", small.c_str(), "tmpfs", 0, "size=32k,mode=755") != 0)
            _exit(77);
        const TimelineSavePaths onSmall{small + "/timeline.txt", small + "/actions.bin"};
        WriteText(onSmall.text, original);
        std::ofstream(onSmall.marks, std::ios::binary)
            .write(reinterpret_cast<const char*>(originalMarks.data()), static_cast<std::streamsize>(originalMarks.size()));
        // Eight pages: two hold the old files, five the filler, one is left for the new text.
        WriteText(small + "/filler", std::string(5 * 4096, 'f'));
        if (ReadText(onSmall.text) != original)
            _exit(2);
        std::string error;
        if (saver.Save(doc, onSmall, error))
            _exit(3);
        if (error.find("actions.bin") == std::string::npos || error.find("No space left") == std::string::npos) {
            std::fprintf(stderr, "%s\n", error.c_str());
            _exit(4);
        }
        if (ReadText(onSmall.text) != original || ReadBytes(onSmall.marks) != originalMarks)
            _exit(5);
        if (FilesIn(small) != std::set<std::string>{"timeline.txt", "actions.bin", "filler"})
            _exit(6);
        if (!doc.Modified() || !doc.Undo() || !doc.Modified())
            _exit(7);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user namespace for a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
}

// A save killed at each point of its commit, one point further each time, until a save runs
// through: before the record stands both files are old, after it the next start completes the
// save and both are new. The next save then leaves nothing of the killed one behind.
TEST_F(TimelineSaveTest, ASaveKilledAtAnyPointLeavesAPairThatAgreesAndTheNextSaveNoLeftovers)
{
    Edit();
    const std::string editedText = doc.Text();
    const std::vector<uint8_t> editedMarks = doc.MarksFile();
    int killedAt = 0;
    std::set<std::string> seen;  // which pairs the kills left: "old" and "new" both, to show every point was reached
    for (;; ++killedAt) {
        ASSERT_LT(killedAt, 20) << "the save never ran through";
        WriteText(paths.text, original);
        ASSERT_TRUE(WriteMarks(paths.marks.c_str(), CompileTimeline(original).marks));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int points = 0;
            saver.SetCommitHook([&] {
                if (points++ == killedAt)
                    raise(SIGKILL);
            });
            std::string error;
            _exit(saver.Save(doc, paths, error) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        SCOPED_TRACE("killed at point " + std::to_string(killedAt));
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        std::string error;
        EXPECT_TRUE(FinishInterruptedSave(paths, error)) << error;  // as the studio's next start does
        const std::string text = ReadText(paths.text);
        const std::vector<uint8_t> marks = ReadBytes(paths.marks);
        const bool old = text == original && marks == originalMarks;
        const bool fresh = text == editedText && marks == editedMarks;
        EXPECT_TRUE(old || fresh) << "the text is " << (text == original ? "old" : "new") << ", the marks "
                                  << (marks == originalMarks ? "old" : "new");
        seen.insert(old ? "old" : "new");
        // Nothing is left once the next save went through.
        TimelineDoc next;
        ASSERT_TRUE(next.OpenText(original, error)) << error;
        ASSERT_TRUE(next.Add(500 * kStep, Event("white-flash")).ok);
        TimelineSaver another;
        ASSERT_TRUE(another.Save(next, paths, error)) << error;
        for (const std::string& name : FilesIn(dir))
            EXPECT_TRUE(name == "timeline.txt" || name == "actions.bin" || name == "timeline.txt.bak" ||
                        name == "actions.bin.bak")
                << name << " was left";
    }
    EXPECT_GE(killedAt, 4);  // the temporary files, the record, each rename
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// A record of a killed save that no longer says what its files hold (another writer changed
// one since) is not carried out: completing it would split the pair. It goes, with a line.
TEST_F(TimelineSaveTest, ACommitRecordWhoseFilesChangedSinceIsDroppedWithALine)
{
    Edit();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int points = 0;
        saver.SetCommitHook([&] {
            if (points++ == 1)  // the record stands, nothing renamed
                raise(SIGKILL);
        });
        std::string error;
        saver.Save(doc, paths, error);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const std::string& name : FilesIn(dir))
        if (name.rfind(".kaplo-tmp-", 0) == 0 && name.ends_with("actions.bin"))
            WriteText(dir + "/" + name, "something else");
    std::string error;
    EXPECT_FALSE(FinishInterruptedSave(paths, error));
    EXPECT_NE(error.find("changed since"), std::string::npos) << error;
    EXPECT_EQ(ReadText(paths.text), original);
    EXPECT_EQ(ReadBytes(paths.marks), originalMarks);
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"timeline.txt", "actions.bin", "timeline.txt.bak", "actions.bin.bak"}));
}

// A timeline given through a symbolic link: the file it points to is replaced, the link stays.
TEST_F(TimelineSaveTest, ASaveThroughALinkWritesTheFileItPointsTo)
{
    Edit();
    const std::string elsewhere = dir + "/elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(paths.text, elsewhere + "/real.txt");
    fs::create_symlink("elsewhere/real.txt", paths.text);
    fs::create_symlink(paths.text, dir + "/link-to-link.txt");
    std::string error;
    ASSERT_TRUE(saver.Save(doc, {dir + "/link-to-link.txt", paths.marks}, error)) << error;
    EXPECT_TRUE(fs::is_symlink(paths.text));
    EXPECT_TRUE(fs::is_symlink(dir + "/link-to-link.txt"));
    EXPECT_EQ(ReadText(elsewhere + "/real.txt"), doc.Text());
    EXPECT_EQ(ReadText(elsewhere + "/real.txt.bak"), original);
    EXPECT_EQ(FileBehindLinks(dir + "/link-to-link.txt"), elsewhere + "/real.txt");
}

TEST(TimelineSaveTarget, TheProductionKeepsItsSaveUnlessItCannot)
{
    const std::string user = "/home/a/.local/share/kaplo/show-0123";
    struct Case {
        const char* what;
        SaveSituation situation;
        std::string text, marks;
        bool inUserFolder;
    };
    const Case cases[] = {
        {"writable", {"", true, false, user}, "timeline.txt", "escena/actions.bin", false},
        {"read-only", {"", false, false, user}, user + "/timeline.txt", user + "/timeline.bin", true},
        {"generated", {"", true, true, user}, user + "/timeline.txt", user + "/timeline.bin", true},
        {"no user folder", {"", false, false, ""}, "timeline.txt", "escena/actions.bin", false},
        {"--timeline", {"/w/t.txt", false, true, user}, "/w/t.txt", "escena/actions.bin", false},
        {"reopened", {user + "/timeline.txt", false, false, user}, user + "/timeline.txt", user + "/timeline.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SaveTarget target = DefaultSaveTarget(c.situation);
        EXPECT_EQ(target.paths.text, c.text);
        EXPECT_EQ(target.paths.marks, c.marks);
        EXPECT_EQ(target.inUserFolder, c.inUserFolder);
    }
    // Two productions of one name never share a folder; one production always gets the same.
    EXPECT_NE(UserProductionFolder("/d", "/a/production"), UserProductionFolder("/d", "/b/production"));
    EXPECT_EQ(UserProductionFolder("/d", "/a/production"), UserProductionFolder("/d", "/a/./production"));
    EXPECT_EQ(fs::path(UserProductionFolder("/d", "/a/production")).parent_path(), "/d");
    EXPECT_EQ(fs::path(UserProductionFolder("/d", "/a/production")).filename().string().rfind("production-", 0), 0u);
}

// The build's production carries a marker naming its folder; a copy of it is the author's.
TEST(TimelineSaveTarget, OnlyTheFolderTheGeneratorMadeIsGenerated)
{
    const std::string production = BuildPath("production");
    EXPECT_TRUE(IsGeneratedProduction(production));
    const std::string copy = FreshDir("copied-production");
    fs::copy_file(fs::path(production) / kGeneratedMarkerPath, fs::path(copy) / kGeneratedMarkerPath);
    EXPECT_FALSE(IsGeneratedProduction(copy));
    EXPECT_FALSE(IsGeneratedProduction(FreshDir("no-marker")));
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
