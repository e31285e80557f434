// What the frame needs from the graphics device code each frame.
#pragma once

// Steps the texture load manager (texture_groups.h) at the start of the Draw stage.
void TextureLoadManager_Update();
// The layer effects' step, start, room events and clearing are rooms/effect_layers.h's.
