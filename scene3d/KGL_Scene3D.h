#pragma once
// scene3d/: whole 3D scenes: K3D files with their cameras, lights, materials, fog and flares.
// One loaded K3D scene with everything needed to animate and draw it: objects,
// materials and textures, cameras, lights with their flares, paths, waves,
// particle emitters and its fog.
#include "common/KGL_File.h"
#include "common/KGL_Vec3.h"
#include "object3d/KGL_Bezier.h"
#include "object3d/KGL_Object3D.h"
#include "object3d/KGL_Wave.h"
#include "particles/KGL_Particle_Emit.h"
#include "scene3d/KGL_Camera3D.h"
#include "scene3d/KGL_Fog.h"
#include "scene3d/KGL_Light3D.h"
#include "scene3d/KGL_Material3D.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ByteReader;

// The scene's header values as the file holds them.
struct K3DHeader {
    uint32_t objectCount = 0;
    uint32_t cameraCount = 0;
    uint32_t value30 = 0;  // stored; no effect
    uint32_t materialCount = 0;
    uint32_t lightCount = 0;
    uint32_t trackKeyCount = 0;  // K: keys stored per camera and light track
    uint32_t pathCount = 0;
    uint32_t lastFrame = 0;  // F: the frame counter runs 0..F
    uint32_t value52 = 0;    // stored; no effect
    uint32_t value54 = 0;    // stored; no effect
};

// Reads the ten header values (offsets 26..38 and 50..54); false when the file is too short.
bool ReadK3DHeader(ByteReader& in, K3DHeader& header);
// The camera search: the file is matched byte by byte against "Camera"; a byte that breaks a
// partial match is not tried again as a first byte. Returns the offset just behind the first
// match (the first camera record starts 8 bytes before it), or npos when there is none.
size_t FindCameraPattern(std::span<const uint8_t> bytes);
inline constexpr size_t kNoCamera = static_cast<size_t>(-1);

class Scene3D {
public:
    static constexpr int kEmitters = 5;

    Scene3D() = default;
    Scene3D(Scene3D&&) = default;  // the emitters keep their anchors: a moved vector keeps its lights
    Scene3D& operator=(Scene3D&&) = default;
    virtual ~Scene3D() = default;

    // --- loading (KGL_Scene3D_Load.cpp) ---
    // Reads a K3D file. A missing or damaged file shows one message naming the file (and the
    // problem) and leaves the scene empty: it then updates and draws nothing. True when loaded.
    bool Load(const char* path, FileCache* files = nullptr);
    // The same from bytes in memory; `name` is the file name used in messages.
    bool LoadFromMemory(std::span<const uint8_t> bytes, const char* name);
    bool Loaded() const { return cameraCount > 0; }
    const std::string& LoadProblem() const { return loadProblem; }

    // --- set-up (KGL_Scene3D.cpp) ---
    void SetupGL(int32_t width, int32_t height);
    // Material pictures (mipmapped) and the two raw pictures read from rawPath and raw2Path
    // to GL; then every object gets its material, the texture table and whether it may draw
    // fill 50 on two texture units (the one multitexture probe, GLExt()).
    void UploadTextures(const char* rawPath, const char* raw2Path, FileCache* files = nullptr);
    // The same, but the raw pictures are the textures rawPicturesOwner uploaded (the files are
    // the same for every scene, so they are read, decoded and held by the driver once).
    void UploadTextures(const Scene3D& rawPicturesOwner);
    // Deletes the texture names this scene, its lights and its emitters generated, and no other
    // (the raw pictures of a scene that drew with another's are left to their owner).
    void FreeTextures();
    // The texture names this scene, its lights and its emitters hold now.
    size_t TextureCount() const;
    void SetCamera(uint8_t index);  // an index beyond the cameras keeps the current camera
    void SetCameraFov(float fov, int8_t cameraIndex);
    void StoreAmbience(float lightRange, float spotExponent, float spotCutoff, float fogStart, float fogEnd,
                       float fogDensity, float fogRed, float fogGreen, float fogBlue);
    void Activate();
    void SetObjectProperty(const char* objectName, const char* keyword, float value);
    void SetAllLit(uint8_t flag);
    void SetBlurMode(uint8_t flag) { blurMode = flag; }
    void SetFrameStep(int32_t step) { frameStep = step; }
    void SetFog(float density, float start, float end, float red, float green, float blue);

    // --- per step (KGL_Scene3D.cpp) ---
    void Update();
    void Draw();

