#include "draw/draw_services.h"

void DrawRoom() {
    // Drawing work: draw every enabled view of the current room.
}

void GUI_ResetDefaults() {
    // Drawing work: reset the GUI layer settings.
}
