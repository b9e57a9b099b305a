// The scene read through Assimp: triangulated meshes with smooth normals where the file has
// none, texture coordinates turned to the engine's (v = 0 on the top row), node animation
// evaluated at every frame time, and the source's up axis turned to the engine's +Z.
#include "import/KGL_SceneSource.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace {
// Triangulating and then sorting by primitive type leaves points, lines and triangles in separate
// meshes, so ReadMesh can accept or drop a mesh as a whole. Smooth normals are generated just for
// meshes that come without them.
constexpr unsigned kPostProcess = aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                                  aiProcess_FlipUVs | aiProcess_JoinIdenticalVertices |
                                  aiProcess_ValidateDataStructure;
// Exclusive limit on the last frame's number: 65535 passes and still fits the uint16_t lastFrame,
// 65536 is refused.
constexpr double kMaxFrames = 65536.0;
// Used when an animation gives no tick rate. AnimationSeconds and ChooseFrames must fall back to
// the same value, or the sampled ticks would not span the animation's duration.
constexpr double kDefaultTicksPerSecond = 25.0;

Transform FromAssimp(const aiMatrix4x4& a)
{
    Transform t;
    // Assimp names its matrix elements by row (a1..a4, then b1..b4), four contiguous values each,
    // with the translation in the fourth column. A pointer to each row's first element therefore
    // lets the loop copy straight across without transposing.
    const ai_real* rows[4] = {&a.a1, &a.b1, &a.c1, &a.d1};
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c)
            t.m[r][c] = double(rows[r][c]);
    return t;
}

Point3 FromAssimp(const aiVector3D& v)
{
    return {double(v.x), double(v.y), double(v.z)};
}

std::string OneLine(std::string text)
{
    // Importer messages may span lines, while `problem` is promised to be one line. Newlines
    // become spaces first, so that the loop below also trims those that stood at the end.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Keys of one channel at time t (ticks): clamped before the first and after the last key.
template <class Key, class Value, class Blend>
Value KeyAt(const Key* keys, unsigned count, double t, Blend blend)
{
    // Reads keys[0] unconditionally, so callers must pass at least one key; ChannelAt checks each
    // count before calling.
    if (count == 1 || t <= keys[0].mTime)
        return keys[0].mValue;
    for (unsigned i = 1; i < count; ++i) {
        if (t <= keys[i].mTime) {
            // Earlier checks have already placed t after key i - 1, so f lies between 0 and 1.
            // With keys at ticks 10 and 20, t = 15 gives f = 0.5.
            double span = keys[i].mTime - keys[i - 1].mTime;
            float f = span > 0.0 ? float((t - keys[i - 1].mTime) / span) : 0.0f;
            return blend(keys[i - 1].mValue, keys[i].mValue, f);
        }
    }
    return keys[count - 1].mValue;
}

// Builds a node's local matrix at time t from the channel's separate position, rotation and scale
// tracks. A channel replaces the node's own matrix rather than adding to it, so a track without
// keys has to take its part from the decomposed rest matrix; otherwise a node that is only rotated
// would lose its offset and size.
aiMatrix4x4 ChannelAt(const aiNodeAnim& channel, double t, const aiMatrix4x4& rest)
{
    aiVector3D restScale, restPosition;
    aiQuaternion restRotation;
    rest.Decompose(restScale, restRotation, restPosition);
    auto lerp = [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; };
    auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, float f) {
        aiQuaternion out;
        aiQuaternion::Interpolate(out, a, b, f);
        // Rounding in the interpolation can leave the quaternion slightly off unit length, which
        // would put a small scale into the matrix built from it.
        return out.Normalize();
    };
    aiVector3D position = channel.mNumPositionKeys
                              ? KeyAt<aiVectorKey, aiVector3D>(channel.mPositionKeys, channel.mNumPositionKeys, t, lerp)
                              : restPosition;
    aiQuaternion rotation = channel.mNumRotationKeys
                                ? KeyAt<aiQuatKey, aiQuaternion>(channel.mRotationKeys, channel.mNumRotationKeys, t, slerp)
                                : restRotation;
    aiVector3D scale = channel.mNumScalingKeys
                           ? KeyAt<aiVectorKey, aiVector3D>(channel.mScalingKeys, channel.mNumScalingKeys, t, lerp)
                           : restScale;
    return aiMatrix4x4(scale, rotation, position);
}

