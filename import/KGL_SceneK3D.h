#pragma once
// A sampled source scene as a K3D scene the engine's reader takes as it is: objects with
// their tracks (a rigid motion as position and rotation keys, any other as morph keys), one
// material with one picture per source material, cameras with position, target and field of
// view per frame, point lights with their positions. Every K3D rule is kept or the scene is
// refused: the first camera's name begins with "Camera" and no name before it holds those
// bytes, and every count stays within what the reader and the engine hold.
#include "import/KGL_SceneSource.h"
#include "scene3d/KGL_K3DWriter.h"

#include <string>
#include <vector>

// One line each: what the engine cannot show of the scene, and what was changed to fit.
struct SceneNotes {
    std::vector<std::string> dropped;  // a roll that changes, lights beyond the GL lights
    std::vector<std::string> changed;  // a name cut, the first camera renamed, a motion as morph keys
};

// The K3D file's bytes; false with one line saying why (and no bytes) when the scene cannot
// be one.
bool SceneToK3D(const SourceScene& source, std::vector<uint8_t>& bytes, SceneNotes& notes, std::string& problem);

// The textures' side limit: each picture is scaled to a power-of-two square within it.
inline constexpr int kImportTextureSide = 1024;
// The engine lights at most this many lights of a scene (the GL lights).
inline constexpr size_t kImportShownLights = 8;
