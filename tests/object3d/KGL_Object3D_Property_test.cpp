/*
 * Checks how Object3D::SetProperty turns a text key and a float into changes to an object. Each
 * table row or test starts from a new three-vertex object, sets one or more properties and
 * compares the fields. The table mixes keys that store a value with keys that match nothing and
 * must leave the defaults alone. The other two tests cover a key that toggles and a key that
 * writes into the vertices.
 */
#include "object3d/KGL_Object3D.h"

#include <gtest/gtest.h>

namespace {

Object3D ThreeVertexObject()
{
    Object3D o;
    o.vertexCount = 3;
    o.vertices.resize(3);
    o.baseVertices.assign(3, Vec3(1, 2, 3));
    return o;
}

TEST(ObjectProperty, KeywordTable)
{
    struct Case {
        const char* key;
        float value;
        int32_t fillerType, renderType, shaderType, envSlot;
        float envAlpha, lineWidth;
    };
    // Defaults: filler 20, render 3, shader 100, slot 1, env alpha 0.4, line width 1.
    const Case cases[] = {
        {"FILLER_TYPE", 70.0f, 70, 3, 100, 1, 0.3f, 1.0f},
        {"FILLER_TYPE", 70.5f, 70, 3, 100, 1, 0.4f, 1.0f},
        {"FILLER_TYPE", 40.0f, 40, 3, 100, 1, 0.4f, 1.0f},
        {"RENDER_TYPE", 2.9f, 20, 2, 100, 1, 0.4f, 1.0f},
        {"RENDER_TYPE", -1.5f, 20, -1, 100, 1, 0.4f, 1.0f},
        {"SHADER_TYPE", 7.99f, 20, 3, 7, 1, 0.4f, 1.0f},
        {"MAT_RANGE", 2.7f, 20, 3, 100, 2, 0.4f, 1.0f},
        {"LINE_WIDTH", 3.5f, 20, 3, 100, 1, 0.4f, 3.5f},
        {"render_type", 2.0f, 20, 3, 100, 1, 0.4f, 1.0f},
        {"FILLER_TYPE ", 70.0f, 20, 3, 100, 1, 0.4f, 1.0f},
        {"FILLER", 70.0f, 20, 3, 100, 1, 0.4f, 1.0f},
        {"", 70.0f, 20, 3, 100, 1, 0.4f, 1.0f},
        {"RENDER_TYPE", 1e20f, 20, 2147483647, 100, 1, 0.4f, 1.0f},
    };
    for (const Case& c : cases) {
        Object3D o = ThreeVertexObject();
        // Whole-number fields drop the fraction toward zero, so 2.9 gives 2 and -1.5 gives -1,
        // while 1e20 ends at the largest int32_t. In the filler rows 70.0 also lowers envAlpha to
        // 0.3, but 70.5 stores the same filler 70 and keeps 0.4.
        o.SetProperty(c.key, c.value);
        EXPECT_EQ(o.fillerType, c.fillerType) << c.key << " " << c.value;
        EXPECT_EQ(o.renderType, c.renderType) << c.key << " " << c.value;
        EXPECT_EQ(o.shaderType, c.shaderType) << c.key << " " << c.value;
        EXPECT_EQ(o.envSlot, c.envSlot) << c.key << " " << c.value;
        EXPECT_FLOAT_EQ(o.envAlpha, c.envAlpha) << c.key << " " << c.value;
        EXPECT_FLOAT_EQ(o.lineWidth, c.lineWidth) << c.key << " " << c.value;
        EXPECT_EQ(o.hidden, 0) << c.key;
        EXPECT_EQ(o.transpMode, kTranspOpaque) << c.key;
    }
}

TEST(ObjectProperty, HiddenTogglesAndIgnoresTheValue)
{
    Object3D o = ThreeVertexObject();
    o.SetProperty("HIDDEN_TYPE", 0.0f);
    EXPECT_EQ(o.hidden, 1);
    o.SetProperty("HIDDEN_TYPE", 1.0f);
    EXPECT_EQ(o.hidden, 0);
    // Any nonzero state has to count as hidden: 7 goes to 0, where flipping the lowest bit would
    // give 6.
    o.hidden = 7;
    o.SetProperty("HIDDEN_TYPE", 5.0f);
    EXPECT_EQ(o.hidden, 0);
}

TEST(ObjectProperty, TransparencySetsEveryAlphaAndStaysTransparent)
{
    Object3D o = ThreeVertexObject();
    o.SetProperty("TRANSP_TYPE", 0.25f);
    EXPECT_EQ(o.transpMode, kTranspVertexAlpha);
    for (const MeshVertex& v : o.vertices)
        EXPECT_FLOAT_EQ(v.alpha, 0.25f);
    o.SetProperty("TRANSP_TYPE", 1.0f);
    EXPECT_EQ(o.transpMode, kTranspVertexAlpha);
    EXPECT_FLOAT_EQ(o.vertices[2].alpha, 1.0f);
    o.SetProperty("transp_type", 0.5f);
    EXPECT_FLOAT_EQ(o.vertices[0].alpha, 1.0f);
}

} // namespace
