// Fuzz target: the control channel as kaplo reads it. The input goes through a real named
// pipe into the control input in the pieces the pipe takes, is framed into lines and every
// line is read as a command. The lines must be the input's own lines, framed the same
// however the bytes arrived (a line too long marked, never cut), and every line gives a
// command or a reason, never both.
#include "fuzz/KGL_FuzzTarget.h"

#include "platform/KGL_ControlInput.h"
#include "studio/KGL_ControlCommand.h"
#include "studio/KGL_StudioCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {
// The pipe and the control input reading it, made once for the whole run.
struct ControlPipe {
    ControlPipe()
    {
        path = "/tmp/kaplo-fuzz-control-" + std::to_string(getpid());
        unlink(path.c_str());
        std::string error;
        if (!input.Open(path, error))
            std::abort();
        writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::abort();
        unlink(path.c_str());
        unlink((path + ".out").c_str());
    }
    std::string path;
    ControlInput input;
    int writer = -1;
};

// The lines as the input holds them; the last one ends at the end of the input.
std::vector<std::string_view> ExpectedLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t newline; (newline = bytes.find('\n', start)) != std::string_view::npos; start = newline + 1)
        lines.push_back(bytes.substr(start, newline - start));
    return lines;
}

void Check(const ControlLine& line, std::string_view expected)
{
    if (line.tooLong != (expected.size() > kLongestControlLine))
        std::abort();
    if (!line.tooLong && line.text != expected)
        std::abort();
    if (line.tooLong)
        return;
    const ControlCommand command = ParseControlLine(line.text);
    if (command.row && !command.error.empty())
        std::abort();
    if (command.error.size() > 400)  // what an answer echoes is shortened
        std::abort();
    if (command.row && FindCommand(command.row->name) != command.row)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ControlPipe pipe;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes += '\n';  // every input ends its last line, so the next one starts clean
    const std::vector<std::string_view> expected = ExpectedLines(bytes);
    size_t written = 0, taken = 0;
    ControlLine line;
    while (taken < expected.size()) {
        if (written < bytes.size()) {
            const ssize_t n = write(pipe.writer, bytes.data() + written, bytes.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
        }
        while (pipe.input.TakeLine(line)) {
            if (taken >= expected.size())
                std::abort();
            Check(line, expected[taken++]);
        }
    }
    return 0;
}
