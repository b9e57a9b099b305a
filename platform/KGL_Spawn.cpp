/*
 * Starts child programs, waits for them or stops them, and collects what they print. SpawnProgram
 * does the starting for all; SpawnWithPipedOutput adds a pipe, which ReadPipedOutputs polls and
 * EndPipedChild closes before it waits for the child. A started child has to be waited for once,
 * or it stays behind as a zombie. The capture functions work on a memory file that a child can be
 * given as its stderr.
 */
#include "platform/KGL_Spawn.h"

#include "platform/KGL_Shutdown.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr size_t kCaptureTail = 4096;
} // namespace

pid_t SpawnProgram(const std::vector<std::string>& args, const SpawnFiles& files, bool ownGroup, std::string& error)
{
    if (args.empty()) {
        error = "nothing to start";
        return -1;
    }
    // posix_spawn takes pointers to non-const characters; argv points into these copies, so they
    // must stay unchanged until the call returns.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a file of its own the child reads an empty input instead of kaplo's.
    if (files.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.in, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (files.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.out, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Without a file given here the child shares kaplo's stderr.
    if (files.err >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored in a started program, so a child started during an export
    // would otherwise ignore SIGPIPE too.
    for (int signal : SignalsKaploHandles())
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // Group 0 makes the child the leader of a new group, so a Ctrl+C at the terminal no longer
        // reaches it directly.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags = short(flags | POSIX_SPAWN_SETPGROUP);
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t child = -1;
    // The first argument must be a path, as PATH is not searched. The error number is the return
    // value, not errno.
    const int spawned = posix_spawn(&child, copies[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = std::strerror(spawned);
        return -1;
    }
    return child;
}

namespace {
int EndStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGTERM (15) gives 143, the form SignalOfStatus reads back.
    return WIFSIGNALED(status) ? TerminationStatus(WTERMSIG(status)) : -1;
}
} // namespace

int WaitProgram(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return EndStatus(status);
}

int WaitProgramStoppingOnInterrupt(pid_t pid)
{
    if (pid <= 0)
        return -1;
    bool stopped = false;
    int status = 0;
    for (;;) {
        // A signal that breaks off waitpid with EINTR brings the loop back here. SIGTERM is sent
        // once, and the wait goes on until the child has ended.
        if (InterruptSignal() && !stopped) {
            StopProgram(pid);
            stopped = true;
        }
        if (waitpid(pid, &status, 0) >= 0)
            break;
        if (errno != EINTR)
            return -1;
    }
    return EndStatus(status);
}

void StopProgram(pid_t pid)
{
    if (pid > 0)
        kill(pid, SIGTERM);
}

std::string DescribeEnd(int status)
{
    // 143 becomes "signal 15" with its description, 1 becomes "status 1". A program that itself
    // exits with 143 reads the same as one ended by the signal.
    if (const int signal = SignalOfStatus(status))
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "status " + std::to_string(status);
}

bool SpawnWithPipedOutput(const std::vector<std::string>& args, PipedChild& child, std::string& error)
{
    int fds[2];
    // Close-on-exec keeps both ends out of other children; the copies made on the child's stdout
    // and stderr do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    SpawnFiles files;
    files.out = fds[1];
    files.err = fds[1];
    const pid_t pid = SpawnProgram(args, files, false, error);
    // While kaplo held a write end of its own, the reader would never see the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    child.pid = pid;
    child.fd = fds[0];
    return true;
}

std::vector<PipedOutput> ReadPipedOutputs(const std::vector<PipedChild>& children, int milliseconds)
{
    std::vector<PipedOutput> outputs(children.size());
    std::vector<pollfd> fds;
    for (const PipedChild& child : children)
        fds.push_back(pollfd{child.fd, POLLIN, 0});
    // After a timeout or a failed poll each entry is empty and not ended, so the caller can simply
    // ask again.
    if (poll(fds.data(), fds.size(), milliseconds) <= 0)
        return outputs;
    for (size_t i = 0; i < children.size(); ++i) {
        // A closed pipe is reported though only POLLIN was asked for, and the read then returns 0.
        // A child already ended has descriptor -1, which poll skips.
        if (!fds[i].revents)
            continue;
        char buffer[4096];
        const ssize_t n = read(children[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            outputs[i].text.assign(buffer, size_t(n));
        else
            outputs[i].ended = true;
    }
    return outputs;
}

int EndPipedChild(PipedChild& child)
{
    // Closed before the wait, so a child still writing gets SIGPIPE instead of blocking for ever
    // on a full pipe.
    if (child.fd >= 0)
        close(child.fd);
    child.fd = -1;
    const int status = WaitProgram(child.pid);
    // With both fields at -1, a second call closes nothing and returns -1.
    child.pid = -1;
    return status;
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

int MakeCaptureFile()
{
    return memfd_create("kaplo-messages", MFD_CLOEXEC);
}

void CloseCaptureFile(int fd)
{
    if (fd >= 0)
        close(fd);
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
    // Of 10000 bytes the last 4096 are read, from offset 5904.
    const off_t from = size > off_t(kCaptureTail) ? size - off_t(kCaptureTail) : 0;
    std::string text(size_t(size - from), '\0');
    // The child's stderr shares this descriptor's offset; pread leaves it at the end, where the
    // next write belongs.
    const ssize_t got = pread(fd, text.data(), text.size(), from);
    text.resize(got > 0 ? size_t(got) : 0);
    return text;
}

std::string Shortened(std::string line, size_t limit)
{
    // The dots come on top of the limit, so a shortened line is up to three characters longer.
    if (line.size() > limit)
        line = line.substr(0, limit) + "...";
    return line;
}
} // namespace

std::string CapturedLineWith(int fd, const std::string& text, size_t limit)
{
    const std::string tail = CapturedTail(fd);
    // The last occurrence wins, and one further back than the tail is not found.
    const size_t at = tail.rfind(text);
    if (at == std::string::npos)
        return {};
    // In "a\nfoo bar\n" a search for "bar" finds breaks at 1 and 9, which gives "foo bar".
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
    // A carriage return counts as a line break, so of a progress line redrawn in place only the
    // last state is returned.
    const size_t start = text.find_last_of("\r\n");
    return Shortened(start == std::string::npos ? text : text.substr(start + 1), limit);
}