// A glTF camera stands at its node's origin; Assimp's glTF reader copies the node's translation
// into the camera's own position as well, which would count it twice.
bool IsGltf(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // Compares in lower case so that "Model.GLB" counts as well. The unsigned char parameter
    // matters: std::tolower is undefined for the negative values a plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".gltf" || ext == ".glb";
}

// What the reader needs of the whole file while it walks the nodes.
struct Reading {
    // The scene belongs to the importer in ReadSourceScene. The animation, channel and node
    // pointers below point into it, so a Reading must not be used after that importer is gone.
    const aiScene* scene = nullptr;
    std::filesystem::path folder;
    const aiAnimation* animation = nullptr;
    std::map<std::string, const aiNodeAnim*> channels;
    // Its length is the frame count, and every per-frame vector (placements, eyes, light
    // positions) is built to the same length and indexed alike.
    std::vector<double> frameTicks;  // the animation time of every frame
    Transform root;                  // the source's space to the engine's
    std::map<const aiNode*, std::vector<Transform>> world;  // every node's placement per frame
    std::map<unsigned, size_t> materialOf;  // the source's material index to ours
    bool gltf = false;
    SourceScene* out = nullptr;
};

// Walks the tree from parent to child, since a node's placement is its parent's placement times
// its own local matrix, worked out separately for every frame. `parent` must hold one entry per
// frame. The root call passes the source-to-engine transform, so all stored placements already
// include the axis turn and the scale.
void PlaceNodes(Reading& r, const aiNode* node, const std::vector<Transform>& parent)
{
    std::vector<Transform> placement(r.frameTicks.size());
    // Channels are tied to nodes by name alone, so nodes sharing a name also share the motion.
    auto channel = r.channels.find(node->mName.C_Str());
    for (size_t k = 0; k < placement.size(); ++k) {
        aiMatrix4x4 local = node->mTransformation;
        if (channel != r.channels.end())
            local = ChannelAt(*channel->second, r.frameTicks[k], node->mTransformation);
        placement[k] = parent[k] * FromAssimp(local);
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        PlaceNodes(r, node->mChildren[i], placement);
    // Stored last because the children still read `placement` above; moving it earlier would hand
    // them an empty vector.
    r.world[node] = std::move(placement);
}

double AnimationSeconds(const aiAnimation& a)
{
    double perSecond = a.mTicksPerSecond > 0.0 ? a.mTicksPerSecond : kDefaultTicksPerSecond;
    return a.mDuration / perSecond;
}

// Picks the first animation, indexes its channels by node name and fills frameTicks, so it has to
// run before PlaceNodes. A file without animation keeps seconds at 0 and yields exactly one frame,
// at tick 0.
bool ChooseFrames(Reading& r, const SceneSampling& sampling, std::string& problem)
{
    const aiScene* s = r.scene;
    double seconds = 0.0;
    if (s->mNumAnimations > 0) {
        r.animation = s->mAnimations[0];
        for (unsigned i = 0; i < r.animation->mNumChannels; ++i)
            r.channels[r.animation->mChannels[i]->mNodeName.C_Str()] = r.animation->mChannels[i];
        seconds = AnimationSeconds(*r.animation);
        for (unsigned i = 1; i < s->mNumAnimations; ++i)
            r.out->dropped.push_back("animation \"" + std::string(s->mAnimations[i]->mName.C_Str()) +
                                     "\": a scene plays one animation (the first, \"" +
                                     r.animation->mName.C_Str() + "\")");
        if (r.animation->mNumMorphMeshChannels + r.animation->mNumMeshChannels > 0)
            r.out->dropped.push_back("animation \"" + std::string(r.animation->mName.C_Str()) +
                                     "\": its morph and mesh channels (only node motion is sampled)");
    }
    // Rounds to the nearest whole frame: 2 s at 25 fps gives lastFrame 50, which is 51 samples.
    // When it rounds up, as 1.03 s does to frame 26 at 1.04 s, the last sample lies past the final
    // key and KeyAt holds that key's value.
    double frames = std::round(seconds * sampling.fps);
    if (frames >= kMaxFrames) {
        problem = "its animation lasts " + std::to_string(seconds) + " s, more than the 65536 frames a scene holds at " +
                  std::to_string(sampling.fps) + " a second";
        return false;
    }
    // Must follow the limit check above, because converting a larger value to uint16_t would not
    // preserve it.
    r.out->lastFrame = uint16_t(frames);
    double perSecond = r.animation && r.animation->mTicksPerSecond > 0.0 ? r.animation->mTicksPerSecond
                                                                         : kDefaultTicksPerSecond;
    // k is an int on purpose: a uint16_t counter would wrap at 65535 and the loop would never end.
    // Each frame goes to seconds and then to ticks, so frame 50 at 25 fps and 1000 ticks a second
    // is tick 2000.
    for (int k = 0; k <= r.out->lastFrame; ++k)
        r.frameTicks.push_back(double(k) / sampling.fps * perSecond);
    return true;
}

// The source's up axis, from the file's metadata where it says (FBX does); +Y otherwise.
Transform RootTransform(const aiScene* s, double scale)
{
    int upAxis = 1, upSign = 1;
    if (s->mMetaData) {
        // Get leaves its argument alone when the key is absent, so the +Y defaults above survive
        // for files without this metadata.
        s->mMetaData->Get("UpAxis", upAxis);
        s->mMetaData->Get("UpAxisSign", upSign);
    }
    Transform turn = upAxis == 2 && upSign > 0 ? Transform() : YUpToZUp();
    // The turn is applied first and the scale second. This becomes the parent of the root node, so
    // it reaches meshes, cameras and lights through their placements.
    return Scaling(scale) * turn;
}

// Leaves `out` untouched when the material lacks the key, so the caller's earlier value stands.
// The clamp keeps components beyond 1, which some files carry, within the displayable range.
void ReadColour(const aiMaterial& m, const char* key, unsigned type, unsigned index, float out[3])
{
    aiColor4D c;
    if (m.Get(key, type, index, c) == AI_SUCCESS) {
        out[0] = std::clamp(float(c.r), 0.0f, 1.0f);
        out[1] = std::clamp(float(c.g), 0.0f, 1.0f);
        out[2] = std::clamp(float(c.b), 0.0f, 1.0f);
    }
}

bool LoadTexture(Reading& r, const std::string& reference, RgbPicture& picture, std::string& problem)
{
    if (const aiTexture* embedded = r.scene->GetEmbeddedTexture(reference.c_str())) {
        // In Assimp a height of 0 marks a texture stored as a compressed image file, and mWidth is
        // then its size in bytes rather than pixels. Otherwise pcData holds width times height
        // texels, copied below without their alpha.
        if (embedded->mHeight == 0)
            return DecodePictureBytes({reinterpret_cast<const uint8_t*>(embedded->pcData), embedded->mWidth}, picture,
                                      problem);
        picture.width = int(embedded->mWidth);
        picture.height = int(embedded->mHeight);
        picture.pixels.clear();
        for (size_t i = 0; i < size_t(embedded->mWidth) * embedded->mHeight; ++i) {
            const aiTexel& t = embedded->pcData[i];
            picture.pixels.insert(picture.pixels.end(), {t.r, t.g, t.b});
        }
        return true;
    }
    std::filesystem::path file(reference);
    // Relative references are resolved against the scene file's folder, not the process's working
    // directory.
    if (file.is_relative())
        file = r.folder / file;
    return ReadPictureFile(file.string(), picture, problem);
}

// Every texture the material lists, by type, in the order the engine would prefer them.
std::vector<std::pair<std::string, std::string>> MaterialTextures(const aiMaterial& m)
{
    static const std::pair<aiTextureType, const char*> kTypes[] = {
        {aiTextureType_BASE_COLOR, "base colour"}, {aiTextureType_DIFFUSE, "diffuse"},
        {aiTextureType_SPECULAR, "specular"},      {aiTextureType_AMBIENT, "ambient"},
        {aiTextureType_EMISSIVE, "emissive"},      {aiTextureType_HEIGHT, "height"},
        {aiTextureType_NORMALS, "normals"},        {aiTextureType_SHININESS, "shininess"},
        {aiTextureType_OPACITY, "opacity"},        {aiTextureType_DISPLACEMENT, "displacement"},
        {aiTextureType_LIGHTMAP, "light map"},     {aiTextureType_REFLECTION, "reflection"},
        {aiTextureType_NORMAL_CAMERA, "normals"},  {aiTextureType_EMISSION_COLOR, "emission"},
        {aiTextureType_METALNESS, "metalness"},    {aiTextureType_DIFFUSE_ROUGHNESS, "roughness"},
        {aiTextureType_AMBIENT_OCCLUSION, "occlusion"}, {aiTextureType_UNKNOWN, "other"},
    };
    std::vector<std::pair<std::string, std::string>> textures;  // reference, kind
    std::set<std::string> seen;
    for (const auto& [type, kind] : kTypes)
        for (unsigned i = 0; i < m.GetTextureCount(type); ++i) {
            aiString path;
            // A picture listed under two types is kept just once, under the earlier type in
            // kTypes. One given as both base colour and diffuse therefore counts as base colour
            // and is not reported as a dropped second texture.
            if (m.GetTexture(type, i, &path) == AI_SUCCESS && seen.insert(path.C_Str()).second)
                textures.emplace_back(path.C_Str(), kind);
        }
    return textures;
}

// Converts a source material the first time a mesh needs it and returns its index in the output
// list. Later meshes get the remembered index, so materials are not duplicated, their dropped
// lines are not repeated, and materials that no drawn mesh uses are left out.
size_t UseMaterial(Reading& r, unsigned index)
{
    auto known = r.materialOf.find(index);
    if (known != r.materialOf.end())
        return known->second;
    const aiMaterial& m = *r.scene->mMaterials[index];
    SourceMaterial material;
    material.name = m.GetName().C_Str();
    ReadColour(m, AI_MATKEY_COLOR_DIFFUSE, material.diffuse);
    // Read after the diffuse colour so that a base colour, where the material has one, wins over
    // it.
    ReadColour(m, AI_MATKEY_BASE_COLOR, material.diffuse);
    ReadColour(m, AI_MATKEY_COLOR_SPECULAR, material.specular);
    const auto textures = MaterialTextures(m);
    const std::string who = "material \"" + material.name + "\": ";
    for (size_t i = 0; i < textures.size(); ++i) {
        const auto& [reference, kind] = textures[i];
        bool colour = kind == std::string("base colour") || kind == std::string("diffuse");
        // Only the first listed texture can become the picture, and only if it is a colour one. A
        // material whose first texture is, say, a normal map has no picture and keeps its plain
        // colour.
        if (i == 0 && colour) {
            std::string problem;
            if (!LoadTexture(r, reference, material.picture, problem)) {
                r.out->dropped.push_back(who + "its texture \"" + reference + "\" (" + problem +
                                         "); drawn in its colour");
                // Clears anything a failed load may have left behind, since an empty picture is
                // what marks a material as untextured.
                material.picture = {};
            }
            continue;
        }
        r.out->dropped.push_back(who + "its " + kind + " texture \"" + reference +
                                 "\" (the engine draws one colour picture a material)");
    }
    size_t ours = r.out->materials.size();
    r.out->materials.push_back(std::move(material));
    r.materialOf[index] = ours;
    return ours;
}

// Appends one SourceMesh per use of a mesh by a node, so a mesh referenced by three nodes is
// copied three times, each with its own placement. Vertices stay in mesh space; the motion is in
// `placement` alone.
void ReadMesh(Reading& r, const aiNode& node, const aiMesh& mesh)
{
    const std::string name = node.mName.length ? node.mName.C_Str() : mesh.mName.C_Str();
    const std::string who = "mesh \"" + std::string(mesh.mName.C_Str()) + "\" of node \"" + name + "\": ";
    if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) {
        r.out->dropped.push_back(who + "points and lines only (the engine draws triangles)");
        return;
    }
    if (mesh.HasBones())
        r.out->dropped.push_back(who + "its skinning (" + std::to_string(mesh.mNumBones) +
                                 " bones); drawn in its rest pose");
    if (mesh.mNumAnimMeshes > 0)
        r.out->dropped.push_back(who + "its " + std::to_string(mesh.mNumAnimMeshes) + " morph targets");
    if (mesh.GetNumUVChannels() > 1)
        r.out->dropped.push_back(who + "texture coordinate sets after the first");
    SourceMesh out;
    out.name = name;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        out.positions.push_back(FromAssimp(mesh.mVertices[v]));
        // Normals and uvs get a filler value when the mesh has none, so that both arrays stay as
        // long as `positions` and one triangle index serves all three.
        out.normals.push_back(mesh.HasNormals() ? FromAssimp(mesh.mNormals[v]) : Point3{0, 0, 1});
        if (mesh.HasTextureCoords(0))
            out.uvs.push_back({float(mesh.mTextureCoords[0][v].x), float(mesh.mTextureCoords[0][v].y)});
        else
            out.uvs.push_back({0.0f, 0.0f});
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (mesh.mFaces[f].mNumIndices == 3)
            out.triangles.push_back({mesh.mFaces[f].mIndices[0], mesh.mFaces[f].mIndices[1], mesh.mFaces[f].mIndices[2]});
    // Comes after the early return for points and lines, so a mesh that is not drawn does not pull
    // its material into the output.
    out.material = UseMaterial(r, mesh.mMaterialIndex);
    out.placement = r.world.at(&node);
    r.out->meshes.push_back(std::move(out));
}

