// Matrices, the five current matrices of the renderer and the back end's light constants.
//
// Matrix44 is 16 floats row after row; points are row vectors multiplied on the left
// ((x, y, z, w) x M), so the translation sits in m12..m14 and A x B applies A first. Projections and
// the look-at matrix are left-handed. Current matrices by type: 0 view, 1 projection, 2 world,
// 3 world-view, 4 world-view-projection. Main thread only.
#pragma once

#include <cstdint>

struct Matrix44 {
    float m[16];
};

enum MatrixType : int {
    kMatrixView = 0,
    kMatrixProjection = 1,
    kMatrixWorld = 2,
    kMatrixWorldView = 3,
    kMatrixWorldViewProjection = 4
};

Matrix44 Matrix_Identity();
// out = a x b; out must not be a or b.
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
// The same, reading both inputs first, so out may be a or b.
void Matrix_MultiplySafe(Matrix44& out, const Matrix44& a, const Matrix44& b);
void Matrix_BuildLookAt(Matrix44& out, const float eye[3], const float target[3], const float up[3]);
void Matrix_BuildOrtho(Matrix44& out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspective(Matrix44& out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspectiveFov(Matrix44& out, float fovRadians, float aspect, float nearPlane,
                                float farPlane);
void Matrix_BuildRotationZ(Matrix44& out, float degrees);

// Copies current matrix `type` (0-4); out of range gives the identity.
void Matrix_Get(int type, Matrix44& out);
// Flushes the batch, stores the matrix (types 0-2), recomputes the products and marks the matrix
// constants changed. Nothing without a device.
void Matrix_Set(int type, const Matrix44& m);
// The same for the matrices given (null: unchanged), in one flush.
void Matrix_SetAll(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
void Matrix_SetWorldIdentity();
// The five current matrices, in type order.
const Matrix44* Matrix_Current();
// The largest length of the current world matrix's first three columns (over its first three rows):
// how much it can stretch a sphere's radius. Kept as the matrix is set.
float Matrix_WorldScale();
// Whether the current world matrix is the identity (zeros of either sign count as zeros). Kept as
// the matrix is set.
bool Matrix_WorldIsIdentity();

// --- lights of the back end ---
struct GRLight {
    uint32_t type = 0;  // 0 directional, 1 point
    float colour[4] = {0, 0, 0, 1};
    float position[3] = {0, 0, 0};  // the direction for a directional light
    float range = 0;
    bool enabled = false;
};
struct GRLightState {
    GRLight lights[8];
    float ambient[4] = {0, 0, 0, 1};
};
const GRLightState& GR_Light_State();
void GR_Light_Reset();
void GR_Light_SetDirectional(int index, float x, float y, float z, uint32_t colour);
void GR_Light_SetPoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int index, bool on);
void GR_Light_SetAmbient(uint32_t colour);
