// The K3D layout as the reader reads it: record lengths, flag words, material
// entries, the camera search and its near misses, track keys and names.
#include "common/KGL_ByteReader.h"
#include "tests/scene3d/KGL_K3DFixture.h"

#include <cstring>

using namespace k3dtest;

namespace {
// The terminating zero is left out, so a search case sees exactly the letters given, and an empty
// string becomes an empty vector.
std::vector<uint8_t> Text(const char* s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

// Reads the first object record of a written scene and returns the bytes it consumed.
size_t FirstObjectRecordLength(const K3DScene& scene, Object3D& object)
{
    // The record is read on its own, without a Scene3D, from offset 56, where the first object
    // follows the header. EXPECT only notes a failed read, so the caller still gets the distance
    // the reader moved.
    std::vector<uint8_t> bytes = Bytes(scene);
    ByteReader in(bytes);
    in.Seek(56);
    std::string problem;
    EXPECT_TRUE(object.LoadRecord(in, 0, scene.lastFrame, problem)) << problem;
    return in.Tell() - 56;
}
} // namespace

TEST(K3DFormat, EmptyObjectRecordIs30BytesPlusItsName)
{
    // The expected length is 30 plus the full name as stored: 30 + 5 = 35, 30 + 11 = 41, 30 + 19 =
    // 49. Shortening the kept name must not shorten what is consumed, or the next record would
    // start in the middle of this one.
    struct Case {
        std::string name;
        size_t length;
        const char* kept;
    } cases[] = {
        {"", 30, ""},
        {"CCPA1", 35, "CCPA1"},
        {"ElevenChars", 41, "ElevenChars"},
        {"AVeryLongObjectName", 49, "AVeryLongOb"},  // keeps 11 characters, consumes all 19
    };
    for (const Case& c : cases) {
        K3DScene scene = BasicScene();
        K3DObject empty;
        empty.name = c.name;
        // Replacing the whole list drops the square of BasicScene, which leaves one object without
        // vertices, faces or keys.
        scene.objects = {empty};
        Object3D object;
        EXPECT_EQ(FirstObjectRecordLength(scene, object), c.length) << c.name;
        EXPECT_STREQ(object.name, c.kept);
        EXPECT_EQ(object.vertexCount, 0u);
        EXPECT_EQ(object.faceCount, 0u);
        EXPECT_TRUE(object.track.keys.empty());
    }
}

TEST(K3DFormat, FlagWordsCountOnlyWhenTheLowByteIsOne)
{
    // 0x0101 and 0x0201 carry a 1 in the low byte and count as set whatever the high byte holds.
    // 0x0100 is not zero, yet its low byte is, so a plain test for non-zero would wrongly expect
    // keys there.
    struct Case {
        uint16_t word;
        bool enabled;
    } cases[] = {{0x0001, true}, {0x0101, true}, {0x0201, true}, {0x0002, false}, {0x0100, false}, {0x0000, false}};
    for (const Case& c : cases) {
        K3DScene scene = BasicScene();
        // The last frame is an index, so 2 stands for the frames 0, 1 and 2 and a track has three
        // keys.
        scene.lastFrame = 2;
        K3DObject& o = scene.objects[0];
        o.positionFlag = c.word;
        if (c.enabled)
            o.positionKeys = {Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9)};
        Object3D object;
        size_t length = FirstObjectRecordLength(scene, object);
        // The square without tracks: 30 fixed bytes, 6 for the name "Square", 4 vertices of 24, 2
        // faces of 26 and 4 texture vertices of 12, together 232. Three position keys of 12 bytes
        // add 36, which gives 268.
        size_t plain = 30 + 6 + 24 * 4 + 26 * 2 + 12 * 4;
        EXPECT_EQ(length, plain + (c.enabled ? 36 : 0)) << std::hex << c.word;
        EXPECT_EQ(object.hasPositionTrack == 1, c.enabled) << std::hex << c.word;
        if (c.enabled) {
            ASSERT_EQ(object.track.keys.size(), 3u);
            EXPECT_EQ(object.track.keys[2].position.z, 9.0f);
        }
    }
}

