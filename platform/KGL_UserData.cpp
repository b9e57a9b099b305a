/*
 * Builds per-user folder paths from the environment anew on each call, without touching the disk.
 */
#include "platform/KGL_UserData.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
std::string UserFolder(const char* variable, const fs::path& withinHome)
{
    const char* set = std::getenv(variable);
    // A relative or empty value counts as unset: XDG_CACHE_HOME=tmp with HOME=/home/u gives
    // /home/u/.cache/kaplo.
    if (set && fs::path(set).is_absolute())
        return (fs::path(set) / "kaplo").string();
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute())
        return (fs::path(home) / withinHome / "kaplo").string();
    return "";
}
} // namespace

std::string UserDataFolder()
{
    return UserFolder("XDG_DATA_HOME", fs::path(".local") / "share");
}

std::string UserCacheFolder()
{
    return UserFolder("XDG_CACHE_HOME", ".cache");
}
