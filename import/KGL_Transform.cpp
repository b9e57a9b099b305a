/*
 * Supplies the vector and 4x4 matrix arithmetic for placing scene contents. Matrices act on column
 * vectors and keep the translation in column 3, so in a product the right-hand factor applies
 * first. Points, directions and normals each have their own way through a matrix: with
 * translation, without it, and by the inverse transpose. Further functions test for a pure
 * rotation and split one into Euler angles.
 */
#include "import/KGL_Transform.h"

#include <cmath>

namespace {
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
}

Point3 operator+(const Point3& a, const Point3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Point3 operator-(const Point3& a, const Point3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point3 operator*(const Point3& a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}

double Dot(const Point3& a, const Point3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Point3 Cross(const Point3& a, const Point3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const Point3& a)
{
    return std::sqrt(Dot(a, a));
}

Point3 Normalised(const Point3& a)
{
    double length = Length(a);
    // A zero vector comes back unchanged instead of being divided by zero, so the result is not
    // guaranteed to have unit length.
    return length > 0.0 ? a * (1.0 / length) : a;
}

Point3 Transform::Apply(const Point3& p) const
{
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Point3 Transform::ApplyLinear(const Point3& d) const
{
    return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
            m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
}

// Keeps normals perpendicular to surfaces under uneven scale. Stretching x by 2 sends the
// direction (1, 1, 0) to (0.5, 1, 0) before normalising, whereas ApplyLinear would tilt it the
// other way.
Point3 Transform::ApplyNormal(const Point3& n) const
{
    const Transform inverse = InverseLinear();
    // The transpose of the inverse applied: row i of the result is column i of the inverse.
    Point3 out{inverse.m[0][0] * n.x + inverse.m[1][0] * n.y + inverse.m[2][0] * n.z,
               inverse.m[0][1] * n.x + inverse.m[1][1] * n.y + inverse.m[2][1] * n.z,
               inverse.m[0][2] * n.x + inverse.m[1][2] * n.y + inverse.m[2][2] * n.z};
    return Normalised(out);
}

double Transform::Determinant3() const
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Transform Transform::InverseLinear() const
{
    Transform out;
    const double det = Determinant3();
    // A flattened matrix has no inverse, so the default Transform is returned. The limit is tiny
    // because small scales are valid: a scale of 0.001 has determinant 1e-9 and is still inverted.
    if (std::fabs(det) < 1e-300)
        return out;
    const double k = 1.0 / det;
    out.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    out.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
    out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    out.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    return out;
}

Transform Transform::Linear() const
{
    Transform out = *this;
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0;
    return out;
}

Transform operator*(const Transform& a, const Transform& b)
{
    Transform out;
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (size_t k = 0; k < 4; ++k)
                sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    return out;
}

Transform Scaling(double k)
{
    Transform out;
    out.m[0][0] = out.m[1][1] = out.m[2][2] = k;
    return out;
}

// A quarter turn about X that sends (x, y, z) to (x, -z, y), so +Y becomes +Z without mirroring.
Transform YUpToZUp()
{
    Transform out;
    out.m[1][1] = 0.0;
    out.m[1][2] = -1.0;
    out.m[2][1] = 1.0;
    out.m[2][2] = 0.0;
    return out;
}

// Rx(a) Ry(b) Rz(c) has sin b in row 0, column 2; -sin a cos b and cos a cos b below it; and
// cos b cos c, -cos b sin c in row 0. At cos b = 0 only a - c or a + c is fixed: c is taken as 0.
Point3 EulerXYZDegrees(const Transform& t)
{
    const auto& m = t.m;
    // Rounding can push the sine just past 1, where asin would return NaN.
    double sb = std::fmax(-1.0, std::fmin(1.0, m[0][2]));
    double b = std::asin(sb);
    double a = 0.0, c = 0.0;
    // Near 90 degrees both atan2 calls would work on values close to zero and give noise, hence
    // the separate branch.
    if (std::fabs(sb) < 0.999999) {
        a = std::atan2(-m[1][2], m[2][2]);
        c = std::atan2(-m[0][1], m[0][0]);
    } else {
        a = std::atan2(m[2][1], m[1][1]);
    }
    return {a * kDegreesPerRadian, b * kDegreesPerRadian, c * kDegreesPerRadian};
}

// Checks that the three columns are unit length and mutually perpendicular, ignoring translation.
// A uniform scale of 2 fails, as a column's dot product with itself is 4.
bool IsRotation(const Transform& t, double tolerance)
{
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            double dot = 0.0;
            for (size_t k = 0; k < 3; ++k)
                dot += t.m[k][i] * t.m[k][j];
            if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > tolerance)
                return false;
        }
    // A mirror such as diag(-1, 1, 1) passes the column test, but its determinant of -1 rules it
    // out.
    return t.Determinant3() > 0.0;
}
