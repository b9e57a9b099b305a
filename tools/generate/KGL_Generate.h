#pragma once
// The production generator: every file the player reads, made from code.
#include "scene3d/KGL_K3DWriter.h"
#include "tools/makers/KGL_Picture.h"

#include <cstdint>
#include <string>
#include <vector>

// A named file's bytes, ready to be written under escena/.
struct GeneratedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The textures the 3D scenes share (power-of-two sizes).
Picture NebulaSky(int size, Colour deep, Colour glow, uint32_t seed);
Picture NeonGrid(int size, Colour line, Colour ground, int cells);
Picture StudioEnvironment(int size, Colour top, Colour bottom, Colour hot);
Picture Iridescent(int size, uint32_t seed);
Picture Dunes(int size, Colour light, Colour dark, uint32_t seed);
Picture Panels(int size, Colour base, Colour glow, uint32_t seed);
Picture SunsetEnvironment(int size);
Picture Caustics(int size, Colour base, Colour light, uint32_t seed);
Picture Stripes(int size, Colour a, Colour b, int count);

// The picture files: load, logo_h, logo_d, over, over2..over4, part (K2D) and raw, raw2 (JPEG).
// False with a message in problem when a writer refuses.
bool MakePictureFiles(std::vector<GeneratedFile>& files, std::string& problem);
// The set-up dialog's 420 × 165 picture, RGB top row first.
Picture DialogPicture();

// The four scenes.
K3DScene MakeDrim();
K3DScene MakeDay();
K3DScene MakeSad();
K3DScene MakeStun();
bool MakeSceneFiles(std::vector<GeneratedFile>& files, std::string& problem);

// The music (MP3) and the timeline compiled to the marks file.
bool MakeMusicFile(std::vector<GeneratedFile>& files, std::string& problem);
bool MakeTimelineFile(const std::string& timelineText, std::vector<GeneratedFile>& files, std::string& problem);
