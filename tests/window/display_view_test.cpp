/*
 * Checks how display size, viewport, view area and matrices depend on each other, with hooks in
 * place of a real device. The fixture's hooks count calls and copy their arguments into
 * namespace-scope globals, so a test calls a GR_D3D function and then compares both the recorded
 * state and what reached the hooks. That recorded state outlives a test, so the fixture resets it
 * before and after each one. Matrix inversion needs none of this and runs without the fixture.
 */
#include "gfx/display_view.h"
#include "gfx/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/runtime/rvalue.h"
#include "runner/window.h"

namespace {

int g_viewportCalls = 0;
int g_matrixCalls = 0;
float g_hookView[16] = {};
float g_hookProjection[16] = {};
int g_lastViewport[4] = {};
bool g_device = true;

class DisplayViewTest : public testing::Test {
protected:
    void SetUp() override {
        // The hooks are emptied first, so the reset to 0 x 0 below cannot reach the counters or
        // the copied arrays.
        GR_D3D_SetDisplayViewHooks(DisplayViewHooks{});
        GR_D3D_SetDisplaySize(0, 0);  // start from no display size, whatever ran before
        g_viewportCalls = 0;
        g_device = true;
        DisplayViewHooks hooks;
        hooks.hasDevice = [] { return g_device; };
        hooks.setViewportAndScissor = [](int x, int y, int w, int h) {
            ++g_viewportCalls;
            g_lastViewport[0] = x, g_lastViewport[1] = y, g_lastViewport[2] = w, g_lastViewport[3] = h;
        };
        hooks.setMatrices = [](const float view[16], const float projection[16]) {
            ++g_matrixCalls;
            std::memcpy(g_hookView, view, sizeof g_hookView);
            std::memcpy(g_hookProjection, projection, sizeof g_hookProjection);
        };
        g_matrixCalls = 0;
        GR_D3D_SetDisplayViewHooks(hooks);
        GR_D3D_SetDisplayLimit(800, 600);
    }
    void TearDown() override {
        GR_D3D_SetDisplayViewHooks(DisplayViewHooks{});
        // Lifts the limit again, since later tests in the same process would otherwise have their
        // sizes cut to 800 x 600.
        GR_D3D_SetDisplayLimit(1 << 30, 1 << 30);
        GR_D3D_SetDisplaySize(0, 0);
    }
};

// Transforms a room point by view x projection into normalised device coordinates.
void ToDevice(float x, float y, float& nx, float& ny) {
    // The point is the row vector (x, y, 0, 1) on the left of the matrix, so translation sits in
    // m[12] and m[13], and m[8] to m[11] drop out because z is 0.
    Matrix44 view, proj, product;
    GR_D3D_GetViewAreaMatrices(view.m, proj.m);
    Matrix_Multiply(product, view, proj);
    const float* m = product.m;
    const float X = x * m[0] + y * m[4] + m[12];
    const float Y = x * m[1] + y * m[5] + m[13];
    const float W = x * m[3] + y * m[7] + m[15];
    nx = X / W;
    ny = Y / W;
}

TEST_F(DisplayViewTest, DisplaySizeIsClampedToTheClientAndIdempotent) {
    GR_D3D_SetDisplaySize(1024, 500);
    int w = 0, h = 0;
    GR_D3D_GetDisplaySize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 500);
    EXPECT_EQ(g_viewportCalls, 1);
    EXPECT_EQ(g_lastViewport[2], 800);
    EXPECT_EQ(GR_D3D_GetViewArea().width, 800.0f);
    // 2000 is cut to 800 just as 1024 was, so the comparison with the current size has to come
    // after clamping; otherwise the viewport would be set a second time.
    GR_D3D_SetDisplaySize(2000, 500);  // the same clamped size: nothing happens
    EXPECT_EQ(g_viewportCalls, 1);
    GR_D3D_SetDisplaySize(-5, 10);
    GR_D3D_GetDisplaySize(w, h);
    EXPECT_EQ(w, 0);
}

TEST_F(DisplayViewTest, ViewportNeedsADevice) {
    g_device = false;
    const ViewRect before = GR_D3D_GetViewport();
    // With no device the recorded viewport must stay as it was, or it would describe a rectangle
    // that was never set.
    GR_D3D_SetViewport(1, 2, 3, 4);
    EXPECT_EQ(g_viewportCalls, 0);
    EXPECT_EQ(GR_D3D_GetViewport().width, before.width);
    EXPECT_EQ(GR_D3D_GetViewport().x, before.x);
    g_device = true;
    GR_D3D_SetViewport(1, 2, 3, 4);
    EXPECT_EQ(GR_D3D_GetViewport().height, 4);
    GR_D3D_SetViewportRect(5, 6, 7, 8);
    EXPECT_EQ(GR_D3D_GetViewportRect().x, 5);
    EXPECT_EQ(g_lastViewport[3], 8);
}

