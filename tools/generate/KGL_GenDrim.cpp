// drim: a night of floating crystals over a neon floor, a breathing core and a
// turning knot, under a nebula. Twelve crystals carry the names the script
// restyles ("CCPA1" … "CCPA10", "CCPA13", "CCPA22").
#include "tools/generate/KGL_Generate.h"
#include "tools/generate/KGL_SceneKit.h"

#include <cmath>

namespace {

constexpr int kKeys = 1000;  // a 40-second loop at 25 steps a second
// The core, knot and ring are built around this point, and the crystals, cameras and moving lights
// circle it.
const Vec3 kCentre(0.0f, 0.0f, 40.0f);

// Same order as the pushes in AddMaterials, so each value is an index into s.materials. The three
// crystal entries must stay adjacent: AddCrystals picks one by adding 0, 1 or 2 to kCrystalCyan.
enum Material : uint16_t { kSky, kFloor, kCore, kKnot, kRing, kCrystalCyan, kCrystalRose, kCrystalGold };

void AddMaterials(K3DScene& s)
{
    // The crystals add this map in their own colour at half strength: bright, so they glow.
    const Picture env = StudioEnvironment(256, {1.0f, 1.0f, 1.0f}, {0.45f, 0.5f, 0.8f}, {1.0f, 1.0f, 1.0f});
    s.materials.push_back(TextureMaterial("nebula", {0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f},
                                          NebulaSky(512, {0.04f, 0.05f, 0.18f}, {0.35f, 0.25f, 0.8f}, 12)));
    s.materials.push_back(TextureMaterial("grid", {0.3f, 0.3f, 0.5f}, {0.8f, 0.85f, 1.0f},
                                          NeonGrid(256, {0.2f, 0.6f, 1.0f}, {0.03f, 0.03f, 0.08f}, 4)));
    s.materials.push_back(TextureMaterial("pearl", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, Iridescent(256, 21)));
    s.materials.push_back(TextureMaterial("bands", {0.8f, 0.6f, 1.0f}, {0.9f, 0.8f, 1.0f},
                                          Stripes(256, {0.15f, 0.05f, 0.35f}, {1.0f, 0.5f, 0.9f}, 8)));
    s.materials.push_back(TextureMaterial("neon", {0.6f, 0.9f, 1.0f}, {0.6f, 0.9f, 1.0f},
                                          Stripes(256, {0.05f, 0.2f, 0.4f}, {0.7f, 1.0f, 1.0f}, 16)));
    s.materials.push_back(TextureMaterial("cyan", {0.45f, 0.9f, 1.0f}, {0.6f, 0.9f, 1.0f}, env));
    s.materials.push_back(TextureMaterial("rose", {1.0f, 0.45f, 0.85f}, {1.0f, 0.6f, 0.9f}, env));
    s.materials.push_back(TextureMaterial("gold", {1.0f, 0.8f, 0.4f}, {1.0f, 0.85f, 0.5f}, env));
}

K3DObject Sky()
{
    Mesh m = MakeSphere(900.0f, 16, 24);
    // The cameras are inside the sphere, so its faces are flipped to show from there.
    m.FlipFaces();
    return MeshObject("sky", m, kSky);
}

K3DObject Floor()
{
    Mesh m = MakeTerrain(2000.0f, 40, 20.0f, [](float x, float y) {
        // The two waves reach 6 and 10 around -30, so the floor lies between -46 and -14, above
        // the standing lamp at -60.
        return -30.0f + 6.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + 10.0f * std::sin(std::hypot(x, y) * 0.008f);
    });
    return MeshObject("floor", m, kFloor);
}

// The breathing core: an icosphere whose every vertex swells and sinks on its own phase.
K3DObject Core()
{
    Mesh m = MakeIcosphere(30.0f, 2);
    // The mesh is moved before the morph keys are made, because the morph function subtracts
    // kCentre from each vertex to find its direction.
    m.Translate(kCentre);
    K3DObject o = MeshObject("core", m, kCore);
    o.morphKeys = MorphKeys(kKeys, m, [](float t, size_t, const Vec3& p) {
        // Only the direction of the vertex is used; its distance is set anew for each key, so
        // nothing accumulates from key to key.
        const Vec3 d = Normalised(Sub(p, kCentre));
        // The waves sum to at most 0.2, which keeps the radius between 24 and 36. Both run whole
        // cycles, 16 and 24 a loop, so the motion closes, and the terms in d give each direction
        // its own phase.
        const float wave = std::sin(kTau * (t * 16.0f) + d.x * 3.0f + d.z * 2.0f) * 0.12f +
                           std::sin(kTau * (t * 24.0f) + d.y * 4.0f) * 0.08f;
        return Add(kCentre, Mul(d, 30.0f * (1.0f + wave)));
    });
    o.rotationKeys = SpinKeys(kKeys, {0.0f, 0.0f, 2.0f});
    return o;
}

K3DObject Knot()
{
    Mesh m = MakeTorusKnot(62.0f, 22.0f, 5.0f, 2, 3, 160, 10);
    m.Translate(kCentre);
    K3DObject o = MeshObject("knot", m, kKnot);
    o.rotationKeys = SpinKeys(kKeys, {1.0f, 0.0f, 2.0f});
    return o;
}

K3DObject Ring()
{
    Mesh m = MakeTorus(190.0f, 2.5f, 96, 6);
    // The tilt of 0.35 radians, about 20 degrees, comes before the move: RotateX turns about the
    // origin, so tilting afterwards would swing the ring away from kCentre.
    m.Transform([](const Vec3& p) { return Add(RotateX(p, 0.35f), kCentre); });
    K3DObject o = MeshObject("ring", m, kRing);
    o.rotationKeys = SpinKeys(kKeys, {0.0f, 1.0f, -3.0f});
    return o;
}

// Builds the twelve crystals from their index alone: size, colour, orbit, height and direction
// follow from remainders of i, so the layout is the same on each run. The names are what scripts
// refer to, so they must not change with the layout.
void AddCrystals(K3DScene& s)
{
    const char* names[12] = {"CCPA1", "CCPA2", "CCPA3", "CCPA4", "CCPA5", "CCPA6",
                             "CCPA7", "CCPA8", "CCPA9", "CCPA10", "CCPA13", "CCPA22"};
    for (int i = 0; i < 12; ++i) {
        // Sizes cycle through 0.7, 0.8, 0.9 and 1.0, scaling all three dimensions alike.
        const float size = 0.7f + 0.1f * (i % 4);
        Mesh m = MakeCrystal(9.0f * size, 34.0f * size, 16.0f * size, 6, 0.25f);
        const uint16_t material = static_cast<uint16_t>(kCrystalCyan + i % 3);
        K3DObject o = MeshObject(names[i], m, material);
        const float start = kTau * i / 12.0f;
        // The same remainder picks the colour, so each colour keeps to one orbit: cyan at 95, rose
        // at 140, gold at 185.
        const float radius = 95.0f + 45.0f * (i % 3);
        // Multiplying by 7 scatters the heights: i = 0 to 4 gives 15, 65, 115, 40 and 90. The four
        // crystals sharing an orbit, such as 0, 3, 6 and 9, get 15, 40, 65 and 90. They are at
        // least 25 apart, more than two opposed swings of 12, so their centres never meet although
        // they circle in opposite directions.
        const float lift = 15.0f + 25.0f * ((i * 7) % 5);
        const float turns = (i % 2 == 0) ? 1.0f : -1.0f;
        const PathFn path = [=](float t) {
            return Ellipse(kCentre, start + turns * kTau * t, radius, radius * 0.9f,
                           lift - 30.0f + 12.0f * std::sin(kTau * (3.0f * t) + i));
        };
        Animate(o, kKeys, &path, {0.0f, 0.5f * (i % 3), 3.0f + (i % 4)});
        s.objects.push_back(std::move(o));
    }
}

void AddCameras(K3DScene& s)
{
    const Vec3 c = kCentre;
    // The target makes three small rounds of radius 20 for each round of the camera, a slight sway
    // in the view.
    s.cameras.push_back(LoopCamera("Camera01", kKeys,
        [c](float t) { return Ellipse(c, kTau * t, 330.0f, 300.0f, 90.0f + 40.0f * std::sin(kTau * 2.0f * t)); },
        [c](float t) { return Ellipse(c, kTau * t * 3.0f, 20.0f, 20.0f, 0.0f); }));
    s.cameras.push_back(LoopCamera("Camera02", kKeys,
        [c](float t) { return Ellipse(c, -kTau * t, 240.0f, 190.0f, -32.0f + 10.0f * std::sin(kTau * 3.0f * t)); },
        [c](float t) { return Ellipse(c, -kTau * t + 1.2f, 40.0f, 40.0f, 35.0f); }));
    // The target's angle is half a turn from the camera's, so the view passes across the middle,
    // steeply downwards.
    s.cameras.push_back(LoopCamera("Camera03", kKeys,
        [c](float t) { return Ellipse(c, kTau * 2.0f * t, 150.0f, 150.0f, 230.0f + 30.0f * std::sin(kTau * t)); },
        [c](float t) { return Ellipse(c, kTau * 2.0f * t + 3.14f, 30.0f, 30.0f, -10.0f); }, nullptr, 12.0f));
    // The target leads by 1.9 radians in the direction of travel. One radius of the orbit breathes
    // between 135 and 195, six times a loop.
    s.cameras.push_back(LoopCamera("Camera04", kKeys,
        [c](float t) { return Ellipse(c, kTau * 3.0f * t, 165.0f + 30.0f * std::sin(kTau * 6.0f * t), 165.0f, 25.0f + 35.0f * std::sin(kTau * 4.0f * t)); },
        [c](float t) { return Ellipse(c, kTau * 3.0f * t + 1.9f, 120.0f, 120.0f, 10.0f); }, nullptr, -8.0f));
    s.cameras.push_back(LoopCamera("Camera05", kKeys,
        [c](float t) {
            // The distance swings between 150 and 370 four times a loop while the angle only sways
            // from 0.1 to 1.1 radians. This camera therefore moves in and out instead of orbiting,
            // and rises as it recedes because the height grows with r.
            const float r = 260.0f + 110.0f * std::cos(kTau * 4.0f * t);
            return Ellipse(c, 0.6f + 0.5f * std::sin(kTau * t), r, r, 40.0f + 0.25f * r);
        },
        [c](float) { return c; }));
}

void AddLights(K3DScene& s)
{
    // Two standing lamps below the floor light whatever lies in front of the camera;
    // four coloured lights with their flares circle among the crystals.
    s.lights.push_back(StandingLight({0.0f, 0.0f, -60.0f}, {0.75f, 0.8f, 1.0f}));
    s.lights.push_back(StandingLight({0.0f, 0.0f, -700.0f}, {0.6f, 0.6f, 0.9f}));
    const Colour colours[4] = {{0.3f, 0.8f, 1.0f}, {1.0f, 0.35f, 0.8f}, {1.0f, 0.8f, 0.35f}, {0.9f, 0.9f, 1.0f}};
    // Orbits of 70, 110, 150 and 190. Even lights make two rounds a loop, odd ones a single round
    // the other way; whole rounds bring each back to its starting point.
    for (int i = 0; i < 4; ++i) {
        const float start = kTau * i / 4.0f;
        const float radius = 70.0f + 40.0f * i;
        const float turns = (i % 2 == 0) ? 2.0f : -1.0f;
        s.lights.push_back(MovingLight(colours[i], kKeys, [=](float t) {
            return Ellipse(kCentre, start + turns * kTau * t, radius, radius * 0.8f, 20.0f + 40.0f * std::sin(kTau * (2.0f * t) + i));
        }));
    }
}

} // namespace

K3DScene MakeDrim()
{
    K3DScene s;
    // The last of the keys 0 to 999.
    s.lastFrame = kKeys - 1;
    AddMaterials(s);
    s.objects.push_back(Sky());
    s.objects.push_back(Floor());
    s.objects.push_back(Core());
    s.objects.push_back(Knot());
    s.objects.push_back(Ring());
    AddCrystals(s);
    AddCameras(s);
    AddLights(s);
    return s;
}