TEST(K3DFormat, ObjectTracksNormalsAndRotationUnits)
{
    K3DScene scene = BasicScene();
    scene.lastFrame = 1;
    K3DObject& o = scene.objects[0];
    o.vertexNormals[1] = Vec3(1.0f, 2.0f, 3.0f);  // the writer stores it x, z, y
    o.faces[1].normal = Vec3(4.0f, 5.0f, 6.0f);
    // Pi is expected back as 45 and minus half pi as -22.5, so a stored rotation is scaled by 45 /
    // pi, a quarter of the usual conversion to degrees.
    o.rotationKeys = {Vec3(3.1415926535f, 0.0f, -3.1415926535f / 2), Vec3(0, 0, 0)};
    o.scaleKeys = {Vec3(0.5f, 0, 0), Vec3(0, 0, 0)};
    // A morph key holds one vector for each vertex, so two frames of four vertices take 2 * 4 * 12
    // = 96 bytes.
    o.morphKeys = {std::vector<Vec3>(4, Vec3(1, 1, 1)), std::vector<Vec3>(4, Vec3(2, 2, 2))};
    Object3D object;
    size_t length = FirstObjectRecordLength(scene, object);
    // The plain square's 232 bytes, plus 48 for two rotation and two scale keys, plus 96 for the
    // morph keys, make 376.
    EXPECT_EQ(length, 30 + 6 + 24 * 4 + 26 * 2 + 12 * 4 + 2 * 12 * 2 + 12 * 4 * 2);
    EXPECT_EQ(object.vertices[1].normal.y, 2.0f);
    EXPECT_EQ(object.vertices[1].normal.z, 3.0f);
    EXPECT_EQ(object.faces[1].normal.y, 5.0f);
    EXPECT_EQ(object.track.keys[0].rotation.x, 45.0f);
    EXPECT_FLOAT_EQ(object.track.keys[0].rotation.z, -22.5f);
    EXPECT_EQ(object.track.keys[0].scale.x, 0.5f);
    EXPECT_EQ(object.track.keys[1].morph[3].z, 2.0f);
    EXPECT_EQ(object.vertices[2].x, 20.0f);  // positions are not reordered
    EXPECT_EQ(object.vertices[2].z, 20.0f);
    // The first scale key is 0.5, but the object's own scale is still 1: loading stores the keys
    // and applies none of them.
    EXPECT_EQ(object.scale.x, 1.0f);
}

TEST(K3DFormat, MaterialEntriesFollowTheListByte)
{
    // Only a list byte of 1 makes the count byte decide how many entries follow. With 0 or 2
    // exactly one entry is read, even when the count byte says 3 or 0.
    struct Case {
        uint8_t listByte;
        int countByte;
        size_t entries;  // entries the file holds (what the reader must read)
        int slots;
    } cases[] = {{0, 3, 1, 1}, {2, 0, 1, 1}, {1, 3, 3, 3}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        K3DScene scene = BasicScene();
        std::vector<std::vector<uint8_t>> jpegs(c.entries, SolidJpeg(8, 8, 0, 255, 0));
        scene.materials[0] = SolidMaterial(jpegs, c.listByte == 1);
        // SolidMaterial can set the list byte only to 0 or 1, so the case's own value has to be
        // written afterwards to get the 2.
        scene.materials[0].textureList = c.listByte;
        scene.materials[0].textureCountByte = c.countByte;
        Scene3D s;
        ASSERT_TRUE(LoadScene(s, scene)) << int(c.listByte) << " " << s.LoadProblem();
        EXPECT_EQ(s.materials[0].UsedSlots(), c.slots);
        EXPECT_EQ(s.materials[0].hasTextureList, c.listByte == 1 ? 1 : 0);
        // The count byte is kept as stored, so it can differ from the slots in use: the first case
        // keeps 3 with one slot. Code that walks the textures has to go by UsedSlots.
        EXPECT_EQ(s.materials[0].textureCount, c.countByte);
        EXPECT_EQ(s.materials[0].width, 8);
        EXPECT_STREQ(s.cameras[0].name, "Camera01");
    }
}

TEST(K3DFormat, CameraSearchNeverRetriesTheByteThatBrokeAMatch)
{
    // The expected value is the offset just behind the six letters, so "xxCamera01" gives 2 + 6 =
    // 8. In "CaCamera" the second C arrives where an m is due; it ends the match and is used up,
    // and the remaining "amera" has no C to start from.
    struct Case {
        const char* bytes;
        size_t behindMatch;
    } cases[] = {
        {"Camera", 6},
        {"xxCamera01", 8},
        {"CCamera", kNoCamera},       // the second C breaks the match and is not a new start
        {"CaCamera", kNoCamera},      // the pattern's first two letters, then the whole pattern
        {"CamCamera", kNoCamera},
        {"CCamera Camera", 14},       // the search goes on behind a near miss
        {"Camer", kNoCamera},
        {"", kNoCamera},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCameraPattern(Text(c.bytes)), c.behindMatch) << c.bytes;
}

