/*
 * Steps objects built in memory through Update and checks the numbers it leaves in position,
 * rotation, scale and vertices; nothing is loaded from a file or drawn. A case sets the track
 * flags, key contents and attachments by hand, then calls Update with the frame number that picks
 * the key. What matters throughout is what carries over from one call to the next: rotation, scale
 * and a taper without a morph build on the last result, while morphs, paths and waves put fresh
 * positions in place first. The last two cases go through Scene3D, which finds its objects by
 * name.
 */
#include "object3d/KGL_Object3D.h"

#include "object3d/KGL_Bezier.h"
#include "object3d/KGL_Wave.h"
#include "scene3d/KGL_Scene3D.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An object with the given base positions, its drawn positions equal to them, and
// frames + 1 empty keys.
Object3D MakeObject(const std::vector<Vec3>& base, uint32_t frames = 0, const char* name = "OBJ")
{
    Object3D o;
    std::strncpy(o.name, name, Object3D::kMaxNameLength);
    o.vertexCount = uint32_t(base.size());
    o.baseVertices = base;
    // The drawn vertices need their size before the reset, which has one base position to give to
    // each.
    o.vertices.resize(base.size());
    o.ResetToBase();
    // Keys run from 0 to frames, so the default of 0 still leaves one key for Update(0) to read.
    o.track.Create(frames + 1);
    return o;
}

TEST(ObjectUpdate, RotationBeyondAWholeTurnStartsAgainAtZero)
{
    struct Case {
        float start, step, after;
    };
    const Case cases[] = {
        {355.0f, 6.0f, 0.0f},    // 361 is set to 0, not 1
        {354.0f, 6.0f, 360.0f},  // exactly 360 stays
        {-355.0f, -6.0f, 0.0f},
        {-354.0f, -6.0f, -360.0f},
        {10.0f, 5.0f, 15.0f},
    };
    // Rotation accumulates, so each case needs a new object. One Update adds the step once: 355 +
    // 6 = 361 passes the limit and gives 0, while 354 + 6 = 360 does not pass it.
    for (const Case& c : cases) {
        Object3D o = MakeObject({Vec3()});
        o.hasRotationTrack = 1;
        o.rotation = Vec3(c.start, c.start, c.start);
        o.track.keys[0].rotation = Vec3(c.step, c.step, c.step);
        o.Update(0);
        EXPECT_FLOAT_EQ(o.rotation.x, c.after) << c.start << " + " << c.step;
        EXPECT_FLOAT_EQ(o.rotation.z, c.after) << c.start << " + " << c.step;
    }
}

TEST(ObjectUpdate, TracksMoveTurnAndScaleOnlyWhenTheirFlagIsOne)
{
    Object3D o = MakeObject({Vec3()}, 1);
    o.track.keys[1].position = Vec3(5, 6, 7);
    o.track.keys[1].rotation = Vec3(10, 0, 0);
    o.track.keys[1].scale = Vec3(0.5f, 0, 0);
    o.hasPositionTrack = 1;
    o.hasRotationTrack = 2;  // only exactly 1 counts
    o.hasScaleTrack = 1;
    o.Update(1);
    // Position is taken from the key, so y is still 6 after two calls. Scale is added to: 1 + 0.5
    // + 0.5 = 2.
    o.Update(1);  // the rotation and scale steps add up every time the frame comes round
    EXPECT_FLOAT_EQ(o.position.y, 6.0f);
    EXPECT_FLOAT_EQ(o.rotation.x, 0.0f);
    EXPECT_FLOAT_EQ(o.scale.x, 2.0f);
    // The flag value 2 left rotation at 0, so the two calls below account for the whole 20
    // degrees.
    o.hasRotationTrack = 1;
    o.Update(1);
    o.Update(1);
    EXPECT_FLOAT_EQ(o.rotation.x, 20.0f);
}

TEST(ObjectUpdate, MorphReplacesThePositionsOfItsFrame)
{
    Object3D o = MakeObject({Vec3(1, 1, 1), Vec3(2, 2, 2)}, 1);
    o.hasMorphTrack = 1;
    o.track.keys[0].morph = {Vec3(9, 9, 9), Vec3(8, 8, 8)};
    o.track.keys[1].morph = {Vec3(7, 7, 7), Vec3(6, 6, 6)};
    o.Update(1);
    EXPECT_FLOAT_EQ(o.vertices[0].x, 7.0f);
    EXPECT_FLOAT_EQ(o.vertices[1].z, 6.0f);
    // Going back to frame 0 shows that a morph depends on the frame asked for, not on the
    // positions the last call left.
    o.Update(0);
    EXPECT_FLOAT_EQ(o.vertices[1].y, 8.0f);
}

TEST(ObjectUpdate, AFrameWithoutAKeyChangesNoTrack)
{
    Object3D o = MakeObject({Vec3(1, 1, 1)}, 0);
    o.hasPositionTrack = o.hasMorphTrack = 1;
    // The track has key 0 only. Frame 5 lies past its end, so neither the position nor the empty
    // morph list may be read.
    o.Update(5);
    EXPECT_FLOAT_EQ(o.vertices[0].x, 1.0f);
    EXPECT_FLOAT_EQ(o.position.x, 0.0f);
}

