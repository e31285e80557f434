// What the frame needs from the graphics device code each frame.
//
// These parts are not built yet; these are their entry points, placed where their code will go.
#pragma once

// Render state work: applies the whole render state (RenderStateManager::ApplyAll).
void RenderState_ApplyAll();
// Texture groups work: steps the texture load manager (TextureLoadManager::Update).
void TextureLoadManager_Update();
// Effects work: runs the step of every layer effect.
void EffectLayers_Step();

// Display work: starts a frame on the device (the offscreen frame target).
void GR_D3D_BeginFrame();
// Display work: ends the frame and, with present, presents it with the paced sync interval.
void GR_D3D_EndFrame(bool present);
// Display work: resets the device for the window's new size (end of the resize countdown).
void Display_ResetForNewSize();
// Display work: the vsync setting (display_reset); off until the display keeps it.
bool Display_VsyncSetting();
