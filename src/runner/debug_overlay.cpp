#include "runner/debug_overlay.h"

#include <cstring>

#include "audio/software_mixer.h"
#include "gfx/display_device.h"
#include "gfx/embedded_images.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "input/virtual_keys.h"
#include "runner/command_line.h"
#include "runner/window.h"

namespace {

// The glyph sheet holds the printable characters (codes 32 to 126, then a circled C at 127) in
// cells of 16 x 16 pixels, sixteen to a row; each glyph takes the middle 8 x 13 of its cell.
constexpr int32_t kSheetWidth = 256, kSheetHeight = 128;
constexpr int32_t kGlyphWidth = 8, kGlyphHeight = 13;
constexpr int32_t kFirstGlyph = 32, kLastGlyph = 127;

struct Glyph {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
Glyph GlyphOf(unsigned char code) {
    if (code < kFirstGlyph || code > kLastGlyph) return Glyph{};
    const int32_t cell = code - kFirstGlyph;
    return Glyph{(cell % 16) * 16 + 4, (cell / 16) * 16 + 1, kGlyphWidth, kGlyphHeight};
}

struct OverlayState {
    GRTexture* glyphs = nullptr;
    Matrix44 saved[3];
    uint32_t kept[4] = {};  // render states 1, 8, 13 and 21 before Overlay_Begin
};
OverlayState g_overlay;
constexpr int kKeptStates[4] = {kRsZTestEnable, kRsCullMode, kRsFogEnable, kRsLighting};

// The mixer's debug display draws through the overlay.
struct MixerCanvas final : MixerDebugCanvas {
    float LineHeight() override { return Overlay_LineHeight(); }
    int32_t TextWidth(const char* text, int32_t maxCharacters) override {
        return Overlay_TextWidth(text, maxCharacters);
    }
    void DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) override {
        Overlay_DrawTextOutlined(x, y, outline, colour, text);
    }
    void DrawRect(float x, float y, float w, float h, uint32_t colour) override {
        Overlay_DrawRect(x, y, w, h, colour);
    }
};
MixerCanvas g_mixerCanvas;

}  // namespace

void Overlay_Init() {
    if (g_overlay.glyphs == nullptr) g_overlay.glyphs = EmbeddedImage_Load(kEmbeddedGlyphSheet);
    Mixer_SetDebugCanvas(&g_mixerCanvas);
}

void Overlay_Free() {
    Mixer_SetDebugCanvas(nullptr);
    GRTexture::Free(g_overlay.glyphs);
    g_overlay.glyphs = nullptr;
}

void DebugOverlay_Draw() {
    const int flags = Runner_Settings().debugOverlayFlags;
    const bool audio = (flags & 0x10) != 0;
    const bool keys = VirtualKey_AnyShown();
    if (!audio && !keys) return;
    Overlay_Begin();
    if (audio) Mixer_DrawDebug();
    if (keys) VirtualKey_DrawDebug();
    Overlay_End();
}

void Overlay_Begin() {
    RenderStateManager::PushState();
    for (int i = 0; i < 4; ++i) g_overlay.kept[i] = RenderStateManager::GetState(kKeptStates[i]);
    Matrix_Get(kMatrixWorld, g_overlay.saved[0]);
    Matrix_Get(kMatrixView, g_overlay.saved[1]);
    Matrix_Get(kMatrixProjection, g_overlay.saved[2]);
    const int32_t w = Display_State().backBufferWidth, h = Display_State().backBufferHeight;
    Matrix44 projection;
    Matrix_BuildOrtho(projection, float(w), -float(h), 1.0f, 32000.0f);
    Matrix44 view = Matrix_Identity();
    if (w > 0 && h > 0) {
        view.m[12] = -float(w / 2) - 1.0f / float(w);
        view.m[13] = -float(h / 2) + 1.0f / float(h);
    }
    view.m[14] = 16000.0f;
    const Matrix44 world = Matrix_Identity();
    Matrix_SetAll(&world, &view, &projection);
    for (int state : kKeptStates) RenderStateManager::SetState(state, 0);
    RenderStateManager::SetState(kRsBlendEnable, 1);
}

