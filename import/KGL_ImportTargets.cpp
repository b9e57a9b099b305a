/*
 * Ties the short names an import is given to the production's files through fixed tables. Scene
 * and picture paths and the styled object names come from shared constants; the short names,
 * layouts and side limits are set here. An unknown name gives nullptr or an empty list, which the
 * caller has to check for. Returned pointers refer to static data that the caller does not own.
 */
#include "import/KGL_ImportTargets.h"

#include "engine/KGL_Production.h"

#include <iterator>

namespace {
constexpr const char* kSlots[] = {"drim", "day", "sad", "stun"};  // the order of kSceneFiles
// stun styles the first four pieces only (p1 .. p4).
constexpr size_t kStunPieces = 4;
constexpr int kOverlaySide = 1024;

constexpr PictureTarget kPictureTargets[] = {
    {"load", kLoadingPicturePath, 2, PictureLayout::Columns, 512},
    {"logo_h", kLogoH.file, kLogoH.pieces, PictureLayout::Columns, 256},
    {"logo_d", kLogoD.file, kLogoD.pieces, PictureLayout::Columns, 256},
    {"over", kOverPath, kOverLayers, PictureLayout::FirstLayer, kOverlaySide},
    {"over2", kPlanePicturePaths[0], 1, PictureLayout::FirstLayer, kOverlaySide},
    {"over3", kPlanePicturePaths[1], 1, PictureLayout::FirstLayer, kOverlaySide},
    {"over4", kPlanePicturePaths[2], 1, PictureLayout::FirstLayer, kOverlaySide},
};
} // namespace

const char* SceneSlotPath(const std::string& slot)
{
    // The index found in kSlots is used on kSceneFiles, so a slot added to one needs its file at
    // the same place in the other.
    for (size_t i = 0; i < std::size(kSlots); ++i)
        if (slot == kSlots[i])
            return kSceneFiles[i];
    return nullptr;
}

std::vector<std::string> SceneSlotNames()
{
    return {std::begin(kSlots), std::end(kSlots)};
}

const PictureTarget* FindPictureTarget(const std::string& name)
{
    for (const PictureTarget& t : kPictureTargets)
        if (name == t.name)
            return &t;
    return nullptr;
}

std::vector<std::string> PictureTargetNames()
{
    std::vector<std::string> names;
    for (const PictureTarget& t : kPictureTargets)
        names.push_back(t.name);
    return names;
}

const char* SpritesPath()
{
    return kParticlePicturesPath;
}

std::vector<std::string> StyledNames(const std::string& slot)
{
    if (slot == "drim")
        return {std::begin(kCrystalNames), std::end(kCrystalNames)};
    if (slot == "day" || slot == "sad")
        return {std::begin(kPieceNames), std::end(kPieceNames)};
    // Takes the leading names of kPieceNames, which must hold at least kStunPieces of them.
    if (slot == "stun")
        return {std::begin(kPieceNames), std::begin(kPieceNames) + kStunPieces};
    return {};
}

const char* ImportRecordPath()
{
    return "escena/imports.json";
}
