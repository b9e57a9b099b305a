/*
 * Gives drawing tests a cleared frame in one GL context that lives for the whole program, and
 * builds the paths tests use. UseFrame has to come first: it creates the context, binds the frame
 * and stores the height that Pixel counts from. GL state outlives a test, so set-up resets the
 * matrices and, for scene tests, fog, blending and depth state.
 */
#include "tests/support/KGL_TestGL.h"

#include "common/KGL_GL.h"
#include "tests/support/KGL_TestScratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
HeadlessGL& SharedContext()
{
    static HeadlessGL gl;
    return gl;
}
} // namespace

void GLTest::UseFrame(int w, int h)
{
    HeadlessGL& gl = SharedContext();
    if (!gl.Valid()) {
        ASSERT_TRUE(gl.Create(w, h)) << "no headless GL context";
    }
    if (gl.Frame().Width() != w || gl.Frame().Height() != h) {
        ASSERT_TRUE(gl.Frame().Create(w, h));
    }
    gl.Frame().Bind();
    width = w;
    height = h;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

FrameTarget& GLTest::Target()
{
    return SharedContext().Frame();
}

std::vector<uint8_t> GLTest::Frame()
{
    std::vector<uint8_t> rgb;
    SharedContext().Frame().ReadRGB(rgb);
    return rgb;
}

Rgb GLTest::Pixel(int x, int yFromTop)
{
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom: in a frame 64 high, yFromTop 0 reads row 63 and yFromTop 63
    // reads row 0.
    glReadPixels(x, height - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Rgb{p[0], p[1], p[2]};
}

std::string TempPath(const std::string& name)
{
    return ScratchFolder() + "/" + name;
}

std::string ScratchFile(const std::string& name, const std::string& text)
{
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string SourcePath(const std::string& relative)
{
    const char* env = std::getenv("KAPLO_SOURCE");
    return std::string(env ? env : KAPLO_SOURCE_DIR) + "/" + relative;
}

std::string BinPath(const std::string& program)
{
    const char* env = std::getenv("KAPLO_BIN");
    return std::string(env ? env : KAPLO_BIN_DIR) + "/" + program;
}

std::string BuildPath(const std::string& relative)
{
    // BinPath("") ends in a slash, so the first parent_path only drops that: "/b/bin/" becomes
    // "/b/bin", then "/b".
    return (std::filesystem::path(BinPath("")).parent_path().parent_path() / relative).string();
}

void SceneFrameTest::SetUp()
{
    UseFrame(128, 128);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
}
