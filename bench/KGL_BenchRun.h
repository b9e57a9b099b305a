#pragma once
// A program run by a benchmark, timed: its wall time, the processor time it and its children
// used, and its peak resident memory.
#include <string>
#include <vector>

struct WholeRun {
    bool ran = false;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // user + system time of the program and the children it waited for
    double peakBytes = 0.0;
    int status = -1;
};

// args[0] (a path) with the rest as its arguments, its stdin from `inputPath` (empty: /dev/null),
// its stdout on /dev/null and its stderr too when quiet.
WholeRun RunProgram(const std::vector<std::string>& args, const std::string& inputPath = "", bool quiet = false);
// kaplo --headless (the kaplo beside this program) with the given data and extra arguments.
WholeRun RunKaploHeadless(const std::string& data, const std::vector<std::string>& extra, bool quiet = false);
// The kaplo program beside this one; empty when there is none.
std::string KaploBesideBench();
