#pragma once
// The particle side of a 3D scene: its five emitters live in the particles library, which
// builds on the scene library; Scene3D::AttachParticles (defined here) creates them and hands
// the scene the calls its update and draw passes make.
#include "particles/KGL_Particle_Emit.h"

#include <cstdint>

class Scene3D;

// Emitter `index` (0..4) of the scene, or nullptr when the index is out of range or no particle
// system was ever attached to the scene.
ParticleEmitter* SceneEmitter(Scene3D& scene, int32_t index);
