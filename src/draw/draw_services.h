// What the frame needs from the drawing code.
//
// The room draw pass is not built yet; this is its entry point, placed where its code will go.
#pragma once

// Drawing work: the room draw pass (views, layers, draw events, GUI).
void DrawRoom();

// Drawing work: the GUI layer's size, scale, offset and maximise settings back to their defaults
// (scale 1 x 1, offsets 0, size -1 x -1 meaning the window's, not maximised).
void GUI_ResetDefaults();
