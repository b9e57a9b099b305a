// What a rebuilt production leaves and takes, as the studio rebuilds the engine on every seek and
// reload: it frees the texture names it made and no other (the overlay and whatever else lives on
// the context keep theirs, made before it or between two builds), and it reads its files through
// the cache its owner hands it, never through one a previous owner left behind.
#include "engine/KGL_DemoEngine.h"

#include "common/KGL_File.h"
#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_FileStamp.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr GLuint kNamesScanned = 1 << 16;

// Every name that is a texture on the context now.
std::set<GLuint> LiveTextures()
{
    std::set<GLuint> live;
    for (GLuint name = 1; name < kNamesScanned; ++name)
        if (glIsTexture(name))
            live.insert(name);
    return live;
}

// A 1x1 texture made outside the production, as the studio's overlay makes its font.
GLuint OutsideTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const unsigned char pixel[3] = {1, 2, 3};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

class RebuildTest : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(320, 240);
        dir = TempPath("textures");
        WriteFixtureProduction(dir, {});
    }
    // A fresh engine set up on the fixture, as the studio's rebuild makes it.
    std::unique_ptr<DemoEngine> Build(FileCache* files = nullptr)
    {
        WorkingDirectory inProduction(dir);
        ResetRand();
        auto engine = std::make_unique<DemoEngine>();
        engine->files = files;
        engine->SetupProduction(320, 240);
        engine->LoadScript(kScriptPath);
        return engine;
    }
    std::string dir;
};

TEST_F(RebuildTest, ARebuildFreesEveryNameTheProductionMadeAndNoOther)
{
    const GLuint madeBefore = OutsideTexture();
    std::set<GLuint> outside = LiveTextures();
    size_t heldByFirstBuild = 0;
    for (int build = 1; build <= 3; ++build) {
        SCOPED_TRACE("build " + std::to_string(build));
        auto engine = Build();
        std::set<GLuint> production;
        for (GLuint name : LiveTextures())
            if (!outside.count(name))
                production.insert(name);
        // The production's own textures are among them: scenes, planes, picture scenes, particles.
        ASSERT_FALSE(production.empty());
        EXPECT_TRUE(production.count(engine->drim.flareTexture));
        EXPECT_TRUE(production.count(engine->overlay[2].PictureTexture()));
        EXPECT_TRUE(production.count(engine->over.Texture(0)));
        ASSERT_NE(engine->day.Emitter(0), nullptr);
        EXPECT_TRUE(production.count(engine->day.Emitter(0)->textures[0]));
        // The names the production holds (the studio reports the count; names never bound are
        // held too, though GL does not call them textures yet): the same on every build.
        EXPECT_GE(engine->TextureCount(), production.size());
        if (heldByFirstBuild == 0)
            heldByFirstBuild = engine->TextureCount();
        EXPECT_EQ(engine->TextureCount(), heldByFirstBuild);

        // A texture made while this production plays (between two builds).
        const GLuint madeBetween = OutsideTexture();
        outside.insert(madeBetween);

        engine->FreeTextures();
        EXPECT_EQ(engine->TextureCount(), 0u);
        for (GLuint name : production)
            EXPECT_FALSE(glIsTexture(name)) << "texture " << name << " of the production outlived it";
        for (GLuint name : outside)
            EXPECT_TRUE(glIsTexture(name)) << "texture " << name << " made outside the production was freed";
    }
    EXPECT_TRUE(glIsTexture(madeBefore));
    for (GLuint name : outside) {
        GLuint texture = name;
        glDeleteTextures(1, &texture);
    }
}

// The scenes that draw with drim's raw pictures leave them to drim: freeing them twice is harmless,
// but a scene freeing another's name would free it from under a scene still drawing.
TEST_F(RebuildTest, AScenesFreeLeavesTheRawPicturesItBorrowedToTheirOwner)
{
    auto engine = Build();
    ASSERT_TRUE(glIsTexture(engine->drim.flareTexture));
    engine->day.FreeTextures();
    engine->sad.FreeTextures();
    engine->stun.FreeTextures();
    EXPECT_TRUE(glIsTexture(engine->drim.flareTexture));
    EXPECT_TRUE(glIsTexture(engine->drim.rawTexture2));
    engine->FreeTextures();
    EXPECT_FALSE(glIsTexture(engine->drim.flareTexture));
}

// A rebuild reads what the cache holds: the files removed from the disk since the first build,
// and the marks the studio put in place of the script; an engine without a cache reads the disk.
TEST_F(RebuildTest, ARebuildReadsItsFilesThroughTheCacheItWasHanded)
{
    FileCache cache{StampOf};
    const std::vector<Mark> marks = {{0, 2}, {7056, 20}, {14112, 21}};
    cache.Override(kScriptPath, EncodeMarks(marks));
    auto first = Build(&cache);
    ASSERT_TRUE(first->day.Loaded());
    EXPECT_EQ(first->timeline.MarkCount(), 3);
    first->FreeTextures();

    std::filesystem::remove(std::filesystem::path(dir) / kSceneFiles[1]);  // day
    testing::internal::CaptureStderr();
    auto again = Build(&cache);
    auto fromDisk = Build();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again->day.Loaded()) << "the rebuild read the disk, not the cache";
    EXPECT_EQ(again->timeline.MarkCount(), 3);
    EXPECT_FALSE(fromDisk->day.Loaded());
    EXPECT_NE(fromDisk->timeline.MarkCount(), 3);
    again->FreeTextures();
    fromDisk->FreeTextures();
    WriteFixtureProduction(dir, {});
}

} // namespace
