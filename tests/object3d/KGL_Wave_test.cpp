/*
 * Checks how a wave displaces mesh vertices and how its phases move on. The compute tests attach a
 * vertex array, call Init with a count and a kind, run one Compute and read the array back. The
 * advance test steps the phases without vertices, and the scene test goes through CreateWaves,
 * AttachWave, SetWave and AdvanceWaves until an object's Update moves its vertices. A wave writes
 * through the pointer it was given, so the array has to outlive the passes.
 */
#include "object3d/KGL_Wave.h"

#include "object3d/KGL_Object3D.h"
#include "scene3d/KGL_Scene3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Compares with exact zero, so the answer only means something for a vertex that started at the
// origin.
bool Moved(const MeshVertex& v)
{
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

// One pass writes the attached vertices from the first, at most 64 rings of 66, and nothing past
// the attached count.
TEST(WaveCompute, APassWritesTheAttachedVerticesUpToSixtyFourRingsOfSixtySix)
{
    struct Case {
        int attached;
        size_t storage;  // vertices behind the pointer, more than the pass may write
        int written;
    };
    // 4096 is below 64 * 66 = 4224, so the attached count ends the pass; 5000 is above it, so the
    // pass stops at 4224; 10 ends inside the first ring.
    const Case cases[] = {{4096, 4300, 4096}, {5000, 5000, 64 * 66}, {10, 12, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attached);
        std::vector<MeshVertex> vertices(c.storage);
        Wave wave;
        wave.SetVertices(vertices.data());
        wave.Init(c.attached, 0);
        wave.Compute();
        EXPECT_EQ(wave.cursor, c.written);
        int moved = 0;
        for (int i = 0; i < c.written; ++i)
            moved += Moved(vertices[size_t(i)]) ? 1 : 0;
        // Leaves room for offsets that come out as exactly zero; with 10 vertices the integer
        // bound is 9, so all ten must move.
        EXPECT_GT(moved, c.written * 9 / 10);
        EXPECT_TRUE(Moved(vertices[size_t(c.written - 1)]));
        EXPECT_FALSE(Moved(vertices[size_t(c.written)]));
    }
}

TEST(WaveCompute, FourThousandNinetySixVerticesTakeRingParameter62)
{
    std::vector<MeshVertex> vertices(4096);
    Wave wave;
    wave.SetVertices(vertices.data());
    wave.Init(4096, 0);
    EXPECT_EQ(wave.ringSpan, 64.0);
    EXPECT_EQ(wave.ringStep, 1.0);
}

// Vertex 0 is the first ring's point at angle 0 with b = 0: radius 0, centre 0.2·amp1·sin(phase3·π/4).
TEST(WaveCompute, TheFirstVertexIsTheFirstRingsCentre)
{
    std::vector<MeshVertex> vertices(10);
    Wave wave;
    wave.SetVertices(vertices.data());
    wave.Init(10, 0);
    wave.Compute();
    // amp1 is -20 and phase3 still has its starting value 0.01, as Advance was not called: -4 *
    // sin(0.00785) is about -0.0314.
    EXPECT_NEAR(vertices[0].x, 0.2 * -20.0 * std::sin(0.01f * 3.141592654 / 4.0), 1e-6);
    EXPECT_FLOAT_EQ(vertices[0].z, 0.0f);  // h = sin 0
}

TEST(WaveCompute, KindMapsTheOffsetsOntoTheAxes)
{
    auto run = [](uint8_t kind) {
        std::vector<MeshVertex> v(66);
        Wave wave;
        wave.SetVertices(v.data());
        wave.Init(66, kind);
        wave.Compute();
        return v;
    };
    // Kind 0 is the reference, with x u, y v, z w. The runs differ in nothing but the kind, so
    // their values can be compared exactly.
    std::vector<MeshVertex> k0 = run(0), k1 = run(1), k2 = run(2), k3 = run(3);
    for (size_t i : {size_t(1), size_t(7), size_t(40)}) {
        EXPECT_EQ(k1[i].x, k0[i].x);  // kind 1: x u, y w, z v
        EXPECT_EQ(k1[i].y, k0[i].z);
        EXPECT_EQ(k1[i].z, k0[i].y);
        EXPECT_EQ(k2[i].x, k0[i].z);  // kind 2: x w, y u, z v
        EXPECT_EQ(k2[i].y, k0[i].x);
        EXPECT_EQ(k2[i].z, k0[i].y);
        EXPECT_FALSE(Moved(k3[i]));   // any other kind writes nothing
    }
}

TEST(WaveCompute, OffsetsAddToThePositions)
{
    std::vector<MeshVertex> base(20), shifted(20);
    for (MeshVertex& v : shifted)
        v.x = 100.0f;
    for (auto* v : {&base, &shifted}) {
        Wave wave;
        wave.SetVertices(v->data());
        wave.Init(20, 0);
        wave.Compute();
    }
    // Compute adds to what the array holds, so a second pass without restoring the positions would
    // pile up offsets.
    EXPECT_FLOAT_EQ(shifted[3].x, 100.0f + base[3].x);
    EXPECT_FLOAT_EQ(shifted[3].y, base[3].y);
}

TEST(WaveAdvance, PhasesWrapOnceBeyond1024)
{
    Wave wave;
    wave.Init(10, 0);
    wave.phase1 = 1023.9f;
    wave.phase2 = 1020.0f;
    wave.SetParams(0.1f, 1.0f, 0.0f, 0.25f, 1, 2, 3, 4);
    wave.Advance();
    // A step adds four times the speed: 1023.9 + 4 * 0.1 = 1024.3, which wraps to 0.3.
    EXPECT_NEAR(wave.phase1, 0.3f, 1e-3f);
    EXPECT_FLOAT_EQ(wave.phase2, 1024.0f);  // landing on 1024 stays
    // Phases start at 0.01, so speed 0 leaves 0.01 and speed 0.25 gives 1.01.
    EXPECT_FLOAT_EQ(wave.phase3, 0.01f);
    EXPECT_FLOAT_EQ(wave.phase4, 1.01f);
    EXPECT_FLOAT_EQ(wave.amp3, 3.0f);
}

TEST(SceneWaves, AttachByNameAndAdvanceEveryStep)
{
    Scene3D scene;
    for (const char* name : {"TUBE", "OTHER"}) {
        Object3D o;
        std::strcpy(o.name, name);
        o.vertexCount = 8;
        o.vertices.resize(8);
        o.baseVertices.resize(8);
        scene.objects.push_back(o);
    }
    scene.CreateWaves(2);
    ASSERT_EQ(scene.waveCount, 2u);
    EXPECT_EQ(scene.waves[1].index, 1);
    scene.AttachWave("TUBE", 1, 2);
    scene.AttachWave("TUBE", 7, 0);  // no such wave
    // Taken after the last push_back, since growing the vector could move the objects and leave
    // the reference dangling.
    Object3D& tube = scene.objects[0];
    EXPECT_EQ(tube.wave, &scene.waves[1]);
    EXPECT_EQ(tube.waveOn, 1);
    EXPECT_EQ(scene.objects[1].waveOn, 0);
    EXPECT_EQ(scene.waves[1].vertexCount, 8);
    EXPECT_EQ(scene.waves[1].kind, 2);
    scene.SetWave(1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1);
    scene.AdvanceWaves();
    // 0.01 + 4 * 0.5 = 2.01 for the wave set above; wave 0 keeps its default speed 0.1 and reaches
    // 0.41.
    EXPECT_FLOAT_EQ(scene.waves[1].phase1, 2.01f);
    EXPECT_FLOAT_EQ(scene.waves[0].phase1, 0.41f);
    tube.Update(0);
    EXPECT_TRUE(Moved(tube.vertices[0]));
    scene.CreateWaves(1);  // a new array: no object keeps a wave of the old one
    EXPECT_EQ(tube.wave, nullptr);
    EXPECT_EQ(tube.waveOn, 0);
}

} // namespace
