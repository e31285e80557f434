// The drawing area inside the window and how room coordinates map onto it: the display size, the
// viewport and scissor records, the view area (view and projection matrices for a rectangle of the
// room at an angle) with the visible rectangle drawing culls against, the frustum planes of the
// current view, and a 4x4 matrix inverse.
//
// Matrices are 16 floats, row-major, for row vectors (v' = v * M), as the rest of the graphics code
// uses them. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// Device-side effects, installed by the display device. Unset entries do nothing (no device).
struct DisplayViewHooks {
    // True when a device exists.
    bool (*hasDevice)() = nullptr;
    // Flushes the vertex batch before the viewport changes.
    void (*flushBatch)() = nullptr;
    // Sets the device viewport (depth 0 to 1) and the scissor rectangle to the same area.
    void (*setViewportAndScissor)(int x, int y, int width, int height) = nullptr;
    // Sets the current view and projection matrices, keeping the world matrix.
    void (*setMatrices)(const float view[16], const float projection[16]) = nullptr;
};
void GR_D3D_SetDisplayViewHooks(const DisplayViewHooks& hooks);

// The largest display size: the window client size the display device keeps (follows the window,
// and the monitor in full screen). No limit until the device sets one.
void GR_D3D_SetDisplayLimit(int width, int height);

void GR_D3D_SetDisplaySize(int width, int height);
void GR_D3D_GetDisplaySize(int& width, int& height);

struct ViewRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// With a device: flushes, records the rectangle and sets viewport and scissor; without one nothing.
void GR_D3D_SetViewport(int x, int y, int width, int height);
ViewRect GR_D3D_GetViewport();
// Sets viewport and scissor to the rectangle and records it.
void GR_D3D_SetViewportRect(int x, int y, int width, int height);
ViewRect GR_D3D_GetViewportRect();

struct ViewArea {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
};
struct VisibleBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};
struct ProjectionRecord {
    bool orthographic = true;
    float nearPlane = 1.0f;
    float farPlane = 32000.0f;
};

void GR_D3D_SetViewArea(float x, float y, float width, float height, float angle);
// Records the view area and its visible bounds only, leaving the matrices as they are (a camera set
// its own).
void GR_D3D_RecordViewArea(float x, float y, float width, float height, float angle);
// Makes the matrices current as view and projection (the world matrix kept) and marks the frustum
// planes stale.
void GR_D3D_SetViewProjection(const float view[16], const float projection[16]);
ViewArea GR_D3D_GetViewArea();
VisibleBounds View_ComputeVisibleBounds(float x, float y, float width, float height, float angle);
VisibleBounds GR_D3D_GetVisibleBounds();
ProjectionRecord GR_D3D_GetProjection();
// The view and projection matrices the last view area built.
void GR_D3D_GetViewAreaMatrices(float view[16], float projection[16]);

// The six planes (left, right, top, bottom, near, far; a, b, c, d each, normalised) of the current
// view, rebuilt from view x projection when marked stale.
void GR_D3D_GetFrustumPlanes(float planes[6][4]);
// The same planes in place, valid until the view or the matrices change, with whether each lies
// along one axis: the left and right planes' b and c, the top and bottom planes' a and c, the near
// and far planes' a and b all zero (an orthographic view without rotation). Against such planes a
// point's plane distance is a times x plus d, b times y plus d, or c times z plus d: the same value
// as the whole sum for a finite point, whose zero terms change no sum.
struct FrustumPlanes {
    float planes[6][4];
    bool alongAxes;
};
const FrustumPlanes& GR_D3D_Frustum();
// Marks the planes stale with the view-projection product they must be rebuilt from.
void GR_D3D_SetFrustumSource(const float viewProjection[16]);
// The view changed behind the graphics layer's back (a view, the GUI region or a world transform
// was set): the planes are rebuilt from the current view and projection matrices on their next use.
void GR_D3D_FlagViewChange();

// Frames ended on the device so far; cached view set-ups are stamped with it.
int32_t GR_D3D_FrameCounter();
void GR_D3D_AdvanceFrameCounter();
void Matrix_ExtractFrustumPlanes(const float m[16], float planes[6][4]);

// Inverts in place by cofactors; false (matrix unchanged) when the determinant is exactly 0.
bool Matrix_Invert(float m[16]);
// (Products, look-at and orthographic matrices: gfx/matrix.h.)

// Reads the pixel at (x, y) of the offscreen frame target into `value` (the format-aware conversion;
// a real becomes its low 32 bits read as unsigned). False, with value real 0, when nothing was read.
bool GR_D3D_GetPixel(int x, int y, RValue& value);
