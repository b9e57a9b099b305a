// The folders' layering as the sources show it: SDL (its headers, its calls, ImGui's SDL back end)
// is used only in platform/; the program and the engine side reach windows and input through it.
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// An include of an SDL header or of ImGui's SDL back end, or a use of an SDL name (SDL_..., SDLK_...).
const std::regex kSdlUse(
    R"(#\s*include\s*[<"](SDL2?/|SDL[_.]|backends/imgui_impl_sdl)|\bSDLK?_[A-Za-z0-9]|ImGui_ImplSDL)");

// Every line of the folder's sources that uses SDL, as "path:line: text".
std::vector<std::string> SdlUses(const std::string& folder)
{
    std::vector<std::string> uses;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(SourcePath(folder))) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (std::regex_search(line, kSdlUse))
                uses.push_back(folder + "/" + fs::relative(entry.path(), SourcePath(folder)).string() + ":" +
                               std::to_string(number) + ": " + line);
    }
    return uses;
}
} // namespace

TEST(Layering, NoFolderButPlatformUsesSdl)
{
    ASSERT_FALSE(SdlUses("platform").empty()) << "the pattern finds nothing even where SDL is used";
    for (const char* folder : {"analysis", "app", "authoring", "common", "engine", "export", "import", "object3d", "particles", "pic2d", "run", "scene3d", "studio", "tools"}) {
        ASSERT_TRUE(fs::is_directory(SourcePath(folder))) << folder;
        for (const std::string& use : SdlUses(folder))
            ADD_FAILURE() << use;
    }
}
