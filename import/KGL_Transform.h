#pragma once
// The small affine algebra the import works in: points, directions and 4 x 4 transforms in
// double precision, column vectors (a transform's translation is its last column).
#include <array>

struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

Point3 operator+(const Point3& a, const Point3& b);
Point3 operator-(const Point3& a, const Point3& b);
Point3 operator*(const Point3& a, double k);
double Dot(const Point3& a, const Point3& b);
Point3 Cross(const Point3& a, const Point3& b);
double Length(const Point3& a);
// a / |a|; a itself when it has no length.
Point3 Normalised(const Point3& a);

struct Transform {
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    Point3 Apply(const Point3& p) const;        // the point moved
    Point3 ApplyLinear(const Point3& d) const;  // a direction: the upper 3 x 3 only
    // A normal: the inverse transpose of the upper 3 x 3, normalised.
    Point3 ApplyNormal(const Point3& n) const;
    Point3 Translation() const { return {m[0][3], m[1][3], m[2][3]}; }
    double Determinant3() const;
    // The upper 3 x 3 inverted (translation dropped); identity when it is singular.
    Transform InverseLinear() const;
    // This transform's upper 3 x 3 alone.
    Transform Linear() const;
};

Transform operator*(const Transform& a, const Transform& b);
Transform Scaling(double k);
// +Y up turned to +Z up: (x, y, z) becomes (x, -z, y), a quarter turn about +X.
Transform YUpToZUp();

// The three angles (degrees) of a rotation as the engine turns its objects: R = Rx(a) Ry(b) Rz(c).
Point3 EulerXYZDegrees(const Transform& rotation);
// True when the upper 3 x 3 is a rotation (orthonormal, determinant +1) within tolerance.
bool IsRotation(const Transform& t, double tolerance = 1e-4);
