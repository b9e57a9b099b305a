// No product folder but platform/ calls the operating system. What counts:
// - an include of a POSIX or Linux header (<unistd.h>, <fcntl.h>, <sys/...>, <poll.h>, ...) or of
//   the signal headers (<signal.h>, <csignal>);
// - a call of a POSIX function (fork, exec..., waitpid, kill, pipe, poll, fsync, mkstemp, unlink,
//   getpid, isatty, ...), written plainly, global (::name) or, for the C library's ones that reach
//   the process and its environment (getenv, system, raise, signal), std::name;
// - ::open, ::read, ::write and ::close when written global: plain, those names are members as
//   often (an unqualified one needs its header, which is found);
// - a rename in any spelling (rename, ::rename, std::rename, fs::rename): a file is put in place
//   by platform/'s atomic writer alone;
// - in engine/ and the folders below it, a read of a clock: a std::chrono clock's now(),
//   time(), clock(), clock_gettime(), gettimeofday(), timespec_get().
// Not counted: the C++ library's streams and <cstdio> files, std::filesystem, std::thread,
// std::chrono's durations, and (outside the engine's folders) its clocks; members (x.read(),
// p->close()) and other namespaces' names (fs::remove) but rename's; anything in a comment or a literal.
#include "tests/app/KGL_SourceScan.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The headers whose include is an OS call, a trailing '/' naming a whole directory.
const std::vector<std::string> kOsHeaders = {
    "unistd.h", "fcntl.h", "sys/", "signal.h", "csignal", "poll.h", "dirent.h", "dlfcn.h", "pthread.h",
    "spawn.h", "termios.h", "pwd.h", "grp.h", "link.h", "sched.h", "semaphore.h", "syslog.h", "netdb.h",
    "arpa/", "netinet/", "linux/", "wait.h", "ftw.h", "glob.h", "mntent.h", "utime.h"};

// The functions whose call is an OS call, plain or global.
const std::set<std::string> kOsCalls = {
    "fork", "vfork", "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe", "fexecve",
    "posix_spawn", "posix_spawnp", "wait", "waitpid", "waitid", "kill", "killpg", "raise", "sigaction",
    "signal", "sigprocmask", "pthread_sigmask", "sigwait", "pipe", "pipe2", "poll", "ppoll", "select",
    "pselect", "fsync", "fdatasync", "sync", "syncfs", "mkstemp", "mkostemp", "mkdtemp", "mkfifo", "mkdir",
    "rmdir", "unlink", "unlinkat", "stat", "fstat", "lstat", "getpid", "getppid", "getuid", "geteuid",
    "getenv", "secure_getenv", "setenv", "unsetenv", "putenv", "clearenv", "chdir", "fchdir", "getcwd",
    "readlink", "symlink", "system", "popen", "pclose", "dup", "dup2", "dup3", "isatty", "fileno", "fdopen",
    "ioctl", "mmap", "munmap", "dlopen", "dlsym", "dlclose", "prctl", "sleep", "usleep", "nanosleep", "alarm",
    "_exit", "opendir", "readdir", "closedir", "lseek", "ftruncate", "pthread_create", "pthread_kill"};
// Of those, the ones std:: also names (<cstdlib>, <csignal>): std::getenv is the OS as much as getenv.
const std::set<std::string> kStdOsCalls = {"getenv", "system", "raise", "signal", "_Exit"};
// Counted only written global (::read); plainly they are members' names as often.
const std::set<std::string> kGlobalOnlyCalls = {"open", "read", "write", "close"};
// Put a file in place: counted in every spelling but a member's.
const std::set<std::string> kPlacingCalls = {"rename", "renameat", "renameat2"};
// The clocks of std::chrono, whose now() the engine's folders never call.
const std::set<std::string> kChronoClocks = {"steady_clock", "system_clock", "high_resolution_clock", "utc_clock",
                                             "tai_clock",    "gps_clock",    "file_clock"};
// The C library's clock reads, counted in the engine's folders, plain, global or std::.
const std::set<std::string> kClockCalls = {"time", "clock", "clock_gettime", "gettimeofday", "timespec_get"};

// The folders the engine is made of: none of them reads a clock.
const std::set<std::string> kEngineFolders = {"engine", "scene3d", "object3d", "particles", "pic2d", "common"};

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// What precedes the name at `at`: "" plain, "::" global, "std::", "member", or "other::".
std::string QualifierBefore(const std::string& code, size_t at)
{
    size_t i = at;
    while (i > 0 && code[i - 1] == ' ')
        --i;
    if (i >= 1 && code[i - 1] == '.')
        return "member";
    if (i >= 2 && code[i - 2] == '-' && code[i - 1] == '>')
        return "member";
    if (i < 2 || code[i - 2] != ':' || code[i - 1] != ':')
        return "";
    i -= 2;
    while (i > 0 && code[i - 1] == ' ')
        --i;
    size_t start = i;
    while (start > 0 && IsIdentifierChar(code[start - 1]))
        --start;
    const std::string scope = code.substr(start, i - start);
    return scope.empty() ? "::" : scope == "std" ? "std::" : "other::";
}

