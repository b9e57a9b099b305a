// Drawing one object: the model transform, the primitive chosen by the render
// type, the fill routine chosen by the fill type, transparency and lighting,
// and the textures (one, a sphere-mapped environment, or both at once on two
// units through GL_ARB_multitexture). Object3D::Draw is the normal pass,
// Object3D::DrawBlurred the faint motion-blur pass.
//
// A primitive that no render type opened stays closed: the fill routine's
// vertices are then dropped (GL would ignore them too) until a slot switch
// opens triangles, and no glEnd is issued without its glBegin. The depth
// function the environment passes set to GL_LEQUAL goes back to GL_LESS once
// the object's primitive is closed.
#include "common/KGL_GL.h"
#include "object3d/KGL_Object3D.h"

namespace {
constexpr GLenum kUnit0 = GL_TEXTURE0_ARB;
constexpr GLenum kUnit1 = GL_TEXTURE1_ARB;

void SelectUnit(GLenum unit)
{
    if (GLExt().activeTexture)
        GLExt().activeTexture(unit);
}

// Makes the active unit generate S and T from the reflection at each vertex, in place of the
// coordinates the fill routines send. The result depends on the current normal, so a pass that
// uses it has to send one per corner.
void SphereMapGeneration()
{
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
}

void StopTextureGeneration()
{
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The environment blend function by envBlendMode; any other code leaves the function alone.
void EnvironmentBlend(uint8_t mode, bool fill70)
{
    // The codes are characters, not numbers. GL_SRC_ALPHA, GL_ONE adds the environment weighted by
    // its alpha: a fragment of 0.5 with alpha 0.4 adds 0.2. GL_SRC_COLOR, GL_DST_COLOR ignores
    // alpha and adds the squares of both colours: 0.5 over 0.5 gives 0.25 + 0.25 = 0.5.
    switch (mode) {
    case '3':
        if (fill70)
            glBlendFunc(GL_SRC_COLOR, GL_DST_COLOR);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case '4':
        glBlendFunc(GL_SRC_COLOR, GL_DST_COLOR);
        break;
    case '5':
        glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA);
        break;
    default:
        break;
    }
}

// One draw of one object: the open primitive, the current slot, and the per-corner attributes.
class Pass {
public:
    explicit Pass(const Object3D& object) : o(object) {}
    virtual ~Pass() = default;

    void Begin(GLenum mode)
    {
        glBegin(mode);
        open = true;
    }
    void End()
    {
        if (open)
            glEnd();
        open = false;
    }
    // Before a triangle of another slot: close, bind that slot's texture, reopen as triangles.
    void SwitchSlot(const MeshFace& face, bool selectUnit0 = false)
    {
        // A run of equal slots stays in one primitive: faces with slots 0, 0, 2, 2, 0 switch
        // twice, at the third and the fifth.
        if (face.slot == currentSlot)
            return;
        End();
        currentSlot = face.slot;
        // BindBaseTextures leaves unit 1 selected for two-unit drawing; binding there would
        // replace the environment texture.
        if (selectUnit0)
            SelectUnit(kUnit0);
        glBindTexture(GL_TEXTURE_2D, o.SlotTexture(currentSlot));
        Begin(GL_TRIANGLES);
    }
    // glVertex3f emits the corner with the colour, normal and texture coordinates current at that
    // moment, so a fill routine has to send those first. The vertex index is not checked here and
    // has to lie inside o.vertices.
    void Vertex(const MeshFace& face, int corner) const
    {
        if (!open)
            return;
        const MeshVertex& v = o.vertices[size_t(face.vertex[corner])];
        glVertex3f(v.x, v.y, v.z);
    }
    const MeshVertex& CornerVertex(const MeshFace& face, int corner) const
    {
        return o.vertices[size_t(face.vertex[corner])];
    }
    void VertexNormal(const MeshFace& face, int corner) const
    {
        const Vec3& n = CornerVertex(face, corner).normal;
        glNormal3f(n.x, n.y, n.z);
    }
    static void FaceNormal(const MeshFace& face) { glNormal3f(face.normal.x, face.normal.y, face.normal.z); }
    // Texture coordinates have their own index per face corner, apart from the vertex index, so
    // triangles that share a vertex can map it to different places in the texture.
    int TexIndex(size_t faceIndex, int corner) const { return o.cornerTex[corner][faceIndex]; }
    void TexUV(size_t faceIndex, int corner) const
    {
        int t = TexIndex(faceIndex, corner);
        glTexCoord2f(o.texU[size_t(t)], o.texV[size_t(t)]);
    }
    void TexUVW(size_t faceIndex, int corner) const
    {
        int t = TexIndex(faceIndex, corner);
        glTexCoord3f(o.texU[size_t(t)], o.texV[size_t(t)], o.texW[size_t(t)]);
    }
    void MultiTexUV(size_t faceIndex, int corner) const
    {
        int t = TexIndex(faceIndex, corner);
        float u = o.texU[size_t(t)], v = o.texV[size_t(t)];
        if (GLExt().multiTexCoord2f) {
            GLExt().multiTexCoord2f(kUnit0, u, v);
            GLExt().multiTexCoord2f(kUnit1, u, v);
        }
    }
    // Calls drawFace(faceIndex, face) for every face, each after switching to its slot.
    template <class DrawFace> void EachFaceInItsSlot(DrawFace drawFace, bool selectUnit0 = false)
    {
        for (size_t i = 0; i < o.faces.size(); ++i) {
            const MeshFace& f = o.faces[i];
            SwitchSlot(f, selectUnit0);
            drawFace(i, f);
        }
    }
    const float* Specular() const { return o.surface.specular; }
    bool HasTextureList() const { return o.surface.textureList; }

