#pragma once
// The projection of the 2D overlays (one unit a pixel) and their screen-sized quad.

#include "common/KGL_GL.h"

#include <cstdint>

// Loads an orthographic projection of width x height with the origin at the bottom left, then
// an identity model-view, which stays the current matrix.
inline void LoadScreenProjection(int32_t width, int32_t height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// One quad from the origin to (right, top) in the current colour and texture state.
inline void DrawScreenRect(float right, float top)
{
    glBegin(GL_QUADS);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(right, 0.0f, 0.0f);
    glVertex3f(right, top, 0.0f);
    glVertex3f(0.0f, top, 0.0f);
    glEnd();
}
