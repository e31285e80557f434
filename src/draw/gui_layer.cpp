/*
 * Places the GUI layer and the application surface in the window, and draws the finished frame to
 * the back buffer. GUI settings are turned into a view matrix, its inverse and a visible region,
 * which depend on where the application surface lies in the window. Changes to that surface are
 * mostly recorded first and carried out by AppSurface_PrepareFrame, so it has to run each frame
 * before the surface is used. The state lives in g_gui, g_app and g_orientation, and registered
 * callbacks pass changes on.
 */
#include "draw/gui_layer.h"

#include <algorithm>
#include <cmath>

#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/gfx_variables.h"
#include "gfx/gr_texture.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

// A width or height below 0 means that no size was set for that axis. A fixed size and maximise
// exclude each other: setting one resets the other. The two sinks are optional and stay null until
// registered.
struct GUISettings {
    int32_t width = -1, height = -1;
    bool maximise = false;
    float maxScaleX = 1.0f, maxScaleY = 1.0f;
    float maxOffsetX = kGuiOffsetNotGiven, maxOffsetY = kGuiOffsetNotGiven;
    // The last usable transform, returned again when the current sizes or scales cannot give one.
    GUITransform last;
    Matrix44 inverse = Matrix_Identity();
    bool passActive = false;
    void (*sink)(float, float, float, float) = nullptr;
    void (*inverseSink)(const float*) = nullptr;
};
GUISettings g_gui;

struct AppSurfaceSettings {
    bool enabled = true;
    bool enabledLastFrame = true;
    int32_t width = -1, height = -1;  // the size to make it with; -1: the window's
    // The size held when the surface was switched off, kept apart because width and height follow
    // the window while it is off.
    int32_t rememberedWidth = -1, rememberedHeight = -1;
    bool resizePending = false;
    int32_t pendingWidth = 0, pendingHeight = 0;
    bool autoDraw = true;
    AppSurfaceWindowHooks window;
};
AppSurfaceSettings g_app;
// Kept outside g_app, so AppSurface_ResetSettings does not change it.
int32_t g_orientation = 0;

void WindowSize(int32_t& w, int32_t& h) {
    w = Display_State().backBufferWidth;
    h = Display_State().backBufferHeight;
}

// The rectangle of an sw x sh image fitted into (x, y, w, h) with its aspect ratio, centred.
void FitAspect(float sw, float sh, float& x, float& y, float& w, float& h) {
    // Without a positive size on both sides there is no ratio to keep, so the rectangle is left
    // unchanged.
    if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
    // The full width is tried first. A 640 x 360 image in 1280 x 1024 needs height 720, so y moves
    // down by 152. A 640 x 480 image in 1280 x 720 would need 960, so the width becomes 960 and x
    // moves by 160.
    const float fittedHeight = w * sh / sw;
    if (h > fittedHeight) {
        y += (h - fittedHeight) * 0.5f;
        h = fittedHeight;
    } else if (h < fittedHeight) {
        const float fittedWidth = h * sw / sh;
        x += (w - fittedWidth) * 0.5f;
        w = fittedWidth;
    }
}

void ReportWindow() {
    // Either hook may be null. Both values are reported whichever of them changed.
    if (g_app.window.enabled != nullptr) g_app.window.enabled(g_app.enabled);
    if (g_app.window.autoDraw != nullptr) g_app.window.autoDraw(g_app.autoDraw);
}

}  // namespace

// ---------------------------------------------------------------- GUI

void GUI_SetSize(int32_t width, int32_t height) {
    g_gui.width = width;
    g_gui.height = height;
    g_gui.maximise = false;
    g_gui.maxScaleX = g_gui.maxScaleY = 1.0f;
    g_gui.maxOffsetX = g_gui.maxOffsetY = kGuiOffsetNotGiven;
    // During a GUI pass the new size applies at once to what is drawn next; outside one it waits
    // until the region is next updated.
    if (g_gui.passActive) GUI_UpdateRegion();
}

void GUI_SetMaximise(float scaleX, float scaleY, float offsetX, float offsetY) {
    g_gui.maximise = true;
    g_gui.maxScaleX = scaleX;
    g_gui.maxScaleY = scaleY;
    g_gui.maxOffsetX = offsetX;
    g_gui.maxOffsetY = offsetY;
    g_gui.width = g_gui.height = -1;
    if (g_gui.passActive) GUI_UpdateRegion();
}

