/*
 * Reads a scene light from its record, drives the matching OpenGL light and draws two pulsing
 * flare quads at the light's place. Read fills the state and starts the flares; Switch turns the
 * GL light on or off; Update then moves the light along its key track, aims its spot at the eye
 * and advances the flares by one step. Settings are stored even when OpenGL has no light of this
 * index, and only the GL calls are skipped. DrawFirstFlare works out the eye-space position that
 * DrawSecondFlare reuses, so it must run first.
 */
#include "scene3d/KGL_Light3D.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_ByteWriter.h"
#include "common/KGL_Random.h"
#include "common/KGL_RecordArray.h"
#include "common/KGL_Vec3IO.h"

#include <cmath>
#include <cstdlib>

namespace {

// Reads count position keys into the track's slots; keys without a slot are consumed and dropped.
void ReadPositionKeys(ByteReader& in, KeyTrack& track, uint32_t count)
{
    for (uint32_t k = 0; k < count && in.Ok(); ++k) {
        Vec3 p = ReadVec3(in);
        if (track.Has(k))
            track.keys[k].position = p;
    }
}

// The switch's spot length: each square truncated to an integer before the sum.
float TruncatedSquareLength(const float* p)
{
    // For (1.5, 1.5, 0) each 2.25 becomes 2, so the length is 2 and not about 2.12.
    double sum = std::trunc(double(p[0]) * p[0]) + std::trunc(double(p[1]) * p[1]) + std::trunc(double(p[2]) * p[2]);
    return static_cast<float>(std::sqrt(sum));
}

// The bounds are tested after the step, so the size can pass a bound by one step before it turns.
// With a maximum of 50 and a grow step of 2, size 50 goes to 52 and starts to shrink on the next
// call.
void Pulse(float& size, uint8_t& growing, int maxSize, float minSize, float growStep, float shrinkStep)
{
    if (growing == 1)
        size += growStep;
    else
        size -= shrinkStep;
    if (size > static_cast<float>(maxSize))
        growing = 0;
    if (size < minSize)
        growing = 1;
}

// A bound truncated toward zero; values beyond a billion saturate and NaN gives 0, so the
// integer step arithmetic below never overflows.
int TruncatedBound(float value)
{
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    if (std::isnan(value))
        return 0;
    if (value > 1e9f)
        return 1000000000;
    if (value < -1e9f)
        return -1000000000;
    return static_cast<int>(value);
}

// rand mod max, with a non-positive largest size giving 0 instead of a division by zero.
int RandomSizeBelow(int maxSize)
{
    // Drawn before the size is checked, so each call takes one number and later draws do not
    // shift.
    int r = Rand();
    return maxSize > 0 ? r % maxSize : 0;
}

} // namespace

bool Light3D::Read(ByteReader& in, int lightIndex, uint32_t keyCount, uint32_t lastFrame)
{
    index = lightIndex;
    glLight = LightName(lightIndex);
    Vec3 p = ReadVec3(in);
    Vec3 c = ReadVec3(in);
    animated = in.U8();
    positionTrack.Create(size_t(lastFrame) + 1);
    if (animated == 1) {
        // The record does not hold its key count, so the caller supplies it; the 12 bytes per key
        // are checked before any key is read.
        if (!Holds(in, keyCount, 12))
            in.Fail();
        else
            ReadPositionKeys(in, positionTrack, keyCount);
    }

    spotCutoff = 90.0f;
    spotExponent = 1.15f;
    flaresVisible = 0;
    lightOn = 0;
    flaresEnabled = 1;
    lensFlareLoaded = 0;
    particleColour[0] = 0.2f;
    particleColour[1] = 0.3f;
    particleColour[2] = 0.3f;
    particleColour[3] = 1.0f;
    colour[0] = c.x;
    colour[1] = c.y;
    colour[2] = c.z;
    colour[3] = 1.0f;
    // The specular colour takes the file's blue in all three components.
    specularColour[0] = specularColour[1] = specularColour[2] = c.z;
    specularColour[3] = 1.0f;
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    position[3] = 1.0f;
    shrinkStep = 0.5f;
    growStep = 2.0f;
    // Separate statements fix the order of the draws; as arguments of one call their order would
    // be unspecified. They happen after a failed read too.
    int r1 = Rand();
    int r2 = Rand();
    int r3 = Rand();
    int r4 = Rand();
    StartFlares(r1, r2, r3, r4);
    return in.Ok();
}

