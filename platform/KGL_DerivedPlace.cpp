/*
 * Decides whether files derived from a production go in its own folder or in one kept per user.
 * DerivedFolderOf gathers the facts about the production folder, builds the user folder for the
 * kind wanted and lets ChooseDerivedPlace pick between them. The user folder's name carries a hash
 * of the production's whole path, so two productions with the same folder name stay apart.
 */
#include "platform/KGL_DerivedPlace.h"

#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_UserData.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
std::string WholePath(const std::string& path)
{
    std::error_code code;
    // Links and dots are resolved even when the path's tail does not exist, so different spellings
    // of one folder hash alike.
    const fs::path whole = fs::weakly_canonical(fs::absolute(path, code), code);
    return code ? fs::absolute(path).lexically_normal().string() : whole.string();
}
} // namespace

DerivedPlace ChooseDerivedPlace(const std::string& productionFolder, const ProductionFolderFacts& facts,
                                const std::string& userFolder)
{
    // A generated production goes to the user folder even when writable; with no user folder, its
    // own is returned even when read-only.
    if ((facts.writable && !facts.generated) || userFolder.empty())
        return {productionFolder, false};
    return {userFolder, true};
}

std::string UserProductionFolder(const std::string& userBase, const std::string& productionFolder)
{
    if (userBase.empty())
        return "";
    const std::string whole = WholePath(productionFolder);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : whole)
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    std::string name = fs::path(whole).filename().string();
    // The root folder, for one, has no last component to take a name from.
    if (name.empty())
        name = "production";
    return (fs::path(userBase) / (name + "-" + key)).string();
}

bool IsGeneratedProduction(const std::string& productionFolder)
{
    std::ifstream in(fs::path(productionFolder) / kGeneratedMarkerPath);
    std::string named;
    if (!in || !std::getline(in, named) || named.empty())
        return false;
    // The marker counts only while its first line names this very folder: one copied elsewhere
    // along with its production is ignored.
    std::error_code code;
    return fs::equivalent(named, productionFolder, code) && !code;
}

ProductionFolderFacts FactsOfProductionFolder(const std::string& productionFolder, const std::string& filesFolder)
{
    ProductionFolderFacts facts;
    facts.writable = CanCreateFilesIn(productionFolder) &&
                     CanCreateFilesIn((fs::path(productionFolder.empty() ? "." : productionFolder) / filesFolder).string());
    facts.generated = IsGeneratedProduction(productionFolder.empty() ? "." : productionFolder);
    return facts;
}

std::string UserFolderFor(Derived kind)
{
    return kind == Derived::Cache ? UserCacheFolder() : UserDataFolder();
}

DerivedPlace DerivedFolderOf(const std::string& productionFolder, const std::string& filesFolder, Derived kind)
{
    return ChooseDerivedPlace(productionFolder, FactsOfProductionFolder(productionFolder, filesFolder),
                              UserProductionFolder(UserFolderFor(kind), productionFolder));
}
