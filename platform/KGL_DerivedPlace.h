#pragma once
// Where kaplo keeps what it makes from a production (the studio's saves, the music's analysis, a
// --music song turned into an MP3): beside the production when its folder may be written and it
// is not the build's generated production (which the next build makes again); otherwise in this
// production's folder among the user's own: the user's cache for what can be made again
// ($XDG_CACHE_HOME/kaplo/NAME-KEY, ~/.cache/kaplo/NAME-KEY by default), the user's data for the
// author's own work ($XDG_DATA_HOME/kaplo/NAME-KEY, ~/.local/share/kaplo/NAME-KEY by default).
// NAME is the production folder's name, KEY a hash of its whole path, so two productions never
// share one.
#include <string>

// Written by the generator into the folder it made: that folder's own path, one line. A copy of
// the folder carries it too, naming the folder it was copied from, so the copy is the author's.
inline constexpr const char* kGeneratedMarkerPath = ".kaplo-generated";

enum class Derived {
    Cache,  // made again when lost: the music's analysis, a song turned into an MP3
    Work,   // the author's own: the studio's saves
};

// What decides whether a production's folder keeps what is made from it.
struct ProductionFolderFacts {
    bool writable = true;    // the folder and the one its files lie in take new files
    bool generated = false;  // the build's generated production
};

struct DerivedPlace {
    std::string folder;         // the production's folder, or its folder among the user's
    bool inUserFolder = false;  // the production cannot keep it: the user's folder does
};

// The rule: `productionFolder` when the facts let it keep what is made, else `userFolder`
// (this production's, UserProductionFolder) — unless that is "", when there is nowhere else.
DerivedPlace ChooseDerivedPlace(const std::string& productionFolder, const ProductionFolderFacts& facts,
                                const std::string& userFolder);
// The folder of one production among the user's ("BASE/NAME-KEY"); "" when `userBase` is "".
std::string UserProductionFolder(const std::string& userBase, const std::string& productionFolder);
// True when productionFolder is the one the generator made there (its marker names it).
bool IsGeneratedProduction(const std::string& productionFolder);
// The facts on disk: `productionFolder` and its `filesFolder` (relative to it) take new files,
// and whether it is the generated production.
ProductionFolderFacts FactsOfProductionFolder(const std::string& productionFolder, const std::string& filesFolder);
// The user's folder for that kind of file ("" when the environment says none): UserCacheFolder()
// or UserDataFolder().
std::string UserFolderFor(Derived kind);

// Where the files of `kind` made from the production in `productionFolder` go (its files in
// `filesFolder` within it). The user's folder is not made here.
DerivedPlace DerivedFolderOf(const std::string& productionFolder, const std::string& filesFolder, Derived kind);
