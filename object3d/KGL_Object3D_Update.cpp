// Object properties and the per-frame update.
// Minimal first version so everything links; the full update and keywords follow.
#include "object3d/KGL_Object3D.h"

void Object3D::Update(uint32_t) {}

void Object3D::SetProperty(const char*, float) {}

void Object3D::SetLit(uint8_t flag)
{
    lit = flag;
}

void Object3D::SetLineWidth(float value)
{
    lineWidth = value;
}

void Object3D::SetEnvBlendMode(uint8_t code)
{
    envBlendMode = code;
}

void Object3D::SetEnvAlpha(float value)
{
    envAlpha = value;
}

void Object3D::SetEnvSlot(int32_t slot)
{
    envSlot = slot;
}

void Object3D::ResetRotation()
{
    rotation = Vec3(0.0f, 0.0f, 0.0f);
}

void Object3D::SetGreyColours()
{
    for (MeshVertex& v : vertices) {
        v.r = v.g = v.b = 0.5f;
        v.alpha = 0.2f;
    }
}

void Object3D::ResetToBase()
{
    for (uint32_t i = 0; i < vertexCount; ++i) {
        vertices[i].x = baseVertices[i].x;
        vertices[i].y = baseVertices[i].y;
        vertices[i].z = baseVertices[i].z;
    }
}
