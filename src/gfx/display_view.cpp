/*
 * Turns a display size or a rectangle of the room into a device viewport, a view and a projection
 * matrix, and the bounds and planes that drawing culls against. One file-level record holds the
 * results, and the device is reached only through installed hooks, so sizes, view areas and planes
 * can be worked out before a device exists. A new display size is clamped, becomes the viewport,
 * and then passes through the view area code to the matrices and their product. Frustum planes are
 * worked out lazily: setters only mark them stale, and the next reader rebuilds them once however
 * many changes came before.
 */
#include "gfx/display_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/runtime/rvalue.h"
#include "gfx/display_services.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

struct DisplayViewState {
    // INT_MAX makes the clamp in GR_D3D_SetDisplaySize let every non-negative size through until a
    // limit is set.
    int limitWidth = INT_MAX;
    int limitHeight = INT_MAX;
    int width = 0;
    int height = 0;
    ViewRect viewport;
    // Kept apart from viewport: GR_D3D_SetViewportRect writes only this one, so the two can
    // differ, and each getter returns its own record.
    ViewRect viewportRect;
    ViewArea area;
    VisibleBounds bounds;
    ProjectionRecord projection;
    // The matrices of the last view area only; GR_D3D_SetViewProjection called with other matrices
    // leaves these as they are.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float frustumSource[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    FrustumPlanes frustum = {};
    bool frustumStale = true;
    // Tells RefreshFrustum to fetch the current matrices first, whereas frustumStale alone means
    // frustumSource already holds the right product.
    bool viewChangeFlagged = false;
    int32_t frameCounter = 0;
};

DisplayViewState g_state;
DisplayViewHooks g_hooks;

bool HasDevice() {
    return g_hooks.hasDevice != nullptr && g_hooks.hasDevice();
}

// Vertices already batched were meant for the old viewport, so they have to be flushed before it
// changes.
void DeviceViewport(int x, int y, int width, int height) {
    if (g_hooks.flushBatch != nullptr) g_hooks.flushBatch();
    if (g_hooks.setViewportAndScissor != nullptr) g_hooks.setViewportAndScissor(x, y, width, height);
}


}  // namespace

void GR_D3D_SetDisplayViewHooks(const DisplayViewHooks& hooks) {
    g_hooks = hooks;
}

void GR_D3D_SetDisplayLimit(int width, int height) {
    // A negative limit would put the upper bound of std::clamp below its lower bound 0, which is
    // undefined. The present size is not clamped again here; the limit takes effect at the next
    // GR_D3D_SetDisplaySize.
    g_state.limitWidth = std::max(0, width);
    g_state.limitHeight = std::max(0, height);
}