    // --- lights, paths, waves, deformers (KGL_Scene3D_Lights.cpp) ---
    void ActivateLights();            // the light steps of Activate
    void UpdateLights(uint32_t k);    // the light steps of Update
    void DrawLightPass();             // flares and lens flares inside the light-pass frame of Draw
    void AdvanceWaves();              // the wave steps of Update
    void SetLightsOn(uint8_t flag);
    void LoadLensFlare(const char* path, int32_t lightIndex);
    void AttachPath(const char* objectName, uint8_t pathIndex, uint8_t axis);
    void CreateWaves(int32_t count);
    void SetWave(int32_t waveIndex, float speed1, float speed2, float speed3, float speed4, int32_t amp1,
                 int32_t amp2, int32_t amp3, int32_t amp4);
    void AttachWave(const char* objectName, uint8_t waveIndex, uint8_t kind);
    void DeformObject(const char* objectName, const char* keyword, int8_t axis, float p1, float p2, float p3,
                      float p4);

    // --- particles (KGL_Scene3D_Particles.cpp) ---
    void AttachParticles(const char* path, int32_t emitterIndex, int32_t particleCount, int32_t lightIndex,
                         int32_t variant, FileCache* files = nullptr);
    // Emitter `index` (0..4), or nullptr when the index is out of range or no particle system
    // was ever attached to the scene.
    ParticleEmitter* Emitter(int32_t index);

    // Entries of `ambience`.
    enum Ambience : int {
        kFogBlue,
        kFogGreen,
        kFogRed,
        kFogDensity,
        kFogEnd,
        kFogStart,
        kSpotCutoff,
        kSpotExponent,
        kLightRange,
    };
    // Stored look, in this order: fogBlue, fogGreen, fogRed, fogDensity, fogEnd, fogStart,
    // spotCutoff, spotExponent, lightRange.
    float ambience[9] = {};
    uint8_t blurMode = 0;
    uint32_t trackKeyCount = 0;
    unsigned int textureNames[Material3D::kMaxSceneTextures] = {};
    uint32_t textureCount = 0;  // entries of textureNames in use
    unsigned int flareTexture = 0;
    unsigned int rawTexture2 = 0;
    TextureNames madeTextures;  // the material pictures and, when this scene uploaded them, the raw ones
    std::vector<uint8_t> rawPixels, rawPixels2;  // the raw pictures while they load; empty once uploaded
    int32_t rawWidth = 0, rawHeight = 0, rawWidth2 = 0, rawHeight2 = 0;
    int32_t viewportWidth = 0, viewportHeight = 0, viewportX = 0, viewportY = 0;
    uint32_t objectCount = 0, cameraCount = 0, materialCount = 0, lightCount = 0;
    uint32_t headerValue30 = 0;
    uint32_t pathCount = 0;
    uint32_t waveCount = 0;
    Vec3 upVector{0.0f, 0.0f, 1.0f};
    std::vector<Camera3D> cameras;
    Fog fog;
    uint8_t fogOn = 0;
    std::vector<Light3D> lights;     // lightCount lights
    std::vector<BezierPath> paths;   // pathCount paths
    std::vector<Wave> waves;         // waveCount waves
    bool lightLimitNoted = false;    // the note on lights beyond GL's light count is given once
    ParticleEmitter emitters[kEmitters];
    uint8_t particlesOn = 0;  // a particle system was attached: the emitters update and draw
    std::vector<Object3D> objects;
    std::vector<Material3D> materials;
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
    float frame = 0.0f;
    uint32_t headerValue52 = 0, headerValue54 = 0;
    int32_t frameStep = 1;
    float farDistance = 0.0f;
    float aspect = 1.0f;
    uint8_t currentCamera = 0;

private:
    bool Refuse(const char* name, const std::string& problem);
    void Clear();
    bool ReadObjects(ByteReader& in, std::string& problem);
    bool ReadMaterials(ByteReader& in, std::string& problem);
    bool CheckPictureArea(ByteReader in, std::string& problem) const;
    bool CheckObjectBindings(std::string& problem) const;
    bool ReadCameras(ByteReader& in, std::string& problem);
    bool ReadLightsAndPaths(ByteReader& in, std::string& problem);
    void UploadMaterialTextures();  // the material pictures, then every object's surface
    void DrawObject(Object3D& o);
    void UpdateEmitters();
    void DrawEmitters();
    std::string loadProblem;
    size_t keySlots = 0;  // key slots the camera and light tracks took while loading
};
