// Corners drawn as vertex arrays: the same pixels as the same immediate calls, and GL's current
// colour, normal and texture coordinates left where those calls leave them. Each case draws one
// way, then the other, in the headless context and compares every byte.
#include "common/KGL_GL.h"
#include "object3d/KGL_VertexBatch.h"
#include "tests/support/KGL_TestGL.h"

#include <array>
#include <cmath>
#include <functional>

namespace {

// The calls a fill makes, spelled once and sent either to GL or to a batch.
struct Calls {
    std::function<void(GLenum)> begin;
    std::function<void()> end;
    std::function<void(float, float, float, float)> color;
    std::function<void(float, float, float)> normal;
    std::function<void(float, float, float)> texCoord;
    std::function<void(float, float)> texCoordUnit1;
    // Has to follow the attribute calls for its corner, because a vertex takes the values that are
    // current when it is issued.
    std::function<void(float, float, float)> vertex;
};

// The unit 1 entry goes through an extension pointer that may be absent, so a case must check
// HasMultitexture before calling it. Building the set makes no GL call.
Calls Immediate()
{
    return Calls{[](GLenum m) { glBegin(m); },
                 [] { glEnd(); },
                 [](float r, float g, float b, float a) { glColor4f(r, g, b, a); },
                 [](float x, float y, float z) { glNormal3f(x, y, z); },
                 [](float u, float v, float w) { glTexCoord3f(u, v, w); },
                 [](float u, float v) { GLExt().multiTexCoord2f(GL_TEXTURE1_ARB, u, v); },
                 [](float x, float y, float z) { glVertex3f(x, y, z); }};
}

// The functions hold a reference to b, so the batch must outlive the returned set.
Calls Batched(VertexBatch& b)
{
    return Calls{[&b](GLenum m) { b.Begin(m); },
                 [&b] { b.End(); },
                 [&b](float r, float g, float bl, float a) { b.Color(r, g, bl, a); },
                 [&b](float x, float y, float z) { b.Normal(x, y, z); },
                 [&b](float u, float v, float w) { b.TexCoord(u, v, w); },
                 [&b](float u, float v) { b.TexCoordUnit1(u, v); },
                 [&b](float x, float y, float z) { b.Vertex(x, y, z); }};
}

// A fan of triangles around the centre, the corners' attributes varied by i.
void Corner(const Calls& c, int i, bool colours, bool normals, bool texture)
{
    // The colour cycles have lengths 7, 11 and 9, so neighbouring corners differ and a shifted or
    // repeated corner shows up. All components stay within 0 to 1: red runs from 0.2 to 0.8, green
    // from 0.9 down to 0.4 and alpha from 0.3 to 0.7.
    const float t = float(i) * 0.37f;
    if (colours)
        c.color(0.2f + 0.1f * float(i % 7), 0.9f - 0.05f * float(i % 11), 0.5f, 0.3f + 0.05f * float(i % 9));
    if (normals)
        c.normal(0.3f * float(i % 3) - 0.3f, 0.2f, 1.0f);
    if (texture)
        c.texCoord(t, 1.0f - t, 0.25f);
    c.vertex(0.9f * std::cos(t), 0.9f * std::sin(t), -0.1f * float(i % 5));
}

struct Case {
    const char* name;
    // May set GL state directly, since DrawWith restores it afterwards; what is to be compared has
    // to go through the Calls argument.
    std::function<void(const Calls&)> draw;
};

// Built before any context exists, which works because the GL calls sit inside functions that run
// later. The lit case must stay first: the last test draws kCases[0].
const Case kCases[] = {
    {"per-corner colours and normals, lit",
     [](const Calls& c) {
         glEnable(GL_LIGHTING);
         glEnable(GL_LIGHT0);
         // With lighting on, corner colours reach the pixels only through the material, so without
         // this the colours would go untested there.
         glEnable(GL_COLOR_MATERIAL);
         c.begin(GL_TRIANGLES);
         for (int i = 0; i < 30; ++i)
             Corner(c, i, true, true, false);
         c.end();
     }},
    {"one colour before the primitive, textured corners, blended",
     [](const Calls& c) {
         glEnable(GL_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE);
         glEnable(GL_TEXTURE_2D);
         // Given while no primitive is open, this colour must still apply to all 24 corners.
         c.color(0.8f, 0.4f, 0.2f, 0.6f);
         c.begin(GL_TRIANGLES);
         for (int i = 0; i < 24; ++i)
             Corner(c, i, false, false, true);
         c.end();
     }},
    {"a colour first given after some corners",
     [](const Calls& c) {
         // Goes straight to GL, so a batch is not told of it. Corners 0 to 3 must still get this
         // colour although the batch first hears of one at corner 4; the second triangle, corners
         // 3 to 5, mixes both kinds.
         glColor4f(0.1f, 0.7f, 0.3f, 1.0f);
         c.begin(GL_TRIANGLES);
         for (int i = 0; i < 4; ++i)
             Corner(c, i, false, false, false);
         for (int i = 4; i < 12; ++i)
             Corner(c, i, true, false, false);
         c.end();
     }},
    {"corners while closed are dropped, their attributes kept",
     [](const Calls& c) {
         for (int i = 0; i < 6; ++i)
             Corner(c, i, true, true, true);
         c.begin(GL_LINE_STRIP);
         // These corners bring no attributes, so the strip takes what corner 5 left behind: red
         // 0.7, green 0.65, blue 0.5 and alpha 0.55.
         for (int i = 6; i < 14; ++i)
             Corner(c, i, false, false, false);
         c.end();
         // A primitive without corners must change neither the pixels nor the current attributes.
         c.begin(GL_POINTS);
         c.end();
     }},
    {"two primitives, an incomplete last triangle",
     [](const Calls& c) {
         c.begin(GL_TRIANGLES);
         // Seven corners make two triangles and one corner left over, which GL ignores.
         for (int i = 0; i < 7; ++i)
             Corner(c, i, true, false, false);
         c.end();
         c.begin(GL_LINES);
         // Normals first appear in this second primitive, so the set of attributes in use has to
         // be worked out anew for each one. Eight corners give four lines.
         for (int i = 7; i < 15; ++i)
             Corner(c, i, true, true, false);
         c.end();
     }},
    {"the second texture unit",
     [](const Calls& c) {
         // Without multitexture both ways draw nothing and compare equal, so the case passes
         // without testing anything.
         if (!GLExt().HasMultitexture())
             return;
         c.begin(GL_TRIANGLES);
         for (int i = 0; i < 9; ++i) {
             // The last corner leaves 0.8 and 0.5 current on unit 1, which the tex1 comparison
             // picks up.
             c.texCoordUnit1(0.1f * float(i), 0.5f);
             Corner(c, i, true, false, true);
         }
         c.end();
     }},
};

class VertexBatchGL : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(96, 96);
        const uint8_t checker[4 * 4 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 255, 0,
                                            0, 255, 255, 255, 0, 255, 90, 90, 90, 200, 10, 10, 10, 200, 10, 10,
                                            10, 200, 30, 60, 90, 120, 150, 180, 210, 240, 20, 50, 80, 110};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and the textured case would draw untextured.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, checker);
    }
    void TearDown() override { glDeleteTextures(1, &texture); }

    // The pixels and the current attributes after one way of drawing, from the same start.
    struct Result {
        std::vector<uint8_t> pixels;
        // Zero-filled because GL writes just three values for the normal, and tex1 is not written
        // at all without multitexture. The comparison then never reads stray memory.
        std::array<float, 4> color{}, normal{}, tex0{}, tex1{};
    };
    // Runs one case between a push and a pop of the GL attributes, so the state it enables cannot
    // leak into the next run. Clearing and setting the current values first gives both ways the
    // same start.
    Result DrawWith(const Case& c, const Calls& calls)
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glClearColor(0.05f, 0.1f, 0.15f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glNormal3f(0.0f, 0.0f, 1.0f);
        glTexCoord4f(0.0f, 0.0f, 0.0f, 1.0f);
        if (GLExt().multiTexCoord2f)
            GLExt().multiTexCoord2f(GL_TEXTURE1_ARB, 0.0f, 0.0f);
        c.draw(calls);
        Result r;
        // The queries must come before glPopAttrib, which brings back the current values from
        // before the run.
        glGetFloatv(GL_CURRENT_COLOR, r.color.data());
        glGetFloatv(GL_CURRENT_NORMAL, r.normal.data());
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, r.tex0.data());
        if (GLExt().activeTexture) {
            // The query reads the active unit, so unit 1 is selected for it and unit 0 selected
            // again afterwards.
            GLExt().activeTexture(GL_TEXTURE1_ARB);
            glGetFloatv(GL_CURRENT_TEXTURE_COORDS, r.tex1.data());
            GLExt().activeTexture(GL_TEXTURE0_ARB);
        }
        glPopAttrib();
        // Popping attributes does not touch the framebuffer, so the drawn pixels can still be read
        // here.
        r.pixels = Frame();
        return r;
    }

    GLuint texture = 0;
};
} // namespace

