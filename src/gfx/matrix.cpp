/*
 * Keeps the renderer's current matrices and the back end's eight lights, and builds the usual
 * view, projection and rotation matrices. The builders only fill their output; a matrix takes
 * effect once it goes through Matrix_SetAll, which flushes queued vertices, stores the inputs,
 * derives the products and the world matrix's scale and identity flag, then has AfterSet inform
 * the shader, the state manager and the frustum code. The light setters write one shared state and
 * mark it dirty for the state manager.
 */
#include "gfx/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/state_manager.h"
#include "gfx/vertex_batch.h"

namespace {

// Slots 3 and 4 are products of slots 0 to 2 and must agree with them, so writes belong in
// Matrix_SetAll. The starting identities already agree.
Matrix44 g_current[5] = {Matrix_Identity(), Matrix_Identity(), Matrix_Identity(), Matrix_Identity(),
                         Matrix_Identity()};
GRLightState g_lights;
float g_worldScale = 1.0f;  // of the identity
bool g_worldIdentity = true;

bool IsIdentity(const Matrix44& m) {
    for (int i = 0; i < 16; ++i) {
        if (m.m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    }
    return true;
}

// The largest length of the world matrix's first three columns (over its first three rows).
float WorldScale(const Matrix44& world) {
    const float* m = world.m;
    float scale = 0.0f;
    // A pure scale of (2, 3, 1) has column lengths 2, 3 and 1 and gives 3; a pure rotation gives
    // 1.
    for (int column = 0; column < 3; ++column) {
        const float a = m[column], b = m[4 + column], c = m[8 + column];
        scale = std::max(scale, std::sqrt(a * a + b * b + c * c));
    }
    return scale;
}

void Normalize(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Call it once the products are up to date, since it hands out g_current as it stands. View x
// projection is not among the five matrices, so it is worked out here, and skipped for a
// world-only change, which cannot alter it.
void AfterSet(bool viewOrProjection) {
    if (Shader_HasCurrent()) Shader_SetUniformMatrices(g_current);
    StateManager_MarkDirty(kSmMatrices);
    if (viewOrProjection) {
        Matrix44 vp;
        Matrix_Multiply(vp, g_current[kMatrixView], g_current[kMatrixProjection]);
        GR_D3D_SetFrustumSource(vp.m);
    }
}

void ColourToFloats(uint32_t colour, float out[4]) {
    out[0] = static_cast<float>(colour & 0xff) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xff) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xff) / 255.0f;
    out[3] = 1.0f;
}

}  // namespace

Matrix44 Matrix_Identity() {
    return Matrix44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r * 4 + c] = a.m[r * 4 + 0] * b.m[0 * 4 + c] + a.m[r * 4 + 1] * b.m[1 * 4 + c] +
                               a.m[r * 4 + 2] * b.m[2 * 4 + c] + a.m[r * 4 + 3] * b.m[3 * 4 + c];
        }
    }
}

void Matrix_MultiplySafe(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    const Matrix44 ca = a, cb = b;
    Matrix_Multiply(out, ca, cb);
}

