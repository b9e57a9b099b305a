#pragma once
// A point, direction, normal or key position: three 32-bit floats.

class Vec3 {
public:
    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vec3(const Vec3&) = default;
    Vec3& operator=(const Vec3&) = default;
    virtual ~Vec3() = default;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