int32_t GUI_GetWidth() {
    return g_gui.width;
}
int32_t GUI_GetHeight() {
    return g_gui.height;
}
GuiLayerSettings GUI_GetSettings() {
    GuiLayerSettings settings;
    settings.width = g_gui.width;
    settings.height = g_gui.height;
    settings.maximise = g_gui.maximise;
    settings.offsetX = g_gui.maxOffsetX;
    settings.offsetY = g_gui.maxOffsetY;
    settings.scaleX = g_gui.maxScaleX;
    settings.scaleY = g_gui.maxScaleY;
    return settings;
}

void GUI_ResetDefaults() {
    // Changes the settings only: the sinks, the pass flag, the last transform and the matrices in
    // use stay as they are.
    g_gui.width = g_gui.height = -1;
    g_gui.maximise = false;
    g_gui.maxScaleX = g_gui.maxScaleY = 1.0f;
    g_gui.maxOffsetX = g_gui.maxOffsetY = kGuiOffsetNotGiven;
}

GUITransform GUI_ComputeTransform() {
    int32_t W = 0, H = 0;
    WindowSize(W, H);
    const int32_t app = ApplicationSurface_Id();
    const bool noSurface = app == APPLICATION_SURFACE_INVALID;
    // Each axis is chosen separately: the size that was set, else that of the application surface,
    // else that of the window.
    const float gw = float(g_gui.width >= 0 ? g_gui.width : noSurface ? W : GR_Surface_GetWidth(app));
    const float gh = float(g_gui.height >= 0 ? g_gui.height : noSurface ? H : GR_Surface_GetHeight(app));
    int32_t rect[4];
    AppSurface_WindowRect(W, H, rect);
    const float rw = float(rect[2] - rect[0]), rh = float(rect[3] - rect[1]);
    GUITransform t;
    if (g_gui.maximise) {
        // Maximise measures from the window's top left corner and ignores the application
        // surface's rectangle. An offset that was not given counts as 0.
        t.offsetX = -std::floor(float(W) * 0.5f);
        if (g_gui.maxOffsetX != kGuiOffsetNotGiven) t.offsetX += g_gui.maxOffsetX;
        t.offsetY = -std::floor(float(H) * 0.5f);
        if (g_gui.maxOffsetY != kGuiOffsetNotGiven) t.offsetY += g_gui.maxOffsetY;
        t.scaleX = g_gui.maxScaleX;
        t.scaleY = g_gui.maxScaleY;
    } else {
        // A GUI of size 0 or a minimised window has no scale: the last transform stays.
        if (gw <= 0 || gh <= 0 || rw <= 0 || rh <= 0) return g_gui.last;
        // A 640-wide GUI over a 1280-wide rectangle gets scale 2 and offset -640, so GUI x 0 lies
        // at -640 and 640 at +640 from the window's centre.
        t.scaleX = rw / gw;
        t.scaleY = rh / gh;
        t.offsetX = -(rw * 0.5f);
        t.offsetY = -(rh * 0.5f);
    }
    // Both scales are divisors in the inverse below, so a zero or non-finite one, such as a
    // maximise scale of 0, falls back to the last transform.
    if (t.scaleX == 0 || t.scaleY == 0 || !std::isfinite(t.scaleX) || !std::isfinite(t.scaleY)) return g_gui.last;
    t.view = Matrix_Identity();
    t.view.m[0] = t.scaleX;
    t.view.m[5] = t.scaleY;
    t.view.m[12] = t.offsetX;
    t.view.m[13] = t.offsetY;
    // Places the GUI's z = 0 near the middle of the depth range 1 to 32000 that GUI_RestoreView
    // sets, leaving room for depths on both sides.
    t.view.m[14] = 16000.0f;
    t.inverse = Matrix_Identity();
    t.inverse.m[0] = 1.0f / t.scaleX;
    t.inverse.m[5] = 1.0f / t.scaleY;
    // Turns window pixels into GUI units. In a 1280-wide window with a centred rectangle 960 wide
    // and scale 1, the offset is -480, so this is -160 and window x 160 becomes GUI x 0.
    t.inverse.m[12] = -(float(W) * 0.5f + t.offsetX) / t.scaleX;
    t.inverse.m[13] = -(float(H) * 0.5f + t.offsetY) / t.scaleY;
    t.inverse.m[14] = -1.0f;
    g_gui.last = t;
    return t;
}

