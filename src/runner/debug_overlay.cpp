/*
 * Times each frame as a set of nested coloured segments and draws diagnostic pages with a bitmap
 * font through the vertex batch. DebugBar_BeginSegment and DebugBar_EndSegment collect times until
 * DebugOverlay_Draw closes what is open, derives the frame rate, turns mouse clicks into page
 * flags and draws the flagged pages between Overlay_Begin and Overlay_End. The flags live in the
 * runner settings; nearly everything else is kept in g_overlay. Overlay_Init has to run before
 * text is drawn, since it loads the glyph sheet.
 */
#include "runner/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/ogg_audio.h"
#include "audio/software_mixer.h"
#include "gfx/debug_font_layout.h"
#include "gfx/display_device.h"
#include "gfx/embedded_images.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/vertex_batch.h"
#include "gfx/texture_groups.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"
#include "objects/object_def.h"
#include "platform/os/os_clock.h"
#include "rooms/room.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "runner/runner_frame_services.h"
#include "runner/window.h"

namespace {

// The glyph table of the sheet (gfx/debug_font_layout.h); codes past the table draw nothing and
// do not advance.
DebugGlyph GlyphOf(unsigned char code) {
    return code < kDebugGlyphCount ? kDebugGlyphs.glyphs[code] : DebugGlyph{0, 0, 0, 0};
}

// The bar's full width is 1/15 s.
constexpr double kBarScale = 66666.664;
// Bounds both the segment array and the stack of open segments, so a stack entry is a valid index
// into the segments.
constexpr int32_t kMaxSegments = 1024;

// One timed stretch of a frame, in microseconds of Platform_TimeMicros. The end stays 0 until the
// segment is closed, so a width or duration may be computed only after that.
struct TimingSegment {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;  // ARGB
    const char* name = nullptr;
};

// A tap pattern entry: a cell of the 10 x 10 grid over the game's start size and a tolerance in
// cells, one byte each from the lowest.
constexpr uint32_t Tap(uint32_t column, uint32_t row, uint32_t tolerance) {
    // Tap(5, 5, 2) packs to 0x020505 and accepts columns and rows 3 to 7.
    return column | row << 8 | tolerance << 16;
}
// The header panel: top left, top right, top left, top right, bottom left, bottom right, centre.
constexpr uint32_t kPanelTaps[7] = {Tap(0, 0, 1), Tap(9, 0, 1), Tap(0, 0, 1), Tap(9, 0, 1),
                                    Tap(0, 9, 1), Tap(9, 9, 1), Tap(5, 5, 2)};
// The panel's buttons: the bottom corners twice, then the top corners twice.
constexpr uint32_t kButtonTaps[8] = {Tap(0, 9, 1), Tap(9, 9, 1), Tap(0, 9, 1), Tap(9, 9, 1),
                                     Tap(0, 0, 1), Tap(9, 0, 1), Tap(0, 0, 1), Tap(9, 0, 1)};

// The single state block behind all functions here. Because the saved matrices and render states
// have one slot each, Overlay_Begin must be paired with Overlay_End before it is called again.
struct OverlayState {
    GRTexture* glyphs = nullptr;
    Matrix44 saved[3];
    uint32_t kept[4] = {};  // render states 1, 8, 13 and 21 before Overlay_Begin
    // The timing bar.
    double barScale = kBarScale;
    // True from DebugBar_BeginFrame until the end of DebugOverlay_Draw; while false, the next
    // segment opens a new frame by itself.
    bool barActive = false;
    int64_t frameStart = 0;
    int32_t segmentCount = 0;
    int32_t stackTop = 0;
    // Indices into segments of those still open, innermost on top.
    int32_t stack[kMaxSegments] = {};
    TimingSegment segments[kMaxSegments];
    uint64_t submissionsAtStart = 0;
    // Frames, fps_real and the pointer.
    int64_t frames = 0;
    float fpsReal = 0.0f;
    float previousFpsReal = 0.0f;
    // Number of taps matched so far. Both patterns share it, as HandleClicks feeds a click to one
    // of them at most.
    int32_t tapCounter = 0;
    int32_t pointerX = 0, pointerY = 0;
    float lineHeight = 15.0f;
};
OverlayState g_overlay;
// Same order as the kept array: Overlay_Begin and Overlay_End pair the two by index.
constexpr int kKeptStates[4] = {kRsZTestEnable, kRsCullMode, kRsFogEnable, kRsLighting};

// The vertex colour word (0xAABBGGRR) of an ARGB colour.
uint32_t VertexColourOf(uint32_t argb) {
    // Alpha and green stay in place while red and blue change sides: 0xFF112233 becomes
    // 0xFF332211.
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

// The mixer's debug display draws through the overlay.
struct MixerCanvas final : MixerDebugCanvas {
    float LineHeight() override { return Overlay_LineHeight(); }
    int32_t TextWidth(const char* text, int32_t maxCharacters) override {
        return Overlay_TextWidth(text, maxCharacters);
    }
    void DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) override {
        // Passing the text as an argument of "%s" keeps percent signs in it from being read as
        // format directives.
        Overlay_DrawTextOutlined(x, y, outline, colour, "%s", text);
    }
    void DrawRect(float x, float y, float w, float h, uint32_t colour) override {
        Overlay_DrawRect(x, y, w, h, colour);
    }
};
// The mixer is given this object's address by Overlay_Init and has it taken away by Overlay_Free,
// so it needs static lifetime.
MixerCanvas g_mixerCanvas;

// Feeds a click at the pointer to a tap detector; true when its pattern completes.
bool FeedTaps(const uint32_t* pattern, int32_t length, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return false;
    const double cellX = std::floor(double(x) / double(w) * 10.0), cellY = std::floor(double(y) / double(h) * 10.0);
    // A position outside the grid neither advances nor resets the pattern. In a width of 640, x =
    // 620 falls in column 9, while x = 640 would give 10 and is ignored.
    if (cellX < 0 || cellX > 9 || cellY < 0 || cellY > 9) return false;
    int32_t& counter = g_overlay.tapCounter;
    if (counter < 0 || counter >= length) counter = 0;
    const uint32_t entry = pattern[counter];
    const int32_t column = int32_t(entry & 0xFF), row = int32_t(entry >> 8 & 0xFF), tolerance = int32_t(entry >> 16 & 0xFF);
    // The tolerance applies to column and row separately, so Tap(9, 0, 1) accepts columns 8 and 9
    // with rows 0 and 1. A miss starts the pattern over, and the missing click is not tried as its
    // first tap.
    if (std::abs(int32_t(cellX) - column) <= tolerance && std::abs(int32_t(cellY) - row) <= tolerance) {
        if (++counter == length) {
            counter = 0;
            return true;
        }
    } else {
        counter = 0;
    }
    return false;
}

// The latched mouse position of device 0 in the room's (or view 0's port) coordinates.
void UpdatePointer() {
    const InputDeviceState& mouse = IO_State().devices[0];
    int32_t w = 0, h = 0;
    if (const CRoom* room = Room_Current()) {
        w = room->width;
        h = room->height;
        // With view 0 in use, its port size replaces the room size as the target range.
        if (room->viewsEnabled && room->views[0].enabled) {
            w = room->views[0].portWidth;
            h = room->views[0].portHeight;
        }
    }
    const int32_t bw = Display_State().backBufferWidth, bh = Display_State().backBufferHeight;
    // Scales from back buffer to target size, with a 64-bit product so that it cannot overflow:
    // mouse x 960 in a 1920 wide buffer and a 640 wide room gives 320. Without a room the size is
    // 0 and so is the pointer.
    g_overlay.pointerX = bw > 0 ? int32_t(int64_t(mouse.x) * w / bw) : 0;
    g_overlay.pointerY = bh > 0 ? int32_t(int64_t(mouse.y) * h / bh) : 0;
}

// Acts on the release of a button, in stages: the first pattern opens the panel, the second adds
// its buttons, and from then on clicks on the labels toggle pages. It changes the caller's flags
// in place, so the result shows in the same draw.
void HandleClicks(int32_t& flags, int32_t w, int32_t h) {
    if (!Mouse_IsButtonReleased(1, 0)) return;
    const int32_t x = g_overlay.pointerX, y = g_overlay.pointerY;
    if ((flags & kOverlayHeaderPanel) == 0) {
        if (FeedTaps(kPanelTaps, 7, x, y, w, h)) flags |= kOverlayHeaderPanel;
        return;
    }
    // Hit area of the "CLOSE" label that DrawHeaderPanel puts at (w - 80, 80); for w = 640 it
    // spans x 561 to 623.
    if (x > w - 80 && x < w - 16 && y >= 81 && y <= 95) flags &= ~(kOverlayHeaderPanel | kOverlayPanelButtons);
    if ((flags & kOverlayPanelButtons) != 0) {
        if (x >= 11 && x <= 73) {
            // These two rows match the "FPS" and "AUDIO" labels drawn at y 10 and 30; move them
            // together.
            if (y >= 11 && y <= 25) flags ^= kOverlayTimingBar;
            if (y >= 31 && y <= 45) flags ^= kOverlayAudio;
        }
    } else if (FeedTaps(kButtonTaps, 8, x, y, w, h)) {
        flags |= kOverlayPanelButtons;
    }
}

void DrawTimingBar(int32_t w) {
    const OverlayState& o = g_overlay;
    if (o.segmentCount > 0) {
        // Reserves the quads of all segments in one go, two triangles of three vertices each.
        // Segments are written in the order they began, so a nested one comes after the one
        // enclosing it.
        auto* v = static_cast<VertexColour*>(
            VertexBatch_Alloc(kPrimTriangleList, GR_D3D_GetWhiteTexture(), kVertexFormatColour, 6 * o.segmentCount));
        if (v != nullptr) {
            for (int32_t i = 0; i < o.segmentCount; ++i) {
                const TimingSegment& s = o.segments[i];
                // Time since the frame's start as a share of the full bar: at w = 960, a segment
                // starting 16667 microseconds in begins at about x = 240. Longer frames run past
                // the right edge.
                const float x0 = float(double(s.start - o.frameStart) / o.barScale * w);
                const float x1 = float(double(s.end - o.frameStart) / o.barScale * w);
                const uint32_t c = VertexColourOf(s.colour);
                VertexColour* q = v + 6 * i;
                q[0] = VertexColour{x0, 10.0f, 0.5f, c};
                q[1] = VertexColour{x1, 10.0f, 0.5f, c};
                q[2] = VertexColour{x1, 20.0f, 0.5f, c};
                q[3] = VertexColour{x1, 20.0f, 0.5f, c};
                q[4] = VertexColour{x0, 20.0f, 0.5f, c};
                q[5] = VertexColour{x0, 10.0f, 0.5f, c};
            }
        }
    }
    // Steps of 1/60 s.
    auto* lines = static_cast<VertexColour*>(
        VertexBatch_Alloc(kPrimLineList, GR_D3D_GetWhiteTexture(), kVertexFormatColour, 10));
    if (lines == nullptr) return;
    // The full width is 4/60 s, so a quarter of it is one step and five lines mark both ends as
    // well.
    const int32_t q = w / 4;
    for (int32_t i = 0; i < 5; ++i) {
        const float x = float(q * i);
        lines[2 * i] = VertexColour{x, 8.0f, 0.4f, 0xFFFFFFFFu};
        lines[2 * i + 1] = VertexColour{x, 20.0f, 0.4f, 0xFFFFFFFFu};
    }
}

void DrawHeaderPanel(int32_t flags, int32_t w) {
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    // Black with alpha 0xC0, which needs the blending that Overlay_Begin switches on.
    Overlay_DrawRect(0, 0, float(w), 100, 0xC0000000u);
    Overlay_DrawTextCentred(40, w, kWhite, "Tamber Games Runner v%d.%d(%d)[%s]%c", 2023, 2, 1, "r90",
                            Object_SpriteMarkerWord() != 0 ? '*' : ' ');
    const GameDataState& data = GameData_State();
    if (data.headerLoaded) {
        const std::string name(data.header.name);
        Overlay_DrawTextCentred(54, w, kWhite, "Game : %s v%d.%d", name.c_str(), Runner_Settings().gameVersionMajor,
                                Runner_Settings().gameVersionMinor);
    }
    Overlay_DrawText(float(w - 80), 80, kWhite, "CLOSE");
    if ((flags & kOverlayPanelButtons) != 0) {
        Overlay_DrawText(10, 10, kWhite, (flags & kOverlayTimingBar) != 0 ? "FPS : ON" : "FPS : OFF");
        Overlay_DrawText(10, 30, kWhite, (flags & kOverlayAudio) != 0 ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// The texture-group page writes its lines through the overlay's outlined text.
void TextureGroupLine(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    Overlay_DrawTextOutlined(x, y, outline, colour, "%s", text);
}
float TextureGroupTextWidth(const char* text) {
    return float(Overlay_TextWidth(text, 1 << 20));
}

// Cuts the result to 1023 bytes, which limits every formatted overlay text.
std::string Format(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    return text;
}

}  // namespace

// Can be called again without loading the sheet twice, as an existing one is kept.
void Overlay_Init() {
    OverlayState& o = g_overlay;
    o.barScale = kBarScale;
    o.stackTop = 0;
    if (o.glyphs == nullptr) o.glyphs = EmbeddedImage_Load(kEmbeddedGlyphSheet);
    o.barActive = false;
    o.lineHeight = float(GlyphOf('@').height + 2);
    Mixer_SetDebugCanvas(&g_mixerCanvas);
}

// Detaches the canvas before the glyphs it draws with are freed; clearing the pointer lets a later
// Overlay_Init load them again.
void Overlay_Free() {
    Mixer_SetDebugCanvas(nullptr);
    GRTexture::Free(g_overlay.glyphs);
    g_overlay.glyphs = nullptr;
}

void DebugBar_BeginFrame() {
    OverlayState& o = g_overlay;
    // Must be set before the "Total" segment is begun below, or DebugBar_BeginSegment would call
    // back here without end.
    o.barActive = true;
    o.stackTop = 0;
    o.frameStart = Platform_TimeMicros();
    o.segmentCount = 0;
    GR_Texture_ResetStageBindCount();
    o.submissionsAtStart = VertexBatch_State().stats.submissions;
    // Always lands in slot 0, where DebugOverlay_Draw looks for the whole frame's duration.
    DebugBar_BeginSegment(0xFF000080u, "Total");
}

void DebugBar_BeginSegment(uint32_t colour, const char* name) {
    OverlayState& o = g_overlay;
    if (!o.barActive) DebugBar_BeginFrame();
    if (o.segmentCount >= kMaxSegments) return;
    const int32_t i = o.segmentCount++;
    o.segments[i] = TimingSegment{Platform_TimeMicros(), 0, colour, name};
    // A segment past the limit was not recorded, so its end closes nothing.
    if (o.stackTop < kMaxSegments) o.stack[o.stackTop++] = i;
}

// Stamps the segment on top of the stack, so nested segments have to be ended innermost first.
// With nothing open the call does nothing.
void DebugBar_EndSegment() {
    OverlayState& o = g_overlay;
    if (o.stackTop <= 0) return;
    o.segments[o.stack[--o.stackTop]].end = Platform_TimeMicros();
}

int32_t DebugBar_SegmentCount() {
    return g_overlay.segmentCount;
}

float DebugOverlay_FpsReal() {
    return g_overlay.fpsReal;
}

int64_t DebugOverlay_FrameCount() {
    return g_overlay.frames;
}

void DebugOverlay_Draw() {
    OverlayState& o = g_overlay;
    // Guarantees that slot 0 holds a "Total" segment of this frame even when nothing was timed.
    if (!o.barActive) DebugBar_BeginFrame();
    // Close what is still open (normally "Total" alone).
    while (o.stackTop > 0) DebugBar_EndSegment();
    o.stackTop = 0;
    ++o.frames;
    o.previousFpsReal = o.fpsReal;
    const TimingSegment& root = o.segments[0];
    // A frame of 4000 microseconds gives 250. The lower bound of 1 avoids a division by zero when
    // both times are equal. "Total" is already closed here, so the overlay's own drawing is not
    // counted.
    o.fpsReal = float(1000000.0 / double(std::max<int64_t>(1, root.end - root.start)));

    UpdatePointer();
    int32_t& flags = Runner_Settings().debugOverlayFlags;
    const int32_t w = Window_GetStartWidth(), h = Window_GetStartHeight();
    HandleClicks(flags, w, h);

    const bool keys = VirtualKey_AnyShown();
    constexpr int32_t kPages =
        kOverlayHeaderPanel | kOverlayTimingBar | kOverlayAudio | kOverlayAudioSyncGroups | kOverlayTextureGroups;
    if ((flags & kPages) != 0 || keys) {
        Overlay_Begin();
        if ((flags & kOverlayTimingBar) != 0) {
            // While paused only the bars are hidden; the line of numbers below is still drawn.
            if (!Debug_Paused()) DrawTimingBar(w);
            const auto submissions = int32_t(VertexBatch_State().stats.submissions - o.submissionsAtStart);
            Overlay_DrawTextOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", int32_t(o.previousFpsReal),
                                     GR_Texture_StageBindCount(), submissions);
        }
        if ((flags & kOverlayHeaderPanel) != 0) DrawHeaderPanel(flags, w);
        if ((flags & kOverlayAudio) != 0) Mixer_DrawDebug();
        if ((flags & kOverlayAudioSyncGroups) != 0) Audio_OggPlayer().DrawSyncGroupDebug();
        if ((flags & kOverlayTextureGroups) != 0) {
            TextureDebugText text;
            text.draw = &TextureGroupLine;
            text.width = &TextureGroupTextWidth;
            text.lineHeight = Overlay_LineHeight();
            TextureGroup_DrawDebugInfo(text);
        }
        if (keys) VirtualKey_DrawDebug();
        Overlay_End();
    }
    // Makes the next segment start a new frame with fresh counters.
    o.barActive = false;
}

// Saves the caller's render states and matrices, then sets up back buffer pixels as units, with
// the origin at the top left and y running down. Each call needs its Overlay_End.
void Overlay_Begin() {
    RenderStateManager::PushState();
    for (int i = 0; i < 4; ++i) g_overlay.kept[i] = RenderStateManager::GetState(kKeptStates[i]);
    Matrix_Get(kMatrixWorld, g_overlay.saved[0]);
    Matrix_Get(kMatrixView, g_overlay.saved[1]);
    Matrix_Get(kMatrixProjection, g_overlay.saved[2]);
    const int32_t w = Display_State().backBufferWidth, h = Display_State().backBufferHeight;
    Matrix44 projection;
    // The negative height turns the y axis downwards.
    Matrix_BuildOrtho(projection, float(w), -float(h), 1.0f, 32000.0f);
    Matrix44 view = Matrix_Identity();
    if (w > 0 && h > 0) {
        // Moves the origin from the centre to the corner, with a tiny extra offset: 1280 gives
        // -640 - 1/1280. The size check also prevents dividing by zero.
        view.m[12] = -float(w / 2) - 1.0f / float(w);
        view.m[13] = -float(h / 2) + 1.0f / float(h);
    }
    // Puts the small z values used here near the middle of the 1 to 32000 depth range.
    view.m[14] = 16000.0f;
    const Matrix44 world = Matrix_Identity();
    Matrix_SetAll(&world, &view, &projection);
    for (int state : kKeptStates) RenderStateManager::SetState(state, 0);
    RenderStateManager::SetState(kRsBlendEnable, 1);
}

void Overlay_End() {
    // Has to come first, so that batched vertices are drawn with the overlay's states and matrices
    // and not with the restored ones.
    VertexBatch_Flush();
    for (int i = 0; i < 4; ++i) RenderStateManager::SetState(kKeptStates[i], g_overlay.kept[i]);
    RenderStateManager::SetState(kRsBlendEnable, 1);
    Matrix_SetAll(&g_overlay.saved[0], &g_overlay.saved[1], &g_overlay.saved[2]);
    RenderStateManager::PopState();
}

// The colour goes into the vertices unchanged, so it is in 0xAABBGGRR order, unlike segment
// colours.
void Overlay_DrawRect(float x, float y, float width, float height, uint32_t colour) {
    auto* v = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleStrip, GR_D3D_GetWhiteTexture(), kVertexFormatColour, 4));
    if (v == nullptr) return;
    v[0] = VertexColour{x, y + height, 0.0f, colour};
    v[1] = VertexColour{x, y, 0.0f, colour};
    v[2] = VertexColour{x + width, y + height, 0.0f, colour};
    v[3] = VertexColour{x + width, y, 0.0f, colour};
}