void GR_D3D_SetDisplaySize(int width, int height) {
    width = std::clamp(width, 0, g_state.limitWidth);
    height = std::clamp(height, 0, g_state.limitHeight);
    // Compared after clamping: with a limit of 1280x720, asking for 1920x1080 while already at
    // 1280x720 changes nothing and keeps the viewport and any custom view area. A real change
    // replaces both with the full, unrotated display.
    if (width == g_state.width && height == g_state.height) return;
    g_state.width = width;
    g_state.height = height;
    if (HasDevice()) {
        g_state.viewport = ViewRect{0, 0, width, height};
        DeviceViewport(0, 0, width, height);
    }
    GR_D3D_SetViewArea(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
}

void GR_D3D_GetDisplaySize(int& width, int& height) {
    width = g_state.width;
    height = g_state.height;
}

void GR_D3D_SetViewport(int x, int y, int width, int height) {
    if (!HasDevice()) return;
    g_state.viewport = ViewRect{x, y, width, height};
    DeviceViewport(x, y, width, height);
}

ViewRect GR_D3D_GetViewport() {
    return g_state.viewport;
}

void GR_D3D_SetViewportRect(int x, int y, int width, int height) {
    if (g_hooks.setViewportAndScissor != nullptr) g_hooks.setViewportAndScissor(x, y, width, height);
    g_state.viewportRect = ViewRect{x, y, width, height};
}

ViewRect GR_D3D_GetViewportRect() {
    return g_state.viewportRect;
}

VisibleBounds View_ComputeVisibleBounds(float x, float y, float width, float height, float angle) {
    // An angle this small counts as unrotated, and the rectangle grows by 0.999 on each side, so
    // 640x480 at the origin gives -0.999, -0.999, 640.999, 480.999.
    if (std::fabs(angle) < 0.001f) {
        return VisibleBounds{x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
    }
    const float a = angle * kDegToRad;
    const float s = std::fabs(std::sin(a));
    const float c = std::fabs(std::cos(a));
    // Size of the upright box around the rotated rectangle, which is then placed about the same
    // centre. For 640x480 at the origin turned by 90 degrees, W is 480 and H is 640, giving left
    // 80, top -80, right 560, bottom 560.
    const float W = c * width + s * height;
    const float H = s * width + c * height;
    return VisibleBounds{x + (width - W) / 2.0f, y + (height - H) / 2.0f, x + (width + W) / 2.0f,
                         y + (height + H) / 2.0f};
}

void GR_D3D_RecordViewArea(float x, float y, float width, float height, float angle) {
    g_state.area = ViewArea{x, y, width, height, angle};
    g_state.bounds = View_ComputeVisibleBounds(x, y, width, height, angle);
}

void GR_D3D_SetViewArea(float x, float y, float width, float height, float angle) {
    GR_D3D_RecordViewArea(x, y, width, height, angle);
    const float a = angle * kDegToRad;
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    // The eye sits 16000 before the z = 0 plane and looks along +z, so near 1 and far 32000 cover
    // z from -15999 to 16000.
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    Matrix44 view;
    Matrix_BuildLookAt(view, eye, at, up);
    // Must carry the same near and far values as the Matrix_BuildOrtho call, since
    // GR_D3D_GetProjection reports this record and not the matrix.
    g_state.projection = ProjectionRecord{true, 1.0f, 32000.0f};
    // A negative height turns room y downwards on the screen.
    Matrix44 projection;
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
    std::memcpy(g_state.view, view.m, sizeof g_state.view);
    std::memcpy(g_state.proj, projection.m, sizeof g_state.proj);
    GR_D3D_SetViewProjection(g_state.view, g_state.proj);
}

void GR_D3D_SetViewProjection(const float view[16], const float projection[16]) {
    if (g_hooks.setMatrices != nullptr) g_hooks.setMatrices(view, projection);
    Matrix44 a, b, viewProjection;
    std::memcpy(a.m, view, sizeof a.m);
    std::memcpy(b.m, projection, sizeof b.m);
    // View comes first because vectors are rows: v * view * projection.
    Matrix_Multiply(viewProjection, a, b);
    GR_D3D_SetFrustumSource(viewProjection.m);
}

bool GR_D3D_GetPixel(int x, int y, RValue& value) {
    RValue_ReleaseIfCounted(value);
    // The old content is released before being overwritten, and the 0 stored here is what the
    // caller sees if the read fails.
    RValue_FromReal(value, 0.0);
    std::vector<uint8_t> pixels;
    GpuFormat format = GpuFormat::R8G8B8A8_Unorm;
    if (!GR_Screen_ReadPixels(x, y, 1, 1, pixels, format) || pixels.empty()) return false;
    if (Display_Services().pixelToValue != nullptr) Display_Services().pixelToValue(pixels.data(), format, value);
    // Values of another kind pass through unchanged.
    if (RValue_Kind(value) == VALUE_REAL) {
        // Low 32 bits of the truncated number, read as unsigned (NaN and huge values give 0).
        const double real = value.real;
        // The bound lies just under 2^63, so the cast to int64_t is always defined; real == real
        // is false only for NaN. As an example, -1.0 becomes 4294967295.
        const int64_t whole = (real == real && std::fabs(real) < 9.2e18) ? static_cast<int64_t>(real) : 0;
        RValue_FromReal(value, static_cast<double>(static_cast<uint32_t>(whole)));
    }
    return true;
}

ViewArea GR_D3D_GetViewArea() {
    return g_state.area;
}
VisibleBounds GR_D3D_GetVisibleBounds() {
    return g_state.bounds;
}
ProjectionRecord GR_D3D_GetProjection() {
    return g_state.projection;
}

void GR_D3D_GetViewAreaMatrices(float view[16], float projection[16]) {
    std::memcpy(view, g_state.view, sizeof g_state.view);
    std::memcpy(projection, g_state.proj, sizeof g_state.proj);
}

void GR_D3D_SetFrustumSource(const float viewProjection[16]) {
    std::memcpy(g_state.frustumSource, viewProjection, sizeof g_state.frustumSource);
    g_state.frustumStale = true;
}

void GR_D3D_FlagViewChange() {
    g_state.viewChangeFlagged = true;
    // Needed as well as the flag above, because RefreshFrustum recomputes the planes only when
    // this is set.
    g_state.frustumStale = true;
}

int32_t GR_D3D_FrameCounter() {
    return g_state.frameCounter;
}
void GR_D3D_AdvanceFrameCounter() {
    ++g_state.frameCounter;
}

void GR_D3D_GetFrustumPlanes(float planes[6][4]) {
    // Going through GR_D3D_Frustum brings stale planes up to date first. The size is taken from
    // the member because the planes parameter is only a pointer here.
    std::memcpy(planes, GR_D3D_Frustum().planes, sizeof g_state.frustum.planes);
}

namespace {

// Rebuilds the planes marked stale (see GR_D3D_Frustum); kept out of line, away from every sprite's
// look at the flags.
[[gnu::noinline]] void RefreshFrustum() {
    if (g_state.viewChangeFlagged) {
        // With a device the current matrices are the truth; without one the last view set stands.
        g_state.viewChangeFlagged = false;
        if (HasDevice()) {
            const Matrix44* current = Matrix_Current();
            Matrix44 viewProjection;
            // The world matrix is left out, so the planes apply to points as they are before the
            // view matrix.
            Matrix_Multiply(viewProjection, current[kMatrixView], current[kMatrixProjection]);
            std::memcpy(g_state.frustumSource, viewProjection.m, sizeof g_state.frustumSource);
        }
    }
    if (g_state.frustumStale) {
        FrustumPlanes& f = g_state.frustum;
        Matrix_ExtractFrustumPlanes(g_state.frustumSource, f.planes);
        // Each pair of planes has zeros in the other two axes' places (== holds for -0 too).
        auto only = [&](int plane, int axis) {
            // Looks only at a, b and c; the offset d may have any value.
            for (int k = 0; k < 3; ++k) {
                if (k != axis && f.planes[plane][k] != 0.0f) return false;
            }
            return true;
        };
        // An exact test: a view turned by 30 degrees mixes x and y in its side planes and fails
        // it.
        f.alongAxes = only(0, 0) && only(1, 0) && only(2, 1) && only(3, 1) && only(4, 2) && only(5, 2);
        g_state.frustumStale = false;
    }
}

}  // namespace

const FrustumPlanes& GR_D3D_Frustum() {
    if (g_state.viewChangeFlagged || g_state.frustumStale) RefreshFrustum();
    return g_state.frustum;
}

// With row vectors, clip x, y, z and w are the point's products with columns 0, 1, 2 and 3. Each
// plane is one clip condition written as a sum that is at least 0 inside: x >= -w gives column 3 +
// column 0 for the left plane. Depth runs from 0 to w, so the near plane is column 2 alone, marked
// by -1 in first.
void Matrix_ExtractFrustumPlanes(const float m[16], float planes[6][4]) {
    auto column = [&](int k, int row) { return m[k + 4 * row]; };
    // column 3 + column 0, 3 - 0, 3 - 1, 3 + 1, column 2, 3 - 2
    const int first[6] = {3, 3, 3, 3, -1, 3};
    const int second[6] = {0, 0, 1, 1, 2, 2};
    const float sign[6] = {1, -1, -1, 1, 1, -1};
    for (int p = 0; p < 6; ++p) {
        for (int r = 0; r < 4; ++r) {
            const float base = first[p] >= 0 ? column(first[p], r) : 0.0f;
            planes[p][r] = base + sign[p] * column(second[p], r);
        }
        // Dividing by the length of the normal, with d left out of that length, makes the plane
        // sum a true distance. A plane (0.003125, 0, 0, 0) becomes (1, 0, 0, 0), so a point at x =
        // 100 lies 100 away. A zero normal is left unscaled to avoid dividing by 0.
        const float len = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                                    planes[p][2] * planes[p][2]);
        if (len > 0.0f) {
            const float inv = 1.0f / len;
            for (float& v : planes[p]) v *= inv;
        }
    }
}

// Builds the transposed cofactor matrix in a local array, since every entry still reads the
// original m, and writes back only once the determinant is known to be non-zero.
bool Matrix_Invert(float m[16]) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first row, reusing the cofactors already stored in the first column of
    // inv. For a diagonal of 2, 4, 1, 1, inv[0] is 4 and det is 8, so m[0] ends as 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * r;
    return true;
}

