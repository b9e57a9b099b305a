// The lens-flare set of a light: up to five 128 × 128 pictures from a K2D file
// and eight sprites strung along the line from the centre of the view through
// the light's projection onto a plane one unit in front of the eye. Offset 1
// puts a sprite on the light, 0 on the view's centre, negative values on the far
// side.
#include "scene3d/KGL_Light3D.h"

#include "common/KGL_Messages.h"
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_K2D.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

struct V3 {
    float x, y, z;
};

V3 Of(const Vec3& v) { return {v.x, v.y, v.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Mul(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// False for a zero vector, which has no direction.
bool Normalise(V3& v)
{
    float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f))
        return false;
    v = Mul(v, 1.0f / length);
    return true;
}

bool Finite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Corner(float s, float t, V3 p)
{
    glTexCoord2f(s, t);
    glVertex3f(p.x, p.y, p.z);
}

// A lens picture that this light can hold: a known slot and a 128 × 128 picture.
bool Fits(const K2DPicture& picture, JpegImage& image, std::string& problem)
{
    if (picture.slot >= Light3D::kLensTextureCount) {
        problem = "texture slot " + std::to_string(picture.slot) + " beyond the 12 lens textures";
        return false;
    }
    if (picture.name.size() > Light3D::kLensNameStorage) {
        problem = "picture name longer than 55 bytes";
        return false;
    }
    image.ReadSizeFromStream(picture.stream);
    if (image.Width() != Light3D::kLensPictureSide || image.Height() != Light3D::kLensPictureSide) {
        problem = "picture is not 128 x 128";
        return false;
    }
    return true;
}

void UploadLensPicture(GLuint texture, const uint8_t* pixels)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, Light3D::kLensPictureSide, Light3D::kLensPictureSide, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, pixels);
}

} // namespace

void Light3D::SetLensElements()
{
    static const LensElement table[kLensElementCount] = {
        {2, 0.04f, 0.9f, {1.0f, 1.0f, 1.0f}},   {3, 0.1f, 0.8f, {1.0f, 0.8f, 0.8f}},
        {1, 0.2f, 0.5f, {1.0f, 0.7f, 0.8f}},    {3, 0.05f, 0.2f, {1.0f, 0.9f, 0.9f}},
        {0, 0.04f, 0.0f, {0.9f, 0.9f, 1.0f}},   {4, 0.07f, -0.25f, {0.8f, 0.9f, 1.0f}},
        {4, 0.02f, -0.4f, {1.0f, 1.0f, 1.0f}},  {4, 0.03f, -1.0f, {1.0f, 0.9f, 0.9f}},
    };
    for (int e = 0; e < kLensElementCount; ++e)
        lensElements[e] = table[e];
}

void Light3D::LoadLensFlare(const char* path)
{
    K2DReader reader;
    if (!reader.Open(path, k2dSceneNotFound))
        return;
    if (reader.Announced() > kLensPictureCount) {
        std::string text = std::string(path) + ": lens flare with " + std::to_string(reader.Announced()) +
                           " pictures; a light holds at most 5";
        ShowMessage(text.c_str(), k2dLoadingCaption);
        return;
    }
    // Every record is checked and decoded before the light changes, so a refused file leaves it as it was.
    std::vector<uint8_t> pictures(size_t(kLensPictureCount) * kLensPictureBytes, 0);
    std::vector<uint8_t> slots;
    JpegImage image;
    K2DPicture picture;
    while (reader.Next(picture)) {
        std::string problem;
        if (!Fits(picture, image, problem)) {
            std::string text = std::string(path) + ": lens picture " + std::to_string(slots.size()) + ": " + problem;
            ShowMessage(text.c_str(), k2dLoadingCaption);
            return;
        }
        image.ReadPixelsFromStream(picture.stream, pictures.data() + slots.size() * kLensPictureBytes,
                                   kLensPictureBytes);
        slots.push_back(picture.slot);
    }
    lensFlareLoaded = 1;
    if (lensTextures[0] == 0)
        madeTextures.Generate(kLensTextureCount, lensTextures);
    lensPictureCount = uint8_t(reader.Announced());
    // The driver keeps its own copy of each picture; the decoded ones go with this function.
    for (size_t i = 0; i < slots.size(); ++i)
        UploadLensPicture(lensTextures[slots[i]], pictures.data() + i * kLensPictureBytes);
    SetLensElements();
}

void Light3D::DrawLensFlare(const Vec3& eyePoint, const Vec3& targetPoint)
{
    V3 eye = Of(eyePoint);
    V3 view = Sub(Of(targetPoint), eye);
    V3 toLight = Sub(V3{position[0], position[1], position[2]}, eye);
    if (!Normalise(view) || !Normalise(toLight))
        return;
    V3 centre = Add(eye, view);
    float q = Dot(toLight, view);
    V3 projected = Add(eye, Mul(toLight, 1.0f / q));
    V3 axis = Sub(projected, centre);
    V3 x = axis;
    // A light square to the view or on the view's centre line gives no axis to string sprites on.
    if (!Finite(projected) || !Normalise(x))
        return;
    V3 y = Cross(x, view);
    glBlendFunc(GL_ONE, GL_ONE);
    for (const LensElement& e : lensElements) {
        float h = 1.5f * e.size;
        V3 xh = Mul(x, h);
        V3 yh = Mul(y, h);
        glColor3fv(e.colour);
        if (e.slot >= 0 && e.slot < kLensTextureCount)
            glBindTexture(GL_TEXTURE_2D, lensTextures[e.slot]);
        V3 q0 = Add(centre, Mul(axis, e.offset));
        glBegin(GL_QUADS);
        Corner(0.0f, 0.0f, Add(Add(q0, xh), yh));
        Corner(1.0f, 0.0f, Add(Sub(q0, xh), yh));
        Corner(1.0f, 1.0f, Sub(Sub(q0, xh), yh));
        Corner(0.0f, 1.0f, Sub(Add(q0, xh), yh));
        glEnd();
    }
}