TEST_F(VertexBatchGL, DrawsAndLeavesWhatTheImmediateCallsDo)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Result immediate = DrawWith(c, Immediate());
        // A new batch for each case keeps corners and attributes of one case out of the next.
        VertexBatch batch;
        const Result batched = DrawWith(c, Batched(batch));
        EXPECT_EQ(batched.pixels, immediate.pixels);
        EXPECT_EQ(batched.color, immediate.color);
        EXPECT_EQ(batched.normal, immediate.normal);
        EXPECT_EQ(batched.tex0, immediate.tex0);
        EXPECT_EQ(batched.tex1, immediate.tex1);
        // Array switches are client state, which glPushAttrib does not save, so a batch that left
        // one on would be caught here.
        EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_COLOR_ARRAY), GL_FALSE);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(VertexBatchGL, TheLitCaseCoversTheBackground)
{
    // The comparison above holds trivially for a batch that draws nothing against calls that
    // draw nothing; the first case has to leave lit corners on the background.
    const Result r = DrawWith(kCases[0], Immediate());
    size_t differing = 0;
    // Steps through three bytes per pixel and takes the first pixel as background. A difference in
    // red or green counts once per pixel, and an empty frame counts nothing and fails the test.
    for (size_t i = 0; i + 2 < r.pixels.size(); i += 3)
        differing += r.pixels[i] != r.pixels[0] || r.pixels[i + 1] != r.pixels[1];
    EXPECT_GT(differing, 100u);
}