    // The environment pass of fill 50 and 70: the env slot's texture sphere-mapped over the
    // base, drawn where the base lies (depth GL_LEQUAL).
    void BeginEnvironmentPass(bool fill70)
    {
        // GL refuses the state calls below inside an open primitive, so the base is closed first.
        // The second pass sends the same vertices under the same matrix and lands on the base's
        // own depths, which GL_LESS would reject.
        End();
        glDepthFunc(GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, o.SlotTexture(o.envSlot));
        SphereMapGeneration();
        glEnable(GL_BLEND);
        EnvironmentBlend(o.envBlendMode, fill70);
        // Triangles are opened here whatever the render type, so an object drawn as points or
        // lines still gets a filled environment.
        Begin(GL_TRIANGLES);
    }
    // The environment pass of fill 50 over the base, when the material lists its textures.
    void EnvironmentPassIfListed()
    {
        if (!HasTextureList())
            return;
        BeginEnvironmentPass(false);
        EnvironmentCorners(o.envAlpha);
    }
    // Sends the whole mesh under the one texture BeginEnvironmentPass bound, with no slot
    // switches. The normals drive the sphere mapping, and alpha weighs the result where the blend
    // function reads it.
    void EnvironmentCorners(float alpha)
    {
        for (size_t i = 0; i < o.faces.size(); ++i) {
            const MeshFace& f = o.faces[i];
            for (int c = 0; c < 3; ++c) {
                const MeshVertex& v = CornerVertex(f, c);
                glColor4f(v.r, v.g, v.b, alpha);
                VertexNormal(f, c);
                TexUV(i, c);
                Vertex(f, c);
            }
        }
    }

    // Puts the depth function back to GL_LESS once the primitive is closed (GL ignores state
    // changes between glBegin and glEnd, so the environment fills ask for it here).
    void End(bool restoreDepth)
    {
        End();
        if (restoreDepth)
            glDepthFunc(GL_LESS);
    }