// Draws at most maxCharacters bytes, one glyph per byte, and returns the distance advanced. The
// start is cut to whole pixels. If no vertices can be had, nothing is drawn but the advance is
// still computed.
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
            // Advances to the next multiple of 64 in screen x, not counted from the text's start:
            // 70 goes to 128, while 64 stays.
            cx = float((int32_t(cx) + 63) / 64 * 64);
            continue;
        }
        const DebugGlyph g = GlyphOf(code);
        const float right = cx + float(g.width) * scaleX;
        if (v != nullptr && code != ' ' && code < kDebugGlyphCount && g.width > 0) {
            const float bottom = cy + float(g.height) * scaleY;
            const float u0 = float(g.x) / kDebugSheetWidth, v0 = float(g.y) / kDebugSheetHeight;
            const float u1 = float(g.x + g.width) / kDebugSheetWidth, v1 = float(g.y + g.height) / kDebugSheetHeight;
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
    // Hands back the room reserved for spaces, tabs and codes without a glyph: "A B" reserves 18
    // vertices, uses 12 and returns 6. No other batch allocation may come in between.
    if (v != nullptr && used < 6 * length) VertexBatch_Unreserve(6 * length - used);
    return cx - startX;
}

float Overlay_DrawText(float x, float y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    return DebugFont_DrawText(x, y, 1, 1, colour, text.c_str(), int32_t(text.size()));
}

