#include "platform/KGL_UserData.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string UserDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && fs::path(data).is_absolute())
        return (fs::path(data) / "kaplo").string();
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute())
        return (fs::path(home) / ".local" / "share" / "kaplo").string();
    return "";
}