    const Object3D& o;
    bool open = false;
    // Starts at 0 because both drivers bind slot 0 before a fill runs, so faces in slot 0 need no
    // switch until another slot has been bound.
    int32_t currentSlot = 0;
    bool restoreDepthLess = false;
};

// --- fill routines of Object3D::Draw ---

void FillTransparent(Pass& p)
{
    // There are no slot switches: the whole mesh uses the texture of slot 0 that the driver bound.
    // A lit object gives up its per-vertex alpha for a fixed 0.5.
    const Object3D& o = p.o;
    for (size_t i = 0; i < o.faces.size(); ++i) {
        const MeshFace& f = o.faces[i];
        Pass::FaceNormal(f);
        for (int c = 0; c < 3; ++c) {
            const MeshVertex& v = p.CornerVertex(f, c);
            if (o.lit)
                glColor4f(p.Specular()[0], p.Specular()[1], p.Specular()[2], 0.5f);
            else
                glColor4f(v.r, v.g, v.b, v.alpha);
            p.TexUV(i, c);
            p.Vertex(f, c);
        }
    }
}

void FillSmoothSphere(Pass& p)
{
    // The shading varies through the vertex normals while the colour stays that of corner 0 for
    // the whole triangle. When lit, no colour is sent, so the current GL colour stays in force.
    const Object3D& o = p.o;
    for (const MeshFace& f : o.faces) {
        const MeshVertex& first = p.CornerVertex(f, 0);
        for (int c = 0; c < 3; ++c) {
            p.VertexNormal(f, c);
            if (!o.lit)
                glColor3f(first.r, first.g, first.b);
            p.Vertex(f, c);
        }
    }
}

// Unlit, this fill draws nothing.
void FillAdditiveSphere(Pass& p)
{
    const Object3D& o = p.o;
    if (!o.lit)
        return;
    const float* s = p.Specular();
    for (const MeshFace& f : o.faces) {
        for (int c = 0; c < 3; ++c) {
            p.VertexNormal(f, c);
            glColor4f(s[0], s[1], s[2], 0.5f);
            p.Vertex(f, c);
        }
    }
}

void FillFlat(Pass& p)
{
    p.EachFaceInItsSlot([&p](size_t i, const MeshFace& f) {
        Pass::FaceNormal(f);
        const MeshVertex& first = p.CornerVertex(f, 0);
        for (int c = 0; c < 3; ++c) {
            if (p.o.lit) {
                p.TexUV(i, c);
            } else {
                glColor3f(first.r, first.g, first.b);
                p.TexUVW(i, c);
            }
            p.Vertex(f, c);
        }
    });
}

// Base texture on unit 0, environment on unit 1 (both prepared by the driver), one pass.
void FillBaseAndEnvironmentMultitexture(Pass& p)
{
    p.EachFaceInItsSlot(
        [&p](size_t i, const MeshFace& f) {
            for (int c = 0; c < 3; ++c) {
                const MeshVertex& v = p.CornerVertex(f, c);
                p.VertexNormal(f, c);
                p.MultiTexUV(i, c);
                glColor3f(v.r, v.g, v.b);
                p.Vertex(f, c);
            }
        },
        true);
}

// Without a second unit: the base pass, then the environment pass over it.
void FillBaseAndEnvironmentTwoPasses(Pass& p)
{
    p.EachFaceInItsSlot([&p](size_t i, const MeshFace& f) {
        for (int c = 0; c < 3; ++c) {
            p.VertexNormal(f, c);
            p.TexUV(i, c);
            p.Vertex(f, c);
        }
    });
    p.EnvironmentPassIfListed();
}

void FillBaseAndEnvironment(Pass& p)
{
    // This has to stay the same test as in UsesTwoUnits: the multitexture fill relies on the
    // driver having bound and enabled both units.
    if (p.o.multitexture == 1)
        FillBaseAndEnvironmentMultitexture(p);
    else
        FillBaseAndEnvironmentTwoPasses(p);
    p.restoreDepthLess = true;
}

void FillAdditiveEnvironment(Pass& p)
{
    p.EachFaceInItsSlot([&p](size_t i, const MeshFace& f) {
        Pass::FaceNormal(f);
        for (int c = 0; c < 3; ++c) {
            const MeshVertex& v = p.CornerVertex(f, c);
            glColor4f(v.r, v.g, v.b, 1.0f);
            p.TexUV(i, c);
            p.Vertex(f, c);
        }
    });
    // Unlike fill 50, this pass runs with or without a texture list. The alpha of 0.5 matters for
    // mode '5', and for codes EnvironmentBlend does not know, where the driver's GL_SRC_ALPHA,
    // GL_ONE is still set; modes '3' and '4' blend by colour alone here.
    p.BeginEnvironmentPass(true);
    p.EnvironmentCorners(0.5f);
    p.restoreDepthLess = true;
}

void RunDrawFill(Pass& p)
{
    const Object3D& o = p.o;
    // Vertex alpha is tested before the fill type and overrides it, so an object with fill 50 and
    // transparency 302 draws through FillTransparent. A fill type that matches nothing sends no
    // vertices.
    if (o.transpMode == kTranspVertexAlpha)
        FillTransparent(p);
    else if (o.fillerType == kFillSmoothSphere)
        FillSmoothSphere(p);
    else if (o.fillerType == kFillAdditiveSphere)
        FillAdditiveSphere(p);
    else if (o.fillerType == kFillFlat)
        FillFlat(p);
    else if (o.fillerType == kFillBaseAndEnvironment)
        FillBaseAndEnvironment(p);
    else if (o.fillerType == kFillAdditiveEnvironment)
        FillAdditiveEnvironment(p);
}

// --- fill routines of Object3D::DrawBlurred ---

void BlurSmoothSphere(Pass& p, float alpha)
{
    const Object3D& o = p.o;
    if (o.lit)
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
    for (const MeshFace& f : o.faces) {
        const MeshVertex& first = p.CornerVertex(f, 0);
        for (int c = 0; c < 3; ++c) {
            p.VertexNormal(f, c);
            if (!o.lit)
                glColor4f(first.r, first.g, first.b, alpha);
            p.Vertex(f, c);
        }
    }
}

void BlurFlat(Pass& p, float alpha)
{
    const Object3D& o = p.o;
    if (o.lit)
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
    // Unlike FillFlat this does not switch slots, so the whole mesh uses the texture of slot 0 and
    // stays in one primitive.
    for (size_t i = 0; i < o.faces.size(); ++i) {
        const MeshFace& f = o.faces[i];
        Pass::FaceNormal(f);
        const MeshVertex& first = p.CornerVertex(f, 0);
        for (int c = 0; c < 3; ++c) {
            if (!o.lit)
                glColor4f(first.r, first.g, first.b, alpha);
            p.TexUV(i, c);
            p.Vertex(f, c);
        }
    }
}

void BlurTransparent(Pass& p)
{
    const Object3D& o = p.o;
    const float* s = p.Specular();
    for (size_t i = 0; i < o.faces.size(); ++i) {
        const MeshFace& f = o.faces[i];
        Pass::FaceNormal(f);
        for (int c = 0; c < 3; ++c) {
            const MeshVertex& v = p.CornerVertex(f, c);
            // The blur strength has no part here: each corner keeps its own vertex alpha, lit or
            // not.
            if (o.lit)
                glColor4f(s[0], s[1], s[2], v.alpha);
            else
                glColor4f(v.r, v.g, v.b, v.alpha);
            p.TexUV(i, c);
            p.Vertex(f, c);
        }
    }
}

void BlurBaseAndEnvironment(Pass& p, float alpha)
{
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    // The blurred driver prepares only one texture, so base and environment go in two passes even
    // when multitexture is 1.
    p.EachFaceInItsSlot([&p](size_t i, const MeshFace& f) {
        Pass::FaceNormal(f);
        for (int c = 0; c < 3; ++c) {
            p.TexUV(i, c);
            p.Vertex(f, c);
        }
    });
    p.EnvironmentPassIfListed();
    p.restoreDepthLess = true;
}

void BlurAdditiveSphere(Pass& p, float alpha)
{
    const Object3D& o = p.o;
    const float* s = p.Specular();
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    for (const MeshFace& f : o.faces) {
        for (int c = 0; c < 3; ++c) {
            p.VertexNormal(f, c);
            glColor4f(s[0], s[1], s[2], 0.5f);
            p.Vertex(f, c);
        }
    }
}

void RunBlurredFill(Pass& p, float alpha)
{
    const Object3D& o = p.o;
    // The order differs from RunDrawFill: fill 30 comes before vertex alpha, so an object with
    // both blurs as a smooth sphere. Fill 70 has no routine here and sends nothing unless the
    // object has vertex alpha.
    if (o.fillerType == kFillSmoothSphere)
        BlurSmoothSphere(p, alpha);
    else if (o.fillerType == kFillFlat && o.transpMode != kTranspVertexAlpha)
        BlurFlat(p, alpha);
    else if (o.transpMode == kTranspVertexAlpha)
        BlurTransparent(p);
    else if (o.fillerType == kFillBaseAndEnvironment)
        BlurBaseAndEnvironment(p, alpha);
    else if (o.fillerType == kFillAdditiveSphere && o.lit)
        BlurAdditiveSphere(p, alpha);
}

// --- shared driver steps ---

void ApplyModelTransform(const Object3D& o)
{
    // GL applies the last call to a vertex first, so this turns the mesh about position instead of
    // the origin. With position (5, 0, 0) and 90 degrees about z, vertex (6, 0, 0) moves to (1, 0,
    // 0), turns to (0, 1, 0) and ends at (5, 1, 0).
    if (o.hasRotationTrack == 1) {
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(o.position.x, o.position.y, o.position.z);
        glRotatef(o.rotation.x, 1.0f, 0.0f, 0.0f);
        glRotatef(o.rotation.y, 0.0f, 1.0f, 0.0f);
        glRotatef(o.rotation.z, 0.0f, 0.0f, 1.0f);
        glTranslatef(-o.position.x, -o.position.y, -o.position.z);
    }
    if (o.hasScaleTrack == 1)
        glScalef(o.scale.x, o.scale.y, o.scale.z);
}

bool BlendsAdditively(const Object3D& o)
{
    // Fill 50 is left out because its base is drawn without blending; BeginEnvironmentPass
    // switches blending on for the second pass.
    return o.transpMode == kTranspVertexAlpha || o.fillerType == kFillAdditiveSphere ||
           o.fillerType == kFillAdditiveEnvironment;
}

void EnableAdditiveBlendingWhenWanted(const Object3D& o)
{
    if (!BlendsAdditively(o))
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

bool UsesTwoUnits(const Object3D& o)
{
    return o.multitexture == 1 && o.fillerType == kFillBaseAndEnvironment;
}

void BindBaseTextures(const Object3D& o)
{
    if (UsesTwoUnits(o)) {
        // Both textures go down in one unblended pass. This runs after
        // EnableAdditiveBlendingWhenWanted and so has the last word on blending.
        glDisable(GL_BLEND);
        SelectUnit(kUnit0);
        glBindTexture(GL_TEXTURE_2D, o.SlotTexture(0));
        glEnable(GL_TEXTURE_2D);
        SelectUnit(kUnit1);
        glBindTexture(GL_TEXTURE_2D, o.SlotTexture(o.envSlot));
        glEnable(GL_TEXTURE_2D);
        SphereMapGeneration();
    } else if (o.multitexture == 1) {
        SelectUnit(kUnit0);
        glBindTexture(GL_TEXTURE_2D, o.SlotTexture(0));
        glEnable(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, o.SlotTexture(0));
    }
}

void OpenDrawPrimitive(Pass& p)
{
    switch (p.o.renderType) {
    case kRenderPoints:
        p.Begin(GL_POINTS);
        break;
    case kRenderLines:
        glDisable(GL_TEXTURE_2D);
        p.Begin(GL_LINES);
        break;
    case kRenderTriangles:
    case kRenderSmoothSphere:
    case kRenderAdditiveSphere:
        p.Begin(GL_TRIANGLES);
        break;
    // Nothing is opened for this type; triangles begin only when a fill switches slot or starts an
    // environment pass.
    case kRenderUntextured:
        glDisable(GL_TEXTURE_2D);
        break;
    default:
        break;
    }
}

void OpenBlurredPrimitive(Pass& p)
{
    switch (p.o.renderType) {
    case kRenderPoints:
        p.Begin(GL_POINTS);
        break;
    case kRenderLines:
        // A strip joins each corner to the next, across triangle borders too: the six corners of
        // two triangles give five segments, where GL_LINES would give three.
        p.Begin(GL_LINE_STRIP);
        break;
    case kRenderTriangles:
    case kRenderSmoothSphere:
        p.Begin(GL_TRIANGLES);
        break;
    case kRenderUntextured:
        glDisable(GL_TEXTURE_2D);
        break;
    default:
        break;
    }
}

bool UsesEnvironmentFill(const Object3D& o)
{
    return o.fillerType == kFillBaseAndEnvironment || o.fillerType == kFillAdditiveEnvironment;
}
// What the object's primitive is drawn from, for its display list.
DrawSource DrawnFrom(const Object3D& o)
{
    // The values go in by position and have to follow the member order of DrawSource. Whatever
    // else a fill routine comes to read from the object has to be added here, in DrawSource and in
    // DrawnInputs, or an outdated list would be replayed.
    return {o.vertices,   o.faces,        o.texU,       o.texV,    o.texW,
            o.cornerTex,  o.renderType,   o.fillerType, o.transpMode,
            o.lit,        o.envBlendMode, o.envAlpha,   o.envSlot, o.multitexture,
            o.surface};
}

} // namespace

void Object3D::Draw()
{
    glPushMatrix();
    // This rewrites the drawn vertices, so it has to come before drawList.Draw compares them.
    if (hasPositionTrack == 1 && hasMorphTrack == 0)
        ApplyPosition();
    // The matrix is set outside the list, so an object that only turns or scales still replays it.
    ApplyModelTransform(*this);
    if (!hidden) {
        EnableAdditiveBlendingWhenWanted(*this);
        BindBaseTextures(*this);
        // Only what the lambda issues is recorded: the primitive and the state changes around it.
        // Blending and the base textures are set before it on every draw, because a replay does
        // not run the lambda.
        drawList.Draw(DrawnFrom(*this), [this] {
            Pass pass(*this);
            OpenDrawPrimitive(pass);
            RunDrawFill(pass);
            pass.End(pass.restoreDepthLess);
        });
        // Blending switched on for fill 40 stays on unless the render type is 40 too.
        if (transpMode == kTranspVertexAlpha || renderType == kRenderAdditiveSphere || UsesEnvironmentFill(*this))
            glDisable(GL_BLEND);
        if (renderType == kRenderUntextured)
            glEnable(GL_TEXTURE_2D);
    }
    glPopMatrix();
    if (UsesEnvironmentFill(*this))
        StopTextureGeneration();
    // Leaves unit 1 untextured and unit 0 selected and textured, since a one-unit object drawn
    // next may bind its texture without selecting a unit.
    if (UsesTwoUnits(*this)) {
        SelectUnit(kUnit1);
        glDisable(GL_TEXTURE_2D);
        SelectUnit(kUnit0);
        glEnable(GL_TEXTURE_2D);
    } else if (renderType == kRenderLines) {
        glEnable(GL_TEXTURE_2D);
    }
}

void Object3D::DrawBlurred(float alpha)
{
    glPushMatrix();
    if (hasPositionTrack == 1)
        ApplyPosition();
    ApplyModelTransform(*this);
    if (!hidden) {
        EnableAdditiveBlendingWhenWanted(*this);
        glBindTexture(GL_TEXTURE_2D, SlotTexture(0));
        // There is no display list in this driver: the calls are issued anew on each blurred draw.
        Pass pass(*this);
        OpenBlurredPrimitive(pass);
        RunBlurredFill(pass, alpha);
        pass.End(pass.restoreDepthLess);
        if (transpMode == kTranspVertexAlpha)
            glDisable(GL_BLEND);
        if (UsesEnvironmentFill(*this))
            StopTextureGeneration();
        if (renderType == kRenderUntextured)
            glEnable(GL_TEXTURE_2D);
    }
    glPopMatrix();
}