// Expects non-negative numbers. The first maximum lies in 21 to 70 and the second in 40 to 89. The
// first size may start above its maximum: r1 = 0 and r2 = 20 give maximum 21 and size 41, and the
// first pulse then turns it to shrinking.
void Light3D::StartFlares(int r1, int r2, int r3, int r4)
{
    flare1Rotation = 0.0f;
    flare1Max = 21 + r1 % 50;
    flare1Size = static_cast<float>(r2 % flare1Max + 21);
    flare1Growing = 1;
    flare2Rotation = 0.0f;
    flare2Max = 40 + r3 % 50;
    flare2Size = static_cast<float>(r4 % flare2Max);
    flare2Growing = 0;
}

bool Light3D::GLCanShow() const
{
    // Eight is the least OpenGL guarantees, and it stands if the query writes nothing.
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    return index >= 0 && index < maxLights;
}

void Light3D::Switch(uint8_t flag)
{
    // Stored before the GL check, since Update aims the spot for any non-zero flag but sends it to
    // OpenGL only for 1.
    lightOn = flag;
    if (!GLCanShow())
        return;
    if (flag != 1) {
        glDisable(glLight);
        return;
    }
    spotDirection = Vec3(0.0f, 0.0f, 0.0f);
    glEnable(glLight);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glLightfv(glLight, GL_AMBIENT, colour);
    glLightfv(glLight, GL_DIFFUSE, colour);
    glLightfv(glLight, GL_SPECULAR, specularColour);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glLightf(glLight, GL_SPOT_EXPONENT, spotExponent);
    glLightf(glLight, GL_SPOT_CUTOFF, spotCutoff);
    glLightf(glLight, GL_LINEAR_ATTENUATION, 0.01f);
    // The direction set here runs from the origin towards the light, until Update turns it to the
    // eye. A position of (0.9, 0.9, 0.9) gives length 0, because each 0.81 is truncated.
    float length = TruncatedSquareLength(position);
    // A light closer than one unit to the origin keeps a zero spot direction instead of a division by zero.
    if (length != 0.0f)
        spotDirection = Vec3(position[0] / length, position[1] / length, position[2] / length);
    position[3] = 1.0f;
    // OpenGL transforms the position and the spot direction by the modelview matrix current at the
    // call, so the camera's view must be loaded by then.
    glLightfv(glLight, GL_POSITION, position);
    const float direction[3] = {spotDirection.x, spotDirection.y, spotDirection.z};
    glLightfv(glLight, GL_SPOT_DIRECTION, direction);
}

void Light3D::Update(int frame, const Vec3& eye)
{
    // The direction is taken from the position held before this frame's key is applied below;
    // swapping the two steps changes the lighting of a moving light.
    if (lightOn != 0) {
        float dx = eye.x - position[0];
        float dy = eye.y - position[1];
        float dz = eye.z - position[2];
        float length = static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));
        // An eye standing on the light keeps the last direction.
        if (length != 0.0f)
            spotDirection = Vec3(dx / length, dy / length, dz / length);
    }
    // A frame without a key leaves the light where it was.
    if (frame >= 0 && positionTrack.Has(size_t(frame))) {
        const Vec3& p = positionTrack.keys[size_t(frame)].position;
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
    }
    position[3] = 1.0f;
    if (lightOn == 1 && GLCanShow()) {
        glEnable(glLight);
        glLightfv(glLight, GL_POSITION, position);
        const float direction[3] = {spotDirection.x, spotDirection.y, spotDirection.z};
        glLightfv(glLight, GL_SPOT_DIRECTION, direction);
        glLightf(glLight, GL_SPOT_EXPONENT, spotExponent);
        glLightf(glLight, GL_SPOT_CUTOFF, spotCutoff);
    }
    PulseFlares();
}

