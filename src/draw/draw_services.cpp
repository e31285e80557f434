#include "draw/draw_services.h"

void GR_Surface_FreeAll() {
    // Drawing work: free every surface.
}

void Display_DrawOrientation() {
    // Drawing work: the orientation pass.
}

void DrawRoom() {
    // Drawing work: draw every enabled view of the current room.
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

namespace {

uint32_t g_drawColour = 0;
uint32_t g_defaultDrawColour = 0;

}  // namespace

void Draw_SetColour(uint32_t colour) {
    g_drawColour = colour;
}
uint32_t Draw_GetColour() {
    return g_drawColour;
}
void Draw_SetDefaultColour(uint32_t colour) {
    g_defaultDrawColour = colour;
}
uint32_t Draw_GetDefaultColour() {
    return g_defaultDrawColour;
}

void Draw_ResetColour() {
    g_drawColour = g_defaultDrawColour;
}

void Draw_ResetGlobals() {
    g_drawColour = g_defaultDrawColour;
    // Drawing work: alpha, font, alignment and the rest to their start values.
}
