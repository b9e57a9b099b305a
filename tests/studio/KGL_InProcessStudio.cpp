/*
 * Builds a studio inside the test process in order of dependency (working folder, GL context,
 * music, studio) and takes it down in reverse. Run and Get dereference the studio, so they need an
 * Open that returned true.
 */
#include "tests/studio/KGL_InProcessStudio.h"

#include "studio/KGL_StudioCommands.h"

InProcessStudio::~InProcessStudio()
{
    studio.reset();
    music.reset();
    gl.Destroy();
    if (!previous.empty())
        std::filesystem::current_path(previous);
}

bool InProcessStudio::Open(const std::filesystem::path& data, StudioSetup setup)
{
    previous = std::filesystem::current_path();
    std::filesystem::current_path(data);
    // On failure the working folder has already changed and the studio is still null; the
    // destructor restores the folder.
    if (!gl.Create(160, 120))
        return false;
    setup.display.screenWidth = 160;
    setup.display.screenHeight = 120;
    setup.display.useSound = 0;
    setup.studio = true;
    music = std::make_unique<StudioMusic>(MakeStepTransport());
    studio = std::make_unique<Studio>(setup, *music, gl.Frame());
    studio->Start(false);
    return true;
}

std::string InProcessStudio::Run(const std::string& line)
{
    const std::string answer = RunCommandLine(*studio, line);
    studio->Settle();
    return answer;
}
