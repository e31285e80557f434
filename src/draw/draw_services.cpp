#include "draw/draw_services.h"

#include "draw/draw_colour.h"
#include "draw/text.h"

#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "gfx/vertex_batch.h"

void GR_Surface_FreeAll() {
    // Drawing work: free every surface.
}
bool GR_Surface_Exists(int32_t) {
    return false;
}
CBitmap32* GR_Surface_Screenshot_Part(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return nullptr;
}
int32_t GR_Surface_Count() {
    return 0;
}

void Display_DrawOrientation() {
    // The frame was drawn into the offscreen frame target; it goes onto the back buffer unturned (the
    // display orientation is always 0 here), opaque and untested.
    GRTexture* frame = GR_D3D_GetFrameTarget();
    const DisplayState& ds = Display_State();
    if (frame == nullptr || !ds.context || !GR_RenderTarget_Push()) return;
    for (int slot = 3; slot >= 0; --slot) GR_RenderTarget_Set(slot, nullptr);
    Matrix44 saved[3];
    Matrix_Get(kMatrixWorld, saved[0]);
    Matrix_Get(kMatrixView, saved[1]);
    Matrix_Get(kMatrixProjection, saved[2]);
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    const ViewRect viewport = GR_D3D_GetViewportRect();
    StateManager_SavePending();
    StateManager_SetRenderState(kRsBlendEnable, 0);
    StateManager_SetRenderState(kRsColorWriteEnable, 15);
    StateManager_SetRenderState(kRsAlphaTestEnable, 0);
    StateManager_SetRenderState(kRsCullMode, 0);
    StateManager_SetRenderState(kRsZTestEnable, 0);
    StateManager_SetRenderState(kRsFogEnable, 0);
    GR_D3D_SetViewportRect(0, 0, ds.backBufferWidth, ds.backBufferHeight);
    auto* v = static_cast<VertexTextured*>(VertexBatch_Alloc(kPrimTriangleStrip, frame, kVertexFormatTextured, 4));
    if (v != nullptr) {
        v[0] = VertexTextured{0, 1, 0xFFFFFFFFu, -1, -1, 0};
        v[1] = VertexTextured{0, 0, 0xFFFFFFFFu, -1, 1, 0};
        v[2] = VertexTextured{1, 1, 0xFFFFFFFFu, 1, -1, 0};
        v[3] = VertexTextured{1, 0, 0xFFFFFFFFu, 1, 1, 0};
        VertexBatch_Flush();
    }
    Matrix_SetAll(&saved[0], &saved[1], &saved[2]);
    StateManager_RestorePending();
    GR_D3D_SetViewportRect(viewport.x, viewport.y, viewport.width, viewport.height);
    GR_RenderTarget_Pop();
}

namespace {
void (*g_roomPass)() = nullptr;
}  // namespace

void DrawRoom() {
    if (g_roomPass != nullptr) g_roomPass();
}

void DrawRoom_SetPass(void (*pass)()) {
    g_roomPass = pass;
}

void GUI_ResetDefaults() {
    // Drawing work: reset the GUI layer settings.
}

void Pixel_ToValue(const void*, GpuFormat, RValue&) {
    // Drawing work: the format-aware pixel conversion.
}

void Room_ApplyWindowSize() {
    // Drawing work: window and application surface size from the room's views.
}

void Draw_ResetColour() {
    GR_Draw_SetColourWord(GR_Draw_GetDefaultColour());
}

void Draw_ResetGlobals() {
    // The font, the alignments, the draw colour and alpha.
    GR_Text_ResetState();
}
