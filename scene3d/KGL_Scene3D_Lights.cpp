// The scene's lights with their flares, and the paths, waves and deformers it
// attaches to its objects by name.
#include "scene3d/KGL_Scene3D.h"

#include "common/KGL_GL.h"
#include "common/KGL_Messages.h"

#include <cstring>

namespace {

bool NameIs(const Object3D& object, const char* name)
{
    // A null name matches no object. Names need not be unique, so the callers go through the whole
    // list and treat each match.
    return name && std::strcmp(object.name, name) == 0;
}

// GL ignores lights past its light count; the scene says so once, the first time it
// switches its lights.
void NoteLightLimit(const std::vector<Light3D>& lights, bool& noted)
{
    if (noted || lights.empty())
        return;
    // Set before the count is compared, so GL is asked once even when the lights fit. An empty
    // scene returns earlier and leaves the note open.
    noted = true;
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    if (lights.size() > size_t(maxLights))
        Warn("scene has %zu lights; GL shows only the first %d, the others stay dark", lights.size(),
             int(maxLights));
}

} // namespace

void Scene3D::ActivateLights()
{
    NoteLightLimit(lights, lightLimitNoted);
    float range = ambience[kLightRange];
    for (Light3D& light : lights) {
        // With a stored lightRange of 100 the bounds are 100, 80, 100, 80. StoreAmbience has to
        // run before this, or they come from the zeros ambience starts with.
        light.SetFlareBounds(range, range - 20.0f, range, range - 20.0f);
        light.Switch(1);
        light.flaresVisible = 1;
        light.SetSpot(ambience[kSpotExponent], ambience[kSpotCutoff]);
    }
}

void Scene3D::UpdateLights(uint32_t k)
{
    // Update moves the cameras first, so the eye passed on is the one of this step.
    if (currentCamera >= cameras.size())
        return;
    const Vec3& eye = cameras[currentCamera].position;
    for (Light3D& light : lights) {
        if (light.animated == 1)
            light.Update(int(k), eye);
    }
}

void Scene3D::DrawLightPass()
{
    const Camera3D* camera = currentCamera < cameras.size() ? &cameras[currentCamera] : nullptr;
    for (Light3D& light : lights) {
        // Bound anew for each light, so its flares do not depend on the texture a previous light's
        // lens flare left bound.
        glBindTexture(GL_TEXTURE_2D, flareTexture);
        if (light.flaresEnabled && light.flaresVisible) {
            light.DrawFirstFlare();
            light.DrawSecondFlare();
        }
        if (light.lensFlareLoaded && camera) {
            // The depth test then stays off until Draw enables it again behind the particles.
            glDisable(GL_DEPTH_TEST);
            light.DrawLensFlare(camera->position, camera->target);
        }
    }
}

void Scene3D::AdvanceWaves()
{
    for (Wave& wave : waves)
        wave.Advance();
}

void Scene3D::SetLightsOn(uint8_t flag)
{
    NoteLightLimit(lights, lightLimitNoted);
    for (Light3D& light : lights)
        light.Switch(flag);
}

void Scene3D::LoadLensFlare(const char* path, int32_t lightIndex)
{
    // The sign is tested before the cast, as a negative index would turn into a huge size_t.
    if (lightIndex < 0 || size_t(lightIndex) >= lights.size()) {
        Warn("%s: no light %d in the scene for its lens flare", path ? path : "lens flare", int(lightIndex));
        return;
    }
    lights[size_t(lightIndex)].LoadLensFlare(path);
}

void Scene3D::AttachPath(const char* objectName, uint8_t pathIndex, uint8_t axis)
{
    if (pathIndex >= paths.size())
        return;
    BezierPath& path = paths[pathIndex];
    for (Object3D& object : objects) {
        if (!NameIs(object, objectName))
            continue;
        // The object holds a pointer into paths, so that vector must not be resized or refilled
        // while the object uses it.
        object.path = &path;
        object.pathOn = 1;
        path.Sample(int(object.vertexCount), axis);
    }
}

void Scene3D::CreateWaves(int32_t count)
{
    // Objects never keep a wave of an array that is replaced.
    for (Object3D& object : objects) {
        object.wave = nullptr;
        object.waveOn = 0;
    }
    waveCount = count > 0 ? uint32_t(count) : 0;
    // Every wave starts afresh here, so SetWave and AttachWave have to come after CreateWaves;
    // before it, their index checks find no new wave and they change nothing that lasts. A
    // negative count gives no waves.
    waves.assign(waveCount, Wave());
    for (uint32_t i = 0; i < waveCount; ++i)
        waves[i].index = int32_t(i);
}

void Scene3D::SetWave(int32_t waveIndex, float speed1, float speed2, float speed3, float speed4, int32_t amp1,
                      int32_t amp2, int32_t amp3, int32_t amp4)
{
    if (waveIndex < 0 || size_t(waveIndex) >= waves.size())
        return;
    waves[size_t(waveIndex)].SetParams(speed1, speed2, speed3, speed4, amp1, amp2, amp3, amp4);
}

void Scene3D::AttachWave(const char* objectName, uint8_t waveIndex, uint8_t kind)
{
    if (waveIndex >= waves.size())
        return;
    Wave& wave = waves[waveIndex];
    for (Object3D& object : objects) {
        if (!NameIs(object, objectName))
            continue;
        object.wave = &wave;
        object.waveOn = 1;
        // The smaller of the two counts wins, so the wave is not told of vertices the array lacks:
        // a vertexCount of 120 with 100 stored vertices gives 100.
        uint32_t count = object.vertexCount < object.vertices.size() ? object.vertexCount
                                                                     : uint32_t(object.vertices.size());
        // The array is handed over before Init, which receives just the count and the kind.
        wave.SetVertices(object.vertices.data());
        wave.Init(int32_t(count), kind);
    }
}

void Scene3D::DeformObject(const char* objectName, const char* keyword, int8_t axis, float p1, float p2, float p3,
                           float p4)
{
    // No early exit: objects sharing the name all get the same deformer settings, and an unknown
    // name changes nothing.
    for (Object3D& object : objects) {
        if (NameIs(object, objectName))
            object.SetDeformer(keyword, axis, p1, p2, p3, p4);
    }
}