TEST(K3DFormat, FirstCameraWhoseSkippedNameByteIsCIsNotFound)
{
    K3DScene scene = BasicScene();
    scene.cameras.push_back(FrontCamera("Camera02"));
    std::vector<uint8_t> bytes = Bytes(scene);
    // The match ends 8 bytes behind the start of the camera record: the length byte, one more
    // byte, then the six letters.
    size_t first = FindCameraPattern(bytes) - 8;
    ASSERT_EQ(bytes[first], 8);  // the name's length byte
    // 0x43 is the letter C. It now starts a match that the name's own C breaks, so the first
    // camera is passed over and the search stops at the second one.
    bytes[first + 1] = 0x43;
    // A camera record without tracks is 41 bytes plus its name, here 8, so the second one starts
    // 49 bytes behind the first.
    size_t second = first + 41 + 8;
    EXPECT_EQ(FindCameraPattern(bytes), second + 8);
}

TEST(K3DFormat, WriterRefusesCameraBytesBeforeTheFirstCamera)
{
    // The reader finds the first camera by its letters, so the same letters earlier in the file
    // would make it start in the wrong place. The writer therefore refuses them in an object name,
    // a texture name and the gap, and also refuses a first camera whose name lacks them.
    std::vector<uint8_t> bytes;
    std::string problem;
    K3DScene objectNamed = BasicScene();
    objectNamed.objects[0].name = "CameraMan";
    EXPECT_FALSE(WriteK3D(objectNamed, bytes, problem));
    // The text is checked only after the first refusal, because the string is reused and could
    // still hold the earlier message in the later cases.
    EXPECT_FALSE(problem.empty());

    K3DScene inGap = BasicScene();
    inGap.gap = Text("a Camera in the gap");
    EXPECT_FALSE(WriteK3D(inGap, bytes, problem));

    K3DScene badName = BasicScene();
    badName.cameras[0].name = "View01";
    EXPECT_FALSE(WriteK3D(badName, bytes, problem));

    K3DScene textureNamed = BasicScene();
    textureNamed.materials[0].textures[0].name = "Camera.jpg";
    EXPECT_FALSE(WriteK3D(textureNamed, bytes, problem));

    K3DScene fine = BasicScene();
    fine.gap = Text("free bytes");
    EXPECT_TRUE(WriteK3D(fine, bytes, problem)) << problem;
}

TEST(K3DFormat, FieldOfViewKeysBecomeDegrees)
{
    K3DScene scene = BasicScene();
    // 0.7854 radians is slightly more than 45 degrees, about 45.0001. The comparison is exact, so
    // a plain multiplication by 180 / pi would not pass.
    scene.cameras[0].fovKeys = {0.7854f};
    Scene3D s;
    ASSERT_TRUE(LoadScene(s, scene)) << s.LoadProblem();
    ASSERT_EQ(s.cameras[0].hasFovTrack, 1);
    EXPECT_EQ(s.cameras[0].fovKeys[0], 45.0f);
    EXPECT_EQ(s.cameras[0].fov, 45.0f);  // untouched until an update or the scene sets it
}

TEST(K3DFormat, OneFrameGivesEveryTrackOneKey)
{
    K3DScene scene = BasicScene();
    // With 0 as the last frame there is one frame, and every track, whether of an object, a camera
    // or a light, must have exactly one slot.
    scene.lastFrame = 0;
    scene.objects[0].positionKeys = {Vec3(1, 2, 3)};
    K3DCamera& c = scene.cameras[0];
    c.fovKeys = {1.0f};
    c.positionKeys = {Vec3(0, -50, 0)};
    c.targetKeys = {Vec3(1, 1, 1)};
    // The key differs from the light's fixed position, so the 6 expected below can come only from
    // the track and not from the 3 in the record.
    scene.lights.push_back(K3DLight{Vec3(1, 2, 3), Vec3(1, 1, 1), 1, {Vec3(4, 5, 6)}});
    Scene3D s;
    ASSERT_TRUE(LoadScene(s, scene)) << s.LoadProblem();
    EXPECT_EQ(s.objects[0].track.keys.size(), 1u);
    EXPECT_EQ(s.cameras[0].fovKeys.size(), 1u);
    EXPECT_EQ(s.cameras[0].positionTrack.keys.size(), 1u);
    EXPECT_EQ(s.cameras[0].targetTrack.keys.size(), 1u);
    EXPECT_EQ(s.cameras[0].positionTrack.keyCount, 1.0f);
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.lights[0].positionTrack.keys[0].position.z, 6.0f);
}

