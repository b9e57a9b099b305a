#pragma once
// Runs one of the build's programs for the music tests and collects what it printed.
#include <string>

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // stdout
    std::string err;  // stderr
};

// Runs BinPath(program) with the arguments (each single-quoted for the shell).
ProgramRun RunProgram(const std::string& program, const std::string& arguments);
