#pragma once
// A Vec3 in binary files: three little-endian f32, x then y then z.

#include "common/KGL_ByteReader.h"
#include "common/KGL_ByteWriter.h"
#include "common/KGL_Vec3.h"

inline Vec3 ReadVec3(ByteReader& in)
{
    float x = in.F32();
    float y = in.F32();
    float z = in.F32();
    return Vec3(x, y, z);
}

inline void WriteVec3(ByteWriter& out, const Vec3& v)
{
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}
