/*
 * Fades the frame already in the colour buffer by blending a black quad over it, with alpha
 * setting how much is lost.
 */
#include "engine/KGL_MotionBlur.h"

#include "common/KGL_GL.h"
#include "common/KGL_ScreenProjection.h"

void MotionBlur::Init(int32_t width, int32_t height)
{
    screenWidth = quadWidth = width;
    screenHeight = quadHeight = height;
    offsetX = offsetY = 0;
    alpha = 0.3f;
}

void MotionBlur::Draw() const
{
    // This group does not include texturing or the depth mask, so glPopAttrib cannot restore them
    // and they are switched on by hand.
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);

    glPushMatrix();
    LoadScreenProjection(screenWidth, screenHeight);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, alpha);
    DrawScreenRect(float(quadWidth + offsetX), float(quadHeight + offsetY));

    glPopAttrib();
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glPopMatrix();
}
