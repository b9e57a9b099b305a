/*
 * Writes the fog settings straight into the current GL context.
 */
#include "scene3d/KGL_Fog.h"

#include "common/KGL_GL.h"

void Fog::Reset()
{
    glEnable(GL_FOG);
    colour[0] = colour[1] = colour[2] = 0.3f;
    glFogfv(GL_FOG_COLOR, colour);
}

void Fog::SetLinear(float start, float end)
{
    // Sent again, since the scene may have changed colour after Reset.
    glFogfv(GL_FOG_COLOR, colour);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
}

void Fog::SetDensity(float density)
{
    glFogf(GL_FOG_DENSITY, density);
}
