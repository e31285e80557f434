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
