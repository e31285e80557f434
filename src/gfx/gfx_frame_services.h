// What the frame needs from the graphics device code each frame.
//
// The effect layers are not built yet; their entry points are placed where their code will go.
#pragma once

// Steps the texture load manager (texture_groups.h) at the start of the Draw stage.
void TextureLoadManager_Update();
// Effects work: runs the step of every layer effect.
void EffectLayers_Step();


// ---- what room transitions need from the layer effects. Entry points placed where that code will
// go; they do nothing until it arrives.
// Effects work: the effect manager's start of a game (Run_InitGame).
void Effects_Init();
// Effects work: calls the named room event ("room_start", "room_end") on every layer effect.
void Effects_BroadcastRoomEvent(const char* event);
// Effects work: clears every layer effect (game restart).
void Effects_ClearAll();
