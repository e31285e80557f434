#include "draw/draw_services.h"

void DrawRoom() {
    // Drawing work: draw every enabled view of the current room.
}
