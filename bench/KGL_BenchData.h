#pragma once
// Where the benchmarks find the generated production: KAPLO_DATA when set, otherwise
// build/production beside the bin/ folder this program runs from.
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string ProductionDir()
{
    if (const char* dir = std::getenv("KAPLO_DATA"))
        return dir;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("production") : (exe.parent_path().parent_path() / "production").string();
}
