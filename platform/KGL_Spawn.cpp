/*
 * Starts child programs with posix_spawn, waits for them and picks lines out of what they wrote.
 * SpawnProgram's pid goes to WaitProgram, whose single number carries either an exit status or a
 * signal for DescribeEnd. A descriptor from MakeCaptureFile can be passed in SpawnFiles, and both
 * line readers search only its last 4096 bytes.
 */
#include "platform/KGL_Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int kCaughtSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr size_t kCaptureTail = 4096;
} // namespace

pid_t SpawnProgram(const std::vector<std::string>& args, const SpawnFiles& files, bool ownGroup, std::string& error)
{
    if (args.empty()) {
        error = "nothing to start";
        return -1;
    }
    // argv needs writable char pointers; copies is complete before any are taken, so they stay
    // valid until the spawn.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (files.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.in, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (files.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.out, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (files.err >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : kCaughtSignals)
        sigaddset(&defaults, signal);
    // Ignored signals stay ignored across an exec, so these are put back to default for the child.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags = short(flags | POSIX_SPAWN_SETPGROUP);
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, copies[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        error = std::strerror(spawned);
        return -1;
    }
    return child;
}

int WaitProgram(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string DescribeEnd(int status)
{
    // 137 reads as signal 9, while 128 and anything from 193 up stay a plain status. A child that
    // exits with 137 by itself reads the same.
    if (status > 128 && status < 128 + 65)
        return "signal " + std::to_string(status - 128) + " (" + strsignal(status - 128) + ")";
    return "status " + std::to_string(status);
}

int MakeCaptureFile()
{
    // Close-on-exec keeps this descriptor out of the children; the copy dup2 makes on stdout or
    // stderr does stay open.
    return memfd_create("kaplo-messages", MFD_CLOEXEC);
}

namespace {
// The last few kilobytes written to a capture file.
std::string CapturedTail(int fd)
{
    if (fd < 0)
        return {};
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return {};
    // A 10000-byte capture is read from offset 5904, so the first line of the tail may be cut.
    const off_t from = size > off_t(kCaptureTail) ? size - off_t(kCaptureTail) : 0;
    std::string text(size_t(size - from), '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), from);
    text.resize(got > 0 ? size_t(got) : 0);
    return text;
}

std::string Shortened(std::string line, size_t limit)
{
    if (line.size() > limit)
        line = line.substr(0, limit) + "...";
    return line;
}
} // namespace

std::string CapturedLineWith(int fd, const std::string& text, size_t limit)
{
    const std::string tail = CapturedTail(fd);
    const size_t at = tail.rfind(text);
    if (at == std::string::npos)
        return {};
    // The breaks around the last hit bound its line: for err in "a\nbc err\n" they sit at 1 and 8,
    // giving "bc err".
    const size_t begin = tail.rfind('\n', at);
    const size_t end = tail.find('\n', at);
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    return Shortened(tail.substr(from, end == std::string::npos ? std::string::npos : end - from), limit);
}

std::string LastCapturedLine(int fd, size_t limit)
{
    std::string text = CapturedTail(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // A carriage return also ends a line, so of progress text rewritten in place only the latest
    // state is left.
    const size_t start = text.find_last_of("\r\n");
    return Shortened(start == std::string::npos ? text : text.substr(start + 1), limit);
}
