/*
 * Runs a built program through the shell, taking its stdout from a pipe and its stderr from a
 * temporary file.
 */
#include "tests/engine/KGL_MusicPrograms.h"

#include "tests/support/KGL_TestGL.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

ProgramRun RunProgram(const std::string& program, const std::string& arguments)
{
    ProgramRun run;
    const std::string errPath = TempPath(program + ".err");
    const std::string command = "'" + BinPath(program) + "' " + arguments + " 2>'" + errPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // The status is still -1 here and both texts are empty.
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    // Waits for the program to end, so its error file is complete when read.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    return run;
}
