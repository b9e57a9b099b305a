/*
 * Checks the taper, twist and bend deformers at two levels. Some tests switch a deformer on with
 * SetDeformer and run Object3D::Update, which advances its driver and writes the deformed
 * positions; others fill an ObjDeform by hand and call ApplyTwist or ApplyBend on one vertex, so
 * the expected numbers follow from the geometry alone. Update is compared with baseVertices, the
 * undeformed positions.
 */
#include "object3d/KGL_ObjDeform.h"

#include "object3d/KGL_Object3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Three vertices are enough here. No coordinate is 0, so a zero found after an update was made by
// the deformer, and both vertex lists start out equal.
Object3D Cube()
{
    Object3D o;
    std::strcpy(o.name, "CUBE");
    const Vec3 corners[] = {Vec3(1, 2, 3), Vec3(-1, 2, -3), Vec3(4, -5, 6)};
    for (const Vec3& c : corners) {
        MeshVertex v;
        v.x = c.x, v.y = c.y, v.z = c.z;
        o.vertices.push_back(v);
        o.baseVertices.push_back(c);
    }
    o.vertexCount = 3;
    return o;
}

void ExpectUnchanged(const Object3D& o, const char* what)
{
    for (size_t i = 0; i < o.vertices.size(); ++i) {
        EXPECT_FLOAT_EQ(o.vertices[i].x, o.baseVertices[i].x) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(o.vertices[i].y, o.baseVertices[i].y) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(o.vertices[i].z, o.baseVertices[i].z) << what << " vertex " << i;
    }
}

// The start value 0.9 counts as amplitude 0 once the driver takes over, as 3.7 counts as 3 further
// down. The factor becomes 0 and wipes out the two coordinates across the chosen axis.
TEST(Deformers, TaperBelowOneZeroesTheTwoScaledAxes)
{
    struct Case {
        int8_t axis;
        bool x, y, z;  // which coordinates become 0
    };
    for (Case c : {Case{0, false, true, true}, Case{1, true, false, true}, Case{2, true, true, false}}) {
        Object3D o = Cube();
        o.SetDeformer("TAPER", c.axis, 0.9f, 0, 0, 0);
        EXPECT_EQ(o.taperOn, 1);
        EXPECT_FLOAT_EQ(o.deform.taperFactor, 0.9f);  // the start value, replaced on the first frame
        o.Update(0);
        EXPECT_EQ(o.deform.taperFactor, 0.0f);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(o.vertices[i].x == 0.0f, c.x || o.baseVertices[i].x == 0.0f) << int(c.axis);
            EXPECT_EQ(o.vertices[i].y == 0.0f, c.y) << int(c.axis);
            EXPECT_EQ(o.vertices[i].z == 0.0f, c.z) << int(c.axis);
        }
    }
}

// The cursor counts updates, two for the twist and one for the bend, even when the axis or mode
// selects no formula.
TEST(Deformers, UnknownAxesAndModesAdvanceTheirDriverButChangeNothing)
{
    Object3D twist = Cube();
    twist.SetDeformer("TWIST", 3, 2.0f, 0, 0, 0);
    twist.Update(0);
    twist.Update(0);
    ExpectUnchanged(twist, "twist axis 3");
    EXPECT_EQ(twist.deform.twistDriver.Cursor(), 2);

    Object3D bend = Cube();
    bend.SetDeformer("BEND", 1, -5.0f, 5.0f, 0.0f, 0.5f);
    bend.Update(0);
    ExpectUnchanged(bend, "bend mode 1");
    EXPECT_EQ(bend.deform.bendDriver.Cursor(), 1);

    Object3D taper = Cube();
    taper.SetDeformer("TAPER", -1, 3.0f, 0, 0, 0);
    taper.Update(0);
    ExpectUnchanged(taper, "taper axis -1");
}

