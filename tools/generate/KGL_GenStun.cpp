// stun: neon rings and a glowing cage laid over day; drawn additively without
// fog, so it only ever adds light.
#include "tools/generate/KGL_Generate.h"
#include "tools/generate/KGL_SceneKit.h"

#include <cmath>

namespace {

constexpr int kKeys = 400;  // a 16-second loop

// These index s.materials, so the order must follow the two push_back calls in AddMaterials.
enum Material : uint16_t { kNeon, kPlasma };

void AddMaterials(K3DScene& s)
{
    // The environment pass blends by (source colour, destination colour): a bright map keeps it from darkening day.
    const Picture env = StudioEnvironment(256, {0.95f, 0.85f, 1.0f}, {0.55f, 0.45f, 0.75f}, {1.0f, 1.0f, 1.0f});
    s.materials.push_back(TextureMaterial("neonband", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
                                          Stripes(256, {0.0f, 0.0f, 0.02f}, {0.4f, 0.9f, 1.0f}, 24), &env));
    s.materials.push_back(TextureMaterial("plasma", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
                                          NebulaSky(256, {0.0f, 0.0f, 0.0f}, {1.0f, 0.3f, 0.7f}, 81), &env));
}

K3DObject RingObject(const std::string& name, float radius, float tube, float tilt, const Vec3& turns)
{
    Mesh m = MakeTorus(radius, tube, 72, 8);
    // The tilt is baked into the vertices before the object is made, so the rotation track turns a
    // ring that already leans.
    m.Transform([tilt](const Vec3& p) { return RotateX(p, tilt); });
    K3DObject o = MeshObject(name, m, kNeon);
    o.position = Vec3(0.0f, 0.0f, 0.0f);
    // Turns are whole numbers per loop, negative for the other direction; a fraction would make
    // the ring jump when the loop restarts.
    o.rotationKeys = SpinKeys(kKeys, turns);
    return o;
}

K3DObject Cage()
{
    Mesh m = MakeIcosphere(38.0f, 1);
    m.Facet();
    K3DObject o = MeshObject("p3", m, kPlasma);
    o.position = Vec3(0.0f, 0.0f, 0.0f);
    o.rotationKeys = SpinKeys(kKeys, {1.0f, 2.0f, 1.0f});
    return o;
}

K3DObject Shards()
{
    Mesh all;
    for (int i = 0; i < 8; ++i) {
        Mesh c = MakeCrystal(4.0f, 30.0f, 10.0f, 5, 0.2f);
        const float a = kTau * i / 8.0f;
        // Order matters: the crystal is first tipped a quarter turn about x, then pushed 90 out
        // along y, and only then swung round z. Swinging before the push would stack all eight in
        // one place. Steps are an eighth of a turn, so i = 2 lands a quarter of the way round.
        c.Transform([a](const Vec3& p) { return RotateZ(Add(RotateX(p, 1.5708f), Vec3(0.0f, 90.0f, 0.0f)), a); });
        // All eight go into one mesh, so a single rotation track carries them as a rigid wheel.
        all.Append(c);
    }
    K3DObject o = MeshObject("p4", all, kPlasma);
    o.position = Vec3(0.0f, 0.0f, 0.0f);
    o.rotationKeys = SpinKeys(kKeys, {0.0f, 0.0f, -2.0f});
    return o;
}

void AddCameras(K3DScene& s)
{
    s.cameras.push_back(LoopCamera("Camera01", kKeys,
        [](float t) { return Ellipse({}, kTau * t, 170.0f, 170.0f, 40.0f); }, [](float) { return Vec3(); }));
    // The eye moves between heights 120 and 180 on the z axis while the target circles 5 units off
    // it, so the view sways. The nullptr means no field-of-view track and is needed to reach the
    // roll argument.
    s.cameras.push_back(LoopCamera("Camera02", kKeys,
        [](float t) { return Vec3(0.0f, 0.0f, 150.0f + 30.0f * std::sin(kTau * t)); },
        [](float t) { return Vec3(5.0f * std::cos(kTau * t), 5.0f * std::sin(kTau * t), 0.0f); }, nullptr, 20.0f));
    s.cameras.push_back(LoopCamera("Camera03", kKeys,
        [](float t) { return Ellipse({}, -kTau * 2.0f * t, 120.0f, 90.0f, -30.0f); }, [](float) { return Vec3(0.0f, 0.0f, 10.0f); }));
    // The eye crosses the centre at t = 0.25 and 0.75. The target is then 30 units away on y, so
    // eye and target never meet and the view direction stays defined.
    s.cameras.push_back(LoopCamera("Camera04", kKeys,
        [](float t) { return Vec3(220.0f * std::cos(kTau * t), 0.0f, 60.0f * std::sin(kTau * 2.0f * t)); },
        [](float t) { return Vec3(0.0f, 30.0f * std::sin(kTau * t), 0.0f); }, nullptr, -15.0f));
}

} // namespace

K3DScene MakeStun()
{
    K3DScene s;
    s.lastFrame = kKeys - 1;
    AddMaterials(s);
    s.objects.push_back(RingObject("p1", 120.0f, 3.0f, 0.4f, {0.0f, 1.0f, 2.0f}));
    s.objects.push_back(RingObject("p2", 80.0f, 2.0f, -0.9f, {1.0f, 0.0f, -3.0f}));
    s.objects.push_back(Cage());
    s.objects.push_back(Shards());
    AddCameras(s);
    return s;
}