TEST(K3DFormat, FewerCameraKeysThanFramesLeaveTheRestZero)
{
    K3DScene scene = BasicScene();
    scene.lastFrame = 4;
    // The number of stored keys and the number of frames are separate header values. Here the file
    // holds 2 keys per camera track while the loaded tracks get 4 + 1 = 5 slots, so slots 2 to 4
    // stay zero.
    scene.trackKeyCount = 2;
    scene.cameras[0].fovKeys = {0.7854f, 0.7854f};
    scene.cameras[0].positionKeys = {Vec3(1, 1, 1), Vec3(2, 2, 2)};
    Scene3D s;
    ASSERT_TRUE(LoadScene(s, scene)) << s.LoadProblem();
    const Camera3D& c = s.cameras[0];
    ASSERT_EQ(c.fovKeys.size(), 5u);
    EXPECT_EQ(c.fovKeys[1], 45.0f);
    EXPECT_EQ(c.fovKeys[2], 0.0f);
    ASSERT_EQ(c.positionTrack.keys.size(), 5u);
    EXPECT_EQ(c.positionTrack.keys[1].position.x, 2.0f);
    EXPECT_EQ(c.positionTrack.keys[4].position.x, 0.0f);
}

TEST(K3DFormat, HeaderValuesAndLongCameraNames)
{
    K3DScene scene = BasicScene();
    scene.lastFrame = 7;
    scene.headerValue30 = 30;
    scene.headerValue52 = 52;
    scene.headerValue54 = 54;
    scene.cameras[0].name = "Camera_with_a_name_longer_than_its_field";
    scene.cameras.push_back(FrontCamera("Camera02"));
    Scene3D s;
    ASSERT_TRUE(LoadScene(s, scene)) << s.LoadProblem();
    EXPECT_EQ(s.lastFrame, 7u);
    // The scene description leaves the key count unset, and the file then carries the last frame
    // plus one, 7 + 1 = 8.
    EXPECT_EQ(s.trackKeyCount, 8u);
    EXPECT_EQ(s.headerValue30, 30u);
    EXPECT_EQ(s.headerValue52, 52u);
    EXPECT_EQ(s.headerValue54, 54u);
    // Of the 40 letters the first 19 are kept.
    EXPECT_STREQ(s.cameras[0].name, "Camera_with_a_name_");
    EXPECT_STREQ(s.cameras[1].name, "Camera02");  // every byte of the long name was consumed
}

TEST(K3DFormat, WriterRoundTripsPathsAndLights)
{
    K3DScene scene = BasicScene();
    // The three colour values differ, so a swapped channel would show in the check of the middle
    // one.
    scene.lights.push_back(K3DLight{Vec3(1, 2, 3), Vec3(0.5f, 0.25f, 0.75f), 0, {}});
    scene.paths.push_back(K3DPath{"Path01", Vec3(1, 1, 1), {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)}});
    Scene3D s;
    ASSERT_TRUE(LoadScene(s, scene)) << s.LoadProblem();
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.lights[0].colour[1], 0.25f);
    ASSERT_EQ(s.paths.size(), 1u);
    EXPECT_STREQ(s.paths[0].name, "Path01");
    EXPECT_EQ(s.paths[0].pointCount, 3);
}

