// Scene3D: GL set-up, textures, the per-step update and the draw pass.
#include "scene3d/KGL_Scene3D.h"

#include "common/KGL_DrawProbe.h"
#include "common/KGL_GL.h"
#include "pic2d/KGL_RawPicture.h"
#include "scene3d/KGL_Mipmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kInitialFov = 90.0f;
constexpr double kInitialNear = 0.1;
constexpr double kDrawNear = 4.5;
constexpr float kBlurAlpha = 0.1f;
constexpr float kShininess = 128.0f;

// The kind of an object's pass in the per-pass table: how it is filled, or that it is not.
const char* ObjectPassName(const Object3D& o)
{
    if (o.hidden)
        return "objects, hidden";
    if (o.transpMode == kTranspVertexAlpha)
        return "objects, transparent";
    if (o.renderType == kRenderPoints)
        return "objects, points";
    if (o.renderType == kRenderLines)
        return "objects, wire";
    if (o.renderType == kRenderUntextured)
        return "objects, untextured";
    switch (o.fillerType) {
    case kFillSmoothSphere:
        return "objects, sphere map";
    case kFillAdditiveSphere:
        return "objects, additive sphere map";
    case kFillBaseAndEnvironment:
        return "objects, base and environment";
    case kFillAdditiveEnvironment:
        return "objects, additive environment";
    default:
        return "objects, flat";
    }
}

bool IsSphereMapped(const Object3D& o)
{
    return o.fillerType == kFillSmoothSphere || o.fillerType == kFillAdditiveSphere;
}

void SphereMapGeneration(bool on)
{
    if (on) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    } else {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
}

// Level 0, then the whole mipmap chain (sides that are not powers of two are scaled first).
void UploadMipmapped(const Material3D& m, const TextureSlot& slot)
{
    size_t expected = size_t(m.width) * size_t(m.height) * 3;
    if (m.width <= 0 || m.height <= 0 || slot.pixels.size() != expected)
        return;  // a stream that held no picture: the texture stays empty
    UploadMipmappedRgb(slot.pixels.data(), m.width, m.height);
}

static_assert(ObjectSurface::kSlots == Material3D::kMaxTextures);

// What an object of material m draws with: slot k shows names[textureIndex of slot k] for the
// slots in use; slot 0 always has a name, even when a texture list is empty.
ObjectSurface SurfaceOf(const Material3D& m, const unsigned int* names)
{
    ObjectSurface surface;
    for (int k = 0; k < Material3D::kMaxTextures; ++k) {
        const int32_t index = m.slots[k].textureIndex;
        const bool used = k < m.UsedSlots() || k == 0;
        if (used && index >= 0 && index < Material3D::kMaxSceneTextures)
            surface.slotTextures[k] = names[index];
    }
    std::copy(std::begin(m.specular), std::end(m.specular), surface.specular);
    surface.textureList = m.hasTextureList == 1;
    return surface;
}

// A raw picture (see ReadRawPicture), uploaded as it is: a missing file keeps the reader's last
// size and uploads a black picture of it.
void LoadRawPicture(JpegImage& image, const char* path, std::vector<uint8_t>& pixels, int32_t& width,
                    int32_t& height, unsigned int texture, FileCache* files)
{
    ReadRawPicture(image, path, pixels, files);
    width = image.Width();
    height = image.Height();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.empty() ? nullptr : pixels.data());
    std::vector<uint8_t>().swap(pixels);  // the driver keeps its own copy; nothing reads ours
}
} // namespace

