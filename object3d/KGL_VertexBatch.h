#pragma once
// The corners of one glBegin/glEnd primitive, gathered in memory and drawn by one
// glDrawElements over the distinct corners when the primitive closes, instead of a GL call per attribute per corner.
// It draws what the same immediate calls would draw, and leaves GL's current colour,
// normal and texture coordinates where those calls would have left them: an attribute set
// while no primitive is open goes to GL at once, as the immediate call would.
#include "common/KGL_GL.h"

#include <array>
#include <cstddef>
#include <vector>

class VertexBatch {
public:
    void Begin(GLenum mode);
    // Draws the gathered corners (nothing when none) and sets GL's current attributes to the
    // last values given inside the primitive. Nothing happens when no primitive is open.
    void End();
    bool Open() const { return open; }

    void Color(float r, float g, float b, float a);
    void Normal(float x, float y, float z);
    void TexCoord(float u, float v, float w = 0.0f);  // texture unit 0
    void TexCoordUnit1(float u, float v);             // the second texture unit (multitexture)
    // A corner with the attributes set so far; dropped while no primitive is open.
    void Vertex(float x, float y, float z);

private:
    enum Kind { kColor, kNormal, kTex0, kTex1, kKinds };
    struct Attribute {
        std::array<float, 4> value{};
        bool setInPrimitive = false;
        std::vector<float> corners;  // `Size(kind)` floats per corner once set in the primitive
    };
    static int Size(int kind);
    void Set(int kind, const std::array<float, 4>& value);
    void Backfill(int kind);
    void Draw();
    void GatherDistinctCorners(const std::vector<int>& kinds, size_t stride);
    GLuint DistinctIndex(const std::vector<float>& corner);
    void LeaveCurrentValues();

    GLenum mode = GL_TRIANGLES;
    bool open = false;
    std::vector<float> positions;
    Attribute attributes[kKinds];
    static constexpr GLuint kNoCorner = ~GLuint(0);
    std::vector<float> distinct;   // the distinct corners, interleaved: position, then each attribute set
    std::vector<GLuint> indices;   // per corner drawn, its place in `distinct`
    std::vector<GLuint> table;     // open-addressing hash of `distinct`, kNoCorner where empty
};