TEST(Deformers, KindsAreMatchedExactly)
{
    // Wrong case, a trailing space, an empty name and an unknown word. The last argument is
    // nonzero because a bend with rate 0 would stay off anyway.
    for (const char* kind : {"taper", "Twist", "BEND ", "", "WAVE"}) {
        Object3D o = Cube();
        o.SetDeformer(kind, 0, 2.0f, 3.0f, 0.0f, 1.0f);
        EXPECT_EQ(o.taperOn + o.twistOn + o.bendOn, 0) << kind;
    }
}

TEST(Deformers, TheFirstFrameUsesDriverSampleOne)
{
    Object3D o = Cube();
    o.SetDeformer("TWIST", 2, 3.7f, 0, 0, 0);  // amplitude 3
    o.Update(0);
    // Sample zero would give cos(0) * 3 = 3 exactly; sample one gives about 2.99977, far enough
    // apart for EXPECT_FLOAT_EQ to tell.
    const float t1 = 0.012272186953125f;
    EXPECT_FLOAT_EQ(o.deform.twistAngle, float(3.0 * std::cos(double(t1))));
}

// Both new coordinates must come from the old pair. About axis 2, (1, 2) becomes (-2, 1); using
// the new x for y would give -2 instead of 1.
TEST(Deformers, TwistTurnsAboutItsAxisWithTheOldValues)
{
    struct Case {
        int8_t axis;
        Vec3 expected;  // (1, 2, 3) turned by a quarter turn
    };
    const Case cases[] = {{0, Vec3(1, -3, 2)}, {1, Vec3(-3, 2, 1)}, {2, Vec3(-2, 1, 3)}};
    for (const Case& c : cases) {
        ObjDeform d;
        d.twistAxis = c.axis;
        d.twistAngle = float(M_PI / 2);
        MeshVertex v;
        v.x = 1, v.y = 2, v.z = 3;
        d.ApplyTwist(&v, 1);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f) << int(c.axis);
        EXPECT_NEAR(v.y, c.expected.y, 1e-5f) << int(c.axis);
        EXPECT_NEAR(v.z, c.expected.z, 1e-5f) << int(c.axis);
    }
}

// Axis 1 mixes x and z, so these are the two coordinates a wrong sine or cosine would disturb.
TEST(Deformers, AZeroTwistLeavesThePositions)
{
    ObjDeform d;
    d.twistAxis = 1;
    d.twistAngle = 0.0f;
    MeshVertex v;
    v.x = 1.5f, v.y = -2, v.z = 7;
    d.ApplyTwist(&v, 1);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.z, 7.0f);
}

TEST(Deformers, BendSharesOneAngleAndShiftsBeyondItsRegion)
{
    struct Case {
        float t;
        float y, z;  // for the vertex (5, 9, 3) with min -1, max 1, centre 0, rate 0.5 (inverse 2)
    };
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    const Case cases[] = {
        {0.0f, 0.0f, 3.0f},                                     // no angle: y = centre, z unchanged
        {1.0f, -s * 1.0f, c * 1.0f + 2.0f},                     // on the edge: the full angle
        {3.0f, 2.0f * c - s * 1.0f, c * 1.0f + 2.0f + 2.0f * s}, // beyond: the same angle, shifted by t - max
    };
    for (const Case& k : cases) {
        ObjDeform d;
        d.bendMin = -1, d.bendMax = 1, d.bendCentre = 0, d.bendRate = 0.5f, d.bendInvRate = 2.0f;
        d.bendValue = k.t;
        MeshVertex v;
        v.x = 5, v.y = 9, v.z = 3;
        d.ApplyBend(&v, 1);
        EXPECT_FLOAT_EQ(v.x, 5.0f) << k.t;
        EXPECT_NEAR(v.y, k.y, 1e-5f) << k.t;
        EXPECT_NEAR(v.z, k.z, 1e-5f) << k.t;
    }
}

// The bend needs the inverse of its rate, which does not exist for 0.
TEST(Deformers, ABendWithRateZeroStaysOff)
{
    Object3D o = Cube();
    o.SetDeformer("BEND", 0, -1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(o.bendOn, 0);
    o.Update(0);
    ExpectUnchanged(o, "bend rate 0");
}

} // namespace
