// What the frame needs from the drawing code.
//
// The room draw pass is not built yet; this is its entry point, placed where its code will go.
#pragma once

// Drawing work: the room draw pass (views, layers, draw events, GUI).
void DrawRoom();
