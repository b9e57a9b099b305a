#pragma once
// Where an import lands in the production: the four scene slots, the picture scenes and
// overlay pictures with the layout the set-up gives them, the particle sprites, and the
// object names the set-up script styles in each scene.
#include <string>
#include <vector>

// How a picture scene's file holds one picture.
enum class PictureLayout {
    Columns,     // cut into `pieces` columns side by side, one record each
    FirstLayer,  // record 0 of a file of `pieces` layers; the file's other layers are kept
};

struct PictureTarget {
    const char* name;
    const char* path;  // relative to the production's folder
    int pieces;
    PictureLayout layout;
    int side;  // the largest side of a record's picture (a power of two)
};

// The scene file of slot drim, day, sad or stun; nullptr for any other name.
const char* SceneSlotPath(const std::string& slot);
// The slots, in the order the set-up loads them.
std::vector<std::string> SceneSlotNames();
// The picture target of that name; nullptr when there is none.
const PictureTarget* FindPictureTarget(const std::string& name);
std::vector<std::string> PictureTargetNames();
// The particle sprites' file.
const char* SpritesPath();
// The object names the production's set-up gives properties to in the slot's scene.
std::vector<std::string> StyledNames(const std::string& slot);
// The record of every import, beside the files it wrote.
const char* ImportRecordPath();
