// The debug overlay: runner diagnostics drawn over the finished frame in window pixels, after the
// game's own drawing and before the frame is presented. It offers the small drawing operations the
// displays of other subsystems use (window-space set-up, filled rectangles, text in the engine's
// glyph sheet) and draws, by the flag word of the runner's settings, the audio debug display (bit
// 0x10, the mixer's sources) and the shown virtual keys. The timing bar, the FPS line and the header
// panel are not built yet. Main thread only.
#pragma once

#include <cstdint>

// Graphics start (the display device calls it): the glyph sheet's texture and the mixer's canvas.
void Overlay_Init();
// Runner_FreeAll, before the device goes: gives the glyph sheet's texture back.
void Overlay_Free();
// At the graphics frame end, before the batch is flushed and the frame presented.
void DebugOverlay_Draw();

// Window-space drawing set-up around the operations below, and its tear-down.
void Overlay_Begin();
void Overlay_End();
// A filled rectangle in one colour (a vertex colour word).
void Overlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// Text in the glyph sheet at (x, y) scaled, up to maxCharacters; a tab moves to the next multiple of
// 64. The width advanced.
float DebugFont_DrawText(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                         int32_t maxCharacters);
// The text in the outline colour one pixel away in each diagonal, then in the text colour; the
// width + 2.
float Overlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text);
// The sum of the glyph widths of the text, up to maxCharacters.
int32_t Overlay_TextWidth(const char* text, int32_t maxCharacters);
// The height of a line of overlay text (15).
float Overlay_LineHeight();
