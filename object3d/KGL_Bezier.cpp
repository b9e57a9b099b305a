/*
 * Evaluates a Bezier curve from its control points. Read takes a path record and prepares the
 * binomial row for its degree; CurvePoint weighs the control points with that row, relative to the
 * pivot; Sample calls it at even steps, adds the pivot and stores the results. Read must therefore
 * come before Sample. WritePathRecord writes the fields in the order Read takes them.
 */
#include "object3d/KGL_Bezier.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_ByteWriter.h"
#include "common/KGL_RecordArray.h"
#include "common/KGL_Vec3IO.h"

#include <cstdio>
#include <cstring>

namespace {

// A text log that is simply not written when it cannot be created.
class LogFile {
public:
    explicit LogFile(const char* path) : file(path ? std::fopen(path, "wt") : nullptr) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    virtual ~LogFile()
    {
        if (file)
            std::fclose(file);
    }

    template <typename... Args>
    void Line(const char* format, Args... args)
    {
        if (file)
            std::fprintf(file, format, args...);
    }

private:
    std::FILE* file;
};

// binomial(n, j) for j = 0..n, built term by term in f64 so that long paths stay finite
// (the values are exact integers as long as they fit the mantissa).
std::vector<double> BinomialRow(int n)
{
    std::vector<double> row(size_t(n) + 1, 1.0);
    // Each term comes from the one before, which avoids large factorials: n = 3 gives 1, then 1 *
    // 3 / 1 = 3, 3 * 2 / 2 = 3 and 3 * 1 / 3 = 1.
    for (int j = 1; j <= n; ++j)
        row[size_t(j)] = row[size_t(j) - 1] * double(n - j + 1) / double(j);
    return row;
}

} // namespace

bool BezierPath::Read(ByteReader& in, const char* logPath)
{
    LogFile log(logPath);
    std::string text = in.Name(1, kNameLength);
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), text.size());
    pivot = ReadVec3(in);
    log.Line("\n\nBezier Pivot %f %f %f", double(pivot.x), double(pivot.y), double(pivot.z));

    int m = in.U16();
    controlPoints.clear();
    coefficients.clear();
    firstPoint = 0;
    // The count is checked before memory is reserved for it; on failure the path is left with no
    // points.
    if (!in.Ok() || !Holds(in, size_t(m), 12)) {
        in.Fail();
        m = 0;
    }
    pointCount = m;
    endPoint = m;
    controlPoints.reserve(size_t(m));
    for (int i = 0; i < m; ++i) {
        Vec3 p = ReadVec3(in);
        controlPoints.push_back(p);
        log.Line("\nControl Point %d, %f %f %f", i, double(p.x), double(p.y), double(p.z));
    }
    // m points make a curve of degree m - 1; with no points there is no row to build.
    if (m > 0)
        coefficients = BinomialRow(m - 1);
    for (int j = 0; j < m; ++j)
        log.Line("\nBern_Coef %d %f", j, coefficients[size_t(j)]);
    return in.Ok();
}

Vec3 BezierPath::CurvePoint(double u) const
{
    Vec3 p(0.0f, 0.0f, 0.0f);
    int degree = pointCount - 1;
    for (int j = firstPoint; j < endPoint && size_t(j) < controlPoints.size(); ++j) {
        // std::pow(0, 0) is 1, so u = 0 gives the first control point its full weight and the
        // others none.
        double w = coefficients[size_t(j)] * std::pow(u, j) * std::pow(1.0 - u, degree - j);
        const Vec3& c = controlPoints[size_t(j)];
        p.x = static_cast<float>(p.x + w * c.x);
        p.y = static_cast<float>(p.y + w * c.y);
        p.z = static_cast<float>(p.z + w * c.z);
    }
    return p;
}

void BezierPath::Sample(int count, uint8_t deformAxis, const char* logPath)
{
    axis = deformAxis;
    sampleCount = count > 0 ? count : 0;
    // The parameter starts at 0 and stops one step short of 1: a count of 4 samples 0, 0.25, 0.5
    // and 0.75.
    step = sampleCount > 0 ? 1.0 / sampleCount : 0.0;
    samples.assign(size_t(sampleCount), Vec3());
    LogFile log(logPath);
    double u = 0.0;
    for (int i = 0; i < sampleCount; ++i) {
        Vec3 p = CurvePoint(u);
        log.Line("\nU %f x %f y%f  z %f", u, double(p.x), double(p.y), double(p.z));
        Vec3& s = samples[size_t(i)];
        s = Vec3(p.x + pivot.x, p.y + pivot.y, p.z + pivot.z);
        log.Line("\nB-Point x %f y%f  z %f", double(s.x), double(s.y), double(s.z));
        u += step;
    }
}

void WritePathRecord(ByteWriter& out, const std::string& name, const Vec3& pivot, const std::vector<Vec3>& points)
{
    // A longer name is cut to the length Read asks for.
    out.Name(name.substr(0, BezierPath::kNameLength), 1);
    WriteVec3(out, pivot);
    out.U16(static_cast<uint16_t>(points.size()));
    for (const Vec3& p : points)
        WriteVec3(out, p);
}
