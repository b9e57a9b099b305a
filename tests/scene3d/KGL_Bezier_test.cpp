/*
 * Writes path records into memory, reads them back through BezierPath::Read and checks the
 * coefficients, curve points, samples and logs that follow. A path is used in a fixed order: Read
 * fills the control points and coefficients, Sample spreads points along the curve, and
 * DeformPoint pushes a vertex away from the sample with its index. The final test takes the same
 * route through a loaded scene, where AttachPath does the sampling and Object3D::Update the
 * deforming.
 */
#include "object3d/KGL_Bezier.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_ByteWriter.h"
#include "scene3d/KGL_Scene3D.h"
#include "tests/scene3d/KGL_K3DFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads in binary so that line ends are compared as written. A file that can't be opened gives an
// empty string, so a log that was never made shows up as a text mismatch.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Besides succeeding, Read must stop exactly at the record's end, since whatever follows in a file
// is read from there. The checks are EXPECT because ASSERT can't be used in a function that
// returns a value.
BezierPath ReadPath(const std::vector<Vec3>& points, const Vec3& pivot, const std::string& log,
                    const std::string& name = "Path01")
{
    ByteWriter w;
    WritePathRecord(w, name, pivot, points);
    ByteReader in(w.Data());
    BezierPath path;
    EXPECT_TRUE(path.Read(in, log.c_str()));
    EXPECT_TRUE(in.AtEnd());
    return path;
}

TEST(BezierReader, ThreePointsGiveCoefficientsOneTwoOneAndTheExactLog)
{
    std::string log = TempPath("bezier3.log");
    BezierPath path = ReadPath({Vec3(1, 2, 3), Vec3(4.5f, 5, 6), Vec3(-7, 8, 9.25f)}, Vec3(10, 20, 30), log);
    EXPECT_STREQ(path.name, "Path01");
    EXPECT_EQ(path.pointCount, 3);
    EXPECT_EQ(path.firstPoint, 0);
    // endPoint is one past the last point, so the path covers 0, 1 and 2.
    EXPECT_EQ(path.endPoint, 3);
    ASSERT_EQ(path.coefficients.size(), 3u);
    EXPECT_EQ(path.coefficients[0], 1.0);
    EXPECT_EQ(path.coefficients[1], 2.0);
    EXPECT_EQ(path.coefficients[2], 1.0);
    EXPECT_EQ(Contents(log), "\n\nBezier Pivot 10.000000 20.000000 30.000000"
                             "\nControl Point 0, 1.000000 2.000000 3.000000"
                             "\nControl Point 1, 4.500000 5.000000 6.000000"
                             "\nControl Point 2, -7.000000 8.000000 9.250000"
                             "\nBern_Coef 0 1.000000"
                             "\nBern_Coef 1 2.000000"
                             "\nBern_Coef 2 1.000000");
}

// The second path is shorter and has other values, so any text left over from the first would
// break the comparison.
TEST(BezierReader, EveryPathOpensTheLogAnew)
{
    std::string log = TempPath("bezier-anew.log");
    ReadPath({Vec3(1, 1, 1), Vec3(2, 2, 2)}, Vec3(), log);
    ReadPath({Vec3(5, 5, 5)}, Vec3(1, 1, 1), log);
    EXPECT_EQ(Contents(log), "\n\nBezier Pivot 1.000000 1.000000 1.000000"
                             "\nControl Point 0, 5.000000 5.000000 5.000000"
                             "\nBern_Coef 0 1.000000");
}

// Seven points make a curve of degree 6, whose row is 6 over 0 to 6 over 6. These are whole
// numbers that a double holds exactly, so they are compared without a tolerance.
TEST(BezierReader, CoefficientsAreTheBinomialRow)
{
    std::vector<Vec3> points(7, Vec3(0, 0, 0));
    BezierPath path = ReadPath(points, Vec3(), TempPath("bezier7.log"));
    const double row[] = {1, 6, 15, 20, 15, 6, 1};
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(path.coefficients[size_t(j)], row[j]) << j;
}

// With 300 points the middle coefficients reach about 10^88. That fits a double but not a float,
// and working them out from whole factorials would overflow even a double, as 171! already does.
TEST(BezierReader, LongPathsKeepFiniteCoefficients)
{
    std::vector<Vec3> points(300, Vec3(1, 0, 0));
    BezierPath path = ReadPath(points, Vec3(), TempPath("bezier300.log"));
    for (double c : path.coefficients)
        ASSERT_TRUE(std::isfinite(c));
    EXPECT_NEAR(path.CurvePoint(0.3).x, 1.0f, 1e-3f);  // the weights still sum to one
}