void ReadMeshes(Reading& r, const aiNode& node)
{
    for (unsigned i = 0; i < node.mNumMeshes; ++i)
        ReadMesh(r, node, *r.scene->mMeshes[node.mMeshes[i]]);
    for (unsigned i = 0; i < node.mNumChildren; ++i)
        ReadMeshes(r, *node.mChildren[i]);
}

// The vertical angle from the horizontal one (the whole angle, as the importers fill it).
double VerticalFov(const aiCamera& c)
{
    double aspect = c.mAspect > 0.0f ? double(c.mAspect) : 4.0 / 3.0;
    double horizontal = double(c.mHorizontalFOV);
    // The tangent of the half angle, not the angle itself, scales with the aspect. A horizontal 90
    // degrees at 4:3 gives tan 45 / 1.333 = 0.75, whose arctangent is 36.87, so about 73.7 degrees
    // vertically.
    return 2.0 * std::atan(std::tan(horizontal / 2.0) / aspect) * 180.0 / 3.14159265358979323846;
}

void ReadCameras(Reading& r)
{
    for (unsigned i = 0; i < r.scene->mNumCameras; ++i) {
        const aiCamera& c = *r.scene->mCameras[i];
        // Assimp links a camera to its node by an equal name. Without such a node the camera stays
        // fixed, placed by the root transform alone.
        const aiNode* node = r.scene->mRootNode->FindNode(c.mName);
        SourceCamera out;
        out.name = c.mName.C_Str();
        out.verticalFovDegrees = VerticalFov(c);
        for (size_t k = 0; k < r.frameTicks.size(); ++k) {
            Transform t = node ? r.world.at(node)[k] : r.root;
            out.eye.push_back(t.Apply(r.gltf ? Point3{} : FromAssimp(c.mPosition)));
            // Directions take only the linear part, as a translation would bend them, and are
            // normalised because the placement may carry scale.
            out.forward.push_back(Normalised(t.ApplyLinear(FromAssimp(c.mLookAt))));
            out.up.push_back(Normalised(t.ApplyLinear(FromAssimp(c.mUp))));
        }
        r.out->cameras.push_back(std::move(out));
    }
}