// The camera's axes fill the columns and the last row moves the eye to the origin. Eye (0, 0,
// -10), target (0, 0, 0) and up (0, 1, 0) give the unit axes and a z translation of 10, so the
// target lands 10 in front. Eye and target must differ and up must not be parallel to the view
// direction, because the axes are divided by their lengths.
void Matrix_BuildLookAt(Matrix44& out, const float eye[3], const float target[3], const float up[3]) {
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalize(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalize(u);
    float x[3];
    Cross(u, z, x);
    Normalize(x);
    float y[3];
    Cross(z, x, y);
    Normalize(y);
    out = Matrix44{{x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, -Dot(x, eye), -Dot(y, eye),
                    -Dot(z, eye), 1}};
}

void Matrix_BuildOrtho(Matrix44& out, float width, float height, float n, float f) {
    // These cases would divide by zero below, so they yield the identity instead.
    if (width == 0 || height == 0 || n == f) {
        out = Matrix_Identity();
        return;
    }
    out = Matrix44{};
    out.m[0] = 2.0f / width;
    out.m[5] = 2.0f / height;
    // Depth becomes (z - n) / (f - n), from 0 at the near plane to 1 at the far one. With n = 1
    // and f = 101, the scale is 0.01 and the offset -0.01, so z = 101 gives 1.
    out.m[10] = 1.0f / (f - n);
    out.m[14] = n / (n - f);
    out.m[15] = 1;
}

void Matrix_BuildPerspective(Matrix44& out, float width, float height, float n, float f) {
    if (width == 0 || height == 0 || n == f) {
        out = Matrix_Identity();
        return;
    }
    out = Matrix44{};
    // Width and height are measured at the near plane: a point there at x = width / 2 has clip x =
    // n and w = n, so it lands on 1.
    out.m[0] = 2.0f * n / width;
    out.m[5] = 2.0f * n / height;
    out.m[10] = f / (f - n);
    // Copies z into w, so the later divide by w shrinks distant points; m[15] must stay 0 for
    // this.
    out.m[11] = 1;
    out.m[14] = -n * f / (f - n);
}

void Matrix_BuildPerspectiveFov(Matrix44& out, float fov, float aspect, float n, float f) {
    if (fov == 0 || aspect == 0 || n == f) {
        out = Matrix_Identity();
        return;
    }
    out = Matrix44{};
    // The angle is the vertical one. A fov of 90 degrees, passed in radians, gives t = 1 and m[5]
    // = 1; an aspect of 2 then makes m[0] 0.5.
    const float t = std::tan(fov / 2.0f);
    out.m[5] = 1.0f / t;
    out.m[0] = out.m[5] / aspect;
    out.m[10] = f / (f - n);
    out.m[11] = 1;
    out.m[14] = -n * f / (f - n);
}

// At 90 degrees the point (1, 0) goes to (0, -1), as points are row vectors.
void Matrix_BuildRotationZ(Matrix44& out, float degrees) {
    const float r = degrees * 0.017453292f;
    out = Matrix44{};
    out.m[0] = std::cos(r);
    out.m[1] = -std::sin(r);
    out.m[4] = std::sin(r);
    out.m[5] = std::cos(r);
    out.m[10] = 1;
    out.m[15] = 1;
}

void Matrix_Get(int type, Matrix44& out) {
    out = (type >= 0 && type < 5) ? g_current[type] : Matrix_Identity();
}

const Matrix44* Matrix_Current() {
    return g_current;
}

float Matrix_WorldScale() {
    return g_worldScale;
}

bool Matrix_WorldIsIdentity() {
    return g_worldIdentity;
}

void Matrix_Set(int type, const Matrix44& m) {
    // The products, types 3 and 4, are derived and cannot be set directly.
    if (type < 0 || type > 2) return;
    Matrix_SetAll(type == kMatrixWorld ? &m : nullptr, type == kMatrixView ? &m : nullptr,
                  type == kMatrixProjection ? &m : nullptr);
}

void Matrix_SetAll(const Matrix44* world, const Matrix44* view, const Matrix44* projection) {
    if (!Display_State().device) return;
    // Must come before the stores: vertices already queued belong to the old matrices.
    VertexBatch_Flush();
    if (world != nullptr) {
        g_current[kMatrixWorld] = *world;
        g_worldScale = WorldScale(*world);
        g_worldIdentity = IsIdentity(*world);
    }
    if (view != nullptr) g_current[kMatrixView] = *view;
    if (projection != nullptr) g_current[kMatrixProjection] = *projection;
    // A projection change leaves world-view valid. The full product below is built from it, so
    // this step comes first.
    if (world != nullptr || view != nullptr) {
        Matrix_Multiply(g_current[kMatrixWorldView], g_current[kMatrixWorld], g_current[kMatrixView]);
    }
    Matrix_Multiply(g_current[kMatrixWorldViewProjection], g_current[kMatrixWorldView],
                    g_current[kMatrixProjection]);
    AfterSet(view != nullptr || projection != nullptr);
}

void Matrix_SetWorldIdentity() {
    const Matrix44 identity = Matrix_Identity();
    Matrix_Set(kMatrixWorld, identity);
}

const GRLightState& GR_Light_State() {
    return g_lights;
}

void GR_Light_Reset() {
    // Back to the defaults: all lights disabled, ambient black with alpha 1.
    g_lights = GRLightState{};
    StateManager_MarkDirty(kSmLights);
}

void GR_Light_SetDirectional(int index, float x, float y, float z, uint32_t colour) {
    if (index < 0 || index > 7) return;
    GRLight& l = g_lights.lights[index];
    // Leaves the enabled flag and the range as they were, so defining a light does not switch it
    // on.
    l.type = 0;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    ColourToFloats(colour, l.colour);
    StateManager_MarkDirty(kSmLights);
}

void GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour) {
    if (index < 0 || index > 7) return;
    GRLight& l = g_lights.lights[index];
    l.type = 1;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.range = range;
    ColourToFloats(colour, l.colour);
    StateManager_MarkDirty(kSmLights);
}

void GR_Light_Enable(int index, bool on) {
    if (index < 0 || index > 7) return;
    g_lights.lights[index].enabled = on;
    StateManager_MarkDirty(kSmLights);
}

void GR_Light_SetAmbient(uint32_t colour) {
    ColourToFloats(colour, g_lights.ambient);
    StateManager_MarkDirty(kSmLights);
}