// The logs are a by-product: when their directory doesn't exist, reading and sampling still do
// their work and report no failure.
TEST(BezierReader, AnUnwritableLogIsSkipped)
{
    BezierPath path = ReadPath({Vec3(1, 2, 3)}, Vec3(), TempPath("no-such-dir/BEZIER1.LOG"));
    EXPECT_EQ(path.pointCount, 1);
    path.Sample(2, 0, TempPath("no-such-dir/dis_z.log").c_str());
    EXPECT_EQ(path.sampleCount, 2);
}

TEST(BezierReader, ATruncatedRecordFailsWithoutControlPoints)
{
    ByteWriter w;
    WritePathRecord(w, "Cut", Vec3(), {Vec3(1, 2, 3), Vec3(4, 5, 6)});
    std::vector<uint8_t> bytes = w.Data();
    // Four bytes short, so the reader runs out inside the record. The count and the vector must
    // both end up empty, or a caller could walk over points that were never read.
    bytes.resize(bytes.size() - 4);
    ByteReader in(bytes);
    BezierPath path;
    EXPECT_FALSE(path.Read(in, nullptr));
    EXPECT_EQ(path.pointCount, 0);
    EXPECT_TRUE(path.controlPoints.empty());
}

TEST(BezierReader, LongNamesKeepTheirFirstNineteenCharacters)
{
    BezierPath path = ReadPath({Vec3()}, Vec3(), TempPath("bezier-name.log"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // A to S are nineteen letters; the comparison also needs the terminating zero right after
    // them.
    EXPECT_STREQ(path.name, "ABCDEFGHIJKLMNOPQRS");
}

// With one point the degree is 0 and its weight is 1 for every u. At u = 0 this means that zero to
// the power of zero has to count as 1.
TEST(BezierCurve, OnePointIsTheWholeCurve)
{
    BezierPath path = ReadPath({Vec3(3, -4, 5)}, Vec3(), TempPath("bezier1.log"));
    for (double u : {0.0, 0.37, 0.99}) {
        Vec3 p = path.CurvePoint(u);
        EXPECT_FLOAT_EQ(p.x, 3.0f);
        EXPECT_FLOAT_EQ(p.y, -4.0f);
        EXPECT_FLOAT_EQ(p.z, 5.0f);
    }
}

// At u = 0.5 the weights are 0.25, 0.5 and 0.25: x = 0.5 × 2 + 0.25 × 4 = 2 and y = 0.5 × 4 = 2.
TEST(BezierCurve, QuadraticMidpoint)
{
    BezierPath path = ReadPath({Vec3(0, 0, 0), Vec3(2, 4, 0), Vec3(4, 0, 0)}, Vec3(), TempPath("bezierq.log"));
    Vec3 p = path.CurvePoint(0.5);
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
}

// CurvePoint leaves the pivot out and Sample adds it, so an empty path gives 0 from the one and 7
// from the other.
TEST(BezierCurve, NoPointsGiveTheOrigin)
{
    BezierPath path = ReadPath({}, Vec3(7, 7, 7), TempPath("bezier0.log"));
    Vec3 p = path.CurvePoint(0.5);
    EXPECT_EQ(p.x, 0.0f);
    path.Sample(3, 0, nullptr);
    EXPECT_FLOAT_EQ(path.samples[2].x, 7.0f);  // every sample is the pivot
}

TEST(BezierSampling, FourSamplesStopShortOfTheEndAndAreLogged)
{
    BezierPath path = ReadPath({Vec3(0, 0, 0), Vec3(8, 0, 0)}, Vec3(1, 2, 3), TempPath("bezier-s.log"));
    std::string log = TempPath("dis_z.log");
    path.Sample(4, 1, log.c_str());
    EXPECT_EQ(path.axis, 1);
    // The step is 1 / 4 and sample i lies at u = i × step, so the last one is at 0.75 and the end
    // point at x = 9 is not reached.
    EXPECT_EQ(path.step, 0.25);
    ASSERT_EQ(path.samples.size(), 4u);
    const float xs[] = {1, 3, 5, 7};  // pivot 1 + 8u for u = 0, 0.25, 0.5, 0.75
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(path.samples[size_t(i)].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(path.samples[size_t(i)].y, 2.0f);
    }
    std::string text = Contents(log);
    // rfind with position 0 tests whether the text starts with this. The U line holds the curve
    // point without the pivot, the B-Point line the same point with it: at u = 0, x is 0 and then
    // 1.
    EXPECT_EQ(text.rfind("\nU 0.000000 x 0.000000 y0.000000  z 0.000000"
                         "\nB-Point x 1.000000 y2.000000  z 3.000000"
                         "\nU 0.250000 x 2.000000 y0.000000  z 0.000000",
                         0),
              0u);
    EXPECT_NE(text.find("\nB-Point x 7.000000 y2.000000  z 3.000000"), std::string::npos);
}

// The distance between vertex and sample moves the two coordinates other than the axis, one up and
// one down; an axis beyond 2 moves nothing. For axis 0, y becomes 0 − 2 and z becomes 0 + 2.
TEST(BezierDeform, AxisRules)
{
    struct Case {
        uint8_t axis;
        Vec3 expected;
    };
    // Vertex (2, 0, 0) and its sample at the origin: distance 2.
    const Case cases[] = {
        {0, Vec3(2, -2, 2)},
        {1, Vec3(4, 0, -2)},
        {2, Vec3(4, -2, 0)},
        {3, Vec3(2, 0, 0)},
    };
    for (const Case& c : cases) {
        BezierPath path = ReadPath({Vec3(0, 0, 0)}, Vec3(), TempPath("bezier-axis.log"));
        path.Sample(1, c.axis, nullptr);
        float x = 2, y = 0, z = 0;
        path.DeformPoint(0, x, y, z);
        EXPECT_FLOAT_EQ(x, c.expected.x) << int(c.axis);
        EXPECT_FLOAT_EQ(y, c.expected.y) << int(c.axis);
        EXPECT_FLOAT_EQ(z, c.expected.z) << int(c.axis);
    }
}

TEST(BezierDeform, VerticesWithoutASampleStayPut)
{
    BezierPath path = ReadPath({Vec3(0, 0, 0)}, Vec3(), TempPath("bezier-few.log"));
    path.Sample(2, 1, nullptr);
    float x = 5, y = 5, z = 5;
    // Two samples have the indices 0 and 1, so 2 is the first index past them and -1 lies below.
    path.DeformPoint(2, x, y, z);
    path.DeformPoint(-1, x, y, z);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(z, 5.0f);
}

} // namespace

// Loading happens in the working directory: the test runs in a directory of its own.
class PathLogsInWorkingDirectory : public ::testing::Test {
protected:
    // The working directory belongs to the whole process, so the old one is stored before the
    // change and TearDown goes back to it; otherwise later tests would run in here.
    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        previous = buffer;
        directory = TempPath("workdir");
        // A directory left by an earlier run is accepted as it is.
        ASSERT_EQ(mkdir(directory.c_str(), 0755) == 0 || errno == EEXIST, true);
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(previous.c_str()), 0); }
    std::string previous;
    std::string directory;
};