void Overlay_End() {
    VertexBatch_Flush();
    for (int i = 0; i < 4; ++i) RenderStateManager::SetState(kKeptStates[i], g_overlay.kept[i]);
    RenderStateManager::SetState(kRsBlendEnable, 1);
    Matrix_SetAll(&g_overlay.saved[0], &g_overlay.saved[1], &g_overlay.saved[2]);
    RenderStateManager::PopState();
}

void Overlay_DrawRect(float x, float y, float width, float height, uint32_t colour) {
    auto* v = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleStrip, GR_D3D_GetWhiteTexture(), kVertexFormatColour, 4));
    if (v == nullptr) return;
    v[0] = VertexColour{x, y + height, 0.0f, colour};
    v[1] = VertexColour{x, y, 0.0f, colour};
    v[2] = VertexColour{x + width, y + height, 0.0f, colour};
    v[3] = VertexColour{x + width, y, 0.0f, colour};
}

float DebugFont_DrawText(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                         int32_t maxCharacters) {
    if (text == nullptr) return 0.0f;
    const int32_t length = int32_t(strnlen(text, size_t(maxCharacters > 0 ? maxCharacters : 0)));
    const float startX = float(int32_t(x));
    float cx = startX;
    const float cy = float(int32_t(y));
    if (length == 0) return 0.0f;
    auto* v = static_cast<VertexTextured*>(
        VertexBatch_Alloc(kPrimTriangleList, g_overlay.glyphs, kVertexFormatTextured, 6 * length));
    int used = 0;
    for (int32_t i = 0; i < length; ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (code == '\t') {
            cx = float((int32_t(cx) + 63) / 64 * 64);
            continue;
        }
        const Glyph g = GlyphOf(code);
        const float right = cx + float(g.width) * scaleX;
        if (v != nullptr && code != ' ' && g.width > 0) {
            const float bottom = cy + float(g.height) * scaleY;
            const float u0 = float(g.x) / kSheetWidth, v0 = float(g.y) / kSheetHeight;
            const float u1 = float(g.x + g.width) / kSheetWidth, v1 = float(g.y + g.height) / kSheetHeight;
            VertexTextured* q = v + used;
            q[0] = VertexTextured{u0, v0, colour, cx, cy, 0.7f};
            q[1] = VertexTextured{u1, v0, colour, right, cy, 0.7f};
            q[2] = VertexTextured{u1, v1, colour, right, bottom, 0.7f};
            q[3] = VertexTextured{u1, v1, colour, right, bottom, 0.7f};
            q[4] = VertexTextured{u0, v1, colour, cx, bottom, 0.7f};
            q[5] = VertexTextured{u0, v0, colour, cx, cy, 0.7f};
            used += 6;
        }
        cx = right;
    }
    if (v != nullptr && used < 6 * length) VertexBatch_Unreserve(6 * length - used);
    return cx - startX;
}

float Overlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    constexpr int32_t kAll = 1 << 20;
    DebugFont_DrawText(x - 1, y - 1, 1, 1, outline, text, kAll);
    DebugFont_DrawText(x + 1, y - 1, 1, 1, outline, text, kAll);
    DebugFont_DrawText(x - 1, y + 1, 1, 1, outline, text, kAll);
    DebugFont_DrawText(x + 1, y + 1, 1, 1, outline, text, kAll);
    return DebugFont_DrawText(x, y, 1, 1, colour, text, kAll) + 2.0f;
}

int32_t Overlay_TextWidth(const char* text, int32_t maxCharacters) {
    int32_t width = 0;
    for (int32_t i = 0; text != nullptr && text[i] != '\0' && i < maxCharacters; ++i) {
        width += GlyphOf(static_cast<unsigned char>(text[i])).width;
    }
    return width;
}

float Overlay_LineHeight() {
    return float(GlyphOf('@').height + 2);
}