// Every damaged file is refused whole with one message, and the scene stays empty.
TEST(K3DFormat, DamagedFilesAreRefusedAndLeaveTheSceneEmpty)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, const K3DScene& scene) { cases.push_back({what, Bytes(scene)}); };
    {
        K3DScene s = BasicScene();
        // The square has vertices 0 to 3, so 4 is the first index past the end.
        s.objects[0].faces[0].vertex[2] = 4;
        add("vertex index", s);
    }
    {
        K3DScene s = BasicScene();
        s.objects[0].faces[1].texVertex[0] = 9;
        add("texture-vertex index", s);
    }
    {
        K3DScene s = BasicScene();
        s.objects[0].materialIndex = 1;
        add("material index", s);
    }
    {
        K3DScene s = BasicScene();
        s.materials[0] = SolidMaterial({SolidJpeg(8, 8, 1, 2, 3), SolidJpeg(8, 8, 1, 2, 3)}, true);
        // Two textures give the slots 0 and 1, so 2 is the first slot that does not exist.
        s.objects[0].faces[1].slot = 2;
        add("texture slot", s);
    }
    {
        K3DScene s = BasicScene();
        s.materials[0] = SolidMaterial(std::vector<std::vector<uint8_t>>(11, SolidJpeg(8, 8, 1, 2, 3)), true);
        add("11 textures in a material", s);
    }
    {
        K3DScene s = BasicScene();
        // Ten textures per material stay below the 11 refused above, so this case is about the sum
        // over the scene.
        s.materials.assign(7, SolidMaterial(std::vector<std::vector<uint8_t>>(10, SolidJpeg(8, 8, 1, 2, 3)), true));
        add("70 textures in a scene", s);
    }
    {
        K3DScene s = BasicScene();
        s.materials[0] = SolidMaterial({SolidJpeg(8, 8, 1, 2, 3), SolidJpeg(16, 8, 1, 2, 3)}, true);
        add("pictures of two sizes in one material", s);
    }
    {
        // A picture of the largest size fills the scene's picture area; one more pixel is refused.
        K3DScene s = BasicScene();
        s.materials[0] = SolidMaterial({ClaimingJpeg(8192, 8192)}, false);
        s.materials.push_back(SolidMaterial({SolidJpeg(8, 8, 1, 2, 3)}, false));
        add("pictures beyond the scene's area", s);
    }
    {
        K3DScene s = BasicScene();
        s.lastFrame = 1;
        s.trackKeyCount = 3;
        add("K greater than F + 1", s);
    }
    {
        // A few hundred bytes of cameras with one key each, asking for 65536 slots per track.
        K3DScene s = BasicScene();
        // Twenty cameras with three tracks of 65536 slots would need 3,932,160 slots, far more
        // than the file's size suggests. The loader has to refuse this before it trusts the frame
        // count for its allocations.
        s.lastFrame = 65535;
        s.trackKeyCount = 1;
        s.cameras.clear();
        for (int i = 0; i < 20; ++i) {
            // Only the first camera needs the searched letters in its name; the later ones may be
            // called anything.
            K3DCamera c = FrontCamera(i == 0 ? "Camera01" : "View");
            c.fovKeys = {1.0f};
            c.positionKeys = {Vec3(0, -100, 0)};
            c.targetKeys = {Vec3()};
            s.cameras.push_back(c);
        }
        add("sparse camera tracks", s);
    }
    {
        K3DScene s = BasicScene();
        s.lights.push_back(K3DLight{Vec3(), Vec3(), 0, {}});
        std::vector<uint8_t> b = Bytes(s);
        b.resize(b.size() - 1);
        cases.push_back({"truncated light", b});
    }
    std::vector<uint8_t> whole = Bytes(BasicScene());
    size_t camera = FindCameraPattern(whole) - 8;
    // The cuts at 20 and 40 fall inside the 56-byte header, 60 and 206 inside the square's record,
    // which ends at 56 + 232 = 288, and camera + 4 leaves just "Ca" of the camera's name.
    for (size_t cut : {size_t(20), size_t(40), size_t(60), size_t(56 + 150), camera - 100, camera + 4,
                       whole.size() - 1}) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        cases.push_back({"truncated", b});
    }
    {
        std::vector<uint8_t> b = whole;
        // Read as a signed byte, 0x90 is -112.
        b[56] = 0x90;  // a negative name length
        cases.push_back({"negative name length", b});
    }
    {
        std::vector<uint8_t> b = whole;
        b[26] = 0xFF;  // 255 objects in a small file
        cases.push_back({"object count", b});
    }
    {
        std::vector<uint8_t> b = whole;
        b[28] = 0;  // no camera
        cases.push_back({"no camera", b});
    }

    for (const Case& c : cases) {
        Scene3D s;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.LoadFromMemory(c.bytes, "broken.k3d")) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("K3D Loading ERROR: broken.k3d: "), std::string::npos) << c.what << ": " << err;
        // Counting line ends shows that one damaged file gives one message, not one for each step
        // that notices the damage.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_FALSE(s.LoadProblem().empty());
        EXPECT_FALSE(s.Loaded());
        EXPECT_EQ(s.objectCount + s.cameraCount + s.materialCount + s.lightCount + s.pathCount, 0u) << c.what;
        EXPECT_TRUE(s.objects.empty() && s.cameras.empty() && s.materials.empty()) << c.what;
    }
}

TEST(K3DFormat, MissingFileShowsTheNotFoundMessage)
{
    Scene3D s;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.Load("no/such/scene.k3d"));
    std::string err = testing::internal::GetCapturedStderr();
    // The whole line is compared letter by letter and contains no path, unlike the message for a
    // damaged file. Any change to the wording in the loader has to be made here as well.
    EXPECT_EQ(err, "K3D Loading ERROR: K3D Scene File Not Founde.\n");
    EXPECT_FALSE(s.Loaded());
}