// The character after the spaces that follow code[from...].
char NextAfterSpaces(const std::string& code, size_t from)
{
    while (from < code.size() && code[from] == ' ')
        ++from;
    return from < code.size() ? code[from] : '\0';
}

bool FollowedByNow(const std::string& code, size_t from)
{
    static const std::regex kNow(R"(^\s*::\s*now\s*\()");
    return std::regex_search(code.substr(from), kNow);
}

// What a line of code calls of the OS, as the names found ("fork", "steady_clock::now").
std::vector<std::string> OsCallsIn(const std::string& code, bool clocksCount)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < code.size();) {
        if (!IsIdentifierChar(code[i]) || (i > 0 && IsIdentifierChar(code[i - 1]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && IsIdentifierChar(code[end]))
            ++end;
        const std::string name = code.substr(i, end - i);
        const std::string qualifier = QualifierBefore(code, i);
        const bool call = NextAfterSpaces(code, end) == '(';
        if (call && kOsCalls.count(name) && (qualifier == "" || qualifier == "::" ||
                                             (qualifier == "std::" && kStdOsCalls.count(name))))
            found.push_back(name);
        else if (call && kPlacingCalls.count(name) && qualifier != "member")
            found.push_back(name);
        else if (call && kGlobalOnlyCalls.count(name) && qualifier == "::")
            found.push_back("::" + name);
        else if (clocksCount && call && kClockCalls.count(name) && qualifier != "member" && qualifier != "other::")
            found.push_back(name);
        else if (clocksCount && kChronoClocks.count(name) && FollowedByNow(code, end))
            found.push_back(name + "::now");
        i = end;
    }
    return found;
}

// The OS header a raw line includes, or "".
std::string OsHeaderIn(const std::string& line)
{
    static const std::regex kSystemInclude(R"(^\s*#\s*include\s*<([^>]+)>)");
    std::smatch m;
    if (!std::regex_search(line, m, kSystemInclude))
        return "";
    const std::string header = m[1].str();
    for (const std::string& os : kOsHeaders)
        if (os.back() == '/' ? header.starts_with(os) : header == os)
            return "<" + header + ">";
    return "";
}

struct OsCall {
    std::string file;
    int line = 0;
    std::string what;  // "<unistd.h>", "fork", "::close", "steady_clock::now"
    std::string source;  // the line as written
    std::string Text() const { return file + ":" + std::to_string(line) + ": " + what; }
};

// Every OS call in the files, in file and line order.
std::vector<OsCall> OsCalls(const std::vector<SourceFile>& files)
{
    std::vector<OsCall> calls;
    for (const SourceFile& f : files) {
        const bool clocksCount = kEngineFolders.count(f.path.substr(0, f.path.find('/'))) != 0;
        for (size_t i = 0; i < f.lines.size(); ++i) {
            const int line = static_cast<int>(i + 1);
            if (const std::string header = OsHeaderIn(f.lines[i]); !header.empty())
                calls.push_back({f.path, line, header, f.lines[i]});
            for (const std::string& name : OsCallsIn(f.code[i], clocksCount))
                calls.push_back({f.path, line, name, f.lines[i]});
        }
    }
    return calls;
}

// The calls the fixture's lines announce with a trailing "// finds: a, b" comment.
std::vector<OsCall> AnnouncedCalls(const std::vector<SourceFile>& files)
{
    static const std::regex kFinds(R"(// finds: (.*)$)");
    std::vector<OsCall> calls;
    for (const SourceFile& f : files)
        for (size_t i = 0; i < f.lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(f.lines[i], m, kFinds))
                continue;
            const std::string names = m[1].str();
            for (size_t at = 0; at < names.size();) {
                const size_t comma = std::min(names.find(", ", at), names.size());
                calls.push_back({f.path, static_cast<int>(i + 1), names.substr(at, comma - at), f.lines[i]});
                at = comma + 2;
            }
        }
    return calls;
}

// One call a line, so a difference shows as the lines that differ.
std::string Texts(const std::vector<OsCall>& calls)
{
    std::string texts;
    for (const OsCall& c : calls)
        texts += c.Text() + "\n";
    return texts;
}

} // namespace

TEST(OsCalls, FindsEachKindTheFixtureAnnouncesAndNothingElse)
{
    const std::vector<SourceFile> fixture =
        ReadSources(SourcePath("tests/app/fixtures/os_calls"), {"engine", "run"});
    const std::vector<OsCall> announced = AnnouncedCalls(fixture);
    ASSERT_GT(announced.size(), 20u) << "the fixture's announcements were not read";
    EXPECT_EQ(Texts(OsCalls(fixture)), Texts(announced));
}

TEST(OsCalls, NoProductFolderButPlatformCallsTheOs)
{
    std::vector<std::string> folders = ProductFolders();
    folders.erase(std::remove(folders.begin(), folders.end(), "platform"), folders.end());
    ASSERT_FALSE(OsCalls(ReadSources(SourcePath(""), {"platform"})).empty())
        << "the check finds nothing even where the OS is called";
    for (const OsCall& call : OsCalls(ReadSources(SourcePath(""), folders)))
        ADD_FAILURE() << call.Text() << " in: " << call.source;
}
