// The atomic writer with real faults in real child processes: a writer killed before its
// rename, a file-size limit that fills the "disk", a read-only folder (a read-only bind mount in
// a mount namespace of the child's own), foreign files beside the target and a writer still alive.
#include "platform/KGL_AtomicFile.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr const char* kOld = "the old file, whole\n";
constexpr int kWriteFailedAsExpected = 3;
constexpr int kWriteFailedOtherwise = 4;
constexpr int kFaultNotPossibleHere = 77;

fs::path FreshDir(const std::string& name)
{
    const fs::path dir = TempPath("atomic_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporaries in dir of the writer with this process id.
std::vector<std::string> TemporariesOf(const fs::path& dir, pid_t writer)
{
    const std::string prefix = ".kaplo-tmp-" + std::to_string(writer) + "-";
    std::vector<std::string> found;
    for (const std::string& name : Entries(dir))
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    return found;
}

// A process id no process has: a child that has ended and been waited for.
pid_t DeadPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

bool WriteProcMap(const char* file, const std::string& text)
{
    std::ofstream out(file);
    out << text;
    out.flush();
    return bool(out);
}

// In the child: a mount namespace of its own (as root, or through a user namespace that maps the
// caller as its root) where dir is a read-only bind mount of itself. False when neither is allowed.
bool MakeFolderReadOnly(const fs::path& dir)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        if (!WriteProcMap("/proc/self/setgroups", "deny") ||
            !WriteProcMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    struct statvfs info {};
    if (statvfs(dir.c_str(), &info) != 0 || mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // A remount must keep the flags a user namespace may not drop.
    unsigned long kept = 0;
    for (auto [st, ms] : {std::pair{ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV}, {ST_NOEXEC, MS_NOEXEC},
                          {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}})
        if (info.f_flag & st)
            kept |= ms;
    return mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) == 0;
}

struct FailedWrite {
    const char* name;
    // Runs in the child before its write; false when the fault cannot be made here.
    std::function<bool(const fs::path& dir)> fault;
    bool killed;                 // the child ends by SIGKILL before its rename
    const char* reason;          // what the failed write's error names
};

// Forks a writer of `text` over target with the row's fault; its wait status.
int WriteInChild(const FailedWrite& row, const fs::path& target, const std::string& text)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!row.fault(target.parent_path()))
            _exit(kFaultNotPossibleHere);
        AtomicWriteOptions options;
        if (row.killed)
            options.beforeRename = [] { raise(SIGKILL); };
        std::string error;
        if (WriteFileAtomically(target.string(), std::string_view(text), error, options))
            _exit(0);
        const bool named = error.rfind("cannot save " + target.string(), 0) == 0 && error.find(row.reason) != std::string::npos;
        _exit(named ? kWriteFailedAsExpected : kWriteFailedOtherwise);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}
} // namespace

TEST(AtomicFile, AFailedWriteLeavesTheOldFileWholeAndTheNextWriteLeavesNoTemporary)
{
    const FailedWrite rows[] = {
        {"killed before the rename", [](const fs::path&) { return true; }, true, ""},
        {"a full disk (the file-size limit)",
         [](const fs::path&) {
             signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{4096, 4096};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         false, std::strerror(EFBIG)},
        {"a read-only folder", MakeFolderReadOnly, false, std::strerror(EROFS)},
    };
    std::vector<std::string> impossible;
    for (const FailedWrite& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path dir = FreshDir("failed_write");
        const fs::path target = dir / "marks.txt";
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(target.string(), std::string_view(kOld), error)) << error;
        const std::string bigger(64 * 1024, 'n');

        const int status = WriteInChild(row, target, bigger);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kFaultNotPossibleHere) {
            impossible.push_back(row.name);
            continue;
        }
        if (row.killed) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            EXPECT_EQ(Entries(dir).size(), 2u) << "the killed writer's temporary file is beside the target";
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), kWriteFailedAsExpected) << "the write did not fail naming " << row.reason;
        }
        EXPECT_EQ(ReadText(target), kOld);

        ASSERT_TRUE(WriteFileAtomically(target.string(), std::string_view("the next write\n"), error)) << error;
        EXPECT_EQ(ReadText(target), "the next write\n");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"marks.txt"});
    }
    if (!impossible.empty())
        GTEST_SKIP() << "no mount namespace may be made here, as root or through a user namespace, so no "
                        "read-only folder can be had for: "
                     << impossible.front();
}

