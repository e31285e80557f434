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

void Draw_ResetColour() {
    // Drawing work: the default draw colour.
}

void Draw_ResetGlobals() {
    // Drawing work: colour, alpha, font, alignment and the rest to their start values.
}