const Matrix44& GUI_InverseMatrix() {
    return g_gui.inverse;
}

void GUI_UpdateRegion() {
    int32_t W = 0, H = 0;
    WindowSize(W, H);
    const GUITransform t = GUI_ComputeTransform();
    g_gui.inverse = t.inverse;
    if (g_gui.inverseSink != nullptr) g_gui.inverseSink(t.inverse.m);
    Matrix_Set(kMatrixView, t.view);
    Matrix44 projection;
    // Only the view changes here. The projection is read back and passed on as it is, so it has to
    // be right before this function is called.
    Matrix_Get(kMatrixProjection, projection);
    GR_D3D_SetViewProjection(t.view.m, projection.m);
    if (g_gui.sink != nullptr && t.scaleX != 0 && t.scaleY != 0) {
        const auto edge = [](float v) { return float(static_cast<int32_t>(v)); };
        // The visible window in GUI units, rounded outwards so that partly visible units count.
        // With a window of 1280, offset -640 and scale 3, the right edge is 426.67 and becomes
        // 427. Beside a narrower, centred rectangle the left edge is negative, so the region
        // includes the bars.
        g_gui.sink(edge(std::floor((-float(W) / 2 - t.offsetX) / t.scaleX)),
                   edge(std::floor((-float(H) / 2 - t.offsetY) / t.scaleY)),
                   edge(std::ceil((float(W) / 2 - t.offsetX) / t.scaleX)),
                   edge(std::ceil((float(H) / 2 - t.offsetY) / t.scaleY)));
    }
    GR_D3D_FlagViewChange();
}

void GUI_RestoreView() {
    int32_t W = 0, H = 0;
    WindowSize(W, H);
    // Viewport and projection come before GUI_UpdateRegion, which reads the projection back and
    // combines it with the new view.
    GR_D3D_SetViewport(0, 0, W, H);
    Matrix44 projection;
    Matrix_BuildOrtho(projection, float(W), -float(H), 1.0f, 32000.0f);
    Matrix_Set(kMatrixProjection, projection);
    GUI_UpdateRegion();
}

void GUI_SetRegionSink(void (*sink)(float, float, float, float)) {
    g_gui.sink = sink;
}

void GUI_SetInverseSink(void (*sink)(const float m[16])) {
    g_gui.inverseSink = sink;
}

void GUI_SetPassActive(bool active) {
    g_gui.passActive = active;
}
bool GUI_PassActive() {
    return g_gui.passActive;
}

// ---------------------------------------------------------------- application surface

void AppSurface_PrepareFrame(int32_t windowWidth, int32_t windowHeight) {
    int32_t id = ApplicationSurface_Id();
    if (g_app.enabled) {
        // Restores the remembered size only on the first frame after a frame with the surface off.
        // A 640 x 360 surface in a 1280 x 720 window thus comes back as 640 x 360, not
        // window-sized. Switching off and on again between two frames restores nothing, because
        // nothing was lost.
        if (!g_app.enabledLastFrame && g_app.rememberedWidth > 0) {
            g_app.width = g_app.rememberedWidth;
            g_app.height = g_app.rememberedHeight;
        }
        if (g_app.width <= 0 || g_app.height <= 0) {
            g_app.width = windowWidth;
            g_app.height = windowHeight;
        }
        if (!GR_Surface_Exists(id)) {
            id = GR_Surface_Create(g_app.width, g_app.height, -1, kSurfaceFormatDefault);
            GR_Surface_SetApplicationSurface(id >= 0 ? id : APPLICATION_SURFACE_INVALID);
        }
        // Comes after the creation step, so a request made before the surface existed still
        // applies. The request is used up even if the resize fails, and width and height change
        // only on success. While the surface is off, a request stays pending.
        if (g_app.resizePending) {
            g_app.resizePending = false;
            if (GR_Surface_Exists(id) && GR_Surface_Resize(id, g_app.pendingWidth, g_app.pendingHeight)) {
                g_app.width = g_app.pendingWidth;
                g_app.height = g_app.pendingHeight;
            }
        }
    } else {
        g_app.width = windowWidth;
        g_app.height = windowHeight;
        if (GR_Surface_Exists(id)) GR_Surface_Free(id, true);
        GR_Surface_SetApplicationSurface(APPLICATION_SURFACE_INVALID);
    }
    g_app.enabledLastFrame = g_app.enabled;
}

