#include "bench/KGL_BenchRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The high-water mark of the process's own memory, from /proc; 0 once it has exited.
double ResidentPeakBytes(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return 0.0;
    char line[256];
    double kilobytes = 0.0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1)
            break;
    std::fclose(f);
    return kilobytes * 1024.0;
}

// Waits until the forked child has replaced itself by exec (the close-on-exec end of the pipe
// closes) or has died first. Before exec the child is a copy of the benchmark program, whose
// resident memory would count as the run's own.
void WaitForExec(int pipeRead)
{
    char byte = 0;
    while (read(pipeRead, &byte, 1) < 0 && errno == EINTR) {
    }
    close(pipeRead);
}

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}
} // namespace

std::string KaploBesideBench()
{
    std::error_code error;
    const fs::path kaplo = fs::read_symlink("/proc/self/exe", error).parent_path() / "kaplo";
    return error || !fs::exists(kaplo) ? std::string() : kaplo.string();
}

// The peak is read from the child's own memory once it runs the program (the high-water mark
// starts afresh at exec) until it ends: the exit rusage would also count the benchmark's memory,
// which the forked child had before exec. The processor time is the exit rusage's.
WholeRun RunProgram(const std::vector<std::string>& args, const std::string& inputPath, bool quiet)
{
    WholeRun result;
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int execPipe[2];
    if (words.empty() || pipe2(execPipe, O_CLOEXEC) != 0)
        return result;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(execPipe[0]);
        // In the child only the descriptors matter: /dev/null over stdout (and stderr when quiet).
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            if (quiet)
                dup2(devNull, STDERR_FILENO);
            dup2(devNull, STDIN_FILENO);
            close(devNull);
        }
        if (!inputPath.empty()) {
            const int in = open(inputPath.c_str(), O_RDONLY);
            if (in < 0)
                _exit(126);
            dup2(in, STDIN_FILENO);
            close(in);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(execPipe[1]);
    if (pid < 0) {
        close(execPipe[0]);
        return result;
    }
    WaitForExec(execPipe[0]);
    int status = 0;
    pid_t ended = 0;
    rusage usage{};
    while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        result.peakBytes = std::max(result.peakBytes, ResidentPeakBytes(pid));
        usleep(20000);
    }
    if (ended < 0)
        return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.ran = result.status == 0;
    return result;
}

WholeRun RunKaploHeadless(const std::string& data, const std::vector<std::string>& extra, bool quiet)
{
    const std::string kaplo = KaploBesideBench();
    if (kaplo.empty())
        return {};
    std::vector<std::string> words = {kaplo, "--headless", "--data", data};
    words.insert(words.end(), extra.begin(), extra.end());
    return RunProgram(words, "", quiet);
}
