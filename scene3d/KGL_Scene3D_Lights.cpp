// The scene's lights, paths, waves and deformers.
// Minimal first version so everything links; the lights, flares, paths, waves
// and deformers fill these in.
#include "scene3d/KGL_Scene3D.h"

void Scene3D::ActivateLights() {}

void Scene3D::UpdateLights(uint32_t) {}

void Scene3D::DrawLightPass() {}

void Scene3D::AdvanceWaves() {}

void Scene3D::SetLightsOn(uint8_t) {}

void Scene3D::LoadLensFlare(const char*, int32_t) {}

void Scene3D::AttachPath(const char*, uint8_t, uint8_t) {}

void Scene3D::CreateWaves(int32_t) {}

void Scene3D::SetWave(int32_t, float, float, float, float, int32_t, int32_t, int32_t, int32_t) {}

void Scene3D::AttachWave(const char*, uint8_t, uint8_t) {}

void Scene3D::DeformObject(const char*, const char*, int8_t, float, float, float, float) {}