void Scene3D::SetupGL(int32_t width, int32_t height)
{
    viewportWidth = width;
    viewportHeight = height;
    viewportX = 0;
    viewportY = 0;
    aspect = float(double(width) / double(height));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    if (!Loaded())
        return;
    // The initial projection always comes from camera 0.
    farDistance = float(4.0 * cameras[0].Distance());
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kInitialFov, double(width) / double(height), kInitialNear, farDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Scene3D::UploadTextures(const char* rawPath, const char* raw2Path, FileCache* files)
{
    UploadMaterialTextures();
    JpegImage rawImage;  // one reader for both pictures: a missing second keeps the first's size
    unsigned int raw[2] = {0, 0};
    madeTextures.Generate(2, raw);
    flareTexture = raw[0];
    rawTexture2 = raw[1];
    LoadRawPicture(rawImage, rawPath, rawPixels, rawWidth, rawHeight, flareTexture, files);
    LoadRawPicture(rawImage, raw2Path, rawPixels2, rawWidth2, rawHeight2, rawTexture2, files);
}

void Scene3D::UploadTextures(const Scene3D& rawPicturesOwner)
{
    UploadMaterialTextures();
    flareTexture = rawPicturesOwner.flareTexture;
    rawTexture2 = rawPicturesOwner.rawTexture2;
    rawWidth = rawPicturesOwner.rawWidth;
    rawHeight = rawPicturesOwner.rawHeight;
    rawWidth2 = rawPicturesOwner.rawWidth2;
    rawHeight2 = rawPicturesOwner.rawHeight2;
    glBindTexture(GL_TEXTURE_2D, rawTexture2);  // bound last, as after uploading the pictures here
}

void Scene3D::FreeTextures()
{
    madeTextures.Free();
    for (Light3D& light : lights)
        light.FreeTextures();
    for (ParticleEmitter& emitter : emitters)
        emitter.FreeTextures();
}

size_t Scene3D::TextureCount() const
{
    size_t count = madeTextures.Count();
    for (const Light3D& light : lights)
        count += light.TextureCount();
    for (const ParticleEmitter& emitter : emitters)
        count += emitter.TextureCount();
    return count;
}

void Scene3D::UploadMaterialTextures()
{
    glEnable(GL_TEXTURE_2D);
    textureCount = 0;
    for (const Material3D& m : materials)
        textureCount += uint32_t(m.UsedSlots());
    glEnable(GL_AUTO_NORMAL);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (textureCount > 0)
        madeTextures.Generate(GLsizei(textureCount), textureNames);
    int t = 0;
    for (Material3D& m : materials) {
        for (int j = 0; j < m.UsedSlots(); ++j, ++t) {
            m.slots[j].textureIndex = t;
            glBindTexture(GL_TEXTURE_2D, textureNames[t]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            UploadMipmapped(m, m.slots[j]);
            std::vector<uint8_t>().swap(m.slots[j].pixels);  // the driver keeps its own copy; nothing reads ours
        }
    }
    for (Object3D& o : objects) {
        o.UseSurface(SurfaceOf(materials[o.materialIndex], textureNames));
        o.multitexture = GLExt().HasMultitexture() ? 1 : 0;
    }
}

void Scene3D::SetCamera(uint8_t index)
{
    if (index < cameraCount)
        currentCamera = index;
}

void Scene3D::SetCameraFov(float fov, int8_t cameraIndex)
{
    if (cameraIndex >= 0 && uint32_t(cameraIndex) < cameraCount)
        cameras[size_t(cameraIndex)].SetFov(fov);
}

void Scene3D::StoreAmbience(float lightRange, float spotExponent, float spotCutoff, float fogStart, float fogEnd,
                            float fogDensity, float fogRed, float fogGreen, float fogBlue)
{
    ambience[kLightRange] = lightRange;
    ambience[kSpotExponent] = spotExponent;
    ambience[kSpotCutoff] = spotCutoff;
    ambience[kFogStart] = fogStart;
    ambience[kFogEnd] = fogEnd;
    ambience[kFogDensity] = fogDensity;
    ambience[kFogRed] = fogRed;
    ambience[kFogGreen] = fogGreen;
    ambience[kFogBlue] = fogBlue;
}

void Scene3D::Activate()
{
    for (Object3D& o : objects)
        o.SetLit(1);
    ActivateLights();
    SetFog(ambience[kFogDensity], ambience[kFogStart], ambience[kFogEnd], ambience[kFogRed], ambience[kFogGreen],
           ambience[kFogBlue]);
}

void Scene3D::SetFog(float density, float start, float end, float red, float green, float blue)
{
    fog.Reset();
    fogOn = 1;
    fog.colour[0] = red;
    fog.colour[1] = green;
    fog.colour[2] = blue;
    fog.SetLinear(start, end);
    fog.SetDensity(density);
}

void Scene3D::SetObjectProperty(const char* objectName, const char* keyword, float value)
{
    bool lineWidth = std::strcmp(keyword, "LINE_WIDTH") == 0;
    for (Object3D& o : objects) {
        if (std::strcmp(o.name, objectName) != 0)
            continue;
        if (lineWidth)
            o.SetLineWidth(value);
        else
            o.SetProperty(keyword, value);
    }
}

void Scene3D::SetAllLit(uint8_t flag)
{
    for (Object3D& o : objects)
        o.SetLit(flag);
}

// One step: the frame counter wraps to the first frame once it passes the last; a negative
// step wraps the other way, so the counter never leaves 0..lastFrame.
void Scene3D::Update()
{
    if (!Loaded())
        return;
    frame = frame + float(frameStep);
    if (frame > float(lastFrame))
        frame = float(firstFrame);
    else if (frame < 0.0f)
        frame = float(lastFrame);
    uint32_t k = uint32_t(frame);
    for (Camera3D& camera : cameras)
        if (camera.hasPositionTrack == 1)
            camera.Update(k);
    UpdateLights(k);
    for (Object3D& o : objects)
        o.Update(k);
    AdvanceWaves();
    if (particlesOn)
        UpdateEmitters();
}

void Scene3D::Draw()
{
    if (!Loaded())
        return;
    const Camera3D& camera = cameras[currentCamera];
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(camera.fov, aspect, kDrawNear, 8.0 * camera.Distance());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(camera.roll, 0.0f, 0.0f, 1.0f);
    gluLookAt(camera.position.x, camera.position.y, camera.position.z, camera.target.x, camera.target.y,
              camera.target.z, upVector.x, upVector.y, upVector.z);
    if (blurMode) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    MarkDrawPass("camera");
    for (Object3D& o : objects) {
        DrawObject(o);
        if (DrawProbeSet())
            MarkDrawPass(ObjectPassName(o), o.name);
    }

    // The light pass: flares, lens flares and particles glow additively over the objects.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    DrawLightPass();
    MarkDrawPass("flares and lens flares");
    glDisable(GL_CULL_FACE);
    if (particlesOn) {
        DrawEmitters();
        MarkDrawPass("particles");
    }
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glEnable(GL_COLOR_MATERIAL);
    if (fogOn)
        glEnable(GL_FOG);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glPopAttrib();
    glPopMatrix();
}

// Lighting for one object, then its driver. Nothing here enables lighting again: once an unlit
// object is drawn, the lit objects after it in the same pass are drawn unlit too.
void Scene3D::DrawObject(Object3D& o)
{
    if (o.lit) {
        const Material3D& m = materials[o.materialIndex];
        glEnable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT, GL_SPECULAR, m.specular);
        glMaterialf(GL_FRONT, GL_SHININESS, kShininess);
        glColor3f(m.diffuse[0], m.diffuse[1], m.diffuse[2]);
    } else {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHTING);
    }
    bool sphere = IsSphereMapped(o);
    if (sphere)
        SphereMapGeneration(true);
    if (blurMode)
        o.DrawBlurred(kBlurAlpha);
    else
        o.Draw();
    if (sphere)
        SphereMapGeneration(false);
}