TEST_F(PathLogsInWorkingDirectory, ASceneWithPathsLeavesTheLogOfItsLastPath)
{
    K3DScene description = k3dtest::BasicScene();
    description.paths.push_back(K3DPath{"First", Vec3(1, 1, 1), {Vec3(0, 0, 0)}});
    description.paths.push_back(K3DPath{"Second", Vec3(2, 0, 0), {Vec3(0, 0, 0), Vec3(0, 0, 4)}});
    Scene3D scene;
    ASSERT_TRUE(k3dtest::LoadScene(scene, description));
    ASSERT_EQ(scene.paths.size(), 2u);
    EXPECT_STREQ(scene.paths[1].name, "Second");
    EXPECT_EQ(Contents("BEZIER1.LOG"), "\n\nBezier Pivot 2.000000 0.000000 0.000000"
                                       "\nControl Point 0, 0.000000 0.000000 0.000000"
                                       "\nControl Point 1, 0.000000 0.000000 4.000000"
                                       "\nBern_Coef 0 1.000000"
                                       "\nBern_Coef 1 1.000000");

    // Attaches path 1 with axis 0. The path gets one sample for each of the object's vertices,
    // here four.
    scene.AttachPath("Square", 1, 0);
    Object3D& square = scene.objects[0];
    ASSERT_EQ(square.vertexCount, 4u);
    EXPECT_EQ(scene.paths[1].sampleCount, 4);
    std::string samples = Contents("dis_z.log");
    // Each sample writes two lines, each opened by a newline: 4 × 2 = 8.
    EXPECT_EQ(std::count(samples.begin(), samples.end(), '\n'), 8);
    EXPECT_NE(samples.find("\nB-Point x 2.000000 y0.000000  z 3.000000"), std::string::npos);  // u = 0.75

    // Every frame pushes each vertex away from its sample, starting from the base positions.
    square.Update(0);
    const Vec3& base = square.baseVertices[0];
    const Vec3& sample = scene.paths[1].samples[0];
    float d = std::sqrt((base.x - sample.x) * (base.x - sample.x) + (base.y - sample.y) * (base.y - sample.y) +
                        (base.z - sample.z) * (base.z - sample.z));
    EXPECT_NEAR(square.vertices[0].y, base.y - d, 1e-4f);
    EXPECT_NEAR(square.vertices[0].z, base.z + d, 1e-4f);
    // Updating the same frame twice must give the same place; if the push started from the moved
    // vertices, it would grow with each call.
    square.Update(0);
    EXPECT_NEAR(square.vertices[0].z, base.z + d, 1e-4f);
}
