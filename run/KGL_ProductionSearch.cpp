/*
 * Looks for the folder that holds the production, trying candidates in order and stopping at the
 * first hit. Each folder tried is recorded in the search result, from which the failure message is
 * built.
 */
#include "run/KGL_ProductionSearch.h"

#include "engine/KGL_Production.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
bool HoldsProduction(const fs::path& dir)
{
    // With the error code passed in, a folder that cannot be examined counts as not holding the
    // production instead of throwing.
    std::error_code error;
    return fs::is_directory(dir / kProductionFolder, error);
}

// Tries one folder; true when it holds the production.
bool LookIn(ProductionSearch& search, const fs::path& dir)
{
    // Shortens the path as text: /opt/bin/../production is shown as /opt/production.
    const std::string shown = dir.lexically_normal().string();
    search.looked.push_back(shown);
    if (!HoldsProduction(dir))
        return false;
    search.found = shown;
    return true;
}
} // namespace

ProductionSearch FindProduction(const std::string& dataDir, const std::string& workingDir,
                                const std::string& executable)
{
    ProductionSearch search;
    if (!dataDir.empty()) {
        LookIn(search, dataDir);
        return search;
    }
    // Without an executable path there is no program folder to search from, so the search ends
    // here.
    if (LookIn(search, workingDir) || executable.empty())
        return search;
    const fs::path programDir = fs::path(executable).parent_path();
    if (!LookIn(search, programDir / ".." / "production"))
        LookIn(search, programDir / ".." / "share" / "kaplo");
    return search;
}

std::string OwnExecutablePath()
{
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

std::string NoProductionMessage(const ProductionSearch& search)
{
    std::string places;
    for (size_t i = 0; i < search.looked.size(); ++i) {
        // Three places read "a, b or c".
        if (i > 0)
            places += i + 1 == search.looked.size() ? " or " : ", ";
        places += search.looked[i];
    }
    return "kaplo: no production found (no escena/ folder in " + places +
           "); use --data DIR to name the folder that holds escena/";
}
