#include "platform/KGL_ControlInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kChunk = 16384;  // read at most this much at once

bool IsFifo(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Anything already at the path counts as success, pipe or not, so callers that need a real pipe
// ask IsFifo afterwards.
bool MakeFifo(const std::string& path, std::string& error)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 || mkfifo(path.c_str(), 0600) == 0)
        return true;
    error = "cannot make the control pipe " + path + ": " + std::strerror(errno);
    return false;
}

// Opened for reading and writing, so the pipe stays open whoever comes and goes on the other side.
int OpenBothEnds(const std::string& path, std::string& error)
{
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        error = "cannot open the control pipe " + path + ": " + std::strerror(errno);
    return fd;
}

// A reading end only: its reads see the end of the input each time every writer has left.
int OpenReadingEnd(const std::string& path, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        error = "cannot open the control pipe " + path + ": " + std::strerror(errno);
    return fd;
}
} // namespace

ControlInput::~ControlInput()
{
    if (ownsDescriptor && fd >= 0)
        close(fd);
    if (holdFd >= 0)
        close(holdFd);
    if (answersFd >= 0)
        close(answersFd);
}

bool ControlInput::Open(const std::string& path, std::string& error)
{
    if (path == "-") {
        fd = STDIN_FILENO;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }
    if (!MakeFifo(path, error))
        return false;
    if (!IsFifo(path)) {
        fd = OpenBothEnds(path, error);
        ownsDescriptor = fd >= 0;
        return fd >= 0;
    }
    // Two reading ends: one kept, so a writer never waits for a reader nor writes to none;
    // the other read, so each time the writers have all gone its read says so.
    holdFd = OpenReadingEnd(path, error);
    fd = holdFd >= 0 ? OpenReadingEnd(path, error) : -1;
    if (fd < 0)
        return false;
    ownsDescriptor = true;
    pipePath = path;
    const std::string answers = path + ".out";
    if (MakeFifo(answers, error) && IsFifo(answers)) {
        answersFd = OpenBothEnds(answers, error);
        if (answersFd >= 0)
            answersPath = answers;
    }
    if (answersFd < 0)
        std::fprintf(stderr, "kaplo: no answers pipe beside %s; the answers go to stdout only\n", path.c_str());
    error.clear();
    return true;
}

// One bounded read; false when nothing came.
bool ControlInput::ReadChunk()
{
    if (fd < 0 || ended)
        return false;
    char chunk[kChunk];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
        pending.append(chunk, static_cast<size_t>(got));
        return true;
    }
    if (got == 0 && holdFd >= 0) {
        ReopenAfterTheWritersLeft();
        return writersLeft;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        ended = true;
    return false;
}

// The named pipe has no writer: a line left unfinished is cut off, and a fresh reading end
// waits for the next writer (the old one would report the hang-up to every poll).
void ControlInput::ReopenAfterTheWritersLeft()
{
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0 || !(entry.revents & POLLHUP))
        return;  // no writer has come and gone since this end was opened
    writersLeft = !pending.empty() || overlong;
    std::string error;
    const int fresh = OpenReadingEnd(pipePath, error);
    if (fresh < 0)
        return;
    close(fd);
    fd = fresh;
}

// A line from what was read, when a whole one is there.
bool ControlInput::TakeFramedLine(ControlLine& line)
{
    const size_t newline = pending.find('\n');
    const bool complete = newline != std::string::npos;
    if (!complete && writersLeft) {
        line = ControlLine{};
        line.cutOff = true;
        pending.clear();
        overlong = writersLeft = false;
        return true;
    }
    const size_t length = complete ? newline : pending.size();
    if (!complete && length > kLongestControlLine) {
        overlong = true;  // its end is still to come: drop what came so far
        pending.clear();
    }
    if (!complete && !(ended && (!pending.empty() || overlong)))
        return false;
    line.tooLong = overlong || length > kLongestControlLine;
    line.text = line.tooLong ? std::string() : pending.substr(0, length);
    pending.erase(0, complete ? newline + 1 : length);
    overlong = false;
    return true;
}

bool ControlInput::TakeLine(ControlLine& line)
{
    if (TakeFramedLine(line))
        return true;
    // The read that finds the end of the input returns false, so an unfinished last line is handed
    // over by the next call.
    return ReadChunk() && TakeFramedLine(line);
}

void ControlInput::WriteAnswerPipe(const std::string& line)
{
    if (answersFd < 0)
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (write(answersFd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
            return;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return;
        char dropped[kChunk];  // full: nobody reads; the oldest answers make room
        if (read(answersFd, dropped, sizeof dropped) <= 0)
            return;
    }
}

void ControlInput::Answer(const std::string& answer)
{
    // An answer may be several lines (`marks`), each cut to the longest line the channel takes.
    std::string line;
    // With <= an empty answer still sends one bare newline. For "a\nb" start goes 0, 2, 4 and the
    // loop stops past size 3.
    for (size_t start = 0; start <= answer.size();) {
        size_t end = answer.find('\n', start);
        end = end == std::string::npos ? answer.size() : end;
        line += answer.substr(start, std::min(end - start, kLongestControlLine - 1)) + '\n';
        start = end + 1;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    WriteAnswerPipe(line);
}

void ControlInput::Wait(int milliseconds)
{
    if (pending.find('\n') != std::string::npos)
        return;
    // poll would report an ended input as ready at once, so the time is slept through instead.
    if (fd < 0 || ended) {
        poll(nullptr, 0, milliseconds);
        return;
    }
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, 1, milliseconds);
}
