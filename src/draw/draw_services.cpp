#include "draw/draw_services.h"

void GR_Surface_FreeAll() {
    // Drawing work: free every surface.
}

void Display_DrawOrientation() {
    // Drawing work: the orientation pass.
}
