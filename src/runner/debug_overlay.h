// The debug overlay: runner diagnostics drawn over the finished frame in window pixels, after the
// game's own drawing and before the frame is presented. What it shows is chosen by the flag word
// of the runner's settings (debugOverlayFlags):
//   0x01 the header panel (runner and game versions, CLOSE), shown by a tap sequence
//   0x02 the timing bar of the frame's segments and the FPS line
//   0x08 the panel's FPS and AUDIO buttons, shown by a second tap sequence
//   0x10 the audio debug display (the mixer's sources)   0x20 the Ogg sync groups' page
//   0x80 the texture-group page
// It also measures fps_real from the frame's root segment, every frame, whatever is shown, and
// offers the small drawing operations the displays of other subsystems use (window-space set-up,
// filled rectangles, text in the engine's glyph sheet, gfx/debug_font_layout.h). Shown virtual
// keys are drawn through it too. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/console.h"

// The bits of the overlay's flag word (Runner_Settings().debugOverlayFlags).
enum DebugOverlayFlags : int32_t {
    kOverlayHeaderPanel = 0x01,
    kOverlayTimingBar = 0x02,
    kOverlayPanelButtons = 0x08,
    kOverlayAudio = 0x10,
    kOverlayAudioSyncGroups = 0x20,
    kOverlayTextureGroups = 0x80,
};

// Graphics start (the display device calls it): the glyph sheet's texture and the mixer's canvas.
void Overlay_Init();
// Runner_FreeAll, before the device goes: gives the glyph sheet's texture back.
void Overlay_Free();
// At the graphics frame end, before the batch is flushed and the frame presented.
void DebugOverlay_Draw();

// The frame's timing segments: the bar begins with the graphics frame (root segment "Total"); a
// segment is opened with its ARGB colour and name and closed innermost first. Past 1,024 segments
// in a frame nothing more is recorded.
void DebugBar_BeginFrame();
void DebugBar_BeginSegment(uint32_t colour, const char* name);
void DebugBar_EndSegment();
int32_t DebugBar_SegmentCount();
// fps_real: 1,000,000 over the microseconds of the last drawn frame's root segment (0 before one).
float DebugOverlay_FpsReal();
// Frames the overlay has counted.
int64_t DebugOverlay_FrameCount();

// Window-space drawing set-up around the operations below, and its tear-down.
void Overlay_Begin();
void Overlay_End();
// A filled rectangle in one colour (a vertex colour word).
void Overlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// Text in the glyph sheet at (x, y) scaled, up to maxCharacters; a tab moves to the next multiple of
// 64. The width advanced.
float DebugFont_DrawText(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                         int32_t maxCharacters);
// Formatted text at scale 1; centred across a width; in the outline colour one pixel away in each
// diagonal and then in the text colour (the width + 2).
float Overlay_DrawText(float x, float y, uint32_t colour, const char* format, ...) QP_PRINTF_FORMAT(4, 5);
float Overlay_DrawTextCentred(float y, int32_t width, uint32_t colour, const char* format, ...) QP_PRINTF_FORMAT(4, 5);
float Overlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    QP_PRINTF_FORMAT(5, 6);
// The sum of the glyph widths of the text, up to maxCharacters.
int32_t Overlay_TextWidth(const char* text, int32_t maxCharacters);
// The height of a line of overlay text (15).
float Overlay_LineHeight();