const char* LightKind(aiLightSourceType type)
{
    switch (type) {
    case aiLightSource_DIRECTIONAL:
        return "directional";
    case aiLightSource_AMBIENT:
        return "ambient";
    case aiLightSource_AREA:
        return "area";
    default:
        return "unknown";
    }
}

void ReadLights(Reading& r)
{
    for (unsigned i = 0; i < r.scene->mNumLights; ++i) {
        const aiLight& l = *r.scene->mLights[i];
        const std::string who = "light \"" + std::string(l.mName.C_Str()) + "\": ";
        if (l.mType != aiLightSource_POINT && l.mType != aiLightSource_SPOT) {
            r.out->dropped.push_back(who + "a " + LightKind(l.mType) + " light (the engine has point lights)");
            continue;
        }
        const aiNode* node = r.scene->mRootNode->FindNode(l.mName);
        SourceLight out;
        out.name = l.mName.C_Str();
        out.spot = l.mType == aiLightSource_SPOT;
        // Brings colours brighter than 1 into range while keeping the hue: (4, 2, 1) is multiplied
        // by 0.25 and becomes (1, 0.5, 0.25). Clamping each component instead would turn it white.
        float brightest = std::max({l.mColorDiffuse.r, l.mColorDiffuse.g, l.mColorDiffuse.b});
        float k = brightest > 1.0f ? 1.0f / brightest : 1.0f;
        out.colour[0] = l.mColorDiffuse.r * k;
        out.colour[1] = l.mColorDiffuse.g * k;
        out.colour[2] = l.mColorDiffuse.b * k;
        if (brightest > 1.0f)
            r.out->dropped.push_back(who + "its intensity (the colour is scaled to its brightest component)");
        if (out.spot)
            r.out->dropped.push_back(who + "its spot direction and cone (the engine aims spots at the eye with the "
                                           "production's cone)");
        for (size_t k2 = 0; k2 < r.frameTicks.size(); ++k2) {
            Transform t = node ? r.world.at(node)[k2] : r.root;
            out.position.push_back(t.Apply(FromAssimp(l.mPosition)));
        }
        r.out->lights.push_back(std::move(out));
    }
}
} // namespace

// The steps depend on each other: ChooseFrames sets the frame count, PlaceNodes fills the world
// placements for those frames, and the mesh, camera and light readers look them up. The importer
// frees the Assimp scene on return, so the results are copied into `scene`. After a failure
// `scene` may already hold some dropped lines.
bool ReadSourceScene(const std::string& path, const SceneSampling& sampling, SourceScene& scene, std::string& problem)
{
    scene = {};
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, kPostProcess);
    // Assimp can return a scene flagged as incomplete, so a non-null pointer alone does not mean
    // there is something to draw.
    if (!s || !s->mRootNode || (s->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        const std::string why = OneLine(importer.GetErrorString());
        problem = "cannot be read as a 3D scene" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    Reading r;
    r.scene = s;
    r.folder = std::filesystem::path(path).parent_path();
    r.out = &scene;
    r.gltf = IsGltf(path);
    if (!ChooseFrames(r, sampling, problem))
        return false;
    r.root = RootTransform(s, sampling.scale);
    PlaceNodes(r, s->mRootNode, std::vector<Transform>(r.frameTicks.size(), r.root));
    ReadMeshes(r, *s->mRootNode);
    ReadCameras(r);
    ReadLights(r);
    return true;
}