TEST(ObjectUpdate, TaperStartsFromEachFramesMorphButCompoundsWithoutIt)
{
    // A taper with amplitude 2 along axis 2 scales x and y by 2 cos(t) each frame.
    Object3D morphed = MakeObject({Vec3(1, 1, 1)}, 0);
    morphed.hasMorphTrack = 1;
    morphed.track.keys[0].morph = {Vec3(1, 1, 1)};
    morphed.SetDeformer("TAPER", 2, 2.0f, 0, 0, 0);
    Object3D plain = MakeObject({Vec3(1, 1, 1)}, 0);
    plain.SetDeformer("TAPER", 2, 2.0f, 0, 0, 0);
    morphed.Update(0);
    plain.Update(0);
    float first = morphed.vertices[0].x;
    EXPECT_NEAR(first, 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(plain.vertices[0].x, first);
    // The second call separates the two: the morph puts x back to 1 before the taper doubles it to
    // 2, while the plain object doubles its earlier 2 to 4.
    morphed.Update(0);
    plain.Update(0);
    EXPECT_NEAR(morphed.vertices[0].x, 2.0f, 1e-3f);
    EXPECT_NEAR(plain.vertices[0].x, 4.0f, 1e-2f);
    EXPECT_FLOAT_EQ(plain.vertices[0].z, 1.0f);  // the untouched axis
}

TEST(ObjectUpdate, APathStartsFromTheBasePositions)
{
    Object3D o = MakeObject({Vec3(2, 0, 0), Vec3(0, 3, 0)});
    BezierPath path;
    path.pointCount = path.endPoint = 1;
    path.controlPoints = {Vec3(0, 0, 0)};
    path.coefficients = {1.0};
    path.Sample(1, 1, nullptr);  // one sample for two vertices: the second keeps its base position
    o.path = &path;
    o.pathOn = 1;
    o.hasMorphTrack = 1;
    // These values lie far from the base positions, so a path that started from the morph would
    // show at once. Vertex 1, which has no sample, must end at its base (0, 3, 0), not at 60.
    o.track.keys[0].morph = {Vec3(50, 50, 50), Vec3(60, 60, 60)};
    o.Update(0);
    o.Update(0);
    EXPECT_FLOAT_EQ(o.vertices[0].x, 4.0f);
    EXPECT_FLOAT_EQ(o.vertices[0].z, -2.0f);
    EXPECT_FLOAT_EQ(o.vertices[1].x, 0.0f);
    EXPECT_FLOAT_EQ(o.vertices[1].y, 3.0f);
}

TEST(ObjectUpdate, AWaveReplacesWhatAPathDid)
{
    Object3D o = MakeObject({Vec3(2, 0, 0), Vec3(0, 3, 0)});
    BezierPath path;
    path.pointCount = path.endPoint = 1;
    path.controlPoints = {Vec3(0, 0, 0)};
    path.coefficients = {1.0};
    path.Sample(2, 1, nullptr);
    o.path = &path;
    o.pathOn = 1;
    Wave wave;
    // This pointer is good only while o.vertices keeps its storage, so the vector must not be
    // resized before Update.
    wave.SetVertices(o.vertices.data());
    wave.Init(2, 3);  // a mapping that writes nothing: only the reset shows
    o.wave = &wave;
    o.waveOn = 1;
    o.Update(0);
    // Both switches are on, yet the base positions come out: the wave's reset discards the path's
    // result.
    EXPECT_FLOAT_EQ(o.vertices[0].x, 2.0f);
    EXPECT_FLOAT_EQ(o.vertices[1].y, 3.0f);
}

TEST(ObjectUpdate, SwitchesWithoutAnAttachmentDoNothing)
{
    Object3D o = MakeObject({Vec3(1, 2, 3)});
    o.pathOn = 1;
    o.waveOn = 1;
    // Moved off its base value of 1, so that a stray reset to the base would show.
    o.vertices[0].x = 9.0f;
    o.Update(0);
    EXPECT_FLOAT_EQ(o.vertices[0].x, 9.0f);
}

TEST(SceneObjects, PathsAttachByNameAndSampleForTheObject)
{
    Scene3D scene;
    scene.objects.push_back(MakeObject({Vec3(), Vec3(), Vec3()}, 0, "A"));
    scene.objects.push_back(MakeObject({Vec3()}, 0, "B"));
    scene.objects.push_back(MakeObject({Vec3(), Vec3(), Vec3()}, 0, "A"));
    scene.paths.resize(1);
    BezierPath& path = scene.paths[0];
    path.pointCount = path.endPoint = 1;
    path.controlPoints = {Vec3(1, 1, 1)};
    path.coefficients = {1.0};
    // Both objects named "A" get the path, and its sample count follows their three vertices. They
    // hold a pointer into scene.paths, so growing that vector afterwards would leave it dangling.
    scene.AttachPath("A", 0, 2);
    EXPECT_EQ(scene.objects[0].pathOn, 1);
    EXPECT_EQ(scene.objects[2].path, &path);
    EXPECT_EQ(scene.objects[1].pathOn, 0);
    EXPECT_EQ(path.sampleCount, 3);
    EXPECT_EQ(path.axis, 2);
    scene.AttachPath("A", 1, 0);  // no such path
    scene.AttachPath("a", 0, 0);  // no such object
    // Both refused calls passed axis 0, so an axis still at 2 shows that neither sampled the path
    // again.
    EXPECT_EQ(path.axis, 2);
}

TEST(SceneObjects, DeformersSwitchOnByName)
{
    Scene3D scene;
    scene.objects.push_back(MakeObject({Vec3()}, 0, "A"));
    // "AB" begins with "A", so this object would be twisted too if names were matched by prefix.
    scene.objects.push_back(MakeObject({Vec3()}, 0, "AB"));
    scene.DeformObject("A", "TWIST", 1, 0.5f, 0, 0, 0);
    EXPECT_EQ(scene.objects[0].twistOn, 1);
    EXPECT_EQ(scene.objects[1].twistOn, 0);
}

} // namespace
