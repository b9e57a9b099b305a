#include "particles/KGL_Scene3D_Particles.h"

#include "common/KGL_GL.h"
#include "common/KGL_Messages.h"
#include "scene3d/KGL_Scene3D.h"

#include <memory>

namespace {
// The five emitters of one scene, made when the first particle system is attached.
struct EmitterBank {
    ParticleEmitter emitters[Scene3D::kEmitters];
};

// The emitter steps of Scene3D::Update: every active emitter advances one tick.
void UpdateEmitters(void* bankPointer)
{
    auto* bank = static_cast<EmitterBank*>(bankPointer);
    for (ParticleEmitter& emitter : bank->emitters)
        if (emitter.active)
            emitter.Update();
}

// The emitter steps of the light pass: additive blending, the first emitter's texture for all
// five, then every active emitter.
void DrawEmitters(void* bankPointer)
{
    auto* bank = static_cast<EmitterBank*>(bankPointer);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    bank->emitters[0].BindTexture(0);
    for (ParticleEmitter& emitter : bank->emitters)
        if (emitter.active)
            emitter.Draw();
}

EmitterBank* Bank(Scene3D& scene)
{
    return static_cast<EmitterBank*>(scene.particles.emitters.get());
}

EmitterBank& MakeBank(Scene3D& scene)
{
    if (!scene.particles.emitters) {
        scene.particles.emitters = std::make_shared<EmitterBank>();
        scene.particles.update = UpdateEmitters;
        scene.particles.draw = DrawEmitters;
    }
    return *Bank(scene);
}
} // namespace

ParticleEmitter* SceneEmitter(Scene3D& scene, int32_t index)
{
    EmitterBank* bank = Bank(scene);
    if (!bank || index < 0 || index >= Scene3D::kEmitters)
        return nullptr;
    return &bank->emitters[index];
}

// A light or emitter index the scene does not have leaves the emitter inactive (one stderr line)
// instead of binding it to a light outside the scene's array.
void Scene3D::AttachParticles(const char* path, int32_t emitterIndex, int32_t particleCount, int32_t lightIndex,
                              int32_t variant)
{
    if (emitterIndex < 0 || emitterIndex >= kEmitters) {
        Warn("%s: no particle emitter %d in a scene (0..%d)", path, emitterIndex, kEmitters - 1);
        return;
    }
    if (!Loaded())
        return;  // an empty scene (its loader has already said why) carries no emitter and says no more
    particlesOn = 1;
    EmitterBank& bank = MakeBank(*this);
    if (lightIndex < 0 || static_cast<size_t>(lightIndex) >= lights.size()) {
        Warn("%s: the scene has no light %d to carry particle emitter %d", path, lightIndex, emitterIndex);
        return;
    }
    bank.emitters[emitterIndex].Load(path, particleCount, lights[static_cast<size_t>(lightIndex)], variant);
}