void Light3D::PulseFlares()
{
    // The angles and sizes advance per call and not by frame number, so updating the same frame
    // twice moves the flares twice. At 5 degrees a call the first flare turns once in 72 calls.
    flare1Rotation += 5.0f;
    Pulse(flare1Size, flare1Growing, flare1Max, flare1Min, growStep, shrinkStep);
    flare2Rotation -= 3.8f;
    Pulse(flare2Size, flare2Growing, flare2Max, flare2Min, growStep, shrinkStep);
}

void Light3D::SetFlareBounds(float max1, float min1, float max2, float min2)
{
    flare1Max = TruncatedBound(max1);
    flare1Min = min1;
    flare2Max = TruncatedBound(max2);
    flare2Min = min2;
    flare1Size = static_cast<float>(RandomSizeBelow(flare1Max));
    flare2Size = static_cast<float>(RandomSizeBelow(flare2Max));
    // Wide enough for the products below: a saturated bound of 1000000000 times 7 does not fit 32
    // bits.
    long long d = std::llabs(TruncatedBound(max1 - min1));
    // Both flares share steps taken from the first flare's range. Bounds of 100 and 20 give d =
    // 80, a grow step of 5 and a shrink step of 4, the fractions being dropped.
    growStep = static_cast<float>((d * 7) / 100);
    shrinkStep = static_cast<float>((d * 5) / 100);
}

void Light3D::SetSpot(float exponent, float cutoff)
{
    spotExponent = exponent;
    spotCutoff = cutoff;
    if (!GLCanShow())
        return;
    glEnable(glLight);
    glLightf(glLight, GL_SPOT_EXPONENT, spotExponent);
    glLightf(glLight, GL_SPOT_CUTOFF, spotCutoff);
}

// One flare billboard around eyePosition; the corners run clockwise as seen from the eye,
// so the quad survives the light pass's culling of front faces.
void Light3D::DrawFlareQuad(float rotation, float size) const
{
    // Changes the current matrix, so callers push it first and pop it afterwards. The size is half
    // the side of the quad.
    glTranslatef(eyePosition.x, eyePosition.y, eyePosition.z);
    glRotatef(rotation, 0.0f, 0.0f, 1.0f);
    float s = size;
    glBegin(GL_QUADS);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-s, s, 0.0f);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(s, s, 0.0f);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(s, -s, 0.0f);
    glColor4f(colour[0], colour[1], colour[2], 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-s, -s, 0.0f);
    glEnd();
}

void Light3D::DrawFirstFlare()
{
    glPushMatrix();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    float x = position[0], y = position[1], z = position[2];
    // The matrix is stored by columns, with the translation in elements 12 to 14. A view that only
    // moves by (0, 0, -10) takes (1, 2, 3) to (1, 2, -7). This is done even while the flares are
    // hidden.
    eyePosition = Vec3(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                       m[2] * x + m[6] * y + m[10] * z + m[14]);
    // With the view's rotation gone, the quad lies parallel to the screen.
    glLoadIdentity();
    if (flaresVisible)
        DrawFlareQuad(flare1Rotation, flare1Size);
    glPopMatrix();
}

void Light3D::DrawSecondFlare()
{
    if (!flaresVisible)
        return;
    glPushMatrix();
    glLoadIdentity();
    DrawFlareQuad(flare2Rotation, flare2Size);
    glPopMatrix();
}

// Writes the fields in the order Read takes them. The number of keys is not stored, so it must
// equal the count the reader will be given.
void WriteLightRecord(ByteWriter& out, const Vec3& position, const Vec3& colour, uint8_t animated,
                      const std::vector<Vec3>& keys)
{
    WriteVec3(out, position);
    WriteVec3(out, colour);
    out.U8(animated);
    if (animated != 1)
        return;
    for (const Vec3& k : keys)
        WriteVec3(out, k);
}
