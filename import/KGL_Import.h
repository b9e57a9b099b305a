#pragma once
// import/: the way in for scenes and pictures made in other tools.
// The way in for scenes and pictures made in other tools: a 3D file into a scene slot's K3D, a picture into a picture scene or an overlay, a folder of pictures into the particle sprites; each written whole or not at all, and recorded in escena/imports.json.
#include "import/KGL_SceneSource.h"

#include <string>
#include <vector>

// What an import wrote and what it left out.
struct ImportReport {
    std::string written;               // the file, relative to the production's folder
    std::string what;                  // one line: what the file now holds
    std::vector<std::string> dropped;  // one line each: what was left out
    std::vector<std::string> changed;  // one line each: what was changed to fit (a name cut, a camera renamed)
};

// The source as slot drim, day, sad or stun of the production in folder `production`.
// False with one line saying why, and nothing written, when it cannot be a scene the
// engine loads as it stands.
bool ImportScene(const std::string& production, const std::string& source, const std::string& slot,
                 const SceneSampling& sampling, ImportReport& report, std::string& problem);
// A PNG or JPEG picture as the picture target `name` (load, logo_h, logo_d, over, over2 ..).
bool ImportPicture(const std::string& production, const std::string& source, const std::string& name,
                   ImportReport& report, std::string& problem);
// The PNG and JPEG pictures of a folder (1 to 3, in name order) as the particle sprites.
bool ImportSprites(const std::string& production, const std::string& folder, ImportReport& report,
                   std::string& problem);
