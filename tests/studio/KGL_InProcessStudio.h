#pragma once
// A studio run in the test's own process on a headless GL context of 160x120, without sound, on
// the step clock, in the production's folder (the working folder while it is open, as kaplo runs).
#include "platform/KGL_HeadlessGL.h"
#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioMusic.h"

#include <filesystem>
#include <memory>
#include <string>

class InProcessStudio {
public:
    InProcessStudio() = default;
    ~InProcessStudio();
    InProcessStudio(const InProcessStudio&) = delete;
    InProcessStudio& operator=(const InProcessStudio&) = delete;

    // Opens the studio on the production in `data` with `setup` (its display, sound and studio
    // fields are set here), paused; false when no GL context could be made.
    bool Open(const std::filesystem::path& data, StudioSetup setup);
    // Runs one control line and settles the seek it asked for; the answer.
    std::string Run(const std::string& line);
    Studio& Get() { return *studio; }

private:
    std::filesystem::path previous;
    HeadlessGL gl;
    std::unique_ptr<StudioMusic> music;
    std::unique_ptr<Studio> studio;
};
