#pragma once
// The command line of kaplo: every option is checked; anything malformed
// makes the program print the usage and exit with status 2.
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"

#include <cstdint>
#include <string>

enum class CommandLineOutcome { Run, Help, Version, Usage };

struct CommandLine {
    CommandLineOutcome outcome = CommandLineOutcome::Run;
    std::string error;  // with Usage: what was wrong, one line
    DisplayOptions display;
    RunOptions run;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);
const char* UsageText();
