// day: a red afternoon over dunes, a ring of turning monoliths and a great
// arch; five lights fly the circuit with the particle streams riding them.
#include "tools/generate/KGL_Generate.h"
#include "tools/generate/KGL_SceneKit.h"

#include <cmath>

namespace {

constexpr int kKeys = 1000;
const Vec3 kCentre(0.0f, 0.0f, 0.0f);

// Kept in the order in which AddMaterials pushes its entries, so each value equals its material's
// index in s.materials. A new material has to go into the same place in both.
enum Material : uint16_t { kSky, kSand, kStone, kGold, kDark };

void AddMaterials(K3DScene& s)
{
    // One environment picture shared by the four solid materials; the sky is made without it.
    const Picture sunset = SunsetEnvironment(256);
    Picture sky(512, 512);
    sky.VerticalGradient({1.0f, 0.55f, 0.35f}, {0.55f, 0.12f, 0.2f});
    sky.AddNoise(4, 4, {0.25f, 0.12f, 0.05f}, 2.0f, 61);
    s.materials.push_back(TextureMaterial("daysky", {0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f}, sky));
    s.materials.push_back(TextureMaterial("sand", {0.4f, 0.3f, 0.2f}, {1.0f, 0.9f, 0.8f},
                                          Dunes(256, {1.0f, 0.8f, 0.55f}, {0.55f, 0.25f, 0.15f}, 31), &sunset));
    s.materials.push_back(TextureMaterial("stone", {0.8f, 0.7f, 0.5f}, {1.0f, 0.95f, 0.9f},
                                          Panels(256, {0.75f, 0.55f, 0.45f}, {1.0f, 0.9f, 0.5f}, 32), &sunset));
    s.materials.push_back(TextureMaterial("brass", {1.0f, 0.9f, 0.6f}, {1.0f, 0.9f, 0.7f},
                                          Stripes(256, {0.7f, 0.4f, 0.15f}, {1.0f, 0.95f, 0.7f}, 12), &sunset));
    s.materials.push_back(TextureMaterial("basalt", {0.5f, 0.5f, 0.6f}, {0.9f, 0.9f, 1.0f},
                                          Panels(256, {0.45f, 0.35f, 0.4f}, {1.0f, 0.5f, 0.3f}, 33), &sunset));
}

K3DObject Sky()
{
    Mesh m = MakeSphere(1100.0f, 16, 24);
    // The cameras fly inside this sphere, so its faces are flipped to be seen from within.
    m.FlipFaces();
    return MeshObject("sky", m, kSky);
}

K3DObject Dunes()
{
    Mesh m = MakeTerrain(2400.0f, 48, 10.0f, [](float x, float y) {
        // The waves add up to at most 27 either way around -5, so the ground stays between -32 and
        // 22. The lights in AddLights rely on that range.
        return 18.0f * std::sin(x * 0.006f + std::sin(y * 0.004f) * 2.0f) + 9.0f * std::cos(y * 0.011f) - 5.0f;
    });
    return MeshObject("p1", m, kSand);
}

// Monoliths: tall twisted prisms standing on a circle, each turning slowly.
K3DObject Monolith(int i)
{
    // Heights cycle through 170, 210 and 250, so the five monoliths measure 170, 210, 250, 170 and
    // 210.
    const float height = 170.0f + 40.0f * (i % 3);
    Mesh m = MakeCrystal(26.0f, height, 30.0f, 4, 0.5f + 0.2f * i);
    m.SetSlot(0);
    // Five equal steps of 72 degrees, the whole ring turned by 0.3 radians.
    const float a = kTau * i / 5.0f + 0.3f;
    const Vec3 base(290.0f * std::cos(a), 290.0f * std::sin(a), height * 0.5f + 5.0f);
    m.Translate(base);
    // The names run from p2 to p6, between the dunes (p1) and the arch (p7). Even indices are
    // stone and turn one way, odd ones are dark and turn the other.
    K3DObject o = MeshObject("p" + std::to_string(i + 2), m, i % 2 == 0 ? kStone : kDark);
    o.rotationKeys = SpinKeys(kKeys, {0.0f, 0.0f, (i % 2 == 0) ? 1.0f : -1.0f});
    return o;
}

K3DObject Arch()
{
    Mesh m = MakeTorus(200.0f, 22.0f, 64, 12);
    // A quarter turn about x stands the torus upright. The lift of 180 is less than its radius of
    // 200, so the lowest part sinks into the ground and the rest forms the arch.
    m.Transform([](const Vec3& p) { return Add(RotateX(p, 1.5708f), Vec3(0.0f, 0.0f, 180.0f)); });
    K3DObject o = MeshObject("p7", m, kGold);
    o.rotationKeys = SpinKeys(kKeys, {0.0f, 0.0f, 1.0f});
    return o;
}

void AddCameras(K3DScene& s)
{
    // Field-of-view curves over one loop, t from 0 to 1. Each sine runs a whole number of cycles,
    // so the end meets the start without a jump. They are named std::function objects because
    // LoopCamera is given their addresses.
    const std::function<float(float)> wide = [](float t) { return 62.0f + 10.0f * std::sin(kTau * 2.0f * t); };
    const std::function<float(float)> fast = [](float t) { return 78.0f + 6.0f * std::sin(kTau * 5.0f * t); };
    const std::function<float(float)> crane = [](float t) { return 48.0f - 8.0f * std::cos(kTau * 2.0f * t); };
    // Squaring the sine makes it positive and doubles its rate: 16 pulses a loop, between 66 and
    // 80.
    const std::function<float(float)> pulse = [](float t) { return 66.0f + 14.0f * std::pow(std::sin(kTau * 8.0f * t), 2.0f); };
    s.cameras.push_back(LoopCamera("Camera01", kKeys,
        [](float t) { return Ellipse(kCentre, kTau * t, 380.0f, 340.0f, 90.0f + 30.0f * std::sin(kTau * 3.0f * t)); },
        [](float t) { return Ellipse(kCentre, kTau * t * 2.0f, 40.0f, 40.0f, 150.0f); }, &wide));
    // The target runs on the same ellipse, 1 radian further in the direction of travel and 10
    // higher, so the camera looks along its own path.
    s.cameras.push_back(LoopCamera("Camera02", kKeys,
        [](float t) { return Ellipse(kCentre, -kTau * 2.0f * t, 230.0f, 190.0f, 45.0f); },
        [](float t) { return Ellipse(kCentre, -kTau * 2.0f * t - 1.0f, 230.0f, 190.0f, 55.0f); }, &fast));
    s.cameras.push_back(LoopCamera("Camera03", kKeys,
        [](float t) { return Ellipse(kCentre, kTau * t + 2.0f, 260.0f, 260.0f, 380.0f + 80.0f * std::sin(kTau * 2.0f * t)); },
        [](float) { return Vec3(0.0f, 0.0f, 100.0f); }, &crane, 6.0f));
    // A figure of eight through the arch, looking a little ahead along the way.
    const PathFn eight = [](float t) {
        const float a = kTau * t;
        // x swings twice while y swings once, which draws the eight. It crosses the middle at t =
        // 0 and t = 0.5 at height 170, just under the arch's centre at 180.
        return Vec3(240.0f * std::sin(2.0f * a), 520.0f * std::sin(a), 170.0f + 25.0f * std::sin(4.0f * a));
    };
    // The path is periodic, so looking 0.06 ahead also works at the end of the loop: t = 0.97 aims
    // at 1.03, the same point as 0.03.
    s.cameras.push_back(LoopCamera("Camera04", kKeys, eight, [eight](float t) { return eight(t + 0.06f); }, &pulse));
}

void AddLights(K3DScene& s)
{
    // Lights 0 to 4 carry the particle streams; 5 and 6 are the lamps below the sand.
    const Colour colours[5] = {{1.0f, 0.8f, 0.3f}, {1.0f, 0.5f, 0.2f}, {1.0f, 0.4f, 0.6f}, {1.0f, 1.0f, 0.85f}, {1.0f, 0.65f, 0.2f}};
    // Radii grow from 150 to 330 in steps of 45, and neighbours circle in opposite directions, two
    // rounds a loop. Height swings between 40 and 140, above the highest dune at 22; adding i to
    // the phase keeps the lights from bobbing together.
    for (int i = 0; i < 5; ++i) {
        const float start = kTau * i / 5.0f;
        const float radius = 150.0f + 45.0f * i;
        const float turns = (i % 2 == 0) ? 2.0f : -2.0f;
        s.lights.push_back(MovingLight(colours[i], kKeys, [=](float t) {
            return Ellipse(kCentre, start + turns * kTau * t, radius, radius * 0.85f, 90.0f + 50.0f * std::sin(kTau * (3.0f * t) + i));
        }));
    }
    // At -60 this lamp lies below the lowest dune, -32. Both lamps are pushed after the loop, so
    // the moving lights keep indices 0 to 4.
    s.lights.push_back(StandingLight({0.0f, 0.0f, -60.0f}, {1.0f, 0.85f, 0.7f}));
    s.lights.push_back(StandingLight({0.0f, 0.0f, -900.0f}, {0.9f, 0.7f, 0.6f}));
}

} // namespace

K3DScene MakeDay()
{
    K3DScene s;
    // Keys count from 0, so the last of 1000 is frame 999.
    s.lastFrame = kKeys - 1;
    AddMaterials(s);
    s.objects.push_back(Sky());
    s.objects.push_back(Dunes());
    for (int i = 0; i < 5; ++i)
        s.objects.push_back(Monolith(i));
    s.objects.push_back(Arch());
    AddCameras(s);
    AddLights(s);
    return s;
}
