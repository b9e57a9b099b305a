/*
 * Puts picture layers into a starting look that later events change: a logo row takes opacity and
 * blending from its LogoRowLook, while over's layers get fixed values.
 */
#include "engine/KGL_Production.h"

void HideLogoRow(Scene2D& logo, const LogoRowLook& look)
{
    for (int i = 0; i < look.pieces; ++i) {
        logo.SetOpacity(look.opacity, i);
        Layer2D& layer = logo.Layer(i);
        layer.visible = 0;
        layer.additive = look.additive;
        layer.unlit = 1;
    }
}

void ResetOverLayers(Scene2D& over)
{
    for (int i = 0; i < kOverLayers; ++i)
        over.SetOpacity(1.0f, i);
    over.Layer(0).additive = 1;
    for (int i = 1; i < kOverLayers; ++i) {
        over.Layer(i).visible = 0;
        over.Layer(i).additive = 1;
    }
}
