// A scene's emitters: attached to its lights, stepped by Scene3D::Update and drawn at the end of
// Scene3D::Draw, on a scene written with our K3D writer.
#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2DWriter.h"
#include "scene3d/KGL_K3DWriter.h"
#include "scene3d/KGL_Scene3D.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class SceneParticlesTest : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(64, 64);
        ResetRand();
        std::vector<uint8_t> white(32 * 32 * 3, 255);
        sprites = TempPath("scene-part.k2d");
        ASSERT_TRUE(SaveK2D(sprites.c_str(), {K2DRecord{0, "spark", EncodeJpeg(white.data(), 32, 32, 3, 95), 0}}));

        // One camera looking along +y at a light in the middle of the view.
        K3DScene description;
        K3DCamera camera;
        camera.name = "Camera01";
        camera.position = Vec3(0.0f, -100.0f, 0.0f);
        camera.target = Vec3(0.0f, 0.0f, 0.0f);
        description.cameras.push_back(camera);
        K3DLight light;
        light.colour = Vec3(1.0f, 1.0f, 1.0f);
        description.lights.push_back(light);
        const std::string path = TempPath("particles.k3d");
        std::string problem;
        ASSERT_TRUE(SaveK3D(description, path.c_str(), problem)) << problem;
        scene = std::make_unique<Scene3D>();
        ASSERT_TRUE(scene->Load(path.c_str()));
        scene->SetupGL(64, 64);
    }

    std::string sprites;
    std::unique_ptr<Scene3D> scene;
};

TEST_F(SceneParticlesTest, UpdateStepsAndDrawShowsTheAttachedEmitters)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->Draw();
    EXPECT_EQ(Pixel(32, 32).r, 0) << "nothing glows before particles are attached";

    scene->AttachParticles(sprites.c_str(), 2, 4, 0, 1);
    EXPECT_EQ(scene->particlesOn, 1);
    ParticleEmitter* emitter = scene->Emitter(2);
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->active, 1);
    EXPECT_EQ(emitter->anchor.position, scene->lights[0].position);
    EXPECT_EQ(scene->Emitter(0)->active, 0);

    for (int i = 0; i < 3; ++i)
        scene->Update();
    EXPECT_NEAR(emitter->ParticleAt(0).life, 0.7f, 1e-5f);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->Draw();
    // Four particles of the light's particle colour (0.2, 0.3, 0.3) added around the light.
    const Rgb centre = Pixel(32, 32);
    EXPECT_GT(centre.g, 100);
    EXPECT_GT(centre.g, centre.r);
    EXPECT_EQ(Pixel(2, 2).g, 0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// Indices the scene does not have leave the emitters as they were, with one stderr line.
TEST_F(SceneParticlesTest, LightOrEmitterIndicesOutsideTheSceneAttachNothing)
{
    struct Case {
        int emitter, light;
        const char* said;
    };
    const Case cases[] = {
        {0, 1, "no light 1"},
        {1, -1, "no light -1"},
        {5, 0, "no particle emitter 5"},
        {-1, 0, "no particle emitter -1"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        scene->AttachParticles(sprites.c_str(), c.emitter, 10, c.light, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        for (int k = 0; k < Scene3D::kEmitters; ++k) {
            if (ParticleEmitter* emitter = scene->Emitter(k)) {
                EXPECT_EQ(emitter->active, 0) << k;
            }
        }
    }
    EXPECT_EQ(scene->Emitter(5), nullptr);
    scene->Update();
    scene->Draw();
}

} // namespace
