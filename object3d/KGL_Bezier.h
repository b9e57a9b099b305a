#pragma once
// Named Bezier paths of a K3D scene: a pivot and control points, read and logged
// when the scene loads. Attached to an object, the curve is sampled once per
// vertex and every frame pushes each vertex away from its sample.
#include "common/KGL_Vec3.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

class ByteReader;
class ByteWriter;

inline constexpr const char* kPathLogName = "BEZIER1.LOG";
inline constexpr const char* kSampleLogName = "dis_z.log";

class BezierPath {
public:
    static constexpr size_t kNameLength = 19;

    virtual ~BezierPath() = default;

    // Reads one path record, computes the Bernstein coefficients and writes the log
    // (opened anew for every path; skipped silently when it cannot be created).
    // Returns the reader's Ok(); a record that cannot be whole leaves no control points.
    bool Read(ByteReader& in, const char* logPath = kPathLogName);
    // The curve point B(u) relative to the pivot.
    Vec3 CurvePoint(double u) const;
    // Samples the curve count times over [0, 1) for the given deformation axis and logs the samples.
    void Sample(int count, uint8_t axis, const char* logPath = kSampleLogName);

    // Moves one vertex position away from sample i by the path's axis rule;
    // vertices without a sample are left alone.
    void DeformPoint(int i, float& x, float& y, float& z) const
    {
        if (i < 0 || i >= sampleCount || size_t(i) >= samples.size())
            return;
        const Vec3& s = samples[size_t(i)];
        double dx = double(x) - s.x, dy = double(y) - s.y, dz = double(z) - s.z;
        float d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
        switch (axis) {
        case 0: y -= d; z += d; break;
        case 1: x += d; z -= d; break;
        case 2: x += d; y -= d; break;
        default: break;
        }
    }

    char name[kNameLength + 1] = {};
    uint8_t index = 0;
    uint8_t axis = 0;
    int firstPoint = 0;
    int endPoint = 0;
    int pointCount = 0;
    std::vector<double> coefficients;
    double step = 0.0;
    int sampleCount = 0;
    std::vector<Vec3> controlPoints;
    std::vector<Vec3> samples;
    Vec3 pivot;
};

// Writes one path record as the reader reads it (the name keeps at most 19 characters).
void WritePathRecord(ByteWriter& out, const std::string& name, const Vec3& pivot, const std::vector<Vec3>& points);
