#include "platform/KGL_ControlInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kLongestLine = 4096;  // a longer line is cut here and answered as a command
}

ControlInput::~ControlInput()
{
    if (ownsDescriptor && fd >= 0)
        close(fd);
}

bool ControlInput::Open(const std::string& path, std::string& error)
{
    if (path == "-") {
        fd = STDIN_FILENO;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && mkfifo(path.c_str(), 0600) != 0) {
        error = "cannot make the control pipe " + path + ": " + std::strerror(errno);
        return false;
    }
    // Opened for writing too, so the pipe stays open between the programs that write to it.
    fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the control pipe " + path + ": " + std::strerror(errno);
        return false;
    }
    ownsDescriptor = true;
    return true;
}

void ControlInput::ReadAvailable()
{
    if (fd < 0 || ended)
        return;
    char chunk[1024];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            pending.append(chunk, static_cast<size_t>(got));
            continue;
        }
        if (got == 0)
            ended = true;
        return;  // nothing more now (EAGAIN), the end, or an error
    }
}

bool ControlInput::TakeLine(std::string& line)
{
    ReadAvailable();
    size_t newline = pending.find('\n');
    if (newline == std::string::npos) {
        if (pending.size() < kLongestLine && !(ended && !pending.empty()))
            return false;
        newline = std::min(pending.size(), kLongestLine);
        line = pending.substr(0, newline);
        pending.erase(0, newline);
        return true;
    }
    line = pending.substr(0, newline);
    pending.erase(0, newline + 1);
    return true;
}

void ControlInput::Wait(int milliseconds) const
{
    if (fd < 0 || ended) {
        poll(nullptr, 0, milliseconds);
        return;
    }
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, 1, milliseconds);
}