TEST(AtomicFile, ForeignFilesBesideTheTargetAreNeverRemoved)
{
    const fs::path dir = FreshDir("foreign");
    const std::string dead = std::to_string(DeadPid());
    const std::vector<std::string> foreign = {
        ".marks.txt.partial-" + dead,                // another program's temporary name
        ".kaplo-tmp-" + dead + "-abc123.other.txt",  // a dead writer's, but of another file
        ".kaplo-tmp-" + dead + "-abc123.marks.txt.bak",
        ".kaplo-tmp-" + dead + "-abc.marks.txt",     // not the pattern: too short a unique part
        ".kaplo-tmp-x" + dead + "-abc123.marks.txt",
        ".kaplo-tmp--abc123.marks.txt",
        "kaplo-tmp-" + dead + "-abc123.marks.txt",
        "marks.txt.bak",
        "notes",
    };
    for (const std::string& name : foreign)
        std::ofstream(dir / name) << "someone else's";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((dir / "marks.txt").string(), std::string_view("new\n"), error)) << error;
    std::vector<std::string> expected = foreign;
    expected.push_back("marks.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir), expected);
}

TEST(AtomicFile, ALiveWritersTemporaryIsLeftToIt)
{
    const fs::path dir = FreshDir("live");
    const fs::path target = dir / "marks.txt";
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Holds its whole, flushed temporary file until told to rename it.
        AtomicWriteOptions options;
        options.beforeRename = [&] {
            char byte = 'r';
            (void)!write(ready[1], &byte, 1);
            (void)!read(go[0], &byte, 1);
        };
        std::string error;
        _exit(WriteFileAtomically(target.string(), std::string_view("the live writer's\n"), error, options) ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer never reached its rename";
    const std::vector<std::string> held = TemporariesOf(dir, child);
    ASSERT_EQ(held.size(), 1u);

    std::string error;
    EXPECT_TRUE(WriteFileAtomically(target.string(), std::string_view("another writer's\n"), error)) << error;
    EXPECT_EQ(TemporariesOf(dir, child), held) << "the live writer's temporary file was removed";
    EXPECT_EQ(ReadText(target), "another writer's\n");

    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadText(target), "the live writer's\n");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"marks.txt"});
    close(ready[0]);
    close(go[1]);
}

namespace {
// A commit record beside `first`, as a writer long gone would have left it.
void PlantRecord(const fs::path& first, const std::string& text)
{
    std::ofstream(first.parent_path() / (".kaplo-commit." + first.filename().string()), std::ios::binary) << text;
}
} // namespace

// Records that are not what a writer of ours leaves are dropped with a line and never carried
// out: one naming a "temporary" outside its target's folder (it would move a file of one folder
// over a file of another), one that is not a regular file (a FIFO: nothing blocks), a damaged one.
TEST(AtomicFile, ACommitRecordThatIsNotOursIsDroppedAndNeverCarriedOut)
{
    const fs::path dir = FreshDir("foreign_record");
    const fs::path other = FreshDir("foreign_record_other");
    const fs::path first = dir / "timeline.txt";
    const fs::path victim = other / "victim.txt";
    const std::string planted = "planted\n";
    const std::string plantedTemporary = (dir / ".kaplo-tmp-999999999-abcdef.victim.txt").string();
    uint64_t hash = 14695981039346656037ull;  // the record's FNV-1a of the contents, as a writer gives it
    for (const char byte : planted)
        hash = (hash ^ static_cast<uint8_t>(byte)) * 1099511628211ull;
    const std::string contents = std::to_string(planted.size()) + " " + std::to_string(hash);
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a temporary in another folder",
         [&] {
             std::ofstream(plantedTemporary, std::ios::binary) << planted;
             PlantRecord(first, "kaplo commit 1\nwriter 999999999\ntemporary " + plantedTemporary + "\ntarget " +
                                    victim.string() + "\ncontents " + contents + "\n");
         }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo((dir / ".kaplo-commit.timeline.txt").c_str(), 0600), 0); }},
        {"damaged", [&] { PlantRecord(first, "kaplo commit 1\nwriter x\ntemporary\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(first) << kOld;
        std::ofstream(victim) << kOld;
        c.plant();
        std::string error;
        EXPECT_FALSE(FinishInterruptedWrite(first.string(), error));
        EXPECT_NE(error.find("the record is damaged"), std::string::npos) << error;
        EXPECT_EQ(ReadText(victim), kOld);
        EXPECT_EQ(ReadText(first), kOld);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".kaplo-commit.timeline.txt")));
        fs::remove(plantedTemporary);
    }
}