float Overlay_DrawTextCentred(float y, int32_t width, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    // A 100 pixel text in a width of 640 gives 270.5, which DebugFont_DrawText cuts to 270.
    const float x = float(width + 1 - Overlay_TextWidth(text.c_str(), int32_t(text.size()))) * 0.5f;
    return DebugFont_DrawText(x, y, 1, 1, colour, text.c_str(), int32_t(text.size()));
}

float Overlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    const auto n = int32_t(text.size());
    // Four copies shifted diagonally by one pixel form the outline. They go first so that the text
    // proper covers them, the depth being the same for all five.
    DebugFont_DrawText(x - 1, y - 1, 1, 1, outline, text.c_str(), n);
    DebugFont_DrawText(x + 1, y - 1, 1, 1, outline, text.c_str(), n);
    DebugFont_DrawText(x - 1, y + 1, 1, 1, outline, text.c_str(), n);
    DebugFont_DrawText(x + 1, y + 1, 1, 1, outline, text.c_str(), n);
    return DebugFont_DrawText(x, y, 1, 1, colour, text.c_str(), n) + 2.0f;
}

int32_t Overlay_TextWidth(const char* text, int32_t maxCharacters) {
    int32_t width = 0;
    for (int32_t i = 0; text != nullptr && text[i] != '\0' && i < maxCharacters; ++i) {
        width += GlyphOf(static_cast<unsigned char>(text[i])).width;
    }
    return width;
}

float Overlay_LineHeight() {
    return g_overlay.lineHeight;
}
