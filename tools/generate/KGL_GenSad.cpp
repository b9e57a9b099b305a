// sad: a slow green deep. Drifting orbs, a turning knot and a jellyfish that
// breathes over a sea floor of caustics.
#include "tools/generate/KGL_Generate.h"
#include "tools/generate/KGL_SceneKit.h"

#include <cmath>

namespace {

// Every track in this scene is sampled with this one key count, so objects, cameras and lights
// come round together.
constexpr int kKeys = 600;  // a 24-second loop
const Vec3 kCentre(0.0f, 0.0f, 60.0f);

// The values are indexes into s.materials, so their order must match the push_back order in
// AddMaterials. Inserting a material in one place only would give objects the wrong surface.
enum Material : uint16_t { kSea, kSand, kGlass, kShell, kJelly };

void AddMaterials(K3DScene& s)
{
    // One environment picture serves the seabed, glass and shell. TextureMaterial encodes it to
    // JPEG during the call, so a pointer to this local is enough.
    const Picture env = StudioEnvironment(256, {0.6f, 1.0f, 0.7f}, {0.05f, 0.2f, 0.1f}, {0.9f, 1.0f, 0.8f});
    s.materials.push_back(TextureMaterial("deep", {0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f},
                                          Caustics(512, {0.02f, 0.12f, 0.08f}, {0.2f, 0.5f, 0.3f}, 71)));
    s.materials.push_back(TextureMaterial("seabed", {0.3f, 0.5f, 0.3f}, {0.9f, 1.0f, 0.9f},
                                          Caustics(256, {0.25f, 0.35f, 0.2f}, {0.6f, 1.0f, 0.7f}, 72), &env));
    s.materials.push_back(TextureMaterial("glass", {0.8f, 1.0f, 0.9f}, {0.8f, 1.0f, 0.9f}, Iridescent(256, 73), &env));
    s.materials.push_back(TextureMaterial("shell", {0.9f, 1.0f, 0.7f}, {0.9f, 1.0f, 0.8f},
                                          Stripes(256, {0.1f, 0.35f, 0.25f}, {0.8f, 1.0f, 0.6f}, 10), &env));
    s.materials.push_back(TextureMaterial("jelly", {1.0f, 0.8f, 1.0f}, {1.0f, 0.85f, 1.0f},
                                          NebulaSky(256, {0.3f, 0.15f, 0.35f}, {0.9f, 0.6f, 1.0f}, 74)));
}

K3DObject Sea()
{
    Mesh m = MakeSphere(650.0f, 14, 20);
    // The cameras stay inside this sphere of radius 650, so its faces are turned to be seen from
    // within.
    m.FlipFaces();
    return MeshObject("sea", m, kSea);
}

K3DObject Seabed()
{
    // The two waves add at most 14 and 6 to the base of -20, which keeps the height between -40
    // and 0. The lowest orb comes down to about 1, just above that.
    Mesh m = MakeTerrain(1400.0f, 36, 8.0f, [](float x, float y) {
        return -20.0f + 14.0f * std::sin(x * 0.009f) * std::sin(y * 0.007f) + 6.0f * std::cos((x + y) * 0.02f);
    });
    return MeshObject("p1", m, kSand);
}

K3DObject Orb(int i)
{
    // Sizes repeat every three orbs: 14, 20, 26, 14, 20 for i = 0 to 4.
    const float radius = 14.0f + 6.0f * (i % 3);
    Mesh m = MakeIcosphere(radius, 2);
    // Orbs take the names p2 to p6, between the seabed's p1 and the knot's p7.
    K3DObject o = MeshObject("p" + std::to_string(i + 2), m, kGlass);
    const float start = kTau * i / 5.0f;
    const float orbit = 90.0f + 30.0f * i;
    const PathFn path = [=](float t) {
        // Even orbs circle one way and odd ones the other, one whole turn per loop, while the bob
        // makes two. Whole numbers are what let the end meet the start. For i = 0 the height is 60
        // - 30 ± 15, so 15 to 45.
        return Ellipse(kCentre, start + (i % 2 == 0 ? 1.0f : -1.0f) * kTau * t, orbit, orbit * 0.8f,
                       20.0f * i - 30.0f + 15.0f * std::sin(kTau * 2.0f * t + i));
    };
    // Animate samples the path before it returns, so the pointer to this local function does not
    // outlive it.
    Animate(o, kKeys, &path, {1.0f, 0.0f, 1.0f});
    return o;
}

K3DObject Knot()
{
    Mesh m = MakeTorusKnot(70.0f, 25.0f, 9.0f, 3, 2, 150, 10);
    m.Translate({0.0f, 0.0f, 90.0f});
    K3DObject o = MeshObject("p7", m, kShell);
    o.rotationKeys = SpinKeys(kKeys, {0.0f, 0.0f, -1.0f});
    return o;
}

// A jellyfish bell that opens and closes, its rim trailing behind the crown.
K3DObject Jelly()
{
    // Camera03 aims at these same coordinates; move both together.
    const Vec3 centre(-120.0f, 80.0f, 120.0f);
    Mesh m = MakeSphere(28.0f, 10, 18);
    m.Translate(centre);
    K3DObject o = MeshObject("jelly", m, kJelly);
    o.morphKeys = MorphKeys(kKeys, m, [centre](float t, size_t, const Vec3& p) {
        const Vec3 d = Sub(p, centre);
        const float height = d.z / 28.0f;  // -1 rim .. 1 crown
        // Six beats per loop. The height term puts rim and crown 3 radians apart, so the pulse
        // travels along the bell instead of moving it as one piece.
        const float beat = std::sin(kTau * 6.0f * t - height * 1.5f);
        // The crown (height 1) keeps its width, since its factor is always 1. The effect grows
        // downwards: at height 0 the width varies by 0.125, and towards height -1 by 0.25.
        const float squeeze = 1.0f + 0.25f * beat * (1.0f - height) * 0.5f;
        const float rise = 12.0f * std::sin(kTau * 6.0f * t);
        return Vec3(centre.x + d.x * squeeze, centre.y + d.y * squeeze, centre.z + d.z * (1.0f - 0.15f * beat) + rise);
    });
    return o;
}

void AddCameras(K3DScene& s)
{
    // The field of view swings between 50 and 60 degrees here, and between 64 and 76 in the next
    // one. LoopCamera wants a pointer to a std::function, hence the named variables with that
    // exact type.
    const std::function<float(float)> calm = [](float t) { return 55.0f + 5.0f * std::sin(kTau * t); };
    const std::function<float(float)> close = [](float t) { return 70.0f - 6.0f * std::sin(kTau * 2.0f * t); };
    s.cameras.push_back(LoopCamera("Camera01", kKeys,
        [](float t) { return Ellipse(kCentre, kTau * t, 240.0f, 220.0f, 60.0f); },
        [](float) { return Vec3(0.0f, 0.0f, 110.0f); }, &calm));
    // Eye and target go round in the same direction, 1.2 radians apart, so the view sweeps
    // steadily. The eye is at height 35 and the target at 130, which makes this a view from below.
    s.cameras.push_back(LoopCamera("Camera02", kKeys,
        [](float t) { return Ellipse(kCentre, -kTau * t + 1.0f, 200.0f, 160.0f, -25.0f); },
        [](float t) { return Ellipse(kCentre, -kTau * t + 2.2f, 60.0f, 60.0f, 70.0f); }, &close));
    // The eye circles at height 260 and looks down at the jellyfish's rest centre; the aim does
    // not follow its rise and fall.
    s.cameras.push_back(LoopCamera("Camera03", kKeys,
        [](float t) { return Ellipse(kCentre, kTau * t + 3.0f, 150.0f, 150.0f, 200.0f); },
        [](float) { return Vec3(-120.0f, 80.0f, 120.0f); }, &calm, -5.0f));
    // The target stays about half a turn from the eye, so the camera looks across the middle
    // during both of its circuits.
    s.cameras.push_back(LoopCamera("Camera04", kKeys,
        [](float t) { return Ellipse(kCentre, kTau * 2.0f * t, 230.0f, 230.0f, 20.0f + 40.0f * std::sin(kTau * t)); },
        [](float t) { return Ellipse(kCentre, kTau * 2.0f * t + 3.14f, 40.0f, 40.0f, 40.0f); }, &close));
}

void AddLights(K3DScene& s)
{
    s.lights.push_back(StandingLight({0.0f, 0.0f, -50.0f}, {0.7f, 1.0f, 0.8f}));
    s.lights.push_back(StandingLight({0.0f, 0.0f, -500.0f}, {0.5f, 0.9f, 0.7f}));
    const Colour colours[3] = {{0.5f, 1.0f, 0.7f}, {0.8f, 0.6f, 1.0f}, {0.4f, 0.9f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        const float start = kTau * i / 3.0f;
        // The lambda copies start and i, so each light keeps its own phase and radius: 130, 160
        // and 190.
        s.lights.push_back(MovingLight(colours[i], kKeys, [=](float t) {
            return Ellipse(kCentre, start + kTau * t, 130.0f + 30.0f * i, 110.0f, 40.0f + 30.0f * std::sin(kTau * 2.0f * t + i));
        }));
    }
}

} // namespace

K3DScene MakeSad()
{
    K3DScene s;
    // Frames count from zero, so 600 keys end at frame 599.
    s.lastFrame = kKeys - 1;
    AddMaterials(s);
    s.objects.push_back(Sea());
    s.objects.push_back(Seabed());
    for (int i = 0; i < 5; ++i)
        s.objects.push_back(Orb(i));
    s.objects.push_back(Knot());
    s.objects.push_back(Jelly());
    AddCameras(s);
    AddLights(s);
    return s;
}