bool AppSurface_InUse() {
    // Uses the state taken at the last AppSurface_PrepareFrame, so AppSurface_SetEnabled in the
    // middle of a frame does not change where that frame's image is taken to be.
    return g_app.enabledLastFrame && GR_Surface_Exists(ApplicationSurface_Id());
}

void AppSurface_SetEnabled(bool enabled) {
    // Only the change from on to off stores the size. A repeated switch-off would otherwise store
    // the window's size, which AppSurface_PrepareFrame has put there meanwhile.
    if (!enabled && g_app.enabled) {
        g_app.rememberedWidth = g_app.width;
        g_app.rememberedHeight = g_app.height;
    }
    g_app.enabled = enabled;
    ReportWindow();
}
bool AppSurface_Enabled() {
    return g_app.enabled;
}
void AppSurface_SetAutoDraw(bool autoDraw) {
    g_app.autoDraw = autoDraw;
    ReportWindow();
}
bool AppSurface_AutoDraw() {
    return g_app.autoDraw;
}

void AppSurface_RequestResize(int32_t width, int32_t height) {
    // Holds one request: a later call before the next prepared frame replaces an earlier one.
    g_app.resizePending = true;
    g_app.pendingWidth = width;
    g_app.pendingHeight = height;
}

void GR_D3D_SetRenderSize(int32_t width, int32_t height) {
    const int32_t largest = GR_D3D_GetMaxTextureSize();
    if (largest > 0) {
        // Each side is limited on its own, so the ratio can change: with a limit of 4096, 8000 x
        // 1000 becomes 4096 x 1000.
        width = std::min(width, largest);
        height = std::min(height, largest);
    }
    if (width <= 0 || height <= 0 || (width == g_app.width && height == g_app.height)) return;
    // Queued vertices belong to the old viewport, so they are drawn before it changes.
    VertexBatch_Flush();
    GR_D3D_SetViewport(0, 0, width, height);
    GR_D3D_SetViewArea(0, 0, float(width), float(height), 0);
    if (GR_Surface_Exists(ApplicationSurface_Id())) {
        AppSurface_RequestResize(width, height);
    } else {
        g_app.width = width;
        g_app.height = height;
    }
}

void AppSurface_WindowRect(int32_t windowWidth, int32_t windowHeight, int32_t out[4]) {
    float x = 0, y = 0, w = float(windowWidth), h = float(windowHeight);
    const int32_t app = ApplicationSurface_Id();
    // The image is fitted only while the surface is both in use and drawn automatically; in the
    // other cases the rectangle is the whole window. The results are left, top, right and bottom,
    // cut to whole pixels.
    if (Display_State().keepAspect && g_app.autoDraw && AppSurface_InUse()) {
        FitAspect(float(GR_Surface_GetWidth(app)), float(GR_Surface_GetHeight(app)), x, y, w, h);
    }
    out[0] = static_cast<int32_t>(x);
    out[1] = static_cast<int32_t>(y);
    out[2] = static_cast<int32_t>(x + w);
    out[3] = static_cast<int32_t>(y + h);
}

void AppSurface_DrawToWindow(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool resetStates) {
    // Draws what was queued earlier under its own render states, before the states below change.
    VertexBatch_Flush();
    const SurfaceEntry* e = GR_Surface_Get(id);
    if (e == nullptr || GR_Texture_GetGPUTexture(e->texture) == nullptr) return;
    const float sw = float(GR_Surface_GetWidth(id)), sh = float(GR_Surface_GetHeight(id));
    if (resetStates) {
        // Straight onto the device: the kept values are pushed again afterwards.
        for (int state : {kRsCullMode, kRsZTestEnable, kRsLighting, kRsFogEnable, kRsBlendEnable, kRsAlphaTestEnable,
                          kRsStencilEnable}) {
            StateManager_SetRenderState(state, 0);
        }
    }
    float rx = float(x), ry = float(y), rw = float(width), rh = float(height);
    if (keepAspect) FitAspect(sw, sh, rx, ry, rw, rh);
    GR_Surface_DrawStretched(id, rx, ry, rw, rh, 0xFFFFFF, 1.0f);
    // The stretched quad has to leave the batch before the kept states are applied again, or it
    // would be drawn with those.
    VertexBatch_Flush();
    if (resetStates) RenderStateManager::ApplyAll();
}

