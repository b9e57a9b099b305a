// The particle side of a 3D scene: five emitters, each anchored at one of the scene's lights.
#include "scene3d/KGL_Scene3D.h"

#include "common/KGL_GL.h"
#include "common/KGL_Messages.h"

ParticleEmitter* Scene3D::Emitter(int32_t index)
{
    if (!particlesOn || index < 0 || index >= kEmitters)
        return nullptr;
    return &emitters[index];
}

// A light or emitter index the scene does not have leaves the emitter inactive (one stderr line)
// instead of binding it to a light outside the scene's array.
void Scene3D::AttachParticles(const char* path, int32_t emitterIndex, int32_t particleCount, int32_t lightIndex,
                              int32_t variant, FileCache* files)
{
    if (emitterIndex < 0 || emitterIndex >= kEmitters) {
        Warn("%s: no particle emitter %d in a scene (0..%d)", path, emitterIndex, kEmitters - 1);
        return;
    }
    if (!Loaded())
        return;  // an empty scene (its loader has already said why) carries no emitter and says no more
    particlesOn = 1;
    if (lightIndex < 0 || static_cast<size_t>(lightIndex) >= lights.size()) {
        Warn("%s: the scene has no light %d to carry particle emitter %d", path, lightIndex, emitterIndex);
        return;
    }
    const Light3D& light = lights[static_cast<size_t>(lightIndex)];
    emitters[emitterIndex].Load(path, particleCount, ParticleAnchor{light.position, light.colour, light.particleColour},
                                variant, files);
}

// The emitter steps of Update: every active emitter advances one tick.
void Scene3D::UpdateEmitters()
{
    for (ParticleEmitter& emitter : emitters)
        if (emitter.active)
            emitter.Update();
}

// The emitter steps of the light pass: additive blending, the first emitter's texture for all
// five, then every active emitter.
void Scene3D::DrawEmitters()
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    emitters[0].BindTexture(0);
    for (ParticleEmitter& emitter : emitters)
        if (emitter.active)
            emitter.Draw();
}