TEST_F(DisplayViewTest, VisibleBoundsCoverTheRotatedArea) {
    // An unrotated area grows by 0.999 on each side: 10 - 0.999 on the left and 10 + 200 + 0.999
    // on the right.
    const VisibleBounds flat = View_ComputeVisibleBounds(10, 20, 200, 100, 0);
    EXPECT_FLOAT_EQ(flat.left, 10 - 0.999f);
    EXPECT_FLOAT_EQ(flat.top, 20 - 0.999f);
    EXPECT_FLOAT_EQ(flat.right, 210.999f);
    EXPECT_FLOAT_EQ(flat.bottom, 120.999f);
    // A quarter turn about the centre (100, 50) swaps the half extents 100 and 50, giving x from
    // 50 to 150 and y from -50 to 150, here without the 0.999 margin.
    const VisibleBounds turned = View_ComputeVisibleBounds(0, 0, 200, 100, 90);
    EXPECT_NEAR(turned.left, 50, 1e-3);
    EXPECT_NEAR(turned.top, -50, 1e-3);
    EXPECT_NEAR(turned.right, 150, 1e-3);
    EXPECT_NEAR(turned.bottom, 150, 1e-3);
}

TEST_F(DisplayViewTest, ViewAreaMapsTheRoomRectangleWithYDown) {
    GR_D3D_SetViewArea(100, 50, 640, 480, 0);
    const ProjectionRecord p = GR_D3D_GetProjection();
    EXPECT_TRUE(p.orthographic);
    EXPECT_EQ(p.nearPlane, 1.0f);
    EXPECT_EQ(p.farPlane, 32000.0f);
    float nx = 0, ny = 0;
    ToDevice(100, 50, nx, ny);  // top-left of the area: top-left of the screen
    EXPECT_NEAR(nx, -1, 1e-5);
    EXPECT_NEAR(ny, 1, 1e-5);
    ToDevice(740, 530, nx, ny);
    EXPECT_NEAR(nx, 1, 1e-5);
    EXPECT_NEAR(ny, -1, 1e-5);
    ToDevice(420, 290, nx, ny);
    EXPECT_NEAR(nx, 0, 1e-5);
    EXPECT_NEAR(ny, 0, 1e-5);

    // Turned by 90 degrees (up vector (sin(-a), cos(-a))), a point right of the centre shows above it.
    GR_D3D_SetViewArea(0, 0, 200, 200, 90);
    // The centre is (100, 100), so this point lies 50 to the right of it; half of the half extent
    // 100 gives 0.5 on the vertical axis.
    ToDevice(150, 100, nx, ny);
    EXPECT_NEAR(nx, 0, 1e-5);
    EXPECT_NEAR(ny, 0.5f, 1e-5);
}

// Drawing into a texture rectangle sets the same matrices a view area of that rectangle would (every
// target keeps row 0 on top), without touching the recorded view area.
TEST_F(DisplayViewTest, ViewRectSetsTheMatricesOnlyAndMatchesTheViewArea) {
    for (float angle : {0.0f, 90.0f, -30.0f}) {
        GR_D3D_SetViewArea(100, 50, 640, 480, angle);
        float view[16], proj[16];
        GR_D3D_GetViewAreaMatrices(view, proj);
        // Records a different area, so that matching matrices can only come from the arguments of
        // GR_SetViewRect, and the width of 32 checked below shows the record was left alone.
        GR_D3D_SetViewArea(0, 0, 32, 16, 0);
        const int before = g_matrixCalls;
        GR_SetViewRect(100, 50, 640, 480, angle);
        EXPECT_EQ(g_matrixCalls, before + 1);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(g_hookView[i], view[i], 1e-3f) << "angle " << angle << " view " << i;
            EXPECT_NEAR(g_hookProjection[i], proj[i], 1e-6f) << "angle " << angle << " projection " << i;
        }
        EXPECT_EQ(GR_D3D_GetViewArea().width, 32.0f);
    }
}

// Without a frame target to read there is no pixel: false and real 0, whatever the value held.
TEST_F(DisplayViewTest, PixelReadWithoutAFrameTargetGivesRealZero) {
    RValue value;
    // Starts from 7 so that the 0 below proves the value is written even when the read fails.
    RValue_FromReal(value, 7.0);
    EXPECT_FALSE(GR_D3D_GetPixel(3, 4, value));
    EXPECT_EQ(RValue_Kind(value), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(value.real, 0.0);
}

TEST_F(DisplayViewTest, FrustumPlanesOfTheViewArea) {
    GR_D3D_SetViewArea(0, 0, 200, 100, 0);
    // Each plane is (a, b, c, d) with a*x + b*y + c*z + d >= 0 inside. At x = 50 the left plane
    // gives 50 and the right one -50 + 200 = 150, true distances because the normals have length
    // 1.
    float planes[6][4];
    GR_D3D_GetFrustumPlanes(planes);
    // Left plane: x >= 0, normalised.
    EXPECT_NEAR(planes[0][0], 1, 1e-5);
    EXPECT_NEAR(planes[0][3], 0, 1e-4);
    // Right plane: x <= 200.
    EXPECT_NEAR(planes[1][0], -1, 1e-5);
    EXPECT_NEAR(planes[1][3], 200, 1e-3);
    for (auto& plane : planes) {
        EXPECT_NEAR(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2], 1.0f, 1e-5);
    }
}

TEST(MatrixInvert, InvertsAndRefusesSingularMatrices) {
    float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    ASSERT_TRUE(Matrix_Invert(m));
    // The scale inverts to 1/2, 1/4 and 1, and the translation row becomes -10/2, -20/4 and -30/1.
    const float expected[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, -5, -5, -30, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;

    // The second row is twice the first, so no inverse exists; the input must then come back
    // unchanged, byte for byte.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float copy[16];
    std::memcpy(copy, singular, sizeof copy);
    EXPECT_FALSE(Matrix_Invert(singular));
    EXPECT_EQ(std::memcmp(copy, singular, sizeof copy), 0);
}

}  // namespace
