#pragma once
// The wave: makes a tube-shaped mesh ripple. Every frame it adds to each vertex
// an offset from a stack of rings whose radii and centres swing with four
// independent phases. The mesh is walked in array order as interleaved ring
// pairs: vertex 2j of a block is a point of ring k, vertex 2j + 1 the same point
// of ring k + 1.
#include <cstdint>

struct MeshVertex;

class Wave {
public:
    virtual ~Wave() = default;

    // Sets the defaults for an object of vertexCount vertices and the axis mapping kind.
    void Init(int32_t vertexCount, uint8_t kind);
    // The attached object's drawn vertices (not owned); written by Compute only.
    void SetVertices(MeshVertex* attached);
    void SetParams(float speed1, float speed2, float speed3, float speed4, int32_t amp1, int32_t amp2,
                   int32_t amp3, int32_t amp4);
    // One tick of the four phases.
    void Advance();
    // Adds this frame's offsets to the attached vertices (never past vertexCount).
    void Compute();

    int32_t index = 0;
    int32_t kind = 0;
    double ringSpan = 0.0;
    double ringStep = 0.0;
    int32_t ringCount = 32;
    int32_t ringPoints = 32;
    float speed1 = 0.1f, speed2 = 0.1f, speed3 = 0.1f, speed4 = 0.1f;
    float phase1 = 0.01f, phase2 = 0.01f, phase3 = 0.01f, phase4 = 0.01f;
    float amp1 = -20.0f;
    float amp2 = 20.0f;
    float amp3 = -300.0f;
    float amp4 = 400.0f;
    int32_t cursor = 0;
    MeshVertex* vertices = nullptr;
    int32_t vertexCount = 0;

private:
    // Adds (u, v, w), mapped by kind, to the vertex at the cursor and moves the cursor on.
    void AddAtCursor(double u, double v, double w);
};
