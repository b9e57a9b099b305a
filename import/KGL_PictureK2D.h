#pragma once
// Pictures as the K2D files of the production hold them: a picture scene cut into its
// pieces, an overlay picture, or up to three particle sprites of 32 x 32, each record a
// power-of-two square JPEG as the GL 1.1 uploads of the picture loaders need.
#include "import/KGL_ImportPicture.h"
#include "import/KGL_ImportTargets.h"

#include <cstdint>
#include <string>
#include <vector>

// The file for the target from one picture; `current` is the target's file as it is (empty
// when there is none), whose other layers a first-layer target keeps. False with the reason.
bool PictureToK2D(const RgbPicture& picture, const std::string& label, const PictureTarget& target,
                  const std::vector<uint8_t>& current, std::vector<uint8_t>& bytes, std::string& problem);
// The particle file from one to three pictures (the particles draw with the last).
bool SpritesToK2D(const std::vector<RgbPicture>& pictures, const std::vector<std::string>& labels,
                  std::vector<uint8_t>& bytes, std::string& problem);
