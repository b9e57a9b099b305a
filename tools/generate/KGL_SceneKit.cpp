/*
 * Turns pictures and path functions into the materials, cameras, lights and object tracks of the
 * 3D scenes. Paths are sampled into looping keys, and the first key also becomes the resting
 * position, so a thing stands where its track begins. The key count must yield at least one key,
 * since front() is read unchecked.
 */
#include "tools/generate/KGL_SceneKit.h"

#include "tools/makers/KGL_PictureJpeg.h"

#include <cmath>

K3DMaterial TextureMaterial(const std::string& name, Colour specular, Colour diffuse, const Picture& base,
                            const Picture* env)
{
    K3DMaterial m;
    // textureList and the push order below go together: the base goes in first to be slot 0, the
    // environment second to be slot 1.
    m.textureList = env ? 1 : 0;
    m.specular[0] = specular.r;
    m.specular[1] = specular.g;
    m.specular[2] = specular.b;
    m.diffuse[0] = diffuse.r;
    m.diffuse[1] = diffuse.g;
    m.diffuse[2] = diffuse.b;
    m.textures.push_back({name + ".jpg", PictureJpeg(base, 90)});
    if (env)
        m.textures.push_back({name + "_env.jpg", PictureJpeg(*env, 90)});
    return m;
}

K3DCamera LoopCamera(const std::string& name, int keys, const PathFn& eye, const PathFn& target,
                     const std::function<float(float)>* fovDegrees, float roll)
{
    K3DCamera c;
    c.name = name;
    c.positionKeys = LoopKeys(keys, eye);
    c.targetKeys = LoopKeys(keys, target);
    c.position = c.positionKeys.front();
    c.target = c.targetKeys.front();
    c.roll = roll;
    // The track holds radians: 45 degrees becomes 0.7854 and 90 becomes 1.5708.
    if (fovDegrees)
        c.fovKeys = LoopValues(keys, [&](float t) { return (*fovDegrees)(t) * 0.7854f / 45.0f; });
    return c;
}

K3DLight StandingLight(const Vec3& position, Colour colour)
{
    K3DLight l;
    l.position = position;
    l.colour = Vec3(colour.r, colour.g, colour.b);
    return l;
}

K3DLight MovingLight(Colour colour, int keys, const PathFn& path)
{
    K3DLight l;
    l.colour = Vec3(colour.r, colour.g, colour.b);
    l.animated = 1;
    l.keys = LoopKeys(keys, path);
    l.position = l.keys.front();
    return l;
}

Vec3 Ellipse(const Vec3& centre, float a, float rx, float ry, float z)
{
    return {centre.x + rx * std::cos(a), centre.y + ry * std::sin(a), centre.z + z};
}

// A null path leaves the object's position and its keys alone, and a spin of three zeros leaves
// its rotation keys alone.
void Animate(K3DObject& o, int keys, const PathFn* path, const Vec3& spinTurns)
{
    if (path) {
        o.positionKeys = LoopKeys(keys, *path);
        o.position = o.positionKeys.front();
    }
    if (spinTurns.x != 0.0f || spinTurns.y != 0.0f || spinTurns.z != 0.0f)
        o.rotationKeys = SpinKeys(keys, spinTurns);
}