void AppSurface_SetWindowHooks(const AppSurfaceWindowHooks& hooks) {
    g_app.window = hooks;
    // Tells the newly set hooks the current values at once instead of at the next change.
    ReportWindow();
}

void AppSurface_ResetSettings() {
    // The hooks belong to the window, not to the settings, so they survive the reset and are told
    // the defaults. The surface itself is not freed here.
    const AppSurfaceWindowHooks window = g_app.window;
    g_app = AppSurfaceSettings{};
    g_app.window = window;
    ReportWindow();
}

// ---------------------------------------------------------------- presenting

void Display_SetOrientation(int32_t orientation) {
    g_orientation = orientation;
    GR_D3D_SetPresentTurned(orientation == 1 || orientation == 2 || orientation == 8);
}
int32_t Display_GetOrientation() {
    return g_orientation;
}

bool Display_PresentBlit() {
    // A frame drawn straight into the back buffer is already where the present wants it.
    if (GR_D3D_FrameIsDirect()) return true;
    GRTexture* frame = GR_D3D_GetFrameTarget();
    const DisplayState& ds = Display_State();
    if (frame == nullptr || !ds.context || !GR_RenderTarget_Push()) return false;
    // The frame is about to be read as a texture, so it must not stay bound as a render target at
    // the same time. GR_RenderTarget_Pop at the end brings the pushed targets back.
    for (int slot = 3; slot >= 0; --slot) GR_RenderTarget_Set(slot, nullptr);
    Matrix44 saved[3];
    Matrix_Get(kMatrixWorld, saved[0]);
    Matrix_Get(kMatrixView, saved[1]);
    Matrix_Get(kMatrixProjection, saved[2]);
    const Matrix44 identity = Matrix_Identity();
    Matrix44 turn = identity;
    switch (g_orientation) {
        case 1:  // a quarter turn
            // With this matrix (x, y) becomes (-y, x), so the corner (-1, -1) moves to (1, -1).
            // Case 2 gives (y, -x), and case 8 gives (-x, -y).
            turn.m[0] = 0, turn.m[1] = 1, turn.m[4] = -1, turn.m[5] = 0;
            break;
        case 2:  // the opposite quarter turn
            turn.m[0] = 0, turn.m[1] = -1, turn.m[4] = 1, turn.m[5] = 0;
            break;
        case 8:  // upside down: a half turn
            turn.m[0] = -1, turn.m[5] = -1;
            break;
        default: break;
    }
    // World and view are identity and the projection holds just the turn, so the corners below can
    // be given directly as -1 to 1 whatever the window size.
    Matrix_SetAll(&identity, &identity, &turn);
    StateManager_SetRenderState(kRsBlendEnable, 0);
    StateManager_SavePending();
    StateManager_SetRenderState(kRsColorWriteEnable, 15);
    StateManager_SetRenderState(kRsAlphaTestEnable, 0);
    StateManager_SetRenderState(kRsCullMode, 0);
    StateManager_SetRenderState(kRsZTestEnable, 0);
    StateManager_SetRenderState(kRsFogEnable, 0);
    GR_D3D_SetViewportRect(0, 0, ds.backBufferWidth, ds.backBufferHeight);
    auto* v = static_cast<VertexTextured*>(VertexBatch_Alloc(kPrimTriangleStrip, frame, kVertexFormatTextured, 4));
    // If no vertices can be had the copy is skipped, but the matrices, states and targets below
    // are still put back.
    if (v != nullptr) {
        v[0] = VertexTextured{0, 1, 0xFFFFFFFFu, -1, -1, 0};
        v[1] = VertexTextured{0, 0, 0xFFFFFFFFu, -1, 1, 0};
        v[2] = VertexTextured{1, 1, 0xFFFFFFFFu, 1, -1, 0};
        v[3] = VertexTextured{1, 0, 0xFFFFFFFFu, 1, 1, 0};
        // Must come before the matrices are restored, since the quad relies on the turn.
        VertexBatch_Flush();
    }
    Matrix_SetAll(&saved[0], &saved[1], &saved[2]);
    StateManager_RestorePending();
    // Blending was switched off before StateManager_SavePending, so it is turned on by hand here
    // and is on afterwards whatever it was before.
    StateManager_SetRenderState(kRsBlendEnable, 1);
    int32_t W = 0, H = 0;
    WindowSize(W, H);
    GR_D3D_SetViewportRect(0, 0, W, H);
    return GR_RenderTarget_Pop();
}
