#pragma once
// What the four scene builders share: materials from pictures,
// cameras and lights on looping tracks, and the standing light that makes
// the fixed-function lighting read as a lamp beside the viewer.
#include "scene3d/KGL_K3DWriter.h"
#include "tools/makers/KGL_MeshK3D.h"
#include "tools/makers/KGL_Picture.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr float kTau = 6.28318530718f;

// One texture (list byte 0) or, with env, a list of two: slot 0 the base, slot 1 the environment.
K3DMaterial TextureMaterial(const std::string& name, Colour specular, Colour diffuse, const Picture& base,
                            const Picture* env = nullptr);

using PathFn = std::function<Vec3(float)>;
// A camera on looping position and target tracks; with fov, a field-of-view track in degrees.
K3DCamera LoopCamera(const std::string& name, int keys, const PathFn& eye, const PathFn& target,
                     const std::function<float(float)>* fovDegrees = nullptr, float roll = 0.0f);
K3DLight StandingLight(const Vec3& position, Colour colour);
K3DLight MovingLight(Colour colour, int keys, const PathFn& path);

// A point on an ellipse about centre: angle a (radians), radii rx, ry, height z.
Vec3 Ellipse(const Vec3& centre, float a, float rx, float ry, float z);
// An object with a position track following path and a steady spin (whole turns per loop).
void Animate(K3DObject& o, int keys, const PathFn* path, const Vec3& spinTurns);
